// The shell completions: bash, run for real, completes the subcommands, exactly the
// options of each subcommand's rows, choices, files where a file is asked for and nothing
// where a value of one's own is; zsh hands each row to its completion system. The scripts
// that the build installs are the ones made from the rows.
#include "native/cli/completion.hpp"

#include <cstdio>
#include <fstream>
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

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder with the bash script and a few files to complete.
class BashCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        script_ = dir_.write("tabload.bash", bashCompletion());
        dir_.write("layout.toml", "");
        dir_.write("data.csv", "");
    }

    // The words bash offers for the command line `words`, the last one being completed.
    std::set<std::string> complete(const std::vector<std::string>& words) {
        std::string array;
        for (const std::string& w : words) array += " '" + w + "'";
        const std::string program = "cd '" + dir_.path().string() + "' && source ./tabload.bash && COMP_WORDS=(" +
                                    array + ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                                    " && _tabload && printf '%s\\n' \"${COMPREPLY[@]}\"";
        std::istringstream lines(output("bash -c \"$(cat <<'END'\n" + program + "\nEND\n)\""));
        std::set<std::string> offered;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) offered.insert(line);
        }
        return offered;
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
        {{"tabload", "import-csv", "--encoding", ""}, {"windows-1252", "utf-8"}},
        {{"tabload", "import-fixed", "--encoding", "u"}, {"utf-8"}},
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
    EXPECT_NE(fixed.find(":ENC:(windows-1252 utf-8)"), std::string::npos) << fixed;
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
}

TEST(CompletionFiles, TheBuildWritesTheScriptsOfTheRows) {
    EXPECT_EQ(fileText(std::string(TABLOAD_COMPLETION_DIR) + "/tabload"), bashCompletion());
    EXPECT_EQ(fileText(std::string(TABLOAD_COMPLETION_DIR) + "/_tabload"), zshCompletion());
}

}  // namespace
}  // namespace tabload::native::cli
