// The delimited and fixed-width imports into real databases whose connection answers later
// (SQLite on a thread of its own, the PostgreSQL server's pipeline), against the same
// imports answered statement by statement: the rows in the table, everything the host
// window receives and the result agree, for a refusal at the first, a middle and the last
// line of a window and next to a commit. The PostgreSQL cases need the test server.
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

#include "delimited/csv_import.hpp"
#include "fixedwidth/fixed_import.hpp"
#include "import/insert_values.hpp"
#include "import/statements_in_flight.hpp"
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
// Statements between two flushes of the server's pipeline, set small so that the cases
// reach the edges of several windows (a window's INSERTs go as the rows of one COPY).
constexpr int POSTGRES_WINDOW = 1000;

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
    std::int32_t result = -1;           // what the import returned
    std::vector<std::string> events;    // what the host window received, one text per message or box
    std::vector<std::string> rows;      // the rows of the table afterwards
    std::uint64_t copied = 0;           // INSERTs that went as rows of a COPY
    std::vector<std::string> rejected;  // with rejects: each record passed over, as its rejects file and log hold it
    std::string counts;                 // the outcome's counts
};

// With rejects: what the observer is told of each record passed over, one text each: its
// line, its bytes and line end as the rejects file holds them, and its reason.
class RejectsSeen final : public import::ImportObserver {
public:
    void recordRejected(std::int64_t firstLine, std::string_view raw, bool rawCut, const char* lineEnd,
                        const LineReport& reason) override {
        seen.push_back(std::to_string(firstLine) + " " + std::string(raw) + (rawCut ? "..." : "") + lineEnd +
                       std::to_string(static_cast<int>(reason.problem)) + " " + std::string(reason.detail));
    }
    std::vector<std::string> seen;  // in the order told
};

enum class Kind { Delimited, FixedWidth };

// Where an import goes: a fresh table that refuses one value of its column c.
class Target {
public:
    virtual ~Target() = default;
    // Makes the table afresh; returns the connect string and fills `table`.
    std::string fresh(int refusedValue, std::string& table) { return fresh(std::vector<int>{refusedValue}, table); }
    // The same for a table that refuses each of `refusedValues`.
    virtual std::string fresh(const std::vector<int>& refusedValues, std::string& table) = 0;
    // Its rows in insertion order, one text per row.
    virtual std::vector<std::string> rows(const std::string& table) = 0;
};

const std::string COLUMNS = "a integer, b integer, c integer check (c <> ";

// The values the check refuses, for COLUMNS (whose checked column is `column`).
std::string refusing(const std::vector<int>& values, const std::string& column = "c") {
    std::string text;
    for (int v : values) text += (text.empty() ? "" : " and " + column + " <> ") + std::to_string(v);
    return text;
}

class SqliteTarget final : public Target {
public:
    using Target::fresh;
    std::string fresh(const std::vector<int>& refusedValues, std::string& table) override {
        db_ = dir_.file("t" + std::to_string(++count_) + ".db");
        table = "T";
        std::string error;
        EXPECT_EQ(executeOnce(db_, "create table T (" + COLUMNS + refusing(refusedValues) + "))", error), 0) << error;
        return db_;
    }
    std::vector<std::string> rows(const std::string&) override { return rowsOf(db_); }

private:
    TempDir dir_;     // holds the database files
    std::string db_;  // the current one
    int count_ = 0;   // files made
};

// A PostgreSQL table; with `columnList`, one of a schema named with the table, whose
// columns stand in another order, one of them with a quoted name, with a column of its own
// that its default fills, into which the INSERTs name their columns.
class PostgresTarget final : public Target {
public:
    explicit PostgresTarget(bool columnList = false) : columnList_(columnList) {}

    using Target::fresh;
    std::string fresh(const std::vector<int>& refusedValues, std::string& table) override {
        // No sequence in the table: a refused window runs its statements again, which moves a
        // sequence on, and the refusal's text would show its value.
        if (!columnList_) {
            table = db_.freshTable("ahead", COLUMNS + refusing(refusedValues) + ")");
            return testing::pgTestConnect();
        }
        const std::string name =
            db_.freshTable("ahead_list", "\"C v\" integer check (\"C v\" <> " + refusing(refusedValues, "\"C v\"") +
                                             "), note text default 'own', b integer, a integer");
        named_ = "public." + name;
        table = named_ + " (a, b, \"C v\")";
        return testing::pgTestConnect();
    }
    std::vector<std::string> rows(const std::string& table) override {
        std::vector<std::string> out;
        const std::string select =
            columnList_ ? "select a, b, \"C v\", note from " + named_ : "select a, b, c from " + table;
        for (const auto& row : db_.rows(select + " order by b")) {
            std::string text = row[0] + "," + row[1] + "," + row[2];
            if (columnList_) text += "," + row[3];
            out.push_back(text);
        }
        return out;
    }

private:
    PgTestDb db_;        // reads the rows
    bool columnList_;    // the INSERTs name their columns
    std::string named_;  // with them: the table without its column list
};

// With rejects: how many the import may pass over (0: any number).
struct Rejects {
    std::int64_t most = 0;
};

Outcome importOnce(Target& target, Kind kind, bool runAhead, const std::string& file,
                   const std::vector<int>& refusedValues, std::int32_t commitInterval, bool atomic,
                   const Rejects* rejects = nullptr) {
    std::string table;
    const std::string connect = target.fresh(refusedValues, table);
    RejectsSeen seen;
    FakeRuntime runtime;
    FakeUi ui(runtime);
    NativeSqlClient client;
    client.setRunAhead(runAhead);
    client.setPipelineWindow(POSTGRES_WINDOW);
    const Host host{&runtime, &client, &ui, nullptr, nullptr};
    Outcome out;
    auto common = [&](import::ImportRequest& request) {
        request.hostWindow = 1;
        request.firstValue = 5;
        request.connectString = connect.c_str();
        request.fileName = file.c_str();
        request.commitInterval = commitInterval;
        request.options.atomic = atomic;
        if (rejects != nullptr) {
            request.options.rejects = true;
            request.options.maxRejects = rejects->most;
            request.options.observer = &seen;
        }
    };
    import::ImportOutcome outcome;
    if (kind == Kind::Delimited) {
        delimited::CsvImportRequest request;
        common(request);
        request.tableName = table.c_str();
        request.columnFormats = runtime.addStrings({});
        request.lastFormatIndex = -1;
        outcome = delimited::runCsvImport(host, request);
    } else {
        fixedwidth::FixedImportRequest request;
        common(request);
        request.tableNames = runtime.addStrings({table});
        request.fieldStarts = runtime.addNumbers({0});
        request.fieldLengths = runtime.addNumbers({6});
        request.fieldFormats = runtime.addStrings({""});
        request.fieldCount = 1;
        request.keyText = "";
        outcome = fixedwidth::runFixedImport(host, request);
    }
    out.result = outcome.result();
    out.rejected = seen.seen;
    out.counts = "read " + std::to_string(outcome.recordsRead) + ", inserted " +
                 std::to_string(outcome.recordsInserted) + ", committed " + std::to_string(outcome.recordsCommitted) +
                 ", refused " + std::to_string(outcome.recordsRefused) + ", rejected " +
                 std::to_string(outcome.recordsRejected) + ", status " +
                 std::to_string(static_cast<int>(outcome.status)) + (outcome.rolledBack ? ", rolled back" : "");
    for (const UiEvent& e : ui.events) {
        out.events.push_back(e.kind + " " + std::to_string(e.value) + " " + e.text + " " + e.caption);
    }
    out.rows = target.rows(table);
    out.copied = client.copiedRows();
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
// the next, at the input's last line, right before and after a commit, and in a load that
// is all or nothing.
void expectSameAsWaiting(Target& target, int window, bool copies = false) {
    struct Case {
        int refusedLine;              // the line whose value the table refuses; 0: none
        std::int32_t commitInterval;  // commit after every this many lines
        bool atomic = false;          // the whole load or nothing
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
        {0, 0, true},     {window + 1, 0, true},
        {lines, 0, true},
    };
    TempDir dir;
    for (Kind kind : {Kind::Delimited, Kind::FixedWidth}) {
        const std::string file = dir.write("in.txt", numbers(kind, lines));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind == Kind::Delimited ? "delimited" : "fixed-width") + ", refused line " +
                         std::to_string(c.refusedLine) + ", commit every " + std::to_string(c.commitInterval) +
                         (c.atomic ? ", atomic" : ""));
            const Outcome waiting = importOnce(target, kind, false, file, {c.refusedLine}, c.commitInterval, c.atomic);
            const Outcome ahead = importOnce(target, kind, true, file, {c.refusedLine}, c.commitInterval, c.atomic);
            EXPECT_EQ(ahead.result, waiting.result);
            EXPECT_EQ(ahead.events, waiting.events);
            EXPECT_EQ(ahead.rows, waiting.rows);
            // What both runs agree on is what a refusal must give.
            const std::size_t kept = c.refusedLine == 0 ? lines : c.atomic ? 0 : c.refusedLine - 1;
            EXPECT_EQ(waiting.rows.size(), kept);
            EXPECT_EQ(waiting.result, c.refusedLine == 0 ? 1 : 0);
            if (copies && c.refusedLine == 0) {
                EXPECT_EQ(ahead.copied, static_cast<std::uint64_t>(lines)) << "every line went by COPY";
            }
        }
    }
}

TEST(RunAhead, SqliteImportsGiveTheRowsAndMessagesOfAnImportThatWaits) {
    SqliteTarget target;
    expectSameAsWaiting(target, SQLITE_WINDOW);
}

TEST(RunAhead, PostgresImportsGiveTheRowsAndMessagesOfAnImportThatWaits) {
    TABLOAD_NEED_PG();
    for (bool columnList : {false, true}) {
        SCOPED_TRACE(columnList ? "with a column list" : "into the first columns");
        PostgresTarget target(columnList);
        expectSameAsWaiting(target, POSTGRES_WINDOW, true);
    }
}

// With rejects, an import whose INSERTs go on unanswered passes over the lines refused late
// and loads the lines after them again: the rows, the rejects told (with the LINE values in
// the database's text of each), the messages, the counts and the result are those of the
// import that waits for each answer, for refusals at the first, a middle and the last line
// of a window, two or three in one window, around commits, with an all-or-nothing load and
// with the most rejects reached inside a window.
void expectRejectsAsWaiting(Target& target, int window) {
    struct Case {
        std::vector<int> refused;     // the lines whose values the table refuses
        std::int32_t commitInterval;  // commit after every this many lines
        bool atomic = false;          // the whole load or nothing
        std::int64_t most = 0;        // rejects the import may pass over; 0: any number
    };
    const int lines = 2 * window + 10;
    const std::vector<Case> cases = {
        {{1}, 0},
        {{window / 2}, 0},
        {{window}, 0},
        {{window + 1}, 0},
        {{lines}, 0},
        {{window / 2, window / 2 + 1}, 0},
        {{1, 2, window}, 0},
        {{3, window - 3, window + 3, lines}, 0},
        {{299, 301}, 300},
        {{300, 600}, 300},
        {{window, window + 1}, window},
        {{window / 2}, 0, true},
        {{5, lines}, 0, true},
        {{5, 8, 12}, 0, false, 2},
        {{window - 1, window + 2, window + 5}, 0, false, 2},
        {{299, 301, 302}, 300, false, 3},
    };
    TempDir dir;
    for (Kind kind : {Kind::Delimited, Kind::FixedWidth}) {
        const std::string file = dir.write("in.txt", numbers(kind, lines));
        for (const Case& c : cases) {
            std::string refused;
            for (int line : c.refused) refused += " " + std::to_string(line);
            SCOPED_TRACE(std::string(kind == Kind::Delimited ? "delimited" : "fixed-width") + ", refused lines" +
                         refused + ", commit every " + std::to_string(c.commitInterval) + (c.atomic ? ", atomic" : "") +
                         ", at most " + std::to_string(c.most));
            const Rejects rejects{c.most};
            const Outcome waiting =
                importOnce(target, kind, false, file, c.refused, c.commitInterval, c.atomic, &rejects);
            const Outcome ahead = importOnce(target, kind, true, file, c.refused, c.commitInterval, c.atomic, &rejects);
            EXPECT_EQ(ahead.result, waiting.result);
            EXPECT_EQ(ahead.counts, waiting.counts);
            EXPECT_EQ(ahead.rejected, waiting.rejected);
            EXPECT_EQ(ahead.events, waiting.events);
            EXPECT_EQ(ahead.rows, waiting.rows);
            // What both runs agree on is what the rejects must give.
            const std::size_t passed = c.most > 0 && static_cast<std::size_t>(c.most) < c.refused.size()
                                           ? static_cast<std::size_t>(c.most)
                                           : c.refused.size();
            EXPECT_EQ(waiting.rejected.size(), passed);
            if (!c.atomic && c.most == 0) {
                EXPECT_EQ(waiting.rows.size(), static_cast<std::size_t>(lines) - passed);
            }
        }
    }
}

TEST(RunAhead, SqliteRejectsGiveWhatAnImportThatWaitsGives) {
    SqliteTarget target;
    expectRejectsAsWaiting(target, SQLITE_WINDOW);
}

TEST(RunAhead, PostgresRejectsGiveWhatAnImportThatWaitsGives) {
    TABLOAD_NEED_PG();
    for (bool columnList : {false, true}) {
        SCOPED_TRACE(columnList ? "with a column list" : "into the first columns");
        PostgresTarget target(columnList);
        expectRejectsAsWaiting(target, POSTGRES_WINDOW);
    }
}

}  // namespace
}  // namespace tabload::native::sql

namespace tabload::native::sql {
namespace {

// The server's pipeline sends a plain INSERT as a row of a COPY where the column reads the
// literal's COPY text as the INSERT would, else as a prepared statement with its literals
// as parameters. For every column type and every kind of literal the imports write, the
// row (or the refusal with its text) equals what the statement's own text gives, into the
// first columns and into the columns that the INSERT names, and the literals that COPY
// would read otherwise (a whole number into a boolean, an interval or JSON, an expression)
// do not go by COPY.
TEST(RunAhead, PostgresPipelinedInsertsStoreWhatTheirTextStores) {
    TABLOAD_NEED_PG();
    const std::vector<std::string> types = {
        "integer",    "bigint",  "smallint", "numeric", "numeric(6,2)", "real",    "double precision", "text",
        "varchar(4)", "char(3)", "date",     "time",    "timestamp",    "boolean", "interval",         "jsonb",
    };
    const std::vector<std::string> literals = {
        "7",           "-7",           "007",        "2147483648", "-2147483648", "9223372036854775807",
        "12*(-1)",     "12.50",        "12.50*(-1)", "-12.5",      "+12.5",       ".5",
        "5.",          "0.0",          "null",       "'abc'",      "'O''Neil'",   "'12'",
        "'12.5'",      "'01.02.2003'", "'12:30:00'", "'t'",        "''",          "'\xE4\xF6\xFC'",
        "1234567.891", "-0.0",         "-0.00",      "00.50",      "'a\tb\\c'",   "'x\ny\r'",
        "'\\N'",
    };
    // Whether a literal is a whole number or an expression, which COPY must not take for
    // the columns that read its text otherwise.
    auto whole = [](const std::string& l) { return l.find_first_not_of("+-0123456789") == std::string::npos; };
    std::uint64_t copiedInAll = 0;
    PgTestDb db;
    const std::string connect = testing::pgTestConnect();
    int made = 0;
    for (std::size_t t = 0; t < types.size(); ++t) {
        // Into the first columns, or into the columns that the INSERT names in another
        // order than the table's, with a column of the table's own that its default fills.
        for (const bool listed : {false, true}) {
            SCOPED_TRACE(types[t] + (listed ? ", with a column list" : ""));
            const std::string columns = listed ? "v " + types[t] + ", note text default 'own', line integer, fv integer"
                                               : "fv integer, line integer, v " + types[t];
            const std::string waitingTable = db.freshTable("lit_w" + std::to_string(made), columns);
            const std::string aheadTable = db.freshTable("lit_a" + std::to_string(made++), columns);
            const std::string list = listed ? " (fv, line, v)" : "";
            NativeSqlClient waiting, ahead;
            waiting.setRunAhead(false);
            std::uint16_t w = 0, a = 0;
            ASSERT_EQ(waiting.dbConnect(&w, connect.c_str(), 0), 0);
            ASSERT_EQ(ahead.dbConnect(&a, connect.c_str(), 0), 0);
            SqlPipeline* pipeline = ahead.pipeline(a);
            ASSERT_NE(pipeline, nullptr);
            for (std::size_t i = 0; i < literals.size(); ++i) {
                SCOPED_TRACE(types[t] + " <- " + literals[i]);
                const std::string tail = list + " values (1, " + std::to_string(i) + ", " + literals[i] + ")";
                const std::string one = "insert into " + waitingTable + tail;
                const std::string other = "insert into " + aheadTable + tail;
                const std::int32_t rc = waiting.dbExecute(w, one.c_str(), 0);
                const std::uint64_t copiedBefore = ahead.copiedRows();
                pipeline->submit(other.c_str());
                std::int32_t code = 0;
                const std::int32_t refused = pipeline->flush(&code);
                EXPECT_EQ(refused == 0, rc != 0);
                const bool copied = ahead.copiedRows() != copiedBefore;
                copiedInAll += copied ? 1 : 0;
                if (literals[i].find("*(-1)") != std::string::npos ||
                    (whole(literals[i]) && (types[t] == "boolean" || types[t] == "interval" || types[t] == "jsonb"))) {
                    EXPECT_FALSE(copied) << "COPY reads this literal otherwise";
                }
                if (literals[i][0] == '\'' && rc == 0) {
                    EXPECT_TRUE(copied) << "a quoted literal is the column's text input";
                }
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
            const std::string select = listed ? "select line, v::text, note from " : "select line, v::text from ";
            const PgRows stored = db.rows(select + waitingTable + " order by line");
            EXPECT_EQ(db.rows(select + aheadTable + " order by line"), stored) << types[t];
            EXPECT_FALSE(stored.empty()) << types[t];
        }
    }
    EXPECT_GT(copiedInAll, types.size() * 10) << "most rows go by COPY";
}

}  // namespace
}  // namespace tabload::native::sql

namespace tabload::native::sql {
namespace {

// The INSERT "HEAD 1, LINE, LITERAL)" handed on as the imports hand theirs: with the
// places of its values (InsertValues), so that the client takes it as a typed row; settled
// at once. Returns the code of its refusal, or 0.
std::int32_t insertAsRow(import::StatementsInFlight& inFlight, const std::string& head, int line,
                         const std::string& literal) {
    auto values = std::make_unique<import::InsertValues>();
    values->begin(static_cast<std::uint32_t>(head.size()));
    std::string statement = head;
    for (const std::string& value : {std::string("1"), std::to_string(line), literal}) {
        if (statement.size() > head.size()) statement += ", ";
        const std::size_t at = statement.size();
        statement += value;
        values->addWritten(statement, at);
    }
    statement += ")";
    EXPECT_TRUE(values->complete) << statement;
    const std::int32_t rc = inFlight.execute(statement.c_str(), line, "", values.get());
    return rc != 0 ? rc : inFlight.settle();
}

// The error text of a client's last failure with the tables' names made one.
std::string refusalText(const NativeSqlClient& client, const std::vector<std::string>& tables) {
    std::string text = client.lastErrorText();
    for (const std::string& name : tables) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.replace(at, name.size(), "T");
        }
    }
    return text;
}

// The server's pipeline writes the typed rows of the imports as COPY rows without reading
// the statements' text. For every column type and kind of literal, a row handed on alone
// stores (or is refused with the text) what the statement's text gives a client that
// waits, in both encodings of the statements, into the table's first columns and into the
// columns that the head names; a number with *(-1), a whole number into a column that
// reads it otherwise, a decimal into an integer column and a negative zero do not go by
// COPY.
TEST(RunAhead, PostgresTypedRowsStoreWhatTheirTextStores) {
    TABLOAD_NEED_PG();
    struct Case {
        TextEncoding encoding;              // how the statements are encoded
        std::vector<std::string> types;     // the column types
        std::vector<std::string> literals;  // the literals, one row each
    };
    const std::vector<Case> cases = {
        {TextEncoding::Windows1252,
         {"integer", "bigint", "smallint", "numeric", "numeric(6,2)", "real", "double precision", "text", "varchar(4)",
          "char(3)", "date", "timestamp", "boolean", "interval", "jsonb"},
         {"7",
          "-7",
          "007",
          "+5",
          "0",
          "-0",
          "2147483648",
          "-2147483648",
          "9223372036854775807",
          "12*(-1)",
          "0*(-1)",
          "2147483648*(-1)",
          "-2147483648*(-1)",
          "12.50",
          "12.50*(-1)",
          "-12.5",
          "+12.5",
          ".5",
          "5.",
          "0.0",
          "-0.0",
          "-.00",
          "00.50",
          "1234567.891",
          "null",
          "'abc'",
          "'O''Neil'",
          "''''",
          "'12'",
          "'12.5'",
          "'01.02.2003'",
          "'t'",
          "''",
          "'\xE4\xF6\xFC'",
          "'a\tb\\c'",
          "'x\ny\r'",
          "'\\N'",
          "'\\.'"}},
        {TextEncoding::Utf8, {"text", "varchar(2)"}, {"'\xC3\xA4\xC3\xB6'", "'\xE2\x82\xAC'", "'a''\xC3\xBC'"}},
    };
    // Whether a literal's number COPY must not take for a column type.
    auto copiesNot = [](const std::string& literal, const std::string& type) {
        if (literal[0] == '\'' || literal == "null") return false;
        if (literal.find("*(-1)") != std::string::npos) return true;
        const bool point = literal.find('.') != std::string::npos;
        if (point && literal[0] == '-' && literal.find_first_of("123456789") == std::string::npos) return true;
        const bool whole = type == "integer" || type == "bigint" || type == "smallint";
        const bool number = type.rfind("numeric", 0) == 0 || type == "real" || type == "double precision";
        const bool text = type == "text" || type.rfind("varchar", 0) == 0 || type.rfind("char", 0) == 0;
        return point ? !number && !text : !whole && !number && !text;
    };
    PgTestDb db;
    const std::string connect = testing::pgTestConnect();
    int made = 0;
    for (const Case& c : cases) {
        for (const std::string& type : c.types) {
            // The values go into the table's first columns, or into the columns that the
            // INSERT names in another order than the table's (the table's own column at the
            // value's place reads it as text), one of them quoted, with the schema named,
            // and a serial id and a default of the table's own filling the rest.
            for (const bool listed : {false, true}) {
                SCOPED_TRACE(type + (c.encoding == TextEncoding::Utf8 ? " (UTF-8)" : "") +
                             (listed ? ", with a column list" : ""));
                const std::string columns =
                    listed ? "v " + type + ", id serial, note text default 'own', \"Line No\" integer, fv integer"
                           : "fv integer, line integer, v " + type;
                const std::string waitingTable = db.freshTable("row_w" + std::to_string(made), columns);
                const std::string aheadTable = db.freshTable("row_a" + std::to_string(made++), columns);
                const std::string list = listed ? " (fv, \"Line No\", v)" : "";
                const std::string schema = listed ? "public." : "";
                NativeSqlClient waiting(nullptr, c.encoding), ahead(nullptr, c.encoding);
                waiting.setRunAhead(false);
                std::uint16_t w = 0, a = 0;
                ASSERT_EQ(waiting.dbConnect(&w, connect.c_str(), 0), 0) << waiting.lastErrorText();
                ASSERT_EQ(ahead.dbConnect(&a, connect.c_str(), 0), 0) << ahead.lastErrorText();
                FakeRuntime runtime;
                FakeUi ui(runtime);
                const Host host{&runtime, &ahead, &ui, nullptr, nullptr};
                import::StatementsInFlight inFlight(host, a);
                bool copiedAny = false;
                for (std::size_t i = 0; i < c.literals.size(); ++i) {
                    const std::string& literal = c.literals[i];
                    SCOPED_TRACE(type + " <- " + literal);
                    const std::string one = "insert into " + schema + waitingTable + list + " values (1, " +
                                            std::to_string(i) + ", " + literal + ")";
                    const std::int32_t rc = waiting.dbExecute(w, one.c_str(), 0);
                    const std::uint64_t copiedBefore = ahead.copiedRows();
                    const std::int32_t refused =
                        insertAsRow(inFlight, "insert into " + schema + aheadTable + list + " values (",
                                    static_cast<int>(i), literal);
                    EXPECT_EQ(refused != 0, rc != 0);
                    const bool copied = ahead.copiedRows() != copiedBefore;
                    copiedAny = copiedAny || copied;
                    if (copiesNot(literal, type)) {
                        EXPECT_FALSE(copied) << "COPY reads this literal otherwise";
                    }
                    if (literal[0] == '\'' && rc == 0) {
                        EXPECT_TRUE(copied) << "a quoted literal is the column's text input";
                    }
                    if (rc != 0 && refused != 0) {
                        EXPECT_EQ(refusalText(ahead, {waitingTable, aheadTable}),
                                  refusalText(waiting, {waitingTable, aheadTable}));
                    }
                }
                EXPECT_TRUE(copiedAny);
                EXPECT_EQ(waiting.dbDisconnect(w), 0);
                EXPECT_EQ(ahead.dbDisconnect(a), 0);
                // A refusal runs the rows before it again, which moves the sequence on: the ids
                // differ between the two, but each row has its own.
                const std::string select =
                    listed ? "select \"Line No\", v::text, note, id is not null from " : "select line, v::text from ";
                const PgRows stored = db.rows(select + waitingTable + " order by 1");
                EXPECT_EQ(db.rows(select + aheadTable + " order by 1"), stored);
                EXPECT_FALSE(stored.empty());
                if (listed) {
                    EXPECT_EQ(db.rows("select count(distinct id) = count(*) from " + aheadTable), (PgRows{{"t"}}));
                }
            }
        }
    }
}

}  // namespace
}  // namespace tabload::native::sql
