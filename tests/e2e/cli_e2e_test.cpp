// The command's own front door: its version, its help behind every subcommand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"

namespace tabload::e2e {
namespace {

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
    const char* subcommands[] = {"import-csv", "import-fixed", "convert", "ftp", "bsc",
                                 "count", "day-of-year", "run", "ansi-to-oem", "oem-to-ansi"};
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

}  // namespace
}  // namespace tabload::e2e
