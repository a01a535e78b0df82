// The delimited and fixed-width imports into real databases whose connection answers later
// (SQLite on a thread of its own, the PostgreSQL server's pipeline), against the same
// imports answered statement by statement: the rows in the table, everything the host
// window receives and the result agree, for a refusal at the first, a middle and the last
// line of a window and next to a commit. The PostgreSQL cases need the test server.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "delimited/csv_import.hpp"
#include "fixedwidth/fixed_import.hpp"
#include "unit/fakes.hpp"
#include "unit/pg_test_db.hpp"
#include "unit/temp_dir.hpp"

#include "native/sql/native_sql.hpp"
#include "native/sql/thread_pipeline.hpp"

namespace tabload::native::sql {
namespace {

using tabload::testing::FakeRuntime;
using tabload::testing::FakeUi;
using tabload::testing::PgRows;
using tabload::testing::PgTestDb;
using tabload::testing::TempDir;
using tabload::testing::UiEvent;

constexpr int SQLITE_WINDOW = ThreadPipeline::WINDOW;
constexpr int POSTGRES_WINDOW = 1000;  // statements between two syncs of the server's pipeline

// Every row of T in insertion order, one text per row.
std::vector<std::string> rowsOf(const std::string& path) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db, "select quote(a)||','||quote(b)||','||quote(c) from T order by rowid", -1, &st, nullptr),
        SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// The outcome of one import.
struct Outcome {
    std::int32_t result = -1;         // what the import returned
    std::vector<std::string> events;  // what the host window received, one text per message or box
    std::vector<std::string> rows;    // the rows of the table afterwards
};

enum class Kind { Delimited, FixedWidth };

// Where an import goes: a fresh table that refuses one value of its column c.
class Target {
public:
    virtual ~Target() = default;
    // Makes the table afresh; returns the connect string and fills `table`.
    virtual std::string fresh(int refusedValue, std::string& table) = 0;
    // Its rows in insertion order, one text per row.
    virtual std::vector<std::string> rows(const std::string& table) = 0;
};

const std::string COLUMNS = "a integer, b integer, c integer check (c <> ";

class SqliteTarget final : public Target {
public:
    std::string fresh(int refusedValue, std::string& table) override {
        db_ = dir_.file("t" + std::to_string(++count_) + ".db");
        table = "T";
        std::string error;
        EXPECT_EQ(executeOnce(db_, "create table T (" + COLUMNS + std::to_string(refusedValue) + "))", error), 0)
            << error;
        return db_;
    }
    std::vector<std::string> rows(const std::string&) override { return rowsOf(db_); }

private:
    TempDir dir_;     // holds the database files
    std::string db_;  // the current one
    int count_ = 0;   // files made
};

class PostgresTarget final : public Target {
public:
    std::string fresh(int refusedValue, std::string& table) override {
        table = db_.freshTable("ahead", COLUMNS + std::to_string(refusedValue) + "), n serial");
        return testing::pgTestConnect();
    }
    std::vector<std::string> rows(const std::string& table) override {
        std::vector<std::string> out;
        for (const auto& row : db_.rows("select a, b, c from " + table + " order by n")) {
            out.push_back(row[0] + "," + row[1] + "," + row[2]);
        }
        return out;
    }

private:
    PgTestDb db_;  // reads the rows
};

Outcome importOnce(Target& target, Kind kind, bool runAhead, const std::string& file, int refusedValue,
                   std::int32_t commitInterval) {
    std::string table;
    const std::string connect = target.fresh(refusedValue, table);
    FakeRuntime runtime;
    FakeUi ui(runtime);
    NativeSqlClient client;
    client.setRunAhead(runAhead);
    const Host host{&runtime, &client, &ui, nullptr, nullptr};
    Outcome out;
    if (kind == Kind::Delimited) {
        out.result = delimited::importCSVTableDelim(host, 1, 5, connect.c_str(), table.c_str(), file.c_str(),
                                                    runtime.addStrings({}), -1, ",", commitInterval);
    } else {
        out.result = fixedwidth::importFIXEDTable2(host, 1, 5, connect.c_str(), runtime.addStrings({table}),
                                                   file.c_str(), runtime.addNumbers({0}), runtime.addNumbers({6}),
                                                   runtime.addStrings({""}), 1, 0, 0, "", 0, commitInterval);
    }
    for (const UiEvent& e : ui.events) {
        out.events.push_back(e.kind + " " + std::to_string(e.value) + " " + e.text + " " + e.caption);
    }
    out.rows = target.rows(table);
    return out;
}

// Lines 1 to `lines`, each holding its own number (six digits for the fixed-width import).
std::string numbers(Kind kind, int lines) {
    std::string bytes;
    char line[16];
    for (int i = 1; i <= lines; ++i) {
        std::snprintf(line, sizeof line, kind == Kind::Delimited ? "%d\n" : "%06d\n", i);
        bytes += line;
    }
    return bytes;
}

// A refusal at the first, second, last but one and last line of a window, at the first of
// the next, at the input's last line, and right before and after a commit.
void expectSameAsWaiting(Target& target, int window) {
    struct Case {
        int refusedLine;              // the line whose value the table refuses; 0: none
        std::int32_t commitInterval;  // commit after every this many lines
    };
    const int lines = 2 * window + 10;
    const std::vector<Case> cases = {
        {0, 0},           {1, 0},
        {2, 0},           {window - 1, 0},
        {window, 0},      {window + 1, 0},
        {lines, 0},       {301, 300},
        {300, 300},       {299, 300},
        {window, window}, {window + 1, window},
        {0, 700},         {lines - 1, window + 7},
    };
    TempDir dir;
    for (Kind kind : {Kind::Delimited, Kind::FixedWidth}) {
        const std::string file = dir.write("in.txt", numbers(kind, lines));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind == Kind::Delimited ? "delimited" : "fixed-width") + ", refused line " +
                         std::to_string(c.refusedLine) + ", commit every " + std::to_string(c.commitInterval));
            const Outcome waiting = importOnce(target, kind, false, file, c.refusedLine, c.commitInterval);
            const Outcome ahead = importOnce(target, kind, true, file, c.refusedLine, c.commitInterval);
            EXPECT_EQ(ahead.result, waiting.result);
            EXPECT_EQ(ahead.events, waiting.events);
            EXPECT_EQ(ahead.rows, waiting.rows);
            // What both runs agree on is what a refusal must give.
            const std::size_t kept = c.refusedLine == 0 ? lines : c.refusedLine - 1;
            EXPECT_EQ(waiting.rows.size(), kept);
            EXPECT_EQ(waiting.result, c.refusedLine == 0 ? 1 : 0);
        }
    }
}

TEST(RunAhead, SqliteImportsGiveTheRowsAndMessagesOfAnImportThatWaits) {
    SqliteTarget target;
    expectSameAsWaiting(target, SQLITE_WINDOW);
}

TEST(RunAhead, PostgresImportsGiveTheRowsAndMessagesOfAnImportThatWaits) {
    TABLOAD_NEED_PG();
    PostgresTarget target;
    expectSameAsWaiting(target, POSTGRES_WINDOW);
}

}  // namespace
}  // namespace tabload::native::sql

namespace tabload::native::sql {
namespace {

// The server's pipeline sends a plain INSERT as a prepared statement with its literals as
// parameters. For every column type and every kind of literal the imports write, the row
// (or the refusal with its text) equals what the statement's own text gives.
TEST(RunAhead, PostgresPreparedInsertsStoreWhatTheirTextStores) {
    TABLOAD_NEED_PG();
    const std::vector<std::string> types = {
        "integer", "bigint",     "smallint", "numeric", "numeric(6,2)", "real",      "double precision",
        "text",    "varchar(4)", "char(3)",  "date",    "time",         "timestamp", "boolean",
    };
    const std::vector<std::string> literals = {
        "7",           "-7",           "007",        "2147483648", "-2147483648", "9223372036854775807",
        "12*(-1)",     "12.50",        "12.50*(-1)", "-12.5",      "+12.5",       ".5",
        "5.",          "0.0",          "null",       "'abc'",      "'O''Neil'",   "'12'",
        "'12.5'",      "'01.02.2003'", "'12:30:00'", "'t'",        "''",          "'\xE4\xF6\xFC'",
        "1234567.891",
    };
    PgTestDb db;
    const std::string connect = testing::pgTestConnect();
    for (std::size_t t = 0; t < types.size(); ++t) {
        const std::string waitingTable =
            db.freshTable("lit_w" + std::to_string(t), "fv integer, line integer, v " + types[t]);
        const std::string aheadTable =
            db.freshTable("lit_a" + std::to_string(t), "fv integer, line integer, v " + types[t]);
        NativeSqlClient waiting, ahead;
        waiting.setRunAhead(false);
        std::uint16_t w = 0, a = 0;
        ASSERT_EQ(waiting.dbConnect(&w, connect.c_str(), 0), 0);
        ASSERT_EQ(ahead.dbConnect(&a, connect.c_str(), 0), 0);
        SqlPipeline* pipeline = ahead.pipeline(a);
        ASSERT_NE(pipeline, nullptr);
        for (std::size_t i = 0; i < literals.size(); ++i) {
            SCOPED_TRACE(types[t] + " <- " + literals[i]);
            const std::string tail = " values (1, " + std::to_string(i) + ", " + literals[i] + ")";
            const std::string one = "insert into " + waitingTable + tail;
            const std::string other = "insert into " + aheadTable + tail;
            const std::int32_t rc = waiting.dbExecute(w, one.c_str(), 0);
            pipeline->submit(other.c_str());
            std::int32_t code = 0;
            const std::int32_t refused = pipeline->flush(&code);
            EXPECT_EQ(refused == 0, rc != 0);
            if (rc != 0 && refused == 0) {
                std::string expected = waiting.lastErrorText();
                std::string got = ahead.lastErrorText();
                // The texts name their own tables.
                for (std::string* text : {&expected, &got}) {
                    for (const std::string& name : {waitingTable, aheadTable}) {
                        for (std::size_t at = text->find(name); at != std::string::npos; at = text->find(name)) {
                            text->replace(at, name.size(), "T");
                        }
                    }
                }
                EXPECT_EQ(got, expected);
            }
        }
        EXPECT_EQ(waiting.dbDisconnect(w), 0);
        EXPECT_EQ(ahead.dbDisconnect(a), 0);
        const std::string columns = "select line, v::text from ";
        const PgRows stored = db.rows(columns + waitingTable + " order by line");
        EXPECT_EQ(db.rows(columns + aheadTable + " order by line"), stored) << types[t];
        EXPECT_FALSE(stored.empty()) << types[t];
    }
}

}  // namespace
}  // namespace tabload::native::sql
