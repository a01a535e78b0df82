// Loads into PostgreSQL broken at random moments, as the command's user meets them: the
// session's server process terminated from another session, or the server stopped, under
// every commit mode, for both imports. Every run must print the rows that the table holds
// (or, for a commit that went unanswered while the server was away, a range that holds
// them), and a rerun that skips the lines printed as kept must complete the table without
// a row twice. A load held by another session's lock says so after a second, and Ctrl-C,
// SIGTERM or SIGHUP stops it at once with the usual line.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "unit/pg_test_db.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::Child;
using tabload::e2e::RunResult;
using tabload::e2e::runTabload;
using tabload::e2e::tabloadBinary;
using tabload::testing::PgRows;
using tabload::testing::pgTestConnect;
using tabload::testing::PgTestDb;
using tabload::testing::PrivateCluster;
using tabload::testing::TempDir;

TEST(PostgresLockE2e, ALoadHeldByALockSaysSoAndASignalStopsItAtOnce) {
    TABLOAD_NEED_PG();
    struct Case {
        int signal;
        int status;  // the exit status
    };
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    TempDir dir;
    std::string input;
    for (int i = 1; i <= 3000; ++i) input += std::to_string(i) + "\n";
    const std::string file = dir.write("in.csv", input);
    for (const Case& c : cases) {
        SCOPED_TRACE(::strsignal(c.signal));
        PgTestDb db;
        const std::string t = db.freshTable("locked", "fv integer, line integer, a integer");
        ASSERT_TRUE(db.exec("create unique index on " + t + " (a)"));
        // Another session inserts the key of line 2500 and keeps its transaction open, so
        // the load waits there after two commits.
        PgTestDb holder;
        ASSERT_TRUE(holder.exec("begin"));
        ASSERT_TRUE(holder.exec("insert into " + t + " values (0, 0, 2500)"));
        const std::string holderPid = holder.rows("select pg_backend_pid()")[0][0];
        Child load(tabloadBinary(),
                   {"import-csv", "--db", pgTestConnect(), "--table", t, "--commit-every", "1000", file});
        ASSERT_TRUE(load.awaitErr("\n", 30)) << load.err();
        EXPECT_NE(load.err().find("tabload import-csv: the server has not answered for 1 s: waiting for a lock held "
                                  "by process " +
                                  holderPid + " (user "),
                  std::string::npos)
            << load.err();
        load.signal(c.signal);
        // The load ends while the other session still holds its lock.
        const RunResult r = load.finish();
        ASSERT_EQ(r.signal, 0) << load.err();
        EXPECT_EQ(r.exitCode, c.status) << load.err();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            load.err(), m, std::regex("tabload import-csv: interrupted at line (\\d+); (\\d+) lines kept\n")))
            << load.err();
        EXPECT_EQ(std::stol(m[2]), 2000) << load.err();
        EXPECT_GE(std::stol(m[1]), 2001) << load.err();
        EXPECT_LE(std::stol(m[1]), 2500) << load.err();
        EXPECT_EQ(load.err().find("error"), std::string::npos) << "the stop is no refusal: " << load.err();
        holder.exec("rollback");
        EXPECT_EQ(db.count(t), 2000);
    }
}

TEST(PostgresInDoubtE2e, ACommitLeftUnansweredByAStoppedServerNamesTheLinesInDoubt) {
    TABLOAD_NEED_PG();
    TempDir dir;
    PrivateCluster cluster(dir.file("cluster"));
    ASSERT_TRUE(cluster.started());
    const std::string& connect = cluster.connect();
    {
        // Every commit of the load waits for a standby that never comes; it is done on the
        // server itself meanwhile.
        PgTestDb admin(connect);
        ASSERT_TRUE(admin.exec("create table t (fv integer, line integer, a integer)"));
        ASSERT_TRUE(admin.exec("alter system set synchronous_standby_names to 'nobody'"));
        ASSERT_TRUE(admin.exec("select pg_reload_conf()"));
    }
    std::string input;
    for (int i = 1; i <= 5; ++i) input += std::to_string(i) + "\n";
    const std::string file = dir.write("in.csv", input);
    Child load(tabloadBinary(), {"import-csv", "--db", connect, "--table", "t", "--skip", "2", file});
    ASSERT_TRUE(load.awaitErr("has not answered for 1 s", 30)) << load.err();
    ASSERT_TRUE(cluster.stop());
    const RunResult r = load.finish();
    ASSERT_EQ(r.signal, 0) << load.err();
    EXPECT_EQ(r.exitCode, 1) << load.err();
    EXPECT_NE(load.err().find("tabload import-csv: 0 of 3 lines kept, lines 3 to 5 may or may not be stored; "
                              "disconnect failed: "),
              std::string::npos)
        << load.err();
    ASSERT_TRUE(cluster.restart());
    PgTestDb after(connect);
    EXPECT_EQ(after.count("t"), 3) << "the commit was done on the server, as the range allows";
    after.exec("alter system reset synchronous_standby_names");
    after.exec("select pg_reload_conf()");
}

// One kind of load and one kind of fault.
struct FaultCase {
    const char* name;
    bool fixedWidth;                // import-fixed, else import-csv
    std::vector<std::string> mode;  // the commit options
    bool stopServer;                // stop the server, else end the session's server process
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

std::string faultCaseName(const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; }

class PostgresFaultsE2e : public ::testing::TestWithParam<FaultCase> {};

constexpr int LINES = 100000;     // lines of each load: long enough for a fault to come before its end
constexpr int RUNS_PER_CASE = 9;  // broken loads of each case (12 cases: 108 in all)

// What a run printed about the rows the table keeps.
struct Printed {
    bool understood = false;  // the output says it, in one of the forms below
    std::int64_t kept = 0;    // the rows kept
    std::int64_t from = 0;    // an unanswered commit: the first and the last line it covers; 0: none
    std::int64_t to = 0;
};

Printed printedOf(const tabload::e2e::RunResult& r, const char* unit) {
    Printed p;
    std::smatch m;
    const std::string u = unit;
    if (r.exitCode == 0 && std::regex_search(r.err, m, std::regex("(\\d+) " + u + "s? inserted"))) {
        p.understood = true;
        p.kept = std::stoll(m[1]);
    } else if (std::regex_search(r.err, m,
                                 std::regex("(\\d+) of \\d+ " + u + "s? kept(, " + u +
                                            "s (\\d+) to (\\d+) may or may not be stored)?;"))) {
        p.understood = r.exitCode == 1;
        p.kept = std::stoll(m[1]);
        if (m[2].matched) {
            p.from = std::stoll(m[3]);
            p.to = std::stoll(m[4]);
        }
    } else if (r.exitCode == 1 && (r.err.find("cannot connect") != std::string::npos ||
                                   r.err.find("rolled back: none of the") != std::string::npos)) {
        p.understood = true;
    }
    return p;
}

TEST_P(PostgresFaultsE2e, EveryBrokenLoadPrintsWhatTheTableHoldsAndARerunCompletesIt) {
    TABLOAD_NEED_PG();
    const FaultCase& c = GetParam();
    TempDir dir;
    PrivateCluster cluster(dir.file("cluster"));
    ASSERT_TRUE(cluster.started());
    const std::string& connect = cluster.connect();
    std::string input;
    char line[32];
    for (int i = 1; i <= LINES; ++i) {
        std::snprintf(line, sizeof line, c.fixedWidth ? "%06d\n" : "%d\n", i);
        input += line;
    }
    const std::string file = dir.write("in.txt", input);
    const char* unit = c.fixedWidth ? "record" : "line";
    const std::string layout =
        dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 6 } ]\n");
    auto load = [&](std::int64_t skip) {
        std::vector<std::string> args =
            c.fixedWidth ? std::vector<std::string>{"import-fixed", "--db", connect, "--layout", layout}
                         : std::vector<std::string>{"import-csv", "--db", connect, "--table", "t"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        if (skip > 0) {
            args.push_back("--skip");
            args.push_back(std::to_string(skip));
        }
        args.push_back(file);
        return runTabload(args);
    };
    // A load without a fault, for how long one takes.
    PgTestDb(connect).exec(std::string("create table t (fv integer, line integer, a ") +
                           (c.fixedWidth ? "text" : "integer") + ")");
    const auto began = std::chrono::steady_clock::now();
    const auto clean = load(0);
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    int complete = 0, partial = 0, inDoubt = 0;  // runs that stored every line, a part, an unknown part
    std::mt19937 random(static_cast<unsigned>(::testing::UnitTest::GetInstance()->random_seed()) + 7919u);
    for (int run = 0; run < RUNS_PER_CASE; ++run) {
        PgTestDb(connect).exec("truncate t");
        // Within the first three quarters of a clean load's time: a later load can run faster
        // than the first (a warm server, a quieter machine), and a fault must still come in time.
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, took * 3 / 4)(random));
        SCOPED_TRACE("run " + std::to_string(run) + ", fault after " + std::to_string(delay.count()) + " us");
        tabload::e2e::RunResult broken;
        std::atomic<bool> ended{false};
        std::thread running([&] {
            broken = load(0);
            ended = true;
        });
        std::this_thread::sleep_for(delay);
        if (c.stopServer) {
            EXPECT_TRUE(cluster.stop());
        } else {
            // The session's server process, as soon as it has one.
            PgTestDb killer(connect);
            while (!ended) {
                const PgRows gone = killer.rows(
                    "select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'tabload'");
                if (!gone.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        running.join();
        if (c.stopServer) {
            ASSERT_TRUE(cluster.restart());
        }
        const Printed printed = printedOf(broken, unit);
        ASSERT_TRUE(printed.understood) << "exit " << broken.exitCode << ": " << broken.err;
        PgTestDb after(connect);
        const std::int64_t held = after.count("t");
        std::int64_t skip = printed.kept;
        if (printed.from > 0) {
            // Either the commit was done or not: the table holds one of the two counts.
            EXPECT_TRUE(held == printed.from - 1 || held == printed.to)
                << held << " rows, printed " << printed.from << " to " << broken.err;
            EXPECT_EQ(printed.from - 1, printed.kept) << broken.err;
            skip = held;
        } else {
            EXPECT_EQ(held, printed.kept) << broken.err;
        }
        (printed.from > 0 ? inDoubt : held == LINES ? complete : partial) += 1;
        const auto rerun = load(skip);
        ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
        EXPECT_EQ(after.rows("select count(*), count(distinct a) from t"),
                  (PgRows{{std::to_string(LINES), std::to_string(LINES)}}))
            << "no line lost and none stored twice; the broken run said: " << broken.err;
    }
    std::printf("%s: %d runs: %d stored every line, %d a part, %d left a commit in doubt\n", c.name, RUNS_PER_CASE,
                complete, partial, inDoubt);
    EXPECT_LT(complete, RUNS_PER_CASE) << "no fault came before the end of a load";
}

const std::vector<std::string> NO_COMMITS = {};
const std::vector<std::string> EVERY_700 = {"--commit-every", "700"};
const std::vector<std::string> ATOMIC = {"--atomic"};

INSTANTIATE_TEST_SUITE_P(AtRandomMoments, PostgresFaultsE2e,
                         ::testing::Values(FaultCase{"CsvOneTransactionSessionEnded", false, NO_COMMITS, false},
                                           FaultCase{"CsvOneTransactionServerStopped", false, NO_COMMITS, true},
                                           FaultCase{"CsvCommitEverySessionEnded", false, EVERY_700, false},
                                           FaultCase{"CsvCommitEveryServerStopped", false, EVERY_700, true},
                                           FaultCase{"CsvAtomicSessionEnded", false, ATOMIC, false},
                                           FaultCase{"CsvAtomicServerStopped", false, ATOMIC, true},
                                           FaultCase{"FixedOneTransactionSessionEnded", true, NO_COMMITS, false},
                                           FaultCase{"FixedOneTransactionServerStopped", true, NO_COMMITS, true},
                                           FaultCase{"FixedCommitEverySessionEnded", true, EVERY_700, false},
                                           FaultCase{"FixedCommitEveryServerStopped", true, EVERY_700, true},
                                           FaultCase{"FixedAtomicSessionEnded", true, ATOMIC, false},
                                           FaultCase{"FixedAtomicServerStopped", true, ATOMIC, true}),
                         faultCaseName);

}  // namespace
