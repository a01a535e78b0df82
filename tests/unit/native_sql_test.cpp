// The native SQL client: connections and transactions, failures with codes and texts,
// Windows-1252 statements stored as UTF-8, the prepared INSERT path against SQLite's own
// reading of the same statement, the echo back end and hiding passwords.
#include "native/sql/native_sql.hpp"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "unit/sqlite_commit_refusal.hpp"
#include "unit/temp_dir.hpp"

#include "native/text/encoding.hpp"

namespace tabload::native::sql {
namespace {

using tabload::testing::CommitRefusal;
using tabload::testing::TempDir;

// One stored value as SQLite gives it back: its type and its exact content.
struct Cell {
    int type = SQLITE_NULL;    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    std::int64_t integer = 0;  // an integer
    std::uint64_t bits = 0;    // a real's bit pattern (tells -0.0 from 0.0)
    std::string bytes;         // a text's or blob's bytes

    bool operator==(const Cell&) const = default;
};

std::string describe(const Cell& c) {
    switch (c.type) {
        case SQLITE_INTEGER: return "integer " + std::to_string(c.integer);
        case SQLITE_FLOAT: {
            double d;
            std::memcpy(&d, &c.bits, sizeof d);
            char buf[64];
            std::snprintf(buf, sizeof buf, "real %.17g (bits %016llx)", d, static_cast<unsigned long long>(c.bits));
            return buf;
        }
        case SQLITE_TEXT: return "text '" + c.bytes + "'";
        case SQLITE_BLOB: return "blob";
        default: return "null";
    }
}

// A direct SQLite handle on the database file, to look at what the client stored.
class Direct {
public:
    explicit Direct(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
    }
    ~Direct() { sqlite3_close(db_); }
    Direct(const Direct&) = delete;
    Direct& operator=(const Direct&) = delete;

    // Runs UTF-8 SQL; returns SQLite's code.
    int exec(const std::string& sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (message != nullptr) lastMessage = message;
        sqlite3_free(message);
        return rc;
    }

    // Every row of a query, each as its cells.
    std::vector<std::vector<Cell>> rows(const std::string& sql) {
        std::vector<std::vector<Cell>> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<Cell> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                Cell c;
                c.type = sqlite3_column_type(st, i);
                if (c.type == SQLITE_INTEGER) c.integer = sqlite3_column_int64(st, i);
                if (c.type == SQLITE_FLOAT) {
                    double d = sqlite3_column_double(st, i);
                    std::memcpy(&c.bits, &d, sizeof d);
                }
                if (c.type == SQLITE_TEXT || c.type == SQLITE_BLOB) {
                    const void* p = sqlite3_column_blob(st, i);
                    c.bytes.assign(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
                }
                row.push_back(c);
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }

    std::int64_t count(const std::string& table) {
        auto r = rows("select count(*) from " + table);
        return r.empty() ? -1 : r[0][0].integer;
    }

    std::string lastMessage;  // the error text of the last failed exec

private:
    sqlite3* db_ = nullptr;
};

// The error text that the client gives for the cursor's last failure.
std::string errorTextOf(NativeSqlClient& client, std::uint16_t cursor, std::int32_t* codeOut = nullptr) {
    std::int32_t code = 0;
    EXPECT_EQ(client.dbGetErrorCode(cursor, &code), 0);
    if (codeOut) *codeOut = code;
    char buffer[256];
    EXPECT_EQ(client.dbGetErrorText(code, buffer), 0);
    return buffer;
}

class NativeSqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = dir.file("test.db");
        Direct d(db);
        ASSERT_EQ(d.exec("create table t (a, b, c)"), SQLITE_OK);
    }

    std::uint16_t connect(const std::string& connectString) {
        std::uint16_t cursor = 0;
        EXPECT_EQ(client.dbConnect(&cursor, connectString.c_str(), 0), 0) << client.lastErrorText();
        return cursor;
    }

    TempDir dir;
    std::string db;
    NativeSqlClient client{nullptr};
};

TEST_F(NativeSqlTest, ConnectBeginsATransactionThatCommitAndDisconnectEnd) {
    std::uint16_t cursor = connect("sqlite:" + db);
    EXPECT_NE(cursor, 0);
    Direct reader(db);
    ASSERT_EQ(client.dbExecute(cursor, "insert into t values (1, 'a', null) ", 0), 0);
    EXPECT_EQ(reader.count("t"), 0) << "an insert is not committed before \"commit\"";
    ASSERT_EQ(client.dbExecute(cursor, "commit", 0), 0);
    EXPECT_EQ(reader.count("t"), 1);
    ASSERT_EQ(client.dbExecute(cursor, "insert into t values (2, 'b', null) ", 0), 0);
    EXPECT_EQ(reader.count("t"), 1) << "\"commit\" begins the next transaction";
    ASSERT_EQ(client.dbDisconnect(cursor), 0);
    EXPECT_EQ(reader.count("t"), 2) << "disconnect commits";
    EXPECT_NE(client.dbExecute(cursor, "commit", 0), 0) << "the cursor is closed";
}

TEST_F(NativeSqlTest, BarePathOrSchemeInAnyCaseIsSqliteAndTheFileIsCreated) {
    for (const char* scheme : {"", "sqlite:", "SQLite:"}) {
        std::string fresh = dir.file(std::string("new") + scheme + ".db");
        std::uint16_t cursor = connect(scheme + fresh);
        ASSERT_EQ(client.dbExecute(cursor, "create table n (x)", 0), 0);
        ASSERT_EQ(client.dbExecute(cursor, "insert into n values (5)", 0), 0);
        ASSERT_EQ(client.dbDisconnect(cursor), 0);
        Direct d(fresh);
        EXPECT_EQ(d.count("n"), 1) << scheme;
    }
}

TEST_F(NativeSqlTest, CommitIsRecognisedInAnyCaseWithBlanks) {
    std::uint16_t cursor = connect(db);
    Direct reader(db);
    int inserted = 0;
    for (const char* commit : {"commit", "COMMIT", "  Commit \t", "commit;", " commit ; "}) {
        ASSERT_EQ(client.dbExecute(cursor, "insert into t values (1, 2, 3)", 0), 0);
        ++inserted;
        EXPECT_EQ(client.dbExecute(cursor, commit, 0), 0) << commit;
        EXPECT_EQ(reader.count("t"), inserted) << "'" << commit << "' committed";
    }
    EXPECT_NE(client.dbExecute(cursor, "commits", 0), 0) << "not the word commit";
    EXPECT_EQ(client.dbDisconnect(cursor), 0);
}

TEST_F(NativeSqlTest, SettingsAndCompleteSucceed) {
    std::uint16_t cursor = connect(db);
    EXPECT_EQ(client.dbSetMode(cursor, 1), 0);
    EXPECT_EQ(client.dbSetParameter(cursor, 5000), 0);
    EXPECT_EQ(client.dbComplete(cursor), 0);
    EXPECT_EQ(client.dbSetMode(cursor, 0), 0);
    EXPECT_EQ(client.dbSetParameter(cursor, 0), 0);
    EXPECT_EQ(client.dbDisconnect(cursor), 0);
}

// A failing statement: its code (low 16 bits non-zero), the text for that code, and the
// rows inserted before it kept.
TEST_F(NativeSqlTest, FailuresGiveCodesAndTextsAndKeepEarlierRows) {
    {
        Direct d(db);
        ASSERT_EQ(d.exec("create table u (k integer primary key, v not null)"), SQLITE_OK);
    }
    struct Case {
        const char* statement;
        int code;          // SQLite's extended result code
        const char* text;  // part of the error text
    };
    const Case cases[] = {
        {"insert into nope values (1) ", SQLITE_ERROR, "no such table: nope"},
        {"insert into u values (1, 'x') ", SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: u.k"},
        {"insert into u values (2, null) ", SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: u.v"},
        {"insert into u values (3) ", SQLITE_ERROR, "table u has 2 columns but 1 values were supplied"},
        {"bogus statement", SQLITE_ERROR, "near \"bogus\": syntax error"},
        // The same constraint through SQLite's parser (a comment keeps the statement off the prepared path).
        {"insert into u values (1, 'y') /* again */", SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: u.k"},
    };
    std::uint16_t cursor = connect(db);
    ASSERT_EQ(client.dbExecute(cursor, "insert into u values (1, 'first') ", 0), 0);
    for (const Case& c : cases) {
        std::int32_t rc = client.dbExecute(cursor, c.statement, 0);
        EXPECT_EQ(rc, c.code) << c.statement;
        EXPECT_NE(static_cast<std::int16_t>(rc & 0xFFFF), 0) << c.statement;
        std::int32_t code = 0;
        std::string text = errorTextOf(client, cursor, &code);
        EXPECT_EQ(code, c.code) << c.statement;
        EXPECT_NE(text.find(c.text), std::string::npos) << c.statement << " gave: " << text;
    }
    ASSERT_EQ(client.dbExecute(cursor, "insert into u values (4, 'after') ", 0), 0);
    ASSERT_EQ(client.dbDisconnect(cursor), 0);
    Direct d(db);
    EXPECT_EQ(d.count("u"), 2) << "rows before and after the failures are kept";
}

TEST_F(NativeSqlTest, ConnectFailuresHaveCodesAndTexts) {
    std::string notADatabase = dir.write("junk.db", std::string(4096, 'x'));
    struct Case {
        std::string connect;
        const char* text;  // part of the error text
    };
    const Case cases[] = {
        {"xyz:whatever", "unknown database scheme 'xyz:'"},
        {"sqlite:", "no database file given"},
        {dir.path().string(), "cannot open the database"},
        {dir.file("missing-folder/x.db"), "cannot open the database"},
        {notADatabase, "file is not a database"},
    };
    for (const Case& c : cases) {
        std::uint16_t cursor = 77;
        std::int32_t rc = client.dbConnect(&cursor, c.connect.c_str(), 0);
        EXPECT_NE(static_cast<std::int16_t>(rc & 0xFFFF), 0) << c.connect;
        EXPECT_EQ(cursor, 77) << "a failed connect leaves the cursor alone";
        char buffer[256];
        ASSERT_EQ(client.dbGetErrorText(rc, buffer), 0);
        EXPECT_NE(std::string(buffer).find(c.text), std::string::npos) << c.connect << " gave: " << buffer;
        EXPECT_EQ(client.lastErrorText(), buffer);
    }
}

TEST_F(NativeSqlTest, UnknownCursorIsAFailure) {
    std::int32_t rc = client.dbExecute(4242, "commit", 0);
    EXPECT_NE(rc, 0);
    std::int32_t code = 0;
    EXPECT_EQ(client.dbGetErrorCode(4242, &code), rc);
    EXPECT_EQ(code, rc);
    char buffer[256];
    ASSERT_EQ(client.dbGetErrorText(code, buffer), 0);
    EXPECT_STREQ(buffer, "no open connection has the cursor 4242");
    EXPECT_NE(client.dbDisconnect(70000), 0) << "a cursor beyond 16 bits";
}

TEST_F(NativeSqlTest, ErrorTextStaysInsideItsRoom) {
    std::uint16_t cursor = connect(db);
    std::string statement = "insert into " + std::string(600, 'n') + " values (1) ";
    std::int32_t rc = client.dbExecute(cursor, statement.c_str(), 0);
    ASSERT_NE(rc, 0);
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(client.dbGetErrorText(rc, buffer), 0);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(std::string(buffer, 15), "no such table: ");
    for (std::size_t i = 256; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "written past the room at " << i;
    client.dbDisconnect(cursor);
}

TEST_F(NativeSqlTest, ErrorTextsAreWindows1252) {
    {
        Direct d(db);
        ASSERT_EQ(d.exec("create table \"g\xC3\xBC\" (k primary key)"), SQLITE_OK);  // UTF-8 of "g\xFC"
    }
    std::uint16_t cursor = connect(db);
    ASSERT_EQ(client.dbExecute(cursor, "insert into g\xFC values (1) ", 0), 0);
    EXPECT_NE(client.dbExecute(cursor, "insert into g\xFC values (1) ", 0), 0);
    EXPECT_EQ(errorTextOf(client, cursor), "UNIQUE constraint failed: g\xFC.k");
    EXPECT_NE(client.dbExecute(cursor, "insert into x\xE4\x80 values (1) /* */", 0), 0);
    EXPECT_EQ(errorTextOf(client, cursor), "no such table: x\xE4\x80");
    client.dbDisconnect(cursor);
}

TEST_F(NativeSqlTest, CharactersOutsideWindows1252InErrorTextsBecomeQuestionMarks) {
    {
        Direct d(db);
        ASSERT_EQ(
            d.exec("create table k (v primary key); insert into k values (1);"
                   "create trigger k1 before insert on k begin select raise(abort, 'x\xC4\x80y\xE2\x82\xACz'); end;"),
            SQLITE_OK);
    }
    std::uint16_t cursor = connect(db);
    EXPECT_NE(client.dbExecute(cursor, "insert into k values (2) ", 0), 0);
    EXPECT_EQ(errorTextOf(client, cursor), "x?y\x80z") << "U+0100 has no byte, the euro sign is 0x80";
    client.dbDisconnect(cursor);
}

// Statements in Windows-1252 are stored as UTF-8, on the prepared path and SQLite's own.
TEST_F(NativeSqlTest, Windows1252TextIsStoredAsUtf8) {
    std::uint16_t cursor = connect(db);
    ASSERT_EQ(client.dbExecute(cursor,
                               "insert into t values (1, 'G\xFC"
                               "ltig \x80 \x9F \xDF', 'O''Neil \xE4') ",
                               0),
              0);
    ASSERT_EQ(client.dbExecute(cursor,
                               "insert into t values (2, 'G\xFC"
                               "ltig \x80 \x9F \xDF', 'O''Neil \xE4') -- x",
                               0),
              0);
    EXPECT_EQ(client.preparedInserts(), 1u);
    ASSERT_EQ(client.dbDisconnect(cursor), 0);
    Direct d(db);
    auto rows = d.rows("select b, c from t order by a");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[0].type, SQLITE_TEXT);
        EXPECT_EQ(row[0].bytes, "G\xC3\xBCltig \xE2\x82\xAC \xC5\xB8 \xC3\x9F");
        EXPECT_EQ(row[1].bytes, "O'Neil \xC3\xA4");
    }
}

TEST_F(NativeSqlTest, Utf8TextIsStoredAsItStandsWhenTheClientIsTold) {
    NativeSqlClient utf8{nullptr, TextEncoding::Utf8};
    std::uint16_t cursor = 0;
    ASSERT_EQ(utf8.dbConnect(&cursor, db.c_str(), 0), 0) << utf8.lastErrorText();
    // The prepared path, then SQLite's parser (the comment keeps the recogniser out).
    ASSERT_EQ(utf8.dbExecute(cursor, "insert into t values (1, '\xC5\x81oso\xC5\x9B', 'O''Neil \xC3\xA4') ", 0), 0);
    ASSERT_EQ(utf8.dbExecute(cursor, "insert into t values (2, '\xC5\x81oso\xC5\x9B', 'O''Neil \xC3\xA4') -- x", 0), 0);
    EXPECT_EQ(utf8.preparedInserts(), 1u);
    ASSERT_EQ(utf8.dbDisconnect(cursor), 0);
    Direct d(db);
    auto rows = d.rows("select b, c from t order by a");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[0].bytes, "\xC5\x81oso\xC5\x9B");
        EXPECT_EQ(row[1].bytes, "O'Neil \xC3\xA4");
    }
}

TEST_F(NativeSqlTest, ATextWithASecondStatementIsRefusedBeforeAnyOfItRuns) {
    {
        Direct d(db);
        ASSERT_EQ(d.exec("create table victim (x); insert into victim values (1), (2)"), SQLITE_OK);
    }
    const char* hostile[] = {
        "insert into t select 1,2,3,4,5; delete from victim; select 1 where 0 and 1 in values (0, 0, 'x')",
        "insert into t values (1, 2, 3); delete from victim",
        "insert into t values (1, 2, 3);delete from victim;",
        "insert into t values (1, 2, 3); -- c\n delete from victim",
        "insert into t values (1, 2, 3); delete from victim where 'unterminated",
        "insert into t values (1, 2, 3); create table later (x)",
    };
    std::uint16_t cursor = connect(db);
    ASSERT_EQ(client.dbExecute(cursor, "insert into t values (0, 0, 0) ", 0), 0);
    for (const char* s : hostile) {
        std::int32_t rc = client.dbExecute(cursor, s, 0);
        EXPECT_EQ(rc, ERR_TWO_STATEMENTS) << s;
        EXPECT_NE(errorTextOf(client, cursor).find("second statement"), std::string::npos) << s;
    }
    // One statement with blanks, comments and ';' after it is still one.
    EXPECT_EQ(client.dbExecute(cursor, "insert into t select 1, 1, 1; ; -- done", 0), 0) << client.lastErrorText();
    ASSERT_EQ(client.dbDisconnect(cursor), 0) << client.lastErrorText();
    Direct d(db);
    EXPECT_EQ(d.count("victim"), 2);
    EXPECT_EQ(d.count("t"), 2);
    EXPECT_EQ(d.rows("select name from sqlite_master where name = 'later'").size(), 0u);
}

// Every value list runs through the client's prepared path and, as plain text, through
// sqlite3_exec into a twin table; each column must come out with the same type and the
// same bits. The twin tables have one column of each affinity.
class PreparedPathTest : public NativeSqlTest {
protected:
    void SetUp() override {
        NativeSqlTest::SetUp();
        Direct d(db);
        const char* columns = "(none, i integer, r real, t text, n numeric)";
        ASSERT_EQ(d.exec(std::string("create table fast ") + columns + "; create table slow " + columns + ";"),
                  SQLITE_OK);
    }

    // Runs each literal in all five columns both ways; expects `prepared` of them on the
    // prepared path and compares every cell.
    void compare(const std::vector<std::string>& literals, std::uint64_t prepared) {
        std::uint16_t cursor = connect(db);
        std::vector<std::string> statements;
        for (const std::string& l : literals) {
            std::string values = l + ", " + l + "," + l + " ,  " + l + "\t," + l;
            statements.push_back("insert into fast values (" + values + ") ");
            ASSERT_EQ(client.dbExecute(cursor, statements.back().c_str(), 0), 0) << l << ": " << client.lastErrorText();
        }
        EXPECT_EQ(client.preparedInserts(), prepared);
        ASSERT_EQ(client.dbDisconnect(cursor), 0);
        Direct d(db);
        ASSERT_EQ(d.exec("begin"), SQLITE_OK);
        for (std::string s : statements) {
            s.replace(s.find("fast"), 4, "slow");
            ASSERT_EQ(d.exec(text::cp1252ToUtf8(s)), SQLITE_OK) << s << ": " << d.lastMessage;
        }
        ASSERT_EQ(d.exec("commit"), SQLITE_OK);
        auto fast = d.rows("select * from fast order by rowid");
        auto slow = d.rows("select * from slow order by rowid");
        ASSERT_EQ(fast.size(), literals.size());
        ASSERT_EQ(slow.size(), literals.size());
        const char* names[] = {"none", "integer", "real", "text", "numeric"};
        for (std::size_t i = 0; i < literals.size(); ++i) {
            for (std::size_t col = 0; col < 5; ++col) {
                EXPECT_EQ(fast[i][col], slow[i][col])
                    << literals[i] << " in the " << names[col] << " column: " << describe(fast[i][col]) << " vs "
                    << describe(slow[i][col]);
            }
        }
    }
};

TEST_F(PreparedPathTest, LiteralsAsTheImportsWriteThem) {
    compare({"7",
             "0",
             "-0",
             "+5",
             "007",
             "-12",
             "2147483648",
             "9223372036854775807",
             "-9223372036854775807",
             "5*(-1)",
             "-5*(-1)",
             "0*(-1)",
             "9223372036854775807*(-1)",
             "1234.50",
             "-1234.50",
             "+1.25",
             "12.00*(-1)",
             "-12.5*(-1)",
             "0.00*(-1)",
             "0.0",
             ".5",
             "5.",
             "-.5",
             "0.1",
             "0.3",
             "123456789012345.67",
             "3.14159265358979323846264338327950288",
             "0.000000000000000000000001",
             "1.7976931348623157",
             "99999999999999999999.5",
             "00000000000000000000000000000001.5",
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
             "'G\xFC"
             "ltig'",
             "'\x80\x9F\xFF'",
             "'O\"Neil'"},
            44);
}

TEST_F(PreparedPathTest, UnusualNumbersGoThroughSqlitesParser) {
    // Beyond 64 bits, the smallest integer, negative zeros, exponents: SQLite's own rules.
    compare({"9223372036854775808", "-9223372036854775808", "99999999999999999999", "-0.0", "-0.00*(-1)", "1e5",
             "-9223372036854775808*(-1)", "5*(-1) + 1", "(5)", "x'41'"},
            0);
}

TEST_F(PreparedPathTest, RandomDecimalsConvertExactlyAsSqliteDoes) {
    std::mt19937_64 random(20261222);
    std::vector<std::string> literals;
    for (int i = 0; i < 3000; ++i) {
        int digits = 1 + static_cast<int>(random() % 20);
        std::string number;
        for (int k = 0; k < digits; ++k) number.push_back(static_cast<char>('0' + random() % 10));
        number.insert(number.begin() + static_cast<long>(random() % (number.size() + 1)), '.');
        bool allZero = number.find_first_not_of("0.") == std::string::npos;
        switch (random() % 4) {
            case 0:
                if (!allZero) number = "-" + number;
                break;
            case 1: number += "*(-1)"; break;
            default: break;
        }
        literals.push_back(number);
    }
    compare(literals, literals.size());
}

// Statements that are not a plain INSERT of literals run as SQLite reads them.
TEST_F(NativeSqlTest, OtherShapesRunAsSqliteReadsThem) {
    struct Case {
        const char* statement;
        bool ok;  // SQLite runs it
    };
    const Case cases[] = {
        {"insert into t (a) values (1)", true},
        {"insert into t values (2, 2, 2), (3, 3, 3)", true},
        {"insert into t values (4, 4, 4); insert into t values (5, 5, 5)", false},  // one statement a call
        {"insert into \"t\" values (6, 6, 6)", true},
        {"insert into t values (7, 7, 7) -- a comment", true},
        {"insert into t select 8, 8, 8", true},
        {"insert into t values (9, 9, abs(-9))", true},
        {"insert into t values ('unterminated, 1, 1)", false},
        {"insert into t values (10, 10, 10", false},
        {"insert into t values (1e, 1, 1)", false},
        {"insert into t\xE4 values (1, 1, 1)", false},
    };
    std::uint16_t cursor = connect(db);
    for (const Case& c : cases) {
        std::int32_t rc = client.dbExecute(cursor, c.statement, 0);
        EXPECT_EQ(rc == 0, c.ok) << c.statement << ": " << client.lastErrorText();
    }
    EXPECT_EQ(client.preparedInserts(), 0u);
    ASSERT_EQ(client.dbDisconnect(cursor), 0);
    EXPECT_EQ(Direct(db).count("t"), 7) << "seven rows from the statements that ran";
}

TEST_F(NativeSqlTest, PreparedPathServesSeveralTablesAndShapes) {
    {
        Direct d(db);
        ASSERT_EQ(d.exec("create table w (a, b)"), SQLITE_OK);
    }
    std::uint16_t cursor = connect(db);
    const char* statements[] = {
        "insert into t values (1, 'x', 1.5) ", "insert into w values (1, 2) ", "insert into t values (2, null, 2.5) ",
        "insert into t values (3, 'y', 3) ",   "INSERT INTO w VALUES (3,4); ", "insert into t values (4, 'z', null) ",
    };
    for (const char* s : statements) ASSERT_EQ(client.dbExecute(cursor, s, 0), 0) << s;
    EXPECT_EQ(client.preparedInserts(), 6u);
    ASSERT_EQ(client.dbDisconnect(cursor), 0);
    Direct d(db);
    auto rows = d.rows("select a, typeof(b), typeof(c) from t order by a");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][1].bytes, "null");
    EXPECT_EQ(rows[2][2].bytes, "integer");
    EXPECT_EQ(rows[3][2].bytes, "null");
    EXPECT_EQ(d.count("w"), 2);
}

TEST_F(NativeSqlTest, SeveralConnectionsAtOnce) {
    std::string other = dir.file("other.db");
    std::uint16_t a = connect(db);
    std::uint16_t b = connect(other);
    EXPECT_NE(a, b);
    ASSERT_EQ(client.dbExecute(b, "create table o (x)", 0), 0);
    ASSERT_EQ(client.dbExecute(a, "insert into t values (1, 2, 3)", 0), 0);
    ASSERT_EQ(client.dbExecute(b, "insert into o values (9)", 0), 0);
    EXPECT_NE(client.dbExecute(a, "insert into o values (9)", 0), 0) << "o lives in the other database";
    ASSERT_EQ(client.dbDisconnect(a), 0);
    ASSERT_EQ(client.dbExecute(b, "insert into o values (10)", 0), 0);
    ASSERT_EQ(client.dbDisconnect(b), 0);
    EXPECT_EQ(Direct(db).count("t"), 1);
    EXPECT_EQ(Direct(other).count("o"), 2);
}

TEST_F(NativeSqlTest, ExecuteOnceRunsOnItsOwnConnectionAndCommits) {
    std::string error;
    EXPECT_EQ(executeOnce(db, "create table if not exists made (x, y)", error), 0) << error;
    Direct d(db);
    EXPECT_EQ(d.count("made"), 0);
    EXPECT_EQ(executeOnce("sqlite:" + db, "insert into made values (1, 2)", error), 0);
    EXPECT_EQ(d.count("made"), 1);
    EXPECT_EQ(executeOnce(db, "create table made (x)", error), SQLITE_ERROR);
    EXPECT_EQ(error, "table made already exists");
    EXPECT_EQ(executeOnce("nope:x", "create table z (x)", error), 30001);
    EXPECT_NE(error.find("unknown database scheme"), std::string::npos);
}

TEST_F(NativeSqlTest, RowsLostToARolledBackTransactionAreReported) {
    std::uint16_t cursor = connect(db);
    // A database that may not grow: the insert that needs a new page fails with SQLITE_FULL,
    // and SQLite rolls the whole transaction back.
    ASSERT_EQ(client.dbExecute(cursor, "insert into t values (1, 'lost', null)", 0), 0);
    ASSERT_EQ(client.dbExecute(cursor, "pragma max_page_count = 2", 0), 0) << client.lastErrorText();
    std::string big = "insert into t values (2, '" + std::string(20000, 'x') + "', null)";
    std::int32_t rc = client.dbExecute(cursor, big.c_str(), 0);
    ASSERT_EQ(rc & 0xFF, SQLITE_FULL) << client.lastErrorText();
    ASSERT_EQ(client.dbExecute(cursor, "pragma max_page_count = 1000", 0), 0);
    ASSERT_EQ(client.dbExecute(cursor, "insert into t values (3, 'after', null)", 0), 0);
    std::int32_t closed = client.dbDisconnect(cursor);
    EXPECT_EQ(closed, 30004) << "the lost first row must not pass silently";
    EXPECT_NE(client.lastErrorText().find("rolled back"), std::string::npos) << client.lastErrorText();
    Direct d(db);
    auto rows = d.rows("select a from t");
    ASSERT_EQ(rows.size(), 1u) << "the row after the failure is committed";
    EXPECT_EQ(rows[0][0].integer, 3);
}

TEST_F(NativeSqlTest, RowsLostToAFailedCommitAreToldOnceByThatCommit) {
    CommitRefusal refusal;
    std::uint16_t cursor = connect(db);
    ASSERT_EQ(client.dbExecute(cursor, "insert into t values (1, 'lost', null)", 0), 0);
    refusal.armOnce();
    EXPECT_NE(client.dbExecute(cursor, "commit", 0), 0) << "the lost first row must not pass silently";
    // The imports end at a failed commit; a caller that goes on anyway loses nothing more.
    ASSERT_EQ(client.dbExecute(cursor, "insert into t values (2, 'kept', null)", 0), 0) << client.lastErrorText();
    EXPECT_EQ(client.dbExecute(cursor, "commit", 0), 0);
    EXPECT_EQ(client.dbDisconnect(cursor), 0) << "the loss was told once, by the commit";
    Direct d(db);
    auto rows = d.rows("select a from t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].integer, 2);
}

TEST(NativeSqlEcho, PrintsEachStatementAsUtf8AndAlwaysSucceeds) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        NativeSqlClient client(out);
        std::uint16_t cursor = 0;
        ASSERT_EQ(client.dbConnect(&cursor, "echo:", 0), 0);
        EXPECT_EQ(client.dbSetMode(cursor, 1), 0);
        EXPECT_EQ(client.dbExecute(cursor,
                                   "insert into T values (7, 0, 'G\xFC"
                                   "ltig',12.00*(-1)) ",
                                   0),
                  0);
        EXPECT_EQ(client.dbExecute(cursor, "commit", 0), 0);
        EXPECT_EQ(client.dbExecute(cursor, "not even sql", 0), 0);
        // What any database would read as two statements is refused and not printed.
        EXPECT_EQ(client.dbExecute(cursor, "insert into T values (1); delete from victim", 0), ERR_TWO_STATEMENTS);
        EXPECT_EQ(client.dbExecute(cursor, "select 1 /* /* */ 'a */ ; drop t; --'", 0), ERR_TWO_STATEMENTS);
        EXPECT_EQ(client.dbExecute(cursor, "select $$;$$", 0), ERR_TWO_STATEMENTS);
        EXPECT_EQ(client.dbDisconnect(cursor), 0);
    }
    std::rewind(out);
    std::string printed;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) printed.append(buffer, n);
    std::fclose(out);
    EXPECT_EQ(printed, "insert into T values (7, 0, 'G\xC3\xBCltig',12.00*(-1)) \ncommit\nnot even sql\n");
}

TEST(NativeSqlRedaction, PasswordsAreHidden) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"user/pass@db", "user/***@db"},
        {"postgresql://u:p@h/db", "postgresql://u:***@h/db"},
        {"postgresql://u:p%40x@h:5432/db?sslmode=require", "postgresql://u:***@h:5432/db?sslmode=require"},
        {"postgresql://u@h/db", "postgresql://u@h/db"},
        {"host=h password=secret dbname=x", "host=h password=*** dbname=x"},
        {"host=h PASSWORD='a b' user=u", "host=h PASSWORD=*** user=u"},
        {"Server=s;Pwd=geheim;Db=x", "Server=s;Pwd=***;Db=x"},
        {"postgresql:///db?host=/s&password=geheim&user=u", "postgresql:///db?host=/s&password=***&user=u"},
        {"postgres://h/db?password=geheim#x", "postgres://h/db?password=***"},  // "#x" is the password's too
        {"pg:host=/s password=geheim", "pg:host=/s password=***"},
        {"pg:password=geheim host=/s", "pg:password=*** host=/s"},
        {"sqlite:/data/tabload.db", "sqlite:/data/tabload.db"},
        {"tabload.db", "tabload.db"},
        {"echo:", "echo:"},
    };
    for (const Case& c : cases) EXPECT_EQ(redactConnectString(c.in), c.out) << c.in;
}

TEST_F(NativeSqlTest, NoErrorTextShowsAPassword) {
    const char* connects[] = {"postgresql://user:s3cret@host/db", "scott/s3cret@orcl", "mysql://a:s3cret@h/d"};
    for (const char* connect : connects) {
        std::uint16_t cursor = 0;
        std::int32_t rc = client.dbConnect(&cursor, connect, 0);
        EXPECT_NE(rc, 0) << connect;
        char buffer[256];
        client.dbGetErrorText(rc, buffer);
        EXPECT_EQ(std::string(buffer).find("s3cret"), std::string::npos) << buffer;
        EXPECT_EQ(client.lastErrorText().find("s3cret"), std::string::npos) << client.lastErrorText();
    }
}

}  // namespace
}  // namespace tabload::native::sql
