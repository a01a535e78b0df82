// The command line of each subcommand, declared once: a row per option, from which the
// parser, the synopsis, --help and the shell completions are all made.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabload::native::cli {

// What an option's value is.
enum class ValueKind {
    Flag,    // no value
    Number,  // a whole number in 32 bits
    Text,    // any text
    File,    // a path
    Choice,  // one of the row's choices
};

// How often an option appears on a command line.
enum class Presence {
    Optional,  // at most once, or not at all
    Required,  // must be given
    OneOf,     // exactly one of the row and its neighbours that are OneOf too
    Repeats,   // any number of times, each value kept
};

// One option of a subcommand.
struct OptionRow {
    std::string_view name;                   // without the leading "--"
    ValueKind kind;                          // what its value is
    std::string_view value;                  // the value's name in synopsis and help ("N"); empty for a flag
    std::string_view help;                   // the --help text; each '\n' begins a continuation line
    Presence presence = Presence::Optional;  // how often it appears
    std::string_view choices = {};           // a Choice's values, between blanks ("keep delete rename")
    bool charsets = false;                   // a Choice that takes any character set that iconv knows too:
                                             // completion offers `choices`, then what `iconv -l` lists
};

// Two lines of --help: a command line and what it does.
struct Example {
    std::string_view line;  // "tabload import-csv ..."
    std::string_view does;  // one sentence
};

// A subcommand's command line.
struct CommandLine {
    std::string_view name;                         // as typed after "tabload"
    std::vector<std::span<const OptionRow>> rows;  // its own rows, then the rows it shares, in --help order
    std::string_view operands;                     // after the options in the synopsis ("FILE"); may be empty
    std::string_view about;                        // the text between the synopsis and the options
    std::string_view more;                         // the text after the options; may be empty
    std::span<const Example> examples;             // two, printed last

    // Every row, in order.
    std::vector<const OptionRow*> options() const;
    // The row of the option `name`, or null.
    const OptionRow* find(std::string_view name) const;
};

// "usage: tabload NAME [--opt V] ... OPERANDS", wrapped below 100 columns, with a line end.
std::string synopsisOf(const CommandLine& line);

// The --help lines of the options: "  --name VALUE        help", continuations beneath.
std::string optionHelpOf(const CommandLine& line);

// The whole --help text: synopsis, about, options, more, examples.
std::string helpOf(const CommandLine& line);

}  // namespace tabload::native::cli
