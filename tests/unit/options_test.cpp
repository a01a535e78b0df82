// Options declared once: the synopsis and --help made from the rows, every subcommand's
// parser taking its rows, examples that name only real options, and the manual page
// documenting exactly the options there are.
#include "native/cli/options.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "native/cli/args.hpp"
#include "native/cli/commands.hpp"
#include "native/cli/import_common.hpp"

namespace tabload::native::cli {
namespace {

// Holds the option rows, the texts made from them, the parsers and the manual page to one another,
// so that a change to one which the others do not follow fails here. Small demo rows pin the exact
// synopsis and help text; later tests walk the real subcommands() and try their rows against the
// parser, the help and the examples. documentedOptions() turns the page's source into sets of
// option names by section, which are compared with the rows, and the last test checks that reader
// on a tiny page.
const OptionRow DEMO_ROWS[] = {
    {"up", ValueKind::Flag, "", "go up", Presence::OneOf},
    {"down", ValueKind::Flag, "", "go down", Presence::OneOf},
    {"table", ValueKind::Text, "NAME", "the table", Presence::Required},
    {"format", ValueKind::Text, "F", "one format;\nmay repeat", Presence::Repeats},
    {"a-very-long-option", ValueKind::Number, "N", "a long head"},
};
// A second group, to show that groups are joined in order: --quiet follows the options of the
// first group in both texts.
const OptionRow DEMO_SHARED[] = {
    {"quiet", ValueKind::Flag, "", "say nothing"},
};
const Example DEMO_EXAMPLES[] = {{"tabload demo --up --table t x", "does it"}};

CommandLine demoLine() { return {"demo", {DEMO_ROWS, DEMO_SHARED}, "FILE", "About.\n", "More.\n", DEMO_EXAMPLES}; }

TEST(OptionRows, SynopsisAndHelpComeFromTheRows) {
    // The first line has 89 characters; " [--quiet]" would make it 99, one more than the next test
    // allows, so it wraps. The continuation is indented by 20, the length of "usage: tabload demo
    // ", and so starts under the first option.
    EXPECT_EQ(synopsisOf(demoLine()),
              "usage: tabload demo (--up | --down) --table NAME [--format F]... [--a-very-long-option N]\n"
              "                    [--quiet] FILE\n");
    // Option texts start after 22 characters. The head "  --a-very-long-option N" takes 24, so its
    // text moves to the next line, at the same indent as the second line of --format.
    EXPECT_EQ(helpOf(demoLine()),
              "usage: tabload demo (--up | --down) --table NAME [--format F]... [--a-very-long-option N]\n"
              "                    [--quiet] FILE\n"
              "\n"
              "About.\n"
              "\n"
              "  --up                go up\n"
              "  --down              go down\n"
              "  --table NAME        the table\n"
              "  --format F          one format;\n"
              "                      may repeat\n"
              "  --a-very-long-option N\n"
              "                      a long head\n"
              "  --quiet             say nothing\n"
              "\n"
              "More.\n"
              "\n"
              "Examples:\n"
              "  tabload demo --up --table t x\n"
              "      does it\n");
}

TEST(OptionRows, NoSynopsisLineReachesTheHundredthColumn) {
    for (const Subcommand& s : subcommands()) {
        std::istringstream lines(synopsisOf(s.line()));
        for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 99u) << s.name << ": " << line;
    }
}

// Parses `words` (the subcommand's name first) with the parser of `line`.
bool parses(const CommandLine& line, std::vector<std::string> words, std::string& message) {
    ArgParser args(line);
    std::vector<char*> argv;
    // The pointers lead into the strings of words, a copy of this call's own, so the parser gets
    // writable text that stays alive until the return.
    for (std::string& w : words) argv.push_back(w.data());
    const bool ok = args.parse(static_cast<int>(argv.size()), argv.data());
    message = args.message();
    return ok;
}

TEST(OptionRows, EverySubcommandParsesEachOfItsRowsAndNoOther) {
    for (const Subcommand& s : subcommands()) {
        SCOPED_TRACE(s.name);
        const CommandLine& line = s.line();
        EXPECT_EQ(line.name, s.name);
        std::string message;
        std::set<std::string_view> seen;
        for (const OptionRow* row : line.options()) {
            EXPECT_TRUE(seen.insert(row->name).second) << "--" << row->name << " twice";
            const std::string option = "--" + std::string(row->name);
            // Each option is tried alone, so parse() has to accept a line that lacks the
            // subcommand's required options.
            if (row->kind == ValueKind::Flag) {
                EXPECT_TRUE(parses(line, {s.name, option}, message)) << message;
                EXPECT_FALSE(parses(line, {s.name, option + "=x"}, message));
            } else {
                EXPECT_FALSE(row->value.empty()) << option;
                // The value 1 has to pass for every kind other than Flag, Choice and Number
                // included.
                EXPECT_TRUE(parses(line, {s.name, option, "1"}, message)) << message;
                EXPECT_FALSE(parses(line, {s.name, option}, message));
                EXPECT_EQ(message, "option " + option + " needs a value");
            }
            // Checked in both directions: a Choice row must list choices, and a row of another
            // kind must list none.
            EXPECT_EQ(row->kind == ValueKind::Choice, !row->choices.empty()) << option;
            EXPECT_TRUE(!row->charsets || row->kind == ValueKind::Choice) << option << ": sets of a choice only";
            EXPECT_NE(helpOf(line).find("  " + option), std::string::npos) << option;
        }
        EXPECT_FALSE(parses(line, {s.name, "--no-such-option"}, message));
        EXPECT_EQ(message, "unknown option --no-such-option");
    }
}

TEST(OptionRows, BothImportsTakeTheSharedRows) {
    for (const CommandLine* line : {&importCsvLine(), &importFixedLine()}) {
        // Addresses are compared, not contents: an import with its own equal copy of a shared row
        // would fail.
        for (const OptionRow& row : importRows())
            EXPECT_EQ(line->find(row.name), &row) << line->name << " --" << row.name;
    }
}

TEST(OptionRows, EverySubcommandHasTwoExamplesOfItsOwnOptions) {
    for (const Subcommand& s : subcommands()) {
        SCOPED_TRACE(s.name);
        const CommandLine& line = s.line();
        EXPECT_EQ(line.examples.size(), 2u);
        for (const Example& e : line.examples) {
            std::istringstream words{std::string(e.line)};
            std::string word;
            // Stops at the first word without "=", or at one that starts with "--". In "NAME=value
            // tabload demo --up" it passes over NAME=value and leaves word at tabload.
            while (words >> word && word.find('=') != std::string::npos && word.rfind("--", 0) != 0) {
            }  // environment settings before the command
            EXPECT_EQ(word, "tabload") << e.line;
            words >> word;
            EXPECT_EQ(word, s.name) << e.line;
            while (words >> word) {
                // Option values and file names are passed over; only words that start with "--"
                // are looked up.
                if (word.rfind("--", 0) != 0) continue;
                // "--table=t" has its "=" at 7, so 5 characters from position 2 give "table".
                // Without "=", npos - 2 is still a huge count, and substr stops at the end of the
                // word.
                const std::string name = word.substr(2, word.find('=') - 2);
                EXPECT_NE(line.find(name), nullptr) << "--" << name << " in: " << e.line;
            }
            EXPECT_FALSE(e.does.empty());
        }
    }
}

// The options documented in the manual page, by section: every subcommand's own (the
// options of its ".RS" block) and the section "IMPORT OPTIONS".
std::map<std::string, std::set<std::string>> documentedOptions(const std::string& page) {
    std::map<std::string, std::set<std::string>> documented;
    std::istringstream lines(page);
    std::string line, section, subcommand;
    int depth = 0;
    // True only for the line right after a ".TP", the one place where a head is looked for.
    bool afterTp = false;
    // The option that a ".B" or ".BI" head names: "\-\-first\-value" is first-value.
    auto optionOf = [](const std::string& head) {
        std::string name;
        // The caller has checked that the head starts with the four characters of the escaped
        // "--", so the name begins right after them. For \-\-max\-record " N" the loop gives
        // max-record and ends at the blank.
        for (std::size_t i = head.find("\\-\\-") + 4; i < head.size(); ++i) {
            if (head.compare(i, 2, "\\-") == 0) {
                name += '-';
                // Together with the loop's own step this passes both characters of the escaped
                // hyphen.
                ++i;
            } else if (std::isalnum(static_cast<unsigned char>(head[i]))) {
                name += head[i];
            } else {
                break;
            }
        }
        return name;
    };
    while (std::getline(lines, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
            // A new section starts outside any subcommand and at depth 0, whatever the one before
            // left open.
            subcommand.clear();
            depth = 0;
        } else if (line == ".RS") {
            ++depth;
        } else if (line == ".RE") {
            --depth;
        } else if (line == ".TP") {
            afterTp = true;
            // Skips the reset at the end of the loop, which would clear the flag before the head
            // is read.
            continue;
        } else if (afterTp && (line.rfind(".B ", 0) == 0 || line.rfind(".BI ", 0) == 0 || line.rfind(".BR ", 0) == 0)) {
            const std::string head = line.substr(line.find(' ') + 1);
            // At depth 0 a head in this section names a subcommand; inside ".RS" it can name an
            // option of the latest one.
            if (section == "SUBCOMMANDS" && depth == 0) {
                subcommand = head.substr(0, head.find(' '));
                // Creates the entry even when no option follows, so a subcommand without options
                // has an empty set rather than no entry.
                documented[subcommand];
            } else if (head.rfind("\\-\\-", 0) == 0) {
                // Other sections get an entry only once an option is found in them.
                documented[section == "SUBCOMMANDS" ? subcommand : section].insert(optionOf(head));
            }
        }
        afterTp = false;
    }
    return documented;
}

TEST(ManualPage, DocumentsEveryOptionOfEverySubcommandAndNoOther) {
    std::ifstream in(std::string(TABLOAD_SOURCE_DIR) + "/docs/tabload.1");
    ASSERT_TRUE(in) << "docs/tabload.1";
    std::stringstream page;
    page << in.rdbuf();
    const auto documented = documentedOptions(page.str());
    std::set<std::string> shared;
    for (const OptionRow& row : importRows()) shared.insert(std::string(row.name));
    // Must come before at(), which throws when the section is missing.
    ASSERT_TRUE(documented.count("IMPORT OPTIONS"));
    EXPECT_EQ(documented.at("IMPORT OPTIONS"), shared);

    for (const Subcommand& s : subcommands()) {
        SCOPED_TRACE(s.name);
        // ansi-to-oem and oem-to-ansi share one head.
        const std::string head = documented.count(s.name)               ? s.name
                                 : std::string(s.name) == "oem-to-ansi" ? "ansi-to-oem"
                                                                        : "";
        ASSERT_TRUE(documented.count(head)) << "no section for " << s.name;
        std::set<std::string> rows;
        for (const OptionRow* row : s.line().options()) rows.insert(std::string(row->name));
        std::set<std::string> pages = documented.at(head);
        // A --skip row marks an import. Its own section must not repeat the shared options.
        const bool import = s.line().find("skip") != nullptr;
        // Has to run before the shared names are added below, or each of them would count as a
        // repeat.
        for (const std::string& name : pages) EXPECT_FALSE(import && shared.count(name)) << "--" << name << " twice";
        if (import) pages.insert(shared.begin(), shared.end());
        // Equal sets catch both an undocumented option and a documented one that has no row.
        EXPECT_EQ(pages, rows);
    }
}

TEST(ManualPage, TheReaderFindsOptionsBySectionAndDepth) {
    // A fault in the reader would let the page drift unnoticed: hold it to a small page.
    const std::string page =
        ".SH SUBCOMMANDS\n.TP\n.B one \\fIFILE\\fR\nText.\n.RS\n.TP\n.BI \\-\\-max\\-record \" N\"\nText.\n"
        ".TP\n.B \\-\\-quiet\nText.\n.RE\n.PP\n.B \\-\\-not\\-a\\-head\n.TP\n.B two\nText.\n"
        ".SH IMPORT OPTIONS\n.TP\n.BI \\-\\-skip \" N\"\nText.\n.SH EXIT STATUS\n.TP\n.B 0\n";
    // The page's --not-a-head follows ".PP" instead of ".TP" and must not turn up in any set.
    const auto documented = documentedOptions(page);
    EXPECT_EQ(documented.at("one"), (std::set<std::string>{"max-record", "quiet"}));
    EXPECT_EQ(documented.at("two"), std::set<std::string>{});
    EXPECT_EQ(documented.at("IMPORT OPTIONS"), std::set<std::string>{"skip"});
    EXPECT_EQ(documented.count("EXIT STATUS"), 0u);
}

}  // namespace
}  // namespace tabload::native::cli
