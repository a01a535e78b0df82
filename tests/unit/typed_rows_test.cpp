// The imports hand their INSERTs to the native back ends with the values as the import
// read them (typed rows), and the back end binds them instead of reading the text. For
// every kind of value the imports write and every column type, the rows stored that way
// equal the rows that the same statements give when the database runs their text.
#include <cstring>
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
#include "native/text/encoding.hpp"

namespace tabload::native::sql {
namespace {

using tabload::testing::FakeRuntime;
using tabload::testing::FakeSql;
using tabload::testing::FakeUi;
using tabload::testing::PgRows;
using tabload::testing::PgTestDb;
using tabload::testing::TempDir;

// Values as the delimited import takes them, one line each, the column taken as it is.
const std::vector<std::string> AS_IS = {
    "7",
    "0",
    "-0",
    "+5",
    "007",
    "-12",
    "2147483648",
    "9223372036854775807",
    "-9223372036854775807",
    "9223372036854775808",   // beyond 64 bits: a real of the database's own rounding
    "-9223372036854775808",  // likewise, by SQLite's reading of the minus
    "1234.50",
    "-1234.50",
    "+1.25",
    "0.0",
    "-0.0",  // a negative zero
    "-.00",
    ".5",
    "5.",
    "-.5",
    "0.1",
    "123456789012345.67",
    "3.14159265358979323846264338327950288",
    "0.000000000000000000000001",
    "99999999999999999999.5",
    "null",
    "NULL",
    "''",
    "'abc'",
    "'it''s'",
    "'a''''b'",
    "'  spaced  '",
    "'0012'",
    "'12.50'",
    "'01.02.2003'",
    "'12:30:00'",
    "'t'",
    "'a,b'",
    "'G\xFC"
    "ltig'",
    "'\x80\x81\x8D\x9F\xA0\xFF'",
    "'\xE4''\xF6'",
};

// Numbers with a trailing sign in a "+" column: the sign rewrite writes "*(-1)" after them.
const std::vector<std::string> SIGNED = {"12-", "12.50-", "0.00-", "0-", "007-", "9223372036854775807-"};

// One stored value as SQLite gives it back: its type and its exact content.
struct Cell {
    int type = SQLITE_NULL;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_NULL
    std::string bytes;       // an integer's decimal text, a real's bit pattern, a text's bytes

    bool operator==(const Cell&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cell& c) { return out << c.type << ":" << c.bytes; }

// A direct SQLite handle on a database file, to run statement texts and read cells.
class Direct {
public:
    explicit Direct(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK); }
    ~Direct() { sqlite3_close(db_); }
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;

    bool exec(const std::string& utf8) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, utf8.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) ADD_FAILURE() << utf8 << ": " << (message != nullptr ? message : "");
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }

    // Column v of `table` by line, with each cell's type and exact content.
    std::vector<Cell> cells(const std::string& table) {
        std::vector<Cell> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, ("select v from " + table + " order by line").c_str(), -1, &st, nullptr),
                  SQLITE_OK);
        while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
            Cell c;
            c.type = sqlite3_column_type(st, 0);
            if (c.type == SQLITE_INTEGER) c.bytes = std::to_string(sqlite3_column_int64(st, 0));
            if (c.type == SQLITE_FLOAT) {
                const double d = sqlite3_column_double(st, 0);
                std::uint64_t bits = 0;
                std::memcpy(&bits, &d, sizeof bits);
                c.bytes = std::to_string(bits);
            }
            if (c.type == SQLITE_TEXT || c.type == SQLITE_BLOB) {
                c.bytes.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                               static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
            }
            out.push_back(c);
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// The lines of a file of `values`, one a line.
std::string linesOf(const std::vector<std::string>& values) {
    std::string bytes;
    for (const std::string& v : values) bytes += v + "\n";
    return bytes;
}

// Runs the delimited import of `file` (one column of format `format`) into `table` over
// `sql`; returns its result.
std::int32_t importCsv(SqlClient& sql, const std::string& connect, const std::string& table, const std::string& file,
                       const std::string& format) {
    FakeRuntime runtime;
    FakeUi ui(runtime);
    const Host host{&runtime, &sql, &ui, nullptr, nullptr};
    return delimited::importCSVTableDelim(host, 1, 1, connect.c_str(), table.c_str(), file.c_str(),
                                          runtime.addStrings({format}), 0, ",", 0);
}

// Runs the fixed-width import of `file` (one text field of `width` characters) into `table`.
std::int32_t importFixed(SqlClient& sql, const std::string& connect, const std::string& table, const std::string& file,
                         int width) {
    FakeRuntime runtime;
    FakeUi ui(runtime);
    const Host host{&runtime, &sql, &ui, nullptr, nullptr};
    return fixedwidth::importFIXEDTable2(host, 1, 1, connect.c_str(), runtime.addStrings({table}), file.c_str(),
                                         runtime.addNumbers({0}), runtime.addNumbers({width}), runtime.addStrings({""}),
                                         1, 0, 0, "", 0, 0);
}

// The statements an import sends, as a client that takes every one of them records them.
template <class Import>
std::vector<std::string> statementsOf(Import import) {
    FakeSql recording;
    EXPECT_EQ(import(recording), 1);
    std::vector<std::string> inserts;
    for (const std::string& s : recording.statements()) {
        if (s.rfind("insert", 0) == 0) inserts.push_back(s);
    }
    return inserts;
}

// SQLite: for each column affinity, the import through the client (rows bound) against the
// same statements run as text, cell by cell; `bound` of them must have gone as rows.
class SqliteTypedRows : public ::testing::Test {
protected:
    template <class Import>
    void compare(Import import, std::size_t lines, std::size_t bound) {
        for (const char* type : {"", "integer", "real", "text", "numeric"}) {
            SCOPED_TRACE(std::string("column type '") + type + "'");
            const std::string db = dir.file(std::string("rows") + type + ".db");
            {
                Direct d(db);
                const std::string columns = std::string(" (fv integer, line integer, v ") + type + ")";
                ASSERT_TRUE(d.exec("create table fast" + columns + "; create table slow" + columns));
            }
            NativeSqlClient client{nullptr};
            ASSERT_EQ(import(client, db, "fast"), 1) << client.lastErrorText();
            EXPECT_EQ(client.preparedInserts(), bound) << "the rows that went bound";
            FakeSql recording;
            std::vector<std::string> statements;
            {
                EXPECT_EQ(import(recording, "recorded", "slow"), 1);
                for (const std::string& s : recording.statements()) {
                    if (s.rfind("insert", 0) == 0) statements.push_back(s);
                }
            }
            ASSERT_EQ(statements.size(), lines);
            Direct d(db);
            ASSERT_TRUE(d.exec("begin"));
            for (const std::string& s : statements) ASSERT_TRUE(d.exec(text::cp1252ToUtf8(s)));
            ASSERT_TRUE(d.exec("commit"));
            const std::vector<Cell> fast = d.cells("fast");
            const std::vector<Cell> slow = d.cells("slow");
            ASSERT_EQ(fast.size(), lines);
            ASSERT_EQ(slow.size(), lines);
            for (std::size_t i = 0; i < lines; ++i) EXPECT_EQ(fast[i], slow[i]) << statements[i];
            lastStatements = statements;
        }
    }

    TempDir dir;
    std::vector<std::string> lastStatements;  // what the last comparison ran as text
};

TEST_F(SqliteTypedRows, DelimitedValuesOfEveryKindStoreWhatTheirTextStores) {
    const std::string file = dir.write("as-is.csv", linesOf(AS_IS));
    // Beyond 64 bits and negative zeros go as text: four lines of the table.
    compare([&](SqlClient& sql, const std::string& connect,
                const std::string& table) { return importCsv(sql, connect, table, file, ""); },
            AS_IS.size(), AS_IS.size() - 4);
}

TEST_F(SqliteTypedRows, NegatedNumbersStoreWhatTheirTextStores) {
    const std::string file = dir.write("signed.csv", linesOf(SIGNED));
    compare([&](SqlClient& sql, const std::string& connect,
                const std::string& table) { return importCsv(sql, connect, table, file, "+"); },
            SIGNED.size(), SIGNED.size());
    int negated = 0;
    for (const std::string& s : lastStatements) negated += s.find("*(-1)") != std::string::npos ? 1 : 0;
    EXPECT_GE(negated, 3) << "the sign rewrite wrote *(-1) after the numbers";
}

TEST_F(SqliteTypedRows, FixedWidthTextsStoreWhatTheirTextStores) {
    const std::vector<std::string> fields = {"abc   ",
                                             "it's  ",
                                             "G\xFC"
                                             "ltig ",
                                             "\x80\x81\x9F\xFF  ",
                                             "      ",
                                             "''''''"};
    const std::string file = dir.write("fixed.txt", linesOf(fields));
    compare([&](SqlClient& sql, const std::string& connect,
                const std::string& table) { return importFixed(sql, connect, table, file, 6); },
            fields.size(), fields.size());
}

// Two record types alternate, so that the rows' heads change from one INSERT to the next:
// each row goes to its own table with its own values.
TEST_F(SqliteTypedRows, RowsOfTwoTablesInTurnGoEachToItsOwn) {
    const std::string file = dir.write("two.txt", "K abcd\nL010203\nK e'f \nL311299\nK     \n");
    const std::string db = dir.file("two.db");
    {
        Direct d(db);
        ASSERT_TRUE(d.exec("create table fast1 (fv, line, k, v); create table fast2 (fv, line, k, v);"
                           "create table slow1 (fv, line, k, v); create table slow2 (fv, line, k, v);"));
    }
    auto import = [&](SqlClient& sql, const std::string& connect, const std::string& first, const std::string& second) {
        FakeRuntime runtime;
        FakeUi ui(runtime);
        const Host host{&runtime, &sql, &ui, nullptr, nullptr};
        return fixedwidth::importFIXEDTable2(host, 1, 1, connect.c_str(), runtime.addStrings({first, second}),
                                             file.c_str(), runtime.addNumbers({0, 1, 0, 1}),
                                             runtime.addNumbers({1, 5, 1, 6}),
                                             runtime.addStrings({"", "", "", "DDMMYY"}), 4, 0, 1, "K", 2, 0);
    };
    NativeSqlClient client{nullptr};
    ASSERT_EQ(import(client, db, "fast1", "fast2"), 1) << client.lastErrorText();
    EXPECT_EQ(client.preparedInserts(), 5u);
    FakeSql recording;
    ASSERT_EQ(import(recording, "recorded", "slow1", "slow2"), 1);
    Direct d(db);
    for (const std::string& st : recording.statements()) {
        if (st.rfind("insert", 0) == 0) {
            ASSERT_TRUE(d.exec(text::cp1252ToUtf8(st)));
        }
    }
    for (const char* table : {"1", "2"}) {
        const std::vector<Cell> fast = d.cells(std::string("fast") + table);
        EXPECT_EQ(fast, d.cells(std::string("slow") + table)) << table;
        EXPECT_EQ(fast.size(), table[0] == '1' ? 3u : 2u) << table;
    }
}

// PostgreSQL: for each column type, the literals that the server takes in that column go
// through the import as it runs ahead and, as text, through a client that waits for each
// statement, and the stored values agree.
TEST(PostgresTypedRows, ValuesOfEveryKindStoreWhatTheirTextStores) {
    TABLOAD_NEED_PG();
    const std::vector<std::string> types = {"integer",          "bigint", "numeric", "numeric(8,2)", "real",
                                            "double precision", "text",   "char(3)", "date",         "time",
                                            "boolean"};
    TempDir dir;
    PgTestDb db;
    const std::string connect = testing::pgTestConnect();
    for (std::size_t t = 0; t < types.size(); ++t) {
        SCOPED_TRACE(types[t]);
        const std::string columns = "fv integer, line integer, v " + types[t];
        const std::string probe = db.freshTable("probe" + std::to_string(t), columns);
        // The literals the server takes in this column, by its own reading of the text.
        NativeSqlClient waiting{nullptr};
        waiting.setRunAhead(false);
        std::uint16_t cursor = 0;
        ASSERT_EQ(waiting.dbConnect(&cursor, connect.c_str(), 0), 0) << waiting.lastErrorText();
        std::vector<std::string> taken;
        for (const std::string& v : AS_IS) {
            const std::string s = "insert into " + probe + " values (1, 0, " + v + ")";
            if (waiting.dbExecute(cursor, s.c_str(), 0) == 0) taken.push_back(v);
        }
        ASSERT_FALSE(taken.empty());
        const std::string file = dir.write("pg" + std::to_string(t) + ".csv", linesOf(taken));
        const std::string fast = db.freshTable("fast" + std::to_string(t), columns);
        const std::string slow = db.freshTable("slow" + std::to_string(t), columns);
        NativeSqlClient client{nullptr};
        ASSERT_EQ(importCsv(client, connect, fast, file, ""), 1) << client.lastErrorText();
        const std::vector<std::string> statements =
            statementsOf([&](SqlClient& sql) { return importCsv(sql, "recorded", slow, file, ""); });
        ASSERT_EQ(statements.size(), taken.size());
        for (const std::string& s : statements) {
            ASSERT_EQ(waiting.dbExecute(cursor, s.c_str(), 0), 0) << s << ": " << waiting.lastErrorText();
        }
        ASSERT_EQ(waiting.dbDisconnect(cursor), 0) << waiting.lastErrorText();
        const std::string select = "select line, v::text from ";
        const PgRows stored = db.rows(select + slow + " order by line");
        EXPECT_EQ(db.rows(select + fast + " order by line"), stored);
        EXPECT_EQ(stored.size(), taken.size());
    }
}

}  // namespace
}  // namespace tabload::native::sql
