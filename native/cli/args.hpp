// Command-line options of the subcommands: "--opt VALUE" and "--opt=VALUE" (an empty or
// negative value included), flags without a value, repeatable options, "--help" or "-h",
// and positional arguments ("-" alone is one: standard input or output).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "native/cli/options.hpp"

namespace tabload::native::cli {

// A whole number in 32 bits: decimal digits with an optional sign, nothing else. False
// (and `out` unchanged) for any other text.
bool parseInt32(const std::string& text, std::int32_t& out);

// What the parser needs of an option.
struct OptionSpec {
    std::string name;        // without the leading "--"
    bool takesValue = true;  // false: a flag
};

class ArgParser {
public:
    // `command` names the subcommand in messages ("tabload import-csv"); `usage` is the
    // help text printed for --help.
    ArgParser(std::string command, std::string usage, std::vector<OptionSpec> options);
    // The parser of a subcommand's rows, its --help made from them.
    explicit ArgParser(const CommandLine& line);

    // Parses argv[1..argc-1]. Returns false on a usage error (message()) or when --help
    // was asked for (helpAsked()).
    bool parse(int argc, char** argv);

    bool helpAsked() const { return helpAsked_; }
    const std::string& message() const { return message_; }  // the usage error, one line

    bool has(const std::string& name) const;                                             // given at least once
    std::string value(const std::string& name, const std::string& fallback = "") const;  // the last one
    std::vector<std::string> values(const std::string& name) const;                      // every one, in order
    const std::vector<std::string>& positional() const { return positional_; }

    // An integer value (decimal, optional sign); false with a usage message when malformed.
    bool intValue(const std::string& name, long fallback, long& out);

    // The last value of the text option `name`, or `fallback` when it was not given, in
    // Windows-1252: option texts arrive as UTF-8. False, with a usage message naming the
    // option, when the text is not UTF-8 or holds a character Windows-1252 cannot write.
    bool textValue(const std::string& name, const std::string& fallback, std::string& out);

    // `utf8`, a text taken from the value of option `name` (a piece of a list, say), in
    // Windows-1252; false with the same usage message as textValue.
    bool textOf(const std::string& name, const std::string& utf8, std::string& out);

    // Prints the usage error and returns EXIT_USAGE, or prints the help and returns EXIT_DONE.
    int finishWithoutRun() const;

    // Records a usage error found by the subcommand itself; returns EXIT_USAGE after printing it.
    int usageError(const std::string& message);

private:
    const OptionSpec* find(const std::string& name) const;

    std::string command_;                                    // for messages
    std::string usage_;                                      // the --help text
    std::vector<OptionSpec> options_;                        // what may be given
    std::map<std::string, std::vector<std::string>> given_;  // values by option, in order
    std::vector<std::string> positional_;                    // the rest
    std::string message_;                                    // the usage error
    bool helpAsked_ = false;                                 // --help was given
};

}  // namespace tabload::native::cli
