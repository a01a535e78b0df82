/*
 * Turns a subcommand's argv into options and positional arguments, then hands the values out as
 * strings, 32-bit integers or Windows-1252 text. parse fills given_ and positional_, which the
 * getters read, so it has to run first. It stops at the first problem and returns false, with the
 * reason in message_ or helpAsked_ set. finishWithoutRun turns that state into output and an exit
 * code.
 */
#include "native/cli/args.hpp"

#include <cstdio>

#include "native/cli/commands.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::cli {

using text::utf8ToCp1252;

bool parseInt32(const std::string& text, std::int32_t& out) {
    if (text.empty()) return false;
    std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // The bound is one past the largest int32 because the sign is applied later: "-2147483648"
        // has to get through here, while "2147483648" is refused after the loop. Checking at each
        // digit also keeps a long digit string from overflowing the 64-bit value.
        if (value > 2147483648LL) return false;
    }
    if (text[0] == '-') value = -value;
    if (value > 2147483647LL) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

ArgParser::ArgParser(std::string command, std::string usage, std::vector<OptionSpec> options)
    : command_(std::move(command)), usage_(std::move(usage)), options_(std::move(options)) {}

namespace {

std::vector<OptionSpec> specsOf(const CommandLine& line) {
    std::vector<OptionSpec> specs;
    for (const OptionRow* row : line.options()) specs.push_back({std::string(row->name), row->kind != ValueKind::Flag});
    return specs;
}

}  // namespace

ArgParser::ArgParser(const CommandLine& line)
    : ArgParser("tabload " + std::string(line.name), helpOf(line), specsOf(line)) {}

// Names match exactly, without abbreviations; nullptr means unknown.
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
        if (!onlyPositional && arg == "-h") {
            helpAsked_ = true;
            return false;
        }
        // Anything without a leading "--" is positional, so "-" and "-3" land here, as does
        // everything after a bare "--", even "-h".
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
        // Splits at the first '=', so "--sep==" gives the name "sep" and the value "=". With
        // "--sep=" the value is empty, and inlineValue keeps the next argument from being consumed
        // in its place.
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
            // The empty entry is what makes has() report the flag.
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
    // back() needs a non-empty list, which holds because parse creates an entry only while pushing
    // a value into it.
    return it == given_.end() ? fallback : it->second.back();
}

std::vector<std::string> ArgParser::values(const std::string& name) const {
    auto it = given_.find(name);
    return it == given_.end() ? std::vector<std::string>{} : it->second;
}

// A given value must fit 32 bits, but the fallback is passed on unchecked. On failure `out` keeps
// its old value.
bool ArgParser::intValue(const std::string& name, long fallback, long& out) {
    if (!has(name)) {
        out = fallback;
        return true;
    }
    std::string text = value(name);
    std::int32_t v = 0;
    if (!parseInt32(text, v)) {
        message_ = "option --" + name + " needs a whole number, not '" + text + "'";
        return false;
    }
    out = v;
    return true;
}

bool ArgParser::textValue(const std::string& name, const std::string& fallback, std::string& out) {
    // The fallback is converted as well, so it must be UTF-8 too.
    return textOf(name, value(name, fallback), out);
}

bool ArgParser::textOf(const std::string& name, const std::string& utf8, std::string& out) {
    std::optional<std::string> converted = utf8ToCp1252(utf8);
    if (!converted) {
        message_ = "--" + name + " cannot be written in Windows-1252";
        return false;
    }
    out = std::move(*converted);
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
    // With helpAsked_ still set, finishWithoutRun would print the help and return EXIT_DONE
    // instead of reporting the error.
    helpAsked_ = false;
    return finishWithoutRun();
}

}  // namespace tabload::native::cli
