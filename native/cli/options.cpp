/*
 * Turns the option rows of one subcommand into its usage line and its --help text. helpOf joins
 * the parts: the synopsis wrapped by synopsisOf, the option table of optionHelpOf and the free
 * texts around them. Both work on the flat list from CommandLine::options(), so the order of the
 * row groups is the order printed. No state is kept between calls; the text is built anew from the
 * rows.
 */
#include "native/cli/options.hpp"

namespace tabload::native::cli {

namespace {

constexpr std::size_t SYNOPSIS_WIDTH = 98;  // the synopsis breaks before this column
constexpr std::size_t HELP_COLUMN = 22;     // where the help texts of the options begin

// "--name VALUE" as the synopsis and the help show an option.
std::string headOf(const OptionRow& row) {
    std::string head = "--" + std::string(row.name);
    if (row.kind != ValueKind::Flag) head += " " + std::string(row.value);
    return head;
}

// The synopsis items: "[--opt V]", "--opt V", "[--opt V]...", "(--a | --b)".
std::vector<std::string> synopsisItems(const CommandLine& line) {
    std::vector<std::string> items;
    const std::vector<const OptionRow*> rows = line.options();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const OptionRow& row = *rows[i];
        switch (row.presence) {
            case Presence::Optional: items.push_back("[" + headOf(row) + "]"); break;
            case Presence::Required: items.push_back(headOf(row)); break;
            case Presence::Repeats: items.push_back("[" + headOf(row) + "]..."); break;
            case Presence::OneOf: {
                std::string group = "(" + headOf(row);
                // Each pass takes in the next row through ++i, so the outer loop goes on behind
                // the whole group. Neighbours are judged in the flattened list, so a group may run
                // across two spans of rows.
                while (i + 1 < rows.size() && rows[i + 1]->presence == Presence::OneOf) {
                    group += " | " + headOf(*rows[++i]);
                }
                items.push_back(group + ")");
                break;
            }
        }
    }
    if (!line.operands.empty()) items.emplace_back(line.operands);
    return items;
}

}  // namespace

// The pointers lead into the arrays behind the spans and are valid only as long as those arrays.
std::vector<const OptionRow*> CommandLine::options() const {
    std::vector<const OptionRow*> all;
    for (std::span<const OptionRow> group : rows) {
        for (const OptionRow& row : group) all.push_back(&row);
    }
    return all;
}

const OptionRow* CommandLine::find(std::string_view option) const {
    for (std::span<const OptionRow> group : rows) {
        for (const OptionRow& row : group) {
            if (row.name == option) return &row;
        }
    }
    return nullptr;
}

std::string synopsisOf(const CommandLine& line) {
    const std::string start = "usage: tabload " + std::string(line.name);
    std::string text = start;
    std::size_t column = text.size();
    for (const std::string& item : synopsisItems(line)) {
        // The first item of a line is placed even when it is too long, else a line of blanks would
        // come out. At column 77 an item of 19 characters stays (97), one of 20 breaks (98).
        if (column > start.size() && column + 1 + item.size() >= SYNOPSIS_WIDTH) {
            text += "\n" + std::string(start.size(), ' ');
            column = start.size();
        }
        text += " " + item;
        column += 1 + item.size();
    }
    return text + "\n";
}

std::string optionHelpOf(const CommandLine& line) {
    std::string text;
    const std::string indent(HELP_COLUMN, ' ');
    for (const OptionRow* row : line.options()) {
        const std::string head = "  " + headOf(*row);
        text += head;
        // At least one blank must part head and help: a head of 21 characters still fits, one of
        // 22 sends its help to the next line.
        if (head.size() + 1 > HELP_COLUMN) {
            text += "\n";
            text += indent;
        } else {
            text.append(HELP_COLUMN - head.size(), ' ');
        }
        for (char c : row->help) {
            text += c;
            if (c == '\n') text += indent;
        }
        text += "\n";
    }
    return text;
}

std::string helpOf(const CommandLine& line) {
    std::string text = synopsisOf(line) + "\n" + std::string(line.about);
    if (!line.options().empty()) text += "\n" + optionHelpOf(line);
    if (!line.more.empty()) text += "\n" + std::string(line.more);
    if (!line.examples.empty()) {
        text += "\nExamples:\n";
        for (const Example& e : line.examples) {
            text += "  " + std::string(e.line) + "\n      " + std::string(e.does) + "\n";
        }
    }
    return text;
}

}  // namespace tabload::native::cli
