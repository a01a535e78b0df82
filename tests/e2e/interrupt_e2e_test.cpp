// Ctrl-C, SIGTERM or SIGHUP during an import: one line says where the import stopped and
// how many rows the database kept, the exit status is 128 + the signal's number, and the
// database holds exactly those rows.
#include <signal.h>

#include <gtest/gtest.h>
#include <regex>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::RunOptions;
using tabload::e2e::RunResult;
using tabload::e2e::runTabload;
using tabload::testing::TempDir;

// The number of rows of table t in `db`, or -1 when it cannot be read.
long rowsOf(const std::string& db) { return tabload::e2e::sqliteCount(db, "t"); }

struct Case {
    const char* name;
    std::vector<std::string> options;  // besides --db, --table, --create and the input file
    int interval;                      // the commit interval given, 0: none
    int signal;                        // what stops the import
};

TEST(InterruptE2e, ASignalStopsAtTheNextLineAndSaysWhatWasKept) {
    const Case cases[] = {
        {"Ctrl-C, commits every 1000 lines", {"--commit-every", "1000"}, 1000, SIGINT},
        {"Ctrl-C, one transaction", {}, 0, SIGINT},
        {"SIGTERM, commits every 1000 lines", {"--commit-every", "1000"}, 1000, SIGTERM},
        {"SIGHUP, one transaction", {}, 0, SIGHUP},
    };
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 3000000; ++i) lines += std::to_string(i) + "\n";
    const std::string file = dir.write("in.csv", lines);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string db = dir.file(std::to_string(&c - cases) + ".db");
        std::vector<std::string> args = {"import-csv", "--dialect", "host",     "--db",   "sqlite:" + db,
                                         "--table",    "t",         "--create", "a, b, c"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(file);
        // Part way through three million lines (or, on a slow machine, before the first).
        RunOptions options;
        options.interruptAfterMs = 400;
        options.interruptSignal = c.signal;
        const RunResult r = runTabload(args, options);
        const std::string& err = r.err;

        ASSERT_EQ(r.signal, 0) << "ended by a signal: " << err;
        EXPECT_EQ(r.exitCode, 128 + c.signal) << err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            err, m, std::regex("tabload import-csv: interrupted at line (\\d+); (\\d+) lines? kept\n")))
            << err;
        const long reached = std::stol(m[1]);
        const long kept = std::stol(m[2]);
        EXPECT_GE(reached, 1);
        EXPECT_LT(reached, 3000000) << "the import ran to its end before the interrupt: too little input";
        EXPECT_EQ(kept, c.interval > 0 ? reached / c.interval * c.interval : 0) << "rows kept are the committed ones";
        EXPECT_EQ(rowsOf(db), kept) << "the database holds exactly the rows the message names";
    }
}

}  // namespace
