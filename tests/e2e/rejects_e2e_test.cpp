// --rejects FILE on both imports and both back ends: a refused line is written to FILE as
// read, its reason to FILE.log, and every other line is loaded; the summary and the exit
// status say so, and a reload of the fixed FILE completes the table without a duplicate.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/pg_test_db.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::runTabload;
using tabload::e2e::sqliteRows;
using tabload::testing::pgTestConnect;
using tabload::testing::PgTestDb;
using tabload::testing::TempDir;

// Runs the tabload command on inputs with known bad lines, then compares its exit status, standard
// error, the two reject files and the table with values worked out from the same input. backends()
// hides the database behind two callbacks, so one test body can run first on SQLite and then on
// PostgreSQL, while the last two tests use SQLite alone. Within a test both back ends share the
// temporary directory and the reject path, so a table must be dropped before its load, and the
// second load must replace the reject file that the first one left.
const std::string FIXTURES = std::string(TABLOAD_SOURCE_DIR) + "/tests/e2e/fixtures/";

// One back end under test: its connect string, and the rows of a query on it.
struct Backend {
    std::string name;
    std::string connect;                                               // as --db takes it
    std::function<std::vector<std::string>(const std::string&)> rows;  // cells joined by "|"
    std::function<void(const std::string&)> exec;                      // runs a statement
};

// SQLite in `dir`, and PostgreSQL when a test server is set up.
std::vector<Backend> backends(TempDir& dir) {
    std::vector<Backend> out;
    const std::string db = dir.file("t.db");
    // Both callbacks hold their own copy of the path, because they are called after this function
    // has returned and its local variable is gone.
    out.push_back({"sqlite", "sqlite:" + db, [db](const std::string& q) { return sqliteRows(db, q); },
                   [db](const std::string& q) {
                       sqlite3* handle = nullptr;
                       // Opening creates the database file if it is missing, so a "drop table if
                       // exists" works before the command has ever run. The handle is closed again
                       // at the end of each call, so it holds no lock while the command loads.
                       sqlite3_open(db.c_str(), &handle);
                       EXPECT_EQ(sqlite3_exec(handle, q.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << q;
                       sqlite3_close(handle);
                   }});
    // With an empty connect string the list holds SQLite alone, and the tests still run instead of
    // being skipped.
    if (!pgTestConnect().empty()) {
        out.push_back({"postgresql", pgTestConnect(),
                       [](const std::string& q) {
                           PgTestDb pg;
                           std::vector<std::string> rows;
                           for (const auto& row : pg.rows(q)) {
                               std::string joined;
                               // The separator goes before every cell but the first, so the cells
                               // 6 and 6 give "6|6", and one expected string serves both back
                               // ends.
                               for (std::size_t i = 0; i < row.size(); ++i) joined += (i ? "|" : "") + row[i];
                               rows.push_back(joined);
                           }
                           return rows;
                       },
                       [](const std::string& q) { PgTestDb().exec(q); }});
    }
    return out;
}

TEST(RejectsE2e, ABankExportWithOneMalformedLineLoadsTheRestAndTheFixedRejectCompletesIt) {
    // The third booking's amount is mangled; the file is otherwise the bank's own export.
    const std::string bank = TempDir::read(FIXTURES + "bank_umsaetze.csv");
    const std::string good = "\"-4,20\"";
    const std::size_t at = bank.find(good);
    ASSERT_NE(at, std::string::npos);
    std::string broken = bank;
    // A letter O takes the place of the zero. The text keeps its length, so the offset found in
    // the original also holds in the changed copy.
    broken.replace(at, good.size(), "\"-4,2O\"");
    // Searches back from the amount to the previous line end and steps over its two bytes, which
    // gives the start of the damaged line. The substring below runs through that line's own CR LF,
    // because the reject file must hold the line with its line end.
    const std::size_t lineBegin = broken.rfind("\r\n", at) + 2;
    const std::string badLine = broken.substr(lineBegin, broken.find("\r\n", at) + 2 - lineBegin);

    TempDir dir;
    const std::string file = dir.write("bank.csv", broken);
    const std::string rejects = dir.file("bank.rejects");
    for (const Backend& b : backends(dir)) {
        SCOPED_TRACE(b.name);
        b.exec("drop table if exists umsatz");
        // Options shared by the first load and the reload. The reject path has to stay the last
        // element, since the reload replaces it through back().
        const std::vector<std::string> common = {"--db",
                                                 b.connect,
                                                 "--table",
                                                 "umsatz",
                                                 "--delimiter",
                                                 ";",
                                                 "--thousands",
                                                 ".",
                                                 "--iso-dates",
                                                 "--formats",
                                                 "DD.MM.YYYY,DD.MM.YYYY,@,@,@,#",
                                                 "--rejects",
                                                 rejects};
        // These options belong to the first load only: the reject file is a single data line with
        // nothing to skip and no header, and by then the table exists.
        std::vector<std::string> first = {"import-csv", "--skip", "5", "--header", "--create", "auto"};
        first.insert(first.end(), common.begin(), common.end());
        first.push_back(file);
        const auto r = runTabload(first);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("5 lines loaded, 1 rejected (see " + rejects + ")"), std::string::npos) << r.err;
        EXPECT_EQ(TempDir::read(rejects), badLine);
        const std::string log = TempDir::read(rejects + ".log");
        // Counts the line ends before the damaged line and adds one, so the log must number lines
        // from the start of the file, with those passed by --skip included.
        const long lineNumber = std::count(broken.begin(), broken.begin() + static_cast<long>(lineBegin), '\n') + 1;
        EXPECT_EQ(log.rfind("line " + std::to_string(lineNumber) + ": ", 0), 0u) << log;
        EXPECT_EQ(b.rows("select count(*) from umsatz"), std::vector<std::string>{"5"});

        // The user mends the line in FILE and loads FILE alone into the same table.
        std::string mended = TempDir::read(rejects);
        // Restores the amount to -4,20. If the reject file lacked the mangled text, find would
        // return npos and replace would throw, which fails the test here.
        mended.replace(mended.find("2O"), 2, "20");
        const std::string fixedFile = dir.write("bank.fixed", mended);
        std::vector<std::string> second = {"import-csv"};
        second.insert(second.end(), common.begin(), common.end());
        // Overwrites the shared reject path, so the reload gets a reject file of its own.
        second.back() = dir.file("bank.rejects2");
        second.push_back(fixedFile);
        const auto again = runTabload(second);
        EXPECT_EQ(again.exitCode, 0) << again.err;
        // Five rows from the first load and one from the reload make 6. Joining with || gives null
        // if one part is null, and count(distinct) passes over nulls, so 6|6 also shows that these
        // three columns are filled in every row.
        EXPECT_EQ(b.rows("select count(*), count(distinct buchungstag || verwendungszweck || betrag_eur) from umsatz"),
                  std::vector<std::string>{"6|6"});
        EXPECT_EQ(b.rows("select count(*) from umsatz where betrag_eur = -4.2"), std::vector<std::string>{"1"});
    }
}

// One file for either import, with the lines that must be rejected.
struct RejectCase {
    std::string name;
    bool fixedWidth;                 // import-fixed; else import-csv
    std::string content;             // the input, CR LF line ends
    // Must be in ascending order, because the expected reject file and the expected log are built
    // by walking this list.
    std::vector<int> rejectedLines;  // the lines (from 1) that are refused
};

// Lines "N,N" for import-csv (a, b integers; a unique) or "NNNNNN DDMMYY" for
// import-fixed (a, then a date), `count` of them, with `bad` written over some.
std::string linesWith(bool fixedWidth, int count, const std::vector<std::pair<int, std::string>>& bad) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        std::string line;
        char number[16];
        // Padding to six digits fills the layout's first field exactly: 7 becomes "000007 010225",
        // with the date starting at offset 7.
        std::snprintf(number, sizeof number, "%06d", i);
        line = fixedWidth ? std::string(number) + " 010225" : std::to_string(i) + "," + std::to_string(i);
        // The replacement is the whole line without its line end, which is added below. The order
        // of the entries in `bad` does not matter.
        for (const auto& [at, text] : bad)
            if (at == i) line = text;
        bytes += line + "\r\n";
    }
    return bytes;
}

TEST(RejectsE2e, EveryKindOfRefusalIsPassedOverOnBothImportsAndBothBackEnds) {
    const int count = 40;
    const std::vector<RejectCase> cases = {
        {"csv: a repeated key early, a value, a field count",
         false,
         linesWith(false, count, {{2, "1,1"}, {7, "7,x"}, {20, "20"}}),
         {2, 7, 20}},
        {"csv: a repeated key in the middle and at the last line",
         false,
         linesWith(false, count, {{21, "3,3"}, {count, "5,5"}}),
         {21, count}},
        {"fixed: a short record, a bad date, a repeated key first, middle and last",
         true,
         linesWith(true, count,
                   {{3, "000003"},
                    {11, "000011 000225"},
                    {2, "000001 010225"},
                    {25, "000024 010225"},
                    {count, "000039 010225"}}),
         {2, 3, 11, 25, count}},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.write("in.txt", c.content);
        const std::string layout =
            dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 6 }, "
                                     "{ start = 7, length = 6, format = \"DDMMYY\" } ]\n");
        const std::string rejects = dir.file("rejects.txt");
        for (const Backend& b : backends(dir)) {
            SCOPED_TRACE(b.name);
            // The directory is new for each case, but a table on the PostgreSQL server outlives it
            // and would bring in old keys.
            b.exec("drop table if exists t");
            // The unique column is what turns a repeated key into a refusal; without it those
            // lines would load.
            b.exec(c.fixedWidth ? "create table t (fv integer, line integer, a text unique, d text)"
                                : "create table t (fv integer, line integer, a integer unique, b integer)");
            std::vector<std::string> args = c.fixedWidth ? std::vector<std::string>{"import-fixed", "--layout", layout}
                                                         : std::vector<std::string>{"import-csv", "--formats", ","};
            for (const std::string& a : {std::string("--db"), b.connect, std::string("--rejects"), rejects}) {
                args.push_back(a);
            }
            // Only import-csv is given the table here; for import-fixed the layout names it.
            if (!c.fixedWidth) args.insert(args.end(), {"--table", "t"});
            args.push_back(file);
            const auto r = runTabload(args);
            EXPECT_EQ(r.exitCode, 1) << r.err;

            // FILE holds the rejected lines as read, in their order; the table every other.
            std::string expectedRejects;
            std::vector<std::string> lines;
            std::stringstream in(c.content);
            // getline removes the LF but leaves the CR, so adding "\n" gives back the exact bytes
            // of the input line.
            for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
            for (int n : c.rejectedLines) expectedRejects += lines[static_cast<std::size_t>(n - 1)];
            EXPECT_EQ(TempDir::read(rejects), expectedRejects);
            const long loaded = count - static_cast<long>(c.rejectedLines.size());
            // The line column counts loaded rows from 0 and leaves no gap for a reject. In the
            // first case 40 lines less 3 rejects give "37|37|0|36".
            EXPECT_EQ(b.rows("select count(*), count(distinct line), min(line), max(line) from t"),
                      std::vector<std::string>{std::to_string(loaded) + "|" + std::to_string(loaded) + "|0|" +
                                               std::to_string(loaded - 1)});
            const std::string unit = c.fixedWidth ? " records" : " lines";
            EXPECT_NE(r.err.find(std::to_string(loaded) + unit + " loaded, " + std::to_string(c.rejectedLines.size()) +
                                 " rejected"),
                      std::string::npos)
                << r.err;
            // Every rejected line is named in the log by its line number, in order.
            std::string numbers;
            std::stringstream log(TempDir::read(rejects + ".log"));
            for (std::string entry; std::getline(log, entry);) numbers += entry.substr(0, entry.find(':')) + ";";
            std::string expectedNumbers;
            for (int n : c.rejectedLines) expectedNumbers += "line " + std::to_string(n) + ";";
            EXPECT_EQ(numbers, expectedNumbers);
        }
    }
}

TEST(RejectsE2e, MaxRejectsEndsTheImportAtTheRejectThatReachesIt) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    const std::string file = dir.write("in.csv", "1,1\nx,2\n3,3\ny,4\n5,5\n");
    const std::string rejects = dir.file("r.txt");
    const auto r = runTabload({"import-csv", "--db", "sqlite:" + db, "--table", "t", "--create", "fv, line, a, b",
                               "--rejects", rejects, "--max-rejects", "2", file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(TempDir::read(rejects), "x,2\ny,4\n");
    EXPECT_EQ(sqliteRows(db, "select line, a from t order by line"), (std::vector<std::string>{"0|1", "1|3"}));
    // Without --rejects the limit is a usage error, with exit status 2 instead of the 1 that
    // reports rejected lines.
    const auto usage = runTabload({"import-csv", "--db", "sqlite:" + db, "--table", "t", "--max-rejects", "2", file});
    EXPECT_EQ(usage.exitCode, 2) << usage.err;
}

TEST(RejectsE2e, WithAtomicTheRejectsLeaveTheGoodLines) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    const std::string file = dir.write("in.csv", "1,1\nx,2\n3,3\n");
    const auto r = runTabload({"import-csv", "--db", "sqlite:" + db, "--table", "t", "--create", "fv, line, a, b",
                               "--atomic", "--rejects", dir.file("r.txt"), file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(sqliteRows(db, "select line, a from t order by line"), (std::vector<std::string>{"0|1", "1|3"}));
}

}  // namespace
