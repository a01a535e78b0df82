// Inputs without end, as a hostile or unlucky user gives them: devices, a layout that
// never ends, a line that never ends. Each is refused with one line, at once; pipes keep
// working. A test that hangs is killed by its time limit and fails.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::RunOptions;
using tabload::e2e::runProgram;
using tabload::e2e::RunResult;
using tabload::e2e::runTabload;
using tabload::e2e::tabloadBinary;
using tabload::testing::TempDir;

const std::string LAYOUT = "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1 } ]\n";

// The number of rows of table t, or -1 when it cannot be read.
long rowCount(const std::string& db) { return tabload::e2e::sqliteCount(db, "t"); }

RunOptions limited() {
    RunOptions options;
    options.timeoutSeconds = 20;
    return options;
}

TEST(BoundedInput, DevicesAreRefusedWithOneLine) {
    TempDir dir;
    const std::string layout = dir.write("layout.toml", LAYOUT);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"import-csv", "--dialect", "host", "--db", "sqlite:" + dir.file("t.db"), "--table", "t", "/dev/zero"},
         "tabload import-csv: /dev/zero is a device, not a file\n"},
        {{"import-fixed", "--db", "sqlite:" + dir.file("t.db"), "--layout", layout, "/dev/urandom"},
         "tabload import-fixed: /dev/urandom is a device, not a file\n"},
        {{"count", "/dev/zero"}, "tabload count: /dev/zero: is a device, not a file\n"},
        {{"convert", "--to-register", "/dev/zero", dir.file("OUT")},
         "tabload convert: '/dev/zero' is a device, not a file\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = runTabload(c.args, limited());
        EXPECT_FALSE(r.timedOut) << c.args[0];
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_EQ(r.err, c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT")));
}

TEST(BoundedInput, LayoutsThatAreNoSmallFileAreRefusedWithOneLine) {
    TempDir dir;
    const std::string input = dir.write("in.txt", "a\n");
    // Exactly 1 MiB of layout is read; one byte more is refused.
    std::string padded = LAYOUT + "#";
    padded += std::string((std::size_t{1} << 20) - padded.size() - 1, 'x') + "\n";
    const std::string fits = dir.write("fits.toml", padded);
    const std::string tooLarge = dir.write("large.toml", padded + "\n");
    const struct {
        std::string layout;
        std::string message;
        int exitCode;
    } cases[] = {
        {fits, "", 0},
        {tooLarge, "layout " + tooLarge + ": larger than 1 MiB", 2},
        {"/dev/zero", "layout /dev/zero: not a regular file", 2},
        {dir.path().string(), "layout " + dir.path().string() + ": not a regular file", 2},
    };
    for (const auto& c : cases) {
        const RunResult r = runTabload({"import-fixed", "--db", "echo:", "--layout", c.layout, input}, limited());
        EXPECT_FALSE(r.timedOut) << c.layout;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (!c.message.empty()) {
            EXPECT_EQ(r.err, "tabload import-fixed: " + c.message + " (try 'tabload import-fixed --help')\n");
        }
    }
}

// A line that can no longer fit its room is refused at once: the import does not read on
// through the rest of it, however long it is (here: without end, from a pipe).
TEST(BoundedInput, LineWithoutEndIsRefusedAtOnceAndPipesStillWork) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    const std::string tabload = tabloadBinary();
    const std::string script = "set -o pipefail; '" + tabload + "' import-csv --dialect host --db 'sqlite:" + db +
                               "' --table t --create 'a, b, c' <(printf '1\\n2\\n'; tr '\\0' 7 < /dev/zero)";
    const RunResult r = runProgram("/bin/bash", {"-c", script}, limited());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tabload: line 3: error: Datensatz zu lang"), std::string::npos) << r.err;
    EXPECT_EQ(rowCount(db), 2);

    // A pipe that ends is read as a file is.
    const std::string piped =
        "'" + tabload + "' import-csv --dialect host --db 'sqlite:" + db + "' --table t <(printf '3\\n4\\n')";
    const RunResult ok = runProgram("/bin/bash", {"-c", piped}, limited());
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(rowCount(db), 4);
}

}  // namespace
