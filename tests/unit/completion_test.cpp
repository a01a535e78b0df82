// The shell completions: bash, run for real, completes the subcommands, exactly the
// options of each subcommand's rows, choices, files where a file is asked for and nothing
// where a value of one's own is; zsh hands each row to its completion system. The scripts
// that the build installs are the ones made from the rows.
#include "native/cli/completion.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "unit/temp_dir.hpp"

#include "native/cli/commands.hpp"
#include "native/cli/options.hpp"

namespace tabload::native::cli {
namespace {

// What `command` prints on standard output.
std::string output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// What stands in for the system's iconv when --encoding is completed: its listing, one
// set a line as iconv writes into a pipe or an alias group a line between commas as on a
// terminal, or no iconv at all; and what an empty --encoding value is offered, in order.
struct IconvCase {
    const char* name;
    const char* listing;               // what `iconv -l` prints; nullptr: no iconv on the PATH
    std::vector<std::string> offered;  // the row's own choices first, each set once, in lower case
    std::vector<std::string> afterU;   // what a value begun with "u" is offered
};

const IconvCase ICONV_CASES[] = {
    {"one set a line",
     "CP850//\nISO-8859-15//\nUTF-8//\nWINDOWS-1252//\n",
     {"windows-1252", "utf-8", "cp850", "iso-8859-15"},
     {"utf-8"}},
    {"alias groups",
     "CP850, IBM850, 850//\nUTF-8, UTF8//\nCP1252, MS-ANSI, WINDOWS-1252//\n",
     {"windows-1252", "utf-8", "cp850", "ibm850", "850", "utf8", "cp1252", "ms-ansi"},
     {"utf-8", "utf8"}},
    {"no iconv", nullptr, {"windows-1252", "utf-8"}, {"utf-8"}},
};

// A folder for the PATH of a completion: tr and awk, and the stand-in iconv of `c`.
std::string toolsFolder(const testing::TempDir& dir, const IconvCase& c) {
    const std::filesystem::path bin = dir.path() / ("bin-" + std::to_string(&c - ICONV_CASES));
    std::filesystem::create_directories(bin);
    for (const char* tool : {"tr", "awk"}) {
        std::string found = output(std::string("command -v ") + tool);
        found = found.substr(0, found.find('\n'));
        std::filesystem::create_symlink(found, bin / tool);
    }
    if (c.listing != nullptr) {
        const std::string iconv =
            dir.write(bin.filename().string() + "/iconv",
                      "#!/bin/sh\n[ \"$1\" = -l ] && printf '%s' '" + std::string(c.listing) + "'\n");
        std::filesystem::permissions(iconv, std::filesystem::perms::owner_all);
    }
    return bin.string();
}

// A folder with the bash script and a few files to complete.
class BashCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        script_ = dir_.write("tabload.bash", bashCompletion());
        dir_.write("layout.toml", "");
        dir_.write("data.csv", "");
    }

    // The words bash offers for the command line `words`, the last one being completed, in
    // the order offered; `path`, when given, is the PATH the completion runs with.
    std::vector<std::string> offers(const std::vector<std::string>& words, const std::string& path = "") {
        std::string array;
        for (const std::string& w : words) array += " '" + w + "'";
        const std::string program = "cd '" + dir_.path().string() + "' && source ./tabload.bash && COMP_WORDS=(" +
                                    array + ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                                    (path.empty() ? "" : " && PATH='" + path + "'") +
                                    " && _tabload && printf '%s\\n' \"${COMPREPLY[@]}\"";
        std::istringstream lines(output("bash -c \"$(cat <<'END'\n" + program + "\nEND\n)\""));
        std::vector<std::string> offered;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) offered.push_back(line);
        }
        return offered;
    }

    // The same as a set.
    std::set<std::string> complete(const std::vector<std::string>& words, const std::string& path = "") {
        const std::vector<std::string> offered = offers(words, path);
        return {offered.begin(), offered.end()};
    }

    testing::TempDir dir_;
    std::string script_;  // the script's path
};

TEST_F(BashCompletion, EverySubcommandCompletesExactlyItsOptions) {
    for (const Subcommand& s : subcommands()) {
        std::set<std::string> expected = {"--help"};
        for (const OptionRow* row : s.line().options()) expected.insert("--" + std::string(row->name));
        EXPECT_EQ(complete({"tabload", s.name, "--"}), expected) << s.name;
    }
}

TEST_F(BashCompletion, SubcommandsValuesAndFiles) {
    using Words = std::set<std::string>;
    struct Case {
        std::vector<std::string> words;
        Words offered;
    };
    Words everySubcommand = {"--help", "--version"};
    for (const Subcommand& s : subcommands()) everySubcommand.insert(s.name);
    const Case cases[] = {
        {{"tabload", ""}, everySubcommand},
        {{"tabload", "imp"}, {"import-csv", "import-fixed"}},
        {{"tabload", "import-csv", "--ta"}, {"--table"}},
        {{"tabload", "import-csv", "--table", "t", "--enc"}, {"--encoding"}},
        {{"tabload", "ftp", "--after", "d"}, {"delete"}},
        {{"tabload", "import-fixed", "--layout", "la"}, {"layout.toml"}},
        {{"tabload", "import-csv", "--table", "t", "da"}, {"data.csv"}},  // the FILE operand
        {{"tabload", "import-csv", "--table", ""}, {}},                   // a name of one's own
        {{"tabload", "import-csv", "--skip", ""}, {}},                    // a number
        {{"tabload", "ftp", "da"}, {}},                                   // ftp takes no operand
        {{"tabload", "convert", "--from-register", "da"}, {"data.csv"}},  // INPUT OUTPUT
        {{"tabload", "nosuch", "--"}, {}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& w : c.words) line += w + " ";
        EXPECT_EQ(complete(c.words), c.offered) << line;
    }
}

TEST_F(BashCompletion, EncodingOffersItsChoicesThenWhatIconvLists) {
    for (const IconvCase& c : ICONV_CASES) {
        SCOPED_TRACE(c.name);
        const std::string path = toolsFolder(dir_, c);
        EXPECT_EQ(offers({"tabload", "import-csv", "--encoding", ""}, path), c.offered);
        EXPECT_EQ(offers({"tabload", "import-fixed", "--encoding", "u"}, path), c.afterU);
    }
    // The system's own iconv: the sets that the help names are there, the row's choices
    // first, no set twice.
    const std::vector<std::string> offered = offers({"tabload", "import-csv", "--encoding", ""});
    ASSERT_GE(offered.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(offered.begin(), offered.begin() + 2),
              (std::vector<std::string>{"windows-1252", "utf-8"}));
    const std::set<std::string> once(offered.begin(), offered.end());
    EXPECT_EQ(once.size(), offered.size());
    for (const char* set : {"cp850", "cp437", "iso-8859-15"}) EXPECT_EQ(once.count(set), 1u) << set;
    EXPECT_EQ(complete({"tabload", "import-csv", "--encoding", "iso-8859-1"}).count("iso-8859-15"), 1u);
}

TEST(ZshCompletion, HandsEveryRowOfTheSubcommandToArguments) {
    testing::TempDir dir;
    dir.write("_tabload", zshCompletion());
    ASSERT_EQ(std::system(("zsh -n '" + dir.file("_tabload") + "'").c_str()), 0) << "zsh cannot read the script";
    // The completion system's functions stand in as printers of what they are given.
    auto complete = [&](const std::string& words, int current) {
        const std::string program =
            "_arguments() { print -rl -- \"$@\" }; _describe() { local items=$argv[-1]; print -rl -- \"${(@P)items}\" }; "
            "words=(" +
            words + "); CURRENT=" + std::to_string(current) + "; source '" + dir.file("_tabload") + "'";
        return output("zsh -f -c \"$(cat <<'END'\n" + program + "\nEND\n)\"");
    };
    const std::string first = complete("tabload ''", 2);
    for (const Subcommand& s : subcommands()) {
        EXPECT_NE(first.find(std::string(s.name) + ":" + s.summary), std::string::npos) << s.name;
    }
    for (const Subcommand& s : subcommands()) {
        SCOPED_TRACE(s.name);
        const std::string specs = complete("tabload " + std::string(s.name) + " --", 3);
        std::set<std::string> lines;
        std::istringstream in(specs);
        for (std::string l; std::getline(in, l);) lines.insert(l);
        for (const OptionRow* row : s.line().options()) {
            const std::string name = (row->presence == Presence::Repeats ? "*--" : "--") + std::string(row->name);
            bool found = false;
            for (const std::string& l : lines) {
                found = found || l.rfind(name + (row->kind == ValueKind::Flag ? "[" : "=["), 0) == 0;
            }
            EXPECT_TRUE(found) << name << " in:\n" << specs;
        }
    }
    // A value name with colons is escaped in the message; a file value completes files,
    // a choice its choices.
    const std::string convert = complete("tabload convert --", 3);
    EXPECT_NE(convert.find("]:POS\\:LEN\\:TEXT: "), std::string::npos) << convert;
    const std::string fixed = complete("tabload import-fixed --", 3);
    EXPECT_NE(fixed.find("--layout=[the record layout, a TOML file (see below)]:FILE:_files"), std::string::npos);
    EXPECT_NE(fixed.find("--encoding=["), std::string::npos);
    EXPECT_NE(fixed.find(":ENC:{_tabload_charsets windows-1252 utf-8}"), std::string::npos) << fixed;
}

TEST(ZshCompletion, EncodingOffersItsChoicesThenWhatIconvLists) {
    testing::TempDir dir;
    dir.write("_tabload", zshCompletion());
    for (const IconvCase& c : ICONV_CASES) {
        SCOPED_TRACE(c.name);
        // compadd stands in as a printer of the array it is given.
        const std::string program = "_arguments() {}; compadd() { print -rl -- \"${(@P)argv[-1]}\" }; "
                                    "words=(tabload); CURRENT=2; source '" +
                                    dir.file("_tabload") + "' >/dev/null; PATH='" + toolsFolder(dir, c) +
                                    "'; _tabload_charsets windows-1252 utf-8";
        std::string expected;
        for (const std::string& set : c.offered) expected += set + "\n";
        EXPECT_EQ(output("zsh -f -c \"$(cat <<'END'\n" + program + "\nEND\n)\""), expected);
    }
}

// What zsh's own completion system, in an interactive zsh on a pseudo terminal, writes
// after `line` and a tab, until `awaited` shows (or 20 seconds pass).
std::string zshCompletes(const std::string& folder, const std::string& line, const std::string& awaited) {
    const std::string program = "zmodload zsh/zpty\n"
                                "zpty z zsh -f -i\n"
                                "zpty -w z \"PROMPT='>'; fpath=(" +
                                folder +
                                " \\$fpath); autoload -Uz compinit; compinit -u -D; "
                                "zstyle ':completion:*' menu no; cd " +
                                folder +
                                "\"\n"
                                "zpty -w z 'print READY'\n"
                                "zpty -r z ignored '*READY*'\n"
                                "zpty -n -w z '" +
                                line +
                                "'$'\\t'\n"
                                "zpty -r z out '*" +
                                awaited +
                                "*'\n"
                                "print -r -- $out\n"
                                "zpty -d z\n";
    return output("timeout 20 zsh -f -c \"$(cat <<'END'\n" + program + "END\n)\"");
}

TEST(ZshCompletion, TheCompletionSystemTakesTheScript) {
    testing::TempDir dir;
    dir.write("_tabload", zshCompletion());
    dir.write("layout.toml", "");
    // Every option of convert with its help; a file value completed after "=".
    const std::string options =
        zshCompletes(dir.path().string(), "tabload convert --", "--to-register*OUTPUT a register file");
    EXPECT_NE(options.find("--from-register"), std::string::npos) << options;
    EXPECT_NE(options.find("--max-record"), std::string::npos) << options;
    // The typed "--la" stands on the screen; the completion writes the option whole.
    const std::string layout = zshCompletes(dir.path().string(), "tabload import-fixed --la", "--layout");
    EXPECT_NE(layout.find("--layout"), std::string::npos) << layout;
    // The character sets that the system's iconv knows, after --encoding.
    const std::string sets = zshCompletes(dir.path().string(), "tabload import-csv --encoding cp85", "cp858");
    EXPECT_NE(sets.find("cp850"), std::string::npos) << sets;
}

TEST(CompletionFiles, TheBuildWritesTheScriptsOfTheRows) {
    EXPECT_EQ(testing::TempDir::read(std::string(TABLOAD_COMPLETION_DIR) + "/tabload"), bashCompletion());
    EXPECT_EQ(testing::TempDir::read(std::string(TABLOAD_COMPLETION_DIR) + "/_tabload"), zshCompletion());
}

}  // namespace
}  // namespace tabload::native::cli
