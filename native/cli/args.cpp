#include "cli/args.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cli/commands.hpp"

namespace tabload::cli {

ArgParser::ArgParser(std::string command, std::string usage, std::vector<OptionSpec> options)
    : command_(std::move(command)), usage_(std::move(usage)), options_(std::move(options)) {}

const OptionSpec* ArgParser::find(const std::string& name) const {
    for (const OptionSpec& o : options_) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

bool ArgParser::parse(int argc, char** argv) {
    bool onlyPositional = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (onlyPositional || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        if (arg == "--help") {
            helpAsked_ = true;
            return false;
        }
        std::string name = arg.substr(2);
        std::string value;
        bool inlineValue = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const OptionSpec* spec = find(name);
        if (spec == nullptr) {
            message_ = "unknown option --" + name;
            return false;
        }
        if (!spec->takesValue) {
            if (inlineValue) {
                message_ = "option --" + name + " takes no value";
                return false;
            }
            given_[name].push_back("");
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                message_ = "option --" + name + " needs a value";
                return false;
            }
            value = argv[++i];  // taken as it stands: "-3" and "" are values too
        }
        given_[name].push_back(value);
    }
    return true;
}

bool ArgParser::has(const std::string& name) const { return given_.count(name) != 0; }

std::string ArgParser::value(const std::string& name, const std::string& fallback) const {
    auto it = given_.find(name);
    return it == given_.end() ? fallback : it->second.back();
}

std::vector<std::string> ArgParser::values(const std::string& name) const {
    auto it = given_.find(name);
    return it == given_.end() ? std::vector<std::string>{} : it->second;
}

bool ArgParser::intValue(const std::string& name, long fallback, long& out) {
    if (!has(name)) {
        out = fallback;
        return true;
    }
    std::string text = value(name);
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < -2147483648L || v > 2147483647L) {
        message_ = "option --" + name + " needs a whole number, not '" + text + "'";
        return false;
    }
    out = v;
    return true;
}

int ArgParser::finishWithoutRun() const {
    if (helpAsked_) {
        std::fputs(usage_.c_str(), stdout);
        return EXIT_DONE;
    }
    std::fprintf(stderr, "%s: %s (try '%s --help')\n", command_.c_str(), message_.c_str(), command_.c_str());
    return EXIT_USAGE;
}

int ArgParser::usageError(const std::string& message) {
    message_ = message;
    helpAsked_ = false;
    return finishWithoutRun();
}

}  // namespace tabload::cli
