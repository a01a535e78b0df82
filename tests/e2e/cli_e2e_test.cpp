// The command's own front door: its version, its help behind every subcommand, and the
// option texts that every subcommand takes from UTF-8 into Windows-1252.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::e2e {
namespace {

using tabload::testing::TempDir;

TEST(CommandFrontDoor, VersionPrintsNameAndVersionOnStdout) {
    for (const char* flag : {"--version", "-V"}) {
        SCOPED_TRACE(flag);
        RunResult r = runTabload({flag});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "tabload " TABLOAD_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(CommandFrontDoor, ShortAndLongHelpAfterEverySubcommandShowItsUsage) {
    const char* subcommands[] = {"import-csv", "import-fixed", "convert", "ftp",         "bsc",
                                 "count",      "day-of-year",  "run",     "ansi-to-oem", "oem-to-ansi"};
    for (const char* sub : subcommands) {
        for (const char* flag : {"-h", "--help"}) {
            SCOPED_TRACE(std::string(sub) + " " + flag);
            RunResult r = runTabload({sub, flag});
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out.rfind(std::string("usage: tabload ") + sub, 0), 0u) << r.out;
        }
    }
}

TEST(CommandFrontDoor, DashHAfterDoubleDashIsAnArgument) {
    // "--" ends the options: a file named -h is counted, not mistaken for a help request.
    RunResult r = runTabload({"count", "--", "-h"});
    EXPECT_NE(r.out.rfind("usage:", 0), 0u) << r.out;
    EXPECT_EQ(r.exitCode, 1);
}

const std::string FIXED_LAYOUT =
    "[first]\ntable = \"t\"\ncolumns = \"fv, rec, a\"\nfields = [ { start = 0, length = 1 } ]\n";

TEST(OptionTexts, DatabaseNameReachesTheFileSystemAsTyped) {
    // "fixed-d\u00fc.db": the letter arrives as UTF-8, goes through the system as Windows-1252 and
    // must come back as the same UTF-8 in the file's name.
    const std::string name = "fixed-d\xC3\xBC.db";
    for (const std::string command : {"import-csv", "import-fixed"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        const std::string input = dir.write("in.txt", "1\n");
        std::vector<std::string> args = {command, "--db", "sqlite:" + name};
        if (command == "import-csv") {
            args.insert(args.end(), {"--dialect", "host", "--table", "t", "--create", "fv, rec, a"});
        } else {
            args.insert(args.end(), {"--layout", dir.write("layout.toml", FIXED_LAYOUT)});
        }
        args.push_back(input);
        RunOptions options;
        options.workDir = dir.path().string();
        const RunResult r = runTabload(args, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> expected = {name, "in.txt"};
        if (command == "import-fixed") expected.push_back("layout.toml");
        EXPECT_EQ(dir.names(), expected);
    }
}

TEST(OptionTexts, TextThatWindows1252CannotWriteIsAUsageErrorNamingItsOption) {
    TempDir dir;
    const std::string layout = dir.write("layout.toml", FIXED_LAYOUT);
    const std::string input = dir.write("in.txt", "1\n");
    const std::string snowman = "\xE2\x98\x83";  // no Windows-1252 byte stands for it
    const std::string brokenUtf8 = "\xC3";       // cut short
    struct Case {
        std::vector<std::string> args;  // the command line
        std::string option;             // the option the message must name
    };
    const std::vector<Case> cases = {
        {{"import-csv", "--dialect", "host", "--db", "sqlite:" + snowman, "--table", "t", input}, "--db"},
        {{"import-csv", "--dialect", "host", "--table", "t" + brokenUtf8, input}, "--table"},
        {{"import-csv", "--dialect", "host", "--table", "t", "--delimiter", snowman, input}, "--delimiter"},
        {{"import-csv", "--dialect", "host", "--table", "t", "--create", snowman, input}, "--create"},
        {{"import-csv", "--dialect", "host", "--table", "t", "--formats", "@," + snowman, input}, "--formats"},
        {{"import-csv", "--dialect", "host", "--table", "t", "--format", snowman, input}, "--format"},
        {{"import-fixed", "--db", "sqlite:" + snowman, "--layout", layout, input}, "--db"},
        {{"convert", "--to-register", "--framed", "--suffix", snowman, input, "out"}, "--suffix"},
        {{"convert", "--from-register", "--filter", "0:1:" + snowman, input, "out"}, "--filter"},
        {{"ftp", "--download", "--dir", "d", "--file", snowman, "--host", "h", "--program", "p"}, "--file"},
        {{"bsc", "--to-register", "--register", "1", "--header", snowman, "--data", "d", "--driver", "x"}, "--header"},
        {{"bsc", "--from-register", "--register", "1", "--header", "h", "--data", "d", "--selector", snowman,
          "--driver", "x"},
         "--selector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.option);
        RunOptions options;
        options.workDir = dir.path().string();
        const RunResult r = runTabload(c.args, options);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tabload " + c.args[0] + ": " + c.option +
                             " cannot be written in Windows-1252 (try 'tabload " + c.args[0] + " --help')\n");
    }
    // Nothing was created or started: the folder holds what the test put there.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.txt", "layout.toml"}));
}

}  // namespace
}  // namespace tabload::e2e
