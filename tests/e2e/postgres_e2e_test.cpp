// The imports as a user runs them against PostgreSQL: the same files loaded into SQLite
// and into the private test server give the same rows and the same notices; a repeated
// key, a missing table, a wrong password and a server that stops in the middle are told
// clearly and keep what was committed; hostile table names and create texts run nothing.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/pg_test_db.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::runTabload;
using tabload::testing::PgRows;
using tabload::testing::pgTestConnect;
using tabload::testing::PgTestDb;
using tabload::testing::PrivateCluster;
using tabload::testing::TempDir;

// Every row of an SQLite query as text cells; NULL is "<null>".
PgRows sqliteRows(const std::string& dbPath, const std::string& query) {
    // The marker sets a null apart from an empty text. It is no number, so sameCell matches it
    // only against the very same marker on the PostgreSQL side.
    return tabload::e2e::sqliteCells(dbPath, query, "<null>");
}

// Whether two cells hold the same value: the same text, or the same number written as
// each database writes it (12.5 and 12.50).
bool sameCell(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // strtod sets the end pointer to the first character it could not use, so a cell counts as a
    // number only if the pointer reaches the end of the text. "12.5" and "12.50" both give 12.5
    // and match, while "01.02.2003" stops at its second dot and can match only as text.
    char* endA = nullptr;
    char* endB = nullptr;
    double x = std::strtod(a.c_str(), &endA);
    double y = std::strtod(b.c_str(), &endB);
    // An empty cell needs its own check: strtod returns 0 for it and leaves the end pointer on the
    // closing zero byte, so without the check "" would equal "0".
    return !a.empty() && !b.empty() && *endA == '\0' && *endB == '\0' && x == y;
}

// Compares the rows of both databases cell by cell.
void expectSameRows(const PgRows& sqlite, const PgRows& postgres, const std::string& what) {
    // A failed ASSERT leaves only this function and the calling test goes on. Here it keeps the
    // loops below from reading past the end of the shorter result.
    ASSERT_EQ(sqlite.size(), postgres.size()) << what;
    for (std::size_t r = 0; r < sqlite.size(); ++r) {
        ASSERT_EQ(sqlite[r].size(), postgres[r].size()) << what << " row " << r;
        for (std::size_t c = 0; c < sqlite[r].size(); ++c) {
            // EXPECT rather than ASSERT, so one run names each cell that differs.
            EXPECT_TRUE(sameCell(sqlite[r][c], postgres[r][c]))
                << what << " row " << r << " column " << c << ": SQLite '" << sqlite[r][c] << "', PostgreSQL '"
                << postgres[r][c] << "'";
        }
    }
}

// The notices of a run: its stderr without the summary and the database's own reason.
std::string noticesOf(const std::string& err) {
    std::istringstream in(err);
    std::string line, out;
    while (std::getline(in, line)) {
        // rfind with position 0 tries the start of the line only, which makes it a prefix test.
        // The prefix stops before the command's full name, so it covers both import-csv and
        // import-fixed. Those lines are left out because their wording may differ between the
        // databases.
        if (line.rfind("tabload import-", 0) == 0) continue;
        out += line + "\n";
    }
    return out;
}

// The test server's connect string with its user replaced.
std::string asUser(const std::string& connect, const std::string& user) {
    std::string s = connect;
    std::size_t at = s.find("user=");
    if (at == std::string::npos) return s + (s.find('?') == std::string::npos ? "?" : "&") + "user=" + user;
    std::size_t end = s.find('&', at);
    // Only the text from "user=" up to the next "&" is exchanged, so later parameters stay:
    // "?user=a&port=1" becomes "?user=x&port=1". With no "&" after it, the value runs to the end
    // of the string.
    s.replace(at, (end == std::string::npos ? s.size() : end) - at, "user=" + user);
    return s;
}

const std::string SAMPLE = std::string(TABLOAD_SOURCE_DIR) + "/examples/sample.csv";
const std::string FIXED_LAYOUT = std::string(TABLOAD_SOURCE_DIR) + "/examples/fixed_layout.toml";
const std::string FIXED_SAMPLE = std::string(TABLOAD_SOURCE_DIR) + "/examples/fixed_sample.txt";

// Gives each test a folder of its own and a second connection to the test server. The tests run
// the command as a separate process and then look through pg at what it left in the tables. The
// server outlives a test, so tests drop their table before using it, whereas the SQLite files
// start out new with the folder.
class PostgresE2e : public ::testing::Test {
protected:
    void SetUp() override {
        TABLOAD_NEED_PG();
        // Made here and not as a plain member, so that it is constructed only after the check
        // above has run.
        pg = std::make_unique<PgTestDb>();
    }

    // A fresh name for a table of this test (the process id keeps parallel tests apart).
    static std::string tableName(const std::string& stem) { return "e" + std::to_string(::getpid()) + "_" + stem; }

    TempDir dir;
    std::unique_ptr<PgTestDb> pg;
};

// One input file and one create text go to both databases, so a difference between the rows can
// only come from how each database is written to or read.
TEST_F(PostgresE2e, TheReadmeSampleLoadsAlikeIntoSqliteAndPostgres) {
    const std::string table = tableName("sales");
    pg->exec("drop table if exists " + table);
    // The first two columns are filled by the command and not from the file. The five entries of
    // --formats belong to the five columns after them, name to at.
    const std::string columns = "fv integer, line integer, name text, amount real, change real, day text, at text";
    const std::string sqlite = dir.file("tabload.db");
    for (const std::string& db : {"sqlite:" + sqlite, pgTestConnect()}) {
        auto r = runTabload({"import-csv", "--dialect", "host", "--db", db, "--table", table, "--delimiter", ";",
                             "--formats", "@,#,+,DD.MM.YYYY,HH:mm", "--create", columns, SAMPLE});
        ASSERT_EQ(r.exitCode, 0) << db << ": " << r.err;
        EXPECT_NE(r.err.find("6 lines inserted"), std::string::npos) << r.err;
    }
    // SQL promises no row order without "order by", and expectSameRows pairs rows by position.
    const std::string query = "select * from " + table + " order by line";
    PgRows rows = pg->rows(query);
    expectSameRows(sqliteRows(sqlite, query), rows, "sample.csv");
    ASSERT_EQ(rows.size(), 6u);
    // Agreement alone would also hold if both databases were wrong in the same way, so one row is
    // compared with fixed values. The day keeps its day-first spelling because its column is text
    // here.
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"0", "0", "M\xC3\xBCller", "1234.5", "-12", "01.02.2003", "08:15:00"}));
}

// The file's 01.02.2003 must arrive as 2003-02-01, the first of February. This row reveals swapped
// day and month; 28.02.2024 could not, since there is no month 28.
TEST_F(PostgresE2e, DatesLoadIntoDateColumnsDayFirst) {
    const std::string table = tableName("days");
    pg->exec("drop table if exists " + table);
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", pgTestConnect(), "--table", table, "--delimiter",
                         ";", "--formats", "@,#,+,DD.MM.YYYY,HH:mm", "--create",
                         "fv integer, line integer, name text, amount numeric(12,2), change numeric(12,2), day date, "
                         "at time",
                         SAMPLE});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // numeric(12,2) always shows two decimals, hence 1234.50 where the real column gave 1234.5.
    // The second name is split after the hex escape A4 because such an escape takes every hex
    // digit that follows, and the c of "ckerei" is one.
    EXPECT_EQ(pg->rows("select name, amount, change, day, at from " + table + " where line in (0, 1) order by line"),
              (PgRows{{"M\xC3\xBCller", "1234.50", "-12.00", "2003-02-01", "08:15:00"},
                      {"B\xC3\xA4"
                       "ckerei Sch\xC3\xB6n",
                       "15.99", "3.50", "2024-02-28", "17:45:00"}}));
}

TEST_F(PostgresE2e, TheReadmeFixedWidthSampleLoadsAlikeIntoSqliteAndPostgres) {
    const std::string head = tableName("receipt_head");
    const std::string pos = tableName("receipt_pos");
    pg->exec("drop table if exists " + head);
    pg->exec("drop table if exists " + pos);
    std::string layout = TempDir::read(FIXED_LAYOUT);
    // The pattern includes the quotes, so only a whole quoted name is replaced and not a longer
    // one that contains it. The new names carry the process id, as the tables live on the shared
    // server.
    layout = std::regex_replace(layout, std::regex("\"receipt_head\""), "\"" + head + "\"");
    layout = std::regex_replace(layout, std::regex("\"receipt_pos\""), "\"" + pos + "\"");
    const std::string layoutFile = dir.write("layout.toml", layout);
    const std::string sqlite = dir.file("tabload.db");
    std::string notices;
    for (const std::string& db : {"sqlite:" + sqlite, pgTestConnect()}) {
        auto r = runTabload({"import-fixed", "--db", db, "--layout", layoutFile, FIXED_SAMPLE});
        ASSERT_EQ(r.exitCode, 0) << db << ": " << r.err;
        if (notices.empty()) notices = noticesOf(r.err);
        EXPECT_EQ(noticesOf(r.err), notices) << db;
    }
    for (const std::string& table : {head, pos}) {
        const std::string query = "select * from " + table + " order by rec";
        PgRows rows = pg->rows(query);
        // Two empty tables would compare as equal, so the import must have left at least one row
        // in each table.
        EXPECT_FALSE(rows.empty()) << table;
        expectSameRows(sqliteRows(sqlite, query), rows, table);
    }
}

TEST_F(PostgresE2e, ARepeatedKeyEndsTheImportAtItsLineAndKeepsTheLinesBefore) {
    // The key repeats at line k; the same run against SQLite says the same.
    for (int k : {1, 2, 50, 1001, 1500}) {
        std::string input;
        for (int i = 1; i < k; ++i) input += std::to_string(i) + ",x\n";
        input += "1,again\n";
        for (int i = 0; i < 5; ++i) input += std::to_string(100000 + i) + ",after\n";
        // With k = 1 there is no earlier line whose key could be repeated, so the first line
        // breaks "check (id > 0)" instead.
        if (k == 1) input = "0,first\n1,after\n";  // a key that its check refuses
        const std::string file = dir.write("keys.csv", input);
        const std::string table = tableName("keys");
        const std::string sqlite = dir.file("keys.db");
        // The folder and the file name are the same for each k, so the rows of the round before
        // must go. In the first round there is no file yet, and the failed remove does not matter.
        std::remove(sqlite.c_str());
        pg->exec("drop table if exists " + table);
        std::string notices;
        // SQLite has to come first: its notices are stored and then compared with those of the
        // PostgreSQL run.
        for (const std::string& db : {"sqlite:" + sqlite, pgTestConnect()}) {
            auto r = runTabload({"import-csv", "--dialect", "host", "--db", db, "--table", table, "--commit-every",
                                 "700", "--formats", ",@", "--create",
                                 "fv integer, line integer, id integer not null unique check (id > 0), v text", file});
            EXPECT_EQ(r.exitCode, 1) << k << " " << db << ": " << r.err;
            EXPECT_NE(r.err.find("line " + std::to_string(k) + ":"), std::string::npos) << k << ": " << r.err;
            if (db != pgTestConnect()) {
                notices = noticesOf(r.err);
            } else {
                EXPECT_EQ(noticesOf(r.err), notices) << k;
                // PostgreSQL reports 23514 for a violated check and 23505 for a repeated unique
                // key.
                EXPECT_NE(r.err.find(k == 1 ? "(SQLSTATE 23514)" : "(SQLSTATE 23505)"), std::string::npos) << r.err;
            }
        }
        // The lines since the last full commit count too. With k = 1001 and a commit every 700
        // lines, 700 rows are committed when the error comes, and the 300 good lines after them
        // must also be kept, which makes 1000.
        EXPECT_EQ(pg->count(table), k - 1) << k;
        expectSameRows(sqliteRows(sqlite, "select * from " + table + " order by line"),
                       pg->rows("select * from " + table + " order by line"), "keys");
    }
}

TEST_F(PostgresE2e, AnAtomicLoadRefusedAtItsLastLineLeavesTheTableAsItWas) {
    const std::string table = tableName("atomic");
    pg->exec("drop table if exists " + table);
    pg->exec("create table " + table + " (fv integer, line integer, bon integer, betrag numeric(12,2))");
    // A row from before the load tells a rollback from an emptied table: after the refused load
    // the count must be 1, not 0.
    pg->exec("insert into " + table + " values (9, 0, 999, 1.50)");
    // The first two lines are good and only "abc" in the last is no amount, so there are rows to
    // take back when the load is refused.
    const std::string bad = dir.write("bad.csv", "1001;18,24-\n1002;14,55+\n1003;abc\n");
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", pgTestConnect(), "--table", table, "--atomic",
                         "--delimiter", ";", "--formats", ",+", bad});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("rolled back"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
    EXPECT_EQ(pg->count(table), 1);

    const std::string good = dir.write("good.csv", "1001;18,24-\n1002;14,55+\n1003;7,38+\n");
    r = runTabload({"import-csv", "--dialect", "host", "--db", pgTestConnect(), "--table", table, "--atomic",
                    "--delimiter", ";", "--formats", ",+", good});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The row from before plus three new ones. The options are those of the refused run, so it was
    // the "abc" that stopped that one.
    EXPECT_EQ(pg->count(table), 4);
}

TEST_F(PostgresE2e, AMissingTableAndAWrongPasswordAreToldClearly) {
    const std::string file = dir.write("in.csv", "1,2\n");
    auto r =
        runTabload({"import-csv", "--dialect", "host", "--db", pgTestConnect(), "--table", tableName("missing"), file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("does not exist (SQLSTATE 42P01)"), std::string::npos) << r.err;

    tabload::e2e::RunOptions options;
    options.env["PGPASSWORD"] = "wrong";
    // libpq also looks in a password file. Pointing it at a path that does not exist keeps a file
    // of the user running the tests from supplying a password.
    options.env["PGPASSFILE"] = "/nonexistent/tabload-test-pgpass";
    const std::string role = asUser(pgTestConnect(), "tabload_pw");
    // The first form takes its password from PGPASSWORD, the second from the connect string, which
    // libpq prefers to the environment. Joining with "&" relies on the "?" that is already in the
    // string asUser returns.
    for (const std::string& db : {role, role + "&password=wr0ng-s3cret"}) {
        r = runTabload({"import-csv", "--dialect", "host", "--db", db, "--table", "t", file}, options);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("password authentication failed"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("wr0ng-s3cret"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("wr0ng-s3cret"), std::string::npos) << r.out;
    }
    // The same role now gets in, which shows that the refusals above came from the password and
    // not from a missing role.
    options.env["PGPASSWORD"] = "tabload-test-password";
    const std::string table = tableName("pw");
    r = runTabload({"import-csv", "--dialect", "host", "--db", role, "--table", table, "--create",
                    "a integer, b integer, c integer, d integer", file},
                   options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(pg->count(table), 1);
}

TEST_F(PostgresE2e, HostileTableNamesAndCreateTextsRunNothing) {
    const std::string victim = tableName("victim");
    pg->exec("drop table if exists " + victim);
    // The two rows are the bait: each hostile text below contains a delete on this table, so the
    // count drops if any of it runs.
    ASSERT_TRUE(pg->exec("create table " + victim + " (x integer); insert into " + victim + " values (1), (2)"));
    // Five columns: the two that the command fills itself and the three values of the line
    // "1,2,3".
    const std::string target = pg->freshTable("target", "a integer, b integer, c integer, d integer, e integer");
    const std::string sqlite = dir.file("hostile.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(sqlite.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               ("create table " + victim + " (x); insert into " + victim + " values (1), (2); " +
                                "create table " + target + " (a, b, c, d, e)")
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string file = dir.write("in.csv", "1,2,3\n");
    // The same text as the --table argument below, this time through the layout file. Pasted
    // behind "insert into", it would complete an insert of five values, run the delete and leave
    // an open select to take up whatever follows.
    const std::string layout =
        dir.write("layout.toml", "[first]\ntable = \"" + target + " select 1,2,3,4,5; delete from " + victim +
                                     "; select 1 where 0 and 1 in\"\nfields = [ { start = 0, length = 1 } ]\n");
    for (const std::string& db : {"sqlite:" + sqlite, pgTestConnect(), std::string("echo:")}) {
        auto r =
            runTabload({"import-csv", "--dialect", "host", "--db", db, "--table",
                        target + " select 1,2,3,4,5; delete from " + victim + "; select 1 where 0 and 1 in", file});
        EXPECT_EQ(r.exitCode, 2) << db << ": " << r.err;
        EXPECT_NE(r.err.find("--table NAME must be a table name"), std::string::npos) << r.err;
        // This text closes the column list early, adds the delete and opens another create, so
        // that a closing parenthesis put after it would still fit. It is refused with exit status
        // 1, while a bad table name gives 2.
        r = runTabload({"import-csv", "--dialect", "host", "--db", db, "--table", target, "--create",
                        "a integer); delete from " + victim + "; create table x (a integer", file});
        EXPECT_EQ(r.exitCode, 1) << db << ": " << r.err;
        EXPECT_NE(r.err.find("second statement"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "echo: prints nothing of it";
        r = runTabload({"import-fixed", "--db", db, "--layout", layout, file});
        EXPECT_EQ(r.exitCode, 2) << db << ": " << r.err;
        EXPECT_NE(r.err.find("must be a table name"), std::string::npos) << r.err;
    }
    EXPECT_EQ(pg->count(victim), 2);
    EXPECT_EQ(pg->count(target), 0);
    EXPECT_EQ(sqliteRows(sqlite, "select count(*) from " + victim), (PgRows{{"2"}}));
    // Schema-qualified and quoted names are table names.
    for (const std::string& name : {"public." + target, "\"" + target + "\""}) {
        auto r = runTabload({"import-csv", "--dialect", "host", "--db", pgTestConnect(), "--table", name,
                             dir.write("five.csv", "1,2,3\n")});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    }
    // Both spellings mean the same table, so each run adds its one row there.
    EXPECT_EQ(pg->count(target), 2);
}

TEST(PostgresConnectE2e, NoMessageShowsThePasswordOfTheConnectString) {
    // No server is needed: the connect fails, and every message about it must hide the
    // password, wherever in the connect string it stands.
    TempDir dir;
    const std::string file = dir.write("in.txt", "K000042 24122026 1830\n");
    const std::string layout =
        dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1 } ]\n");
    // The password stands first and last among keyword parameters, quoted and unquoted, in the
    // user part of a URI and in its query. A host that begins with a slash is a socket folder to
    // libpq, so the connect fails without any network.
    const std::string connects[] = {
        "pg:password=geheim-s3cret host=/nonexistent/socket",
        "pg:host=/nonexistent/socket password='geheim-s3cret'",
        "postgresql://u:geheim-s3cret@/db?host=/nonexistent/socket",
        "postgresql:///db?password=geheim-s3cret&host=/nonexistent/socket",
    };
    for (const std::string& db : connects) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"import-fixed", "--db", db, "--layout", layout, file},
              std::vector<std::string>{"import-csv", "--dialect", "host", "--db", db, "--table", "t", file}}) {
            auto r = runTabload(args);
            EXPECT_EQ(r.exitCode, 1) << db << ": " << r.err;
            EXPECT_NE(r.err.find("cannot connect"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("geheim-s3cret"), std::string::npos) << args[0] << ": " << r.err;
            EXPECT_EQ(r.out.find("geheim-s3cret"), std::string::npos) << args[0] << ": " << r.out;
        }
    }
}

TEST(PostgresServerStopE2e, AServerStoppedInTheMiddleOfAnImportKeepsTheCommittedRows) {
    TABLOAD_NEED_PG();
    TempDir dir;
    // A cluster of its own, since stopping the shared one would break the other tests.
    PrivateCluster cluster(dir.file("cluster"));
    ASSERT_TRUE(cluster.started());
    const std::string& connect = cluster.connect();
    {
        PgTestDb setUp(connect);
        ASSERT_TRUE(setUp.exec("create table big (fv integer, line integer, a integer, b text)"));
    }
    std::string input;
    for (int i = 0; i < 400000; ++i) input += std::to_string(i) + ",row\n";
    const std::string file = dir.write("big.csv", input);
    // Written by the import thread and read only after join, so it needs no lock.
    tabload::e2e::RunResult result;
    // runTabload returns only when the command has ended, so it runs in a thread while this one
    // watches the table and stops the server.
    std::thread import([&] {
        result = runTabload({"import-csv", "--dialect", "host", "--db", connect, "--table", "big", "--commit-every",
                             "1000", "--formats", ",@", file});
    });
    // Stop the server once the first commits are in.
    {
        PgTestDb watch(connect);
        // Another connection sees committed rows only, so a count of 2000 means that two commits
        // of 1000 are in. The number of tries is limited, so an import that never gets that far
        // cannot hang the test.
        for (int tries = 0; tries < 2000 && watch.count("big") < 2000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_TRUE(cluster.stop());
    import.join();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("the connection to the database server broke"), std::string::npos) << result.err;
    ASSERT_TRUE(cluster.restart());
    PgTestDb after(connect);
    const std::int64_t kept = after.count("big");
    EXPECT_GE(kept, 2000);
    // Fewer rows than the input has shows that the server stopped before the import was through.
    EXPECT_LT(kept, 400000);
    EXPECT_EQ(kept % 1000, 0) << "exactly the committed rows";
    // As many different line numbers as rows, running from 0 to one below the count, leave no room
    // for a gap or a repeat: with 5000 rows kept, the answer must be 5000, 0 and 4999.
    EXPECT_EQ(after.rows("select count(distinct line), min(line), max(line) from big"),
              (PgRows{{std::to_string(kept), "0", std::to_string(kept - 1)}}));
}

}  // namespace
