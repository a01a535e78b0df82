// An import killed with SIGKILL part way: the database holds exactly the rows of the
// commits made before the kill, the first ones in order, and passes its integrity check.
#include <signal.h>

#include <gtest/gtest.h>
#include <random>
#include <sqlite3.h>
#include <string>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::RunOptions;
using tabload::e2e::RunResult;
using tabload::e2e::runTabload;
using tabload::testing::TempDir;

constexpr int LINES = 400000;
constexpr int INTERVAL = 1000;

// One query's single value as text, or "<error>"; opened for writing, so that the journal
// of a killed import is rolled back before the rows are counted.
std::string valueOf(const std::string& db, const std::string& query) {
    return tabload::e2e::sqliteValue(db, query, true);
}

TEST(KillE2e, SigkillAtRandomMomentsKeepsExactlyTheCommittedRows) {
    TempDir dir;
    std::string lines;
    for (int i = 0; i < LINES; ++i) lines += std::to_string(i) + "\n";
    const std::string file = dir.write("in.csv", lines);
    std::mt19937 random(20261222);
    int killedPartWay = 0;
    for (int round = 0; round < 6; ++round) {
        const std::string db = dir.file("k" + std::to_string(round) + ".db");
        RunOptions options;
        options.interruptAfterMs = 20 + static_cast<int>(random() % 400);
        options.interruptSignal = SIGKILL;
        const RunResult r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t",
                                        "--create", "a, b, c", "--commit-every", std::to_string(INTERVAL), file},
                                       options);
        if (r.signal != 0) ++killedPartWay;

        const std::string count = valueOf(db, "select count(*) from t");
        if (count == "<error>") continue;  // killed before the table was there
        const long rows = std::stol(count);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + count + " rows");
        EXPECT_TRUE(rows % INTERVAL == 0 || rows == LINES) << "rows of a commit cut short";
        EXPECT_EQ(valueOf(db, "select count(*) from t where b >= " + count), "0");
        EXPECT_EQ(valueOf(db, "pragma integrity_check"), "ok");
    }
    std::printf("kill test: %d of 6 imports killed part way\n", killedPartWay);
    EXPECT_GT(killedPartWay, 0) << "no import was killed before its end: the input is too small for this machine";
}

}  // namespace
