// The PostgreSQL back end of the native SQL client against a real server: values as the
// imports write them, a refused statement keeping the rows before it, the server's message
// and SQLSTATE in the error text, one statement a call, encodings, logins, and a server
// that goes away in the middle of a transaction.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "unit/pg_test_db.hpp"
#include "unit/temp_dir.hpp"

#include "native/sql/native_sql.hpp"

namespace tabload::native::sql {
namespace {

using tabload::testing::PgRows;
using tabload::testing::pgTestConnect;
using tabload::testing::PgTestDb;
using tabload::testing::PrivateCluster;
using tabload::testing::TempDir;

// The error text that the client gives for the cursor's last failure, and its code.
std::string errorTextOf(NativeSqlClient& client, std::uint16_t cursor, std::int32_t* codeOut = nullptr) {
    std::int32_t code = 0;
    EXPECT_EQ(client.dbGetErrorCode(cursor, &code), 0);
    if (codeOut != nullptr) *codeOut = code;
    char buffer[256];
    EXPECT_EQ(client.dbGetErrorText(code, buffer), 0);
    return buffer;
}

// The test server's connect string with one more libpq parameter.
std::string withParameter(const std::string& connect, const std::string& parameter) {
    return connect + (connect.find('?') == std::string::npos ? "?" : "&") + parameter;
}

class PostgresSqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        TABLOAD_NEED_PG();
        db = std::make_unique<PgTestDb>();
    }

    std::uint16_t connect(NativeSqlClient& c, const std::string& connectString = pgTestConnect()) {
        std::uint16_t cursor = 0;
        EXPECT_EQ(c.dbConnect(&cursor, connectString.c_str(), 0), 0) << c.lastErrorText();
        return cursor;
    }

    std::unique_ptr<PgTestDb> db;
    NativeSqlClient client{nullptr};
};

TEST_F(PostgresSqlTest, StatementsAsTheImportsWriteThemStoreTheirValues) {
    const std::string t = db->freshTable(
        "values", "fv integer, line integer, name text, amount numeric(12,2), qty integer, day date, at time");
    std::uint16_t cursor = connect(client);
    const std::vector<std::string> statements = {
        "insert into " + t + " values (7, 0, 'M\xFCller ''K''',1234.50,-3,'01.02.2003','18:30:00') ",
        "commit",
        "insert into " + t + " values (7, 1, 'a\\b; c',12.00*(-1),null,'31.12.1999',null) ",
        "INSERT INTO " + t + " VALUES (7, 2, '\x80 \xE4\xF6\xFC\xDF',0.5,+4,'29.02.2004','00:00:00');",
    };
    for (const std::string& s : statements)
        ASSERT_EQ(client.dbExecute(cursor, s.c_str(), 0), 0) << s << ": " << client.lastErrorText();
    ASSERT_EQ(client.dbDisconnect(cursor), 0) << client.lastErrorText();
    EXPECT_EQ(
        db->rows("select fv, line, name, amount, qty, day, at from " + t + " order by line"),
        (PgRows{{"7", "0", "M\xC3\xBCller 'K'", "1234.50", "-3", "2003-02-01", "18:30:00"},
                {"7", "1", "a\\b; c", "-12.00", "<null>", "1999-12-31", "<null>"},
                {"7", "2", "\xE2\x82\xAC \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "0.50", "4", "2004-02-29", "00:00:00"}}));
}

TEST_F(PostgresSqlTest, RefusedStatementKeepsEveryRowBeforeItAndTheConnectionGoesOn) {
    // Refusals at the first statement, inside and at the edges of the stretches the back
    // end keeps for going back, and right after a commit.
    struct Case {
        int refusedAt;    // the statement (from 1) that repeats a key
        int commitAfter;  // a "commit" after this many statements; 0: none
    };
    const Case cases[] = {{1, 0},    {2, 0},    {999, 0}, {1000, 0},    {1001, 0},   {1002, 0},
                          {2001, 0}, {2500, 0}, {3, 2},   {1500, 1200}, {1201, 1200}};
    for (const Case& c : cases) {
        const std::string t = db->freshTable("refused", "id integer primary key, v text");
        NativeSqlClient one{nullptr};
        std::uint16_t cursor = connect(one);
        for (int i = 1; i < c.refusedAt; ++i) {
            const std::string s = "insert into " + t + " values (" + std::to_string(i) + ", 'v') ";
            ASSERT_EQ(one.dbExecute(cursor, s.c_str(), 0), 0) << s << ": " << one.lastErrorText();
            if (i == c.commitAfter) {
                ASSERT_EQ(one.dbExecute(cursor, "commit", 0), 0) << one.lastErrorText();
            }
        }
        // Key 1 again, or a text where a number is due when nothing was inserted yet.
        const std::string bad = c.refusedAt == 1 ? "insert into " + t + " values ('x', 'v') "
                                                 : "insert into " + t + " values (1, 'again') ";
        EXPECT_NE(one.dbExecute(cursor, bad.c_str(), 0), 0) << c.refusedAt;
        // The transaction goes on with the rows before the refused statement.
        const std::string after = "insert into " + t + " values (-1, 'after') ";
        ASSERT_EQ(one.dbExecute(cursor, after.c_str(), 0), 0) << c.refusedAt << ": " << one.lastErrorText();
        ASSERT_EQ(one.dbDisconnect(cursor), 0) << c.refusedAt << ": " << one.lastErrorText();
        EXPECT_EQ(db->count(t), c.refusedAt) << "refused at " << c.refusedAt << ", commit after " << c.commitAfter;
        EXPECT_EQ(db->rows("select count(*), min(id), max(id) from " + t + " where id > 0"),
                  (PgRows{{std::to_string(c.refusedAt - 1), c.refusedAt > 1 ? "1" : "<null>",
                           c.refusedAt > 1 ? std::to_string(c.refusedAt - 1) : "<null>"}}))
            << c.refusedAt;
        EXPECT_EQ(db->count(t + " where v = 'again'"), 0);
    }
}

TEST_F(PostgresSqlTest, RowsThatCannotBeRunAgainRollBackToTheLastCommitAndTheCommitSaysWhy) {
    // The third statement succeeds once and fails when run again (its sequence has moved
    // on), so going back after the refusal of the fourth cannot restore the rows since the
    // commit: they all go, the rows of the commit stay, and the next commit fails with the
    // server's reason, so that what the caller counts as kept is what the table holds.
    const std::string t = db->freshTable("lost", "id integer primary key");
    const std::string seq = t + "_seq";
    ASSERT_TRUE(db->exec("drop sequence if exists " + seq + "; create sequence " + seq));
    std::uint16_t cursor = connect(client);
    ASSERT_EQ(client.dbExecute(cursor, ("insert into " + t + " values (5)").c_str(), 0), 0);
    ASSERT_EQ(client.dbExecute(cursor, "commit", 0), 0);
    ASSERT_EQ(client.dbExecute(cursor, ("insert into " + t + " values (10)").c_str(), 0), 0);
    const std::string once =
        "insert into " + t + " values (1 / (case when nextval('" + seq + "') > 1 then 0 else 1 end))";
    ASSERT_EQ(client.dbExecute(cursor, once.c_str(), 0), 0) << client.lastErrorText();
    EXPECT_NE(client.dbExecute(cursor, ("insert into " + t + " values (10)").c_str(), 0), 0);
    EXPECT_NE(errorTextOf(client, cursor).find("(SQLSTATE 23505)"), std::string::npos) << "the refusal's own reason";
    EXPECT_EQ(db->rows("select id from " + t), (PgRows{{"5"}})) << "nothing of the lost rows waits for a commit";
    // A statement after the loss goes with it: the commit keeps nothing since the last one.
    ASSERT_EQ(client.dbExecute(cursor, ("insert into " + t + " values (15)").c_str(), 0), 0) << client.lastErrorText();
    EXPECT_EQ(client.dbExecute(cursor, "commit", 0), ERR_TRANSACTION_LOST);
    const std::string why = errorTextOf(client, cursor);
    EXPECT_NE(why.find("rolled back"), std::string::npos) << why;
    EXPECT_NE(why.find("division by zero (SQLSTATE 22012)"), std::string::npos) << why;
    ASSERT_EQ(client.dbExecute(cursor, ("insert into " + t + " values (20)").c_str(), 0), 0) << client.lastErrorText();
    EXPECT_EQ(client.dbDisconnect(cursor), 0) << "the loss was told at its commit";
    EXPECT_EQ(db->rows("select id from " + t + " order by id"), (PgRows{{"5"}, {"20"}}));
}

TEST_F(PostgresSqlTest, ALossWithoutACommitAfterItIsToldByTheDisconnect) {
    const std::string t = db->freshTable("lostend", "id integer primary key");
    const std::string seq = t + "_seq";
    ASSERT_TRUE(db->exec("drop sequence if exists " + seq + "; create sequence " + seq));
    std::uint16_t cursor = connect(client);
    const std::string once =
        "insert into " + t + " values (1 / (case when nextval('" + seq + "') > 1 then 0 else 1 end))";
    ASSERT_EQ(client.dbExecute(cursor, once.c_str(), 0), 0) << client.lastErrorText();
    EXPECT_NE(client.dbExecute(cursor, ("insert into " + t + " values (1)").c_str(), 0), 0) << "the key 1 again";
    EXPECT_EQ(client.dbDisconnect(cursor), ERR_TRANSACTION_LOST);
    EXPECT_NE(client.lastErrorText().find("(SQLSTATE 22012)"), std::string::npos) << client.lastErrorText();
    EXPECT_EQ(db->count(t), 0);
}

TEST_F(PostgresSqlTest, ErrorTextsCarryTheServersMessageAndSqlstate) {
    const std::string t = db->freshTable("errors", "id integer primary key");
    std::uint16_t cursor = connect(client);
    struct Case {
        std::string statement;
        std::string text;  // part of the error text, Windows-1252
    };
    const Case cases[] = {
        {"insert into t\xFC"
         "belle values (1)",
         "relation \"t\xFC"
         "belle\" does not exist (SQLSTATE 42P01)"},
        {"insert into " + t + " values (1)", ""},
        {"insert into " + t + " values (1)", "Key (id)=(1) already exists. (SQLSTATE 23505)"},
        {"insert into " + t + " values ('x')", "invalid input syntax for type integer: \"x\" (SQLSTATE 22P02)"},
        {"insert into " + t + " values (1", "syntax error at end of input (SQLSTATE 42601)"},
    };
    for (const Case& c : cases) {
        std::int32_t rc = client.dbExecute(cursor, c.statement.c_str(), 0);
        if (c.text.empty()) {
            EXPECT_EQ(rc, 0) << client.lastErrorText();
            continue;
        }
        ASSERT_NE(static_cast<std::int16_t>(rc & 0xFFFF), 0) << c.statement;
        std::int32_t code = 0;
        std::string text = errorTextOf(client, cursor, &code);
        EXPECT_EQ(code, rc);
        EXPECT_NE(text.find(c.text), std::string::npos) << c.statement << " gave: " << text;
    }
    ASSERT_EQ(client.dbDisconnect(cursor), 0) << client.lastErrorText();
    EXPECT_EQ(db->count(t), 1);
}

TEST_F(PostgresSqlTest, ATextWithASecondStatementIsRefusedBeforeAnyOfItRuns) {
    const std::string t = db->freshTable("target", "a integer, b integer, c integer, d integer, e integer");
    const std::string victim = db->freshTable("victim", "x integer");
    ASSERT_TRUE(db->exec("insert into " + victim + " values (1), (2)"));
    std::uint16_t cursor = connect(client);
    ASSERT_EQ(client.dbExecute(cursor, ("insert into " + t + " values (1, 2, 3, 4, 5)").c_str(), 0), 0);
    const std::string hostile[] = {
        "insert into " + t + " select 1,2,3,4,5; delete from " + victim +
            "; select 1 where 0 and 1 in values (0, 0, 'x')",
        "insert into " + t + " values (1, 2, 3, 4, 5); delete from " + victim,
        "insert into " + t + " values (1, 2, 3, 4, E'\\\\'); delete from " + victim + "; --')",
        "insert into " + t + " values (1, 2, 3, 4, 5) /* /* */ */; delete from " + victim,
    };
    for (const std::string& s : hostile) {
        std::int32_t code = 0;
        EXPECT_NE(client.dbExecute(cursor, s.c_str(), 0), 0) << s;
        EXPECT_NE(errorTextOf(client, cursor, &code).find("second statement"), std::string::npos) << s;
    }
    // A quote that a backslash escapes in E'' is text, as the server reads it.
    const std::string quoted =
        "insert into " + t + " values (1, 2, 3, 4, length(E'\\'); delete from " + victim + "; --'))";
    EXPECT_EQ(client.dbExecute(cursor, quoted.c_str(), 0), 0) << client.lastErrorText();
    ASSERT_EQ(client.dbDisconnect(cursor), 0) << client.lastErrorText();
    EXPECT_EQ(db->count(victim), 2);
    const std::string text = "'); delete from " + victim + "; --";
    EXPECT_EQ(db->rows("select e from " + t + " order by e"), (PgRows{{"5"}, {std::to_string(text.size())}}));
}

TEST_F(PostgresSqlTest, TextTravelsInWindows1252OrInUtf8AsTheClientIsTold) {
    const std::string t = db->freshTable("text", "name text");
    {
        std::uint16_t cursor = connect(client);
        ASSERT_EQ(client.dbExecute(cursor, ("insert into " + t + " values ('\xC5\xFC \x80')").c_str(), 0), 0)
            << client.lastErrorText();
        ASSERT_EQ(client.dbDisconnect(cursor), 0);
    }
    NativeSqlClient utf8{nullptr, TextEncoding::Utf8};
    std::uint16_t cursor = connect(utf8);
    ASSERT_EQ(utf8.dbExecute(cursor, ("insert into " + t + " values ('\xC5\x81oso\xC5\x9B \xC3\xBC')").c_str(), 0), 0)
        << utf8.lastErrorText();
    // Failure texts stay Windows-1252 either way.
    EXPECT_NE(utf8.dbExecute(cursor, "insert into t\xC3\xBC values (1)", 0), 0);
    EXPECT_NE(utf8.lastErrorText().find("relation \"t\xFC\" does not exist"), std::string::npos)
        << utf8.lastErrorText();
    ASSERT_EQ(utf8.dbDisconnect(cursor), 0);
    EXPECT_EQ(db->rows("select name from " + t + " order by name"),
              (PgRows{{"\xC3\x85\xC3\xBC \xE2\x82\xAC"}, {"\xC5\x81oso\xC5\x9B \xC3\xBC"}}));
}

TEST_F(PostgresSqlTest, LoginsWithTheRightAndTheWrongPassword) {
    const std::string base = pgTestConnect();
    // The role that needs a password (scripts/pg-cluster.sh makes it).
    std::string role = base;
    const std::size_t user = role.find("user=");
    ASSERT_NE(user, std::string::npos) << "the test connect string names its user";
    role.replace(user, role.find('&', user) == std::string::npos ? std::string::npos : role.find('&', user) - user,
                 "user=tabload_pw");
    struct Case {
        std::string connect;
        const char* pgpassword;  // PGPASSWORD, or null for none
        bool ok;
    };
    const Case cases[] = {
        {role, "tabload-test-password", true},
        {role, "wrong", false},
        {role, nullptr, false},
        {withParameter(role, "password=wr0ng-s3cret"), nullptr, false},
    };
    for (const Case& c : cases) {
        if (c.pgpassword != nullptr) {
            setenv("PGPASSWORD", c.pgpassword, 1);
        } else {
            unsetenv("PGPASSWORD");
        }
        // No password file of the user's may answer for the test.
        setenv("PGPASSFILE", "/nonexistent/tabload-test-pgpass", 1);
        NativeSqlClient one{nullptr};
        std::uint16_t cursor = 0;
        std::int32_t rc = one.dbConnect(&cursor, c.connect.c_str(), 0);
        EXPECT_EQ(rc == 0, c.ok) << c.connect << ": " << one.lastErrorText();
        if (rc == 0) {
            EXPECT_EQ(one.dbDisconnect(cursor), 0);
        } else {
            char buffer[256];
            ASSERT_EQ(one.dbGetErrorText(rc, buffer), 0);
            EXPECT_NE(std::string(buffer).find("password"), std::string::npos) << buffer;
            EXPECT_EQ(std::string(buffer).find("wr0ng-s3cret"), std::string::npos) << buffer;
        }
    }
    unsetenv("PGPASSWORD");
}

TEST_F(PostgresSqlTest, AFailedCommitLosesOnlyItsTransactionAndSaysSo) {
    const std::string t = db->freshTable("deferred", "id integer unique deferrable initially deferred");
    std::uint16_t cursor = connect(client);
    const std::string one = "insert into " + t + " values (1)";
    ASSERT_EQ(client.dbExecute(cursor, one.c_str(), 0), 0);
    ASSERT_EQ(client.dbExecute(cursor, "commit", 0), 0);
    ASSERT_EQ(client.dbExecute(cursor, one.c_str(), 0), 0) << "the key is checked only at the commit";
    EXPECT_NE(client.dbExecute(cursor, "commit", 0), 0);
    std::string text = errorTextOf(client, cursor);
    EXPECT_EQ(text.rfind("commit failed: ", 0), 0u) << text;
    EXPECT_NE(text.find("(SQLSTATE 23505)"), std::string::npos) << text;
    ASSERT_EQ(client.dbExecute(cursor, ("insert into " + t + " values (2)").c_str(), 0), 0) << client.lastErrorText();
    ASSERT_EQ(client.dbDisconnect(cursor), 0) << client.lastErrorText();
    EXPECT_EQ(db->rows("select id from " + t + " order by id"), (PgRows{{"1"}, {"2"}}));
}

TEST(PostgresServerStop, AServerStoppedInTheMiddleKeepsTheCommittedRowsAndSaysSo) {
    TABLOAD_NEED_PG();
    TempDir dir;
    // A cluster of its own, since stopping the shared one would break the other tests.
    PrivateCluster cluster(dir.file("cluster"));
    ASSERT_TRUE(cluster.started());
    const std::string& connect = cluster.connect();
    {
        PgTestDb setUp(connect);
        ASSERT_TRUE(setUp.exec("create table kept (id integer)"));
    }
    NativeSqlClient client{nullptr};
    std::uint16_t cursor = 0;
    ASSERT_EQ(client.dbConnect(&cursor, connect.c_str(), 0), 0) << client.lastErrorText();
    for (int i = 1; i <= 15; ++i) {
        ASSERT_EQ(client.dbExecute(cursor, ("insert into kept values (" + std::to_string(i) + ")").c_str(), 0), 0);
        if (i == 10) {
            ASSERT_EQ(client.dbExecute(cursor, "commit", 0), 0);
        }
    }
    ASSERT_TRUE(cluster.stop());
    std::int32_t rc = client.dbExecute(cursor, "insert into kept values (16)", 0);
    EXPECT_NE(rc, 0);
    const std::string text = errorTextOf(client, cursor);
    EXPECT_NE(text.find("connection to the database server broke"), std::string::npos) << text;
    EXPECT_NE(text.find("not stored"), std::string::npos) << text;
    EXPECT_NE(client.dbDisconnect(cursor), 0) << "the rows since the commit are lost";
    EXPECT_NE(client.lastErrorText().find("connection to the database server broke"), std::string::npos);
    ASSERT_TRUE(cluster.restart());
    PgTestDb after(connect);
    EXPECT_EQ(after.rows("select count(*), max(id) from kept"), (PgRows{{"10", "10"}}));
}

}  // namespace
}  // namespace tabload::native::sql

namespace tabload::native::sql {
namespace {

// Windows of the server's pipeline whose INSERTs change table part way: each run of one
// table long enough goes as a COPY of its own, a short one leaves the rest of the window to
// single INSERTs, and a refusal anywhere is found at its own statement with every row
// before it kept and none after it.
TEST(PostgresCopyWindows, TablesChangingInAWindowKeepTheRowsBeforeARefusal) {
    TABLOAD_NEED_PG();
    struct Case {
        const char* name;
        int firstRows;         // INSERTs into the first table, then as many again into the second
        int refusedAt;         // the window index whose key is null; -1: none
        std::uint64_t copied;  // INSERTs counted as COPY rows afterwards
    };
    const Case cases[] = {
        {"two long runs", 100, -1, 200},
        {"a short run first", 10, -1, 10},
        {"refused in the second run", 100, 149, 0},
        {"refused at the first statement", 100, 0, 0},
        {"refused at the last statement", 100, 199, 0},
        {"refused after a short run", 10, 15, 0},
    };
    PgTestDb db;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = db.freshTable("copy_a", "id integer primary key, v text");
        const std::string second = db.freshTable("copy_b", "id integer primary key, v text");
        NativeSqlClient client{nullptr, TextEncoding::Utf8};
        std::uint16_t cursor = 0;
        ASSERT_EQ(client.dbConnect(&cursor, pgTestConnect().c_str(), 0), 0) << client.lastErrorText();
        SqlPipeline* pipeline = client.pipeline(cursor);
        ASSERT_NE(pipeline, nullptr);
        std::vector<std::string> statements;
        for (int i = 0; i < 2 * c.firstRows; ++i) {
            const bool inFirst = i < c.firstRows;
            // The refused statement leaves the key out.
            const std::string id = i == c.refusedAt ? "null" : std::to_string(i);
            // A UTF-8 text with the characters that a COPY field must escape.
            statements.push_back("insert into " + (inFirst ? first : second) + " values (" + id +
                                 ", '\xC5\x81o\xC5\x9B\t\\N ''" + std::to_string(i) + "''\n')");
        }
        for (const std::string& s : statements) pipeline->submit(s.c_str());
        std::int32_t code = 0;
        EXPECT_EQ(pipeline->flush(&code), c.refusedAt);
        if (c.refusedAt >= 0) {
            EXPECT_NE(client.lastErrorText().find("(SQLSTATE 23502)"), std::string::npos) << client.lastErrorText();
        }
        EXPECT_EQ(client.copiedRows(), c.copied);
        ASSERT_EQ(client.dbDisconnect(cursor), 0) << client.lastErrorText();
        const int kept = c.refusedAt >= 0 ? c.refusedAt : 2 * c.firstRows;
        EXPECT_EQ(db.count(first), std::min(kept, c.firstRows));
        EXPECT_EQ(db.count(second), std::max(kept - c.firstRows, 0));
        if (kept > 1) {
            EXPECT_EQ(db.rows("select v from " + first + " where id = 1"), (PgRows{{"\xC5\x81o\xC5\x9B\t\\N '1'\n"}}));
        }
    }
}

// The columns that the INSERTs of a window leave out take their defaults in its COPY as in
// the INSERTs (a serial id counts on from 1, a default text). A column that takes its
// default only, which COPY would fill, and a table whose rule sends the rows elsewhere,
// which COPY would pass by, keep the INSERTs out of COPY: they go one by one, and store
// or are refused (with its message) as with a client that waits for each.
TEST(PostgresCopyWindows, ColumnsLeftOutTakeTheirDefaultsAndWhatCopyWouldDoOtherwiseGoesByInsert) {
    TABLOAD_NEED_PG();
    struct Case {
        const char* name;
        const char* columns;  // the table's
        const char* list;     // the INSERTs' column list for the values (N, 'vN'); "": none
        bool refused;         // the first INSERT is refused
        bool rule = false;    // a rule sends the rows to a table of their own instead
    };
    const Case cases[] = {
        {"a serial id and a default", "id serial, note text default 'own', line integer, v text", " (line, v)", false},
        {"an identity by default", "id integer generated by default as identity, line integer, v text", " (line, v)",
         false},
        {"an identity always, left out", "id integer generated always as identity, line integer, v text", " (line, v)",
         false},
        {"an identity always, named", "id integer generated always as identity, v text", " (id, v)", true},
        {"an identity always, first of the table", "id integer generated always as identity, v text", "", true},
        {"a rule instead", "line integer, v text", " (line, v)", false, true},
    };
    constexpr int ROWS = 200;
    PgTestDb db;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string waitingTable = db.freshTable("dflt_w", c.columns);
        const std::string aheadTable = db.freshTable("dflt_a", c.columns);
        if (c.rule) {
            for (const std::string& table : {waitingTable, aheadTable}) {
                db.freshTable(table.substr(table.find('_') + 1) + "_log", "line integer, v text");
                ASSERT_TRUE(db.exec("create rule instead_" + table + " as on insert to " + table +
                                    " do instead insert into " + table + "_log values (new.line, new.v)"));
            }
        }
        NativeSqlClient waiting, ahead;
        waiting.setRunAhead(false);
        std::uint16_t w = 0, a = 0;
        ASSERT_EQ(waiting.dbConnect(&w, pgTestConnect().c_str(), 0), 0) << waiting.lastErrorText();
        ASSERT_EQ(ahead.dbConnect(&a, pgTestConnect().c_str(), 0), 0) << ahead.lastErrorText();
        SqlPipeline* pipeline = ahead.pipeline(a);
        ASSERT_NE(pipeline, nullptr);
        std::vector<std::string> statements;
        int refusedWaiting = -1;
        for (int i = 0; i < ROWS; ++i) {
            const std::string values =
                c.list + std::string(" values (") + std::to_string(i) + ", 'v" + std::to_string(i) + "')";
            statements.push_back("insert into " + aheadTable + values);
            const std::string one = "insert into " + waitingTable + values;
            if (refusedWaiting < 0 && waiting.dbExecute(w, one.c_str(), 0) != 0) refusedWaiting = i;
        }
        for (const std::string& statement : statements) pipeline->submit(statement.c_str());
        std::int32_t code = 0;
        EXPECT_EQ(pipeline->flush(&code), refusedWaiting);
        EXPECT_EQ(refusedWaiting, c.refused ? 0 : -1);
        EXPECT_EQ(ahead.copiedRows(), c.refused || c.rule ? 0u : static_cast<std::uint64_t>(ROWS));
        if (c.refused) {
            std::string expected = waiting.lastErrorText();
            std::string got = ahead.lastErrorText();
            EXPECT_NE(got.find("(SQLSTATE 428C9)"), std::string::npos) << got;
            for (std::size_t at = expected.find(waitingTable); at != std::string::npos;
                 at = expected.find(waitingTable)) {
                expected.replace(at, waitingTable.size(), aheadTable);
            }
            EXPECT_EQ(got, expected);
        }
        EXPECT_EQ(waiting.dbDisconnect(w), 0);
        EXPECT_EQ(ahead.dbDisconnect(a), 0);
        const std::string where = c.rule ? "_log" : "";
        const PgRows stored = db.rows("select * from " + waitingTable + where + " order by 1");
        EXPECT_EQ(db.rows("select * from " + aheadTable + where + " order by 1"), stored);
        EXPECT_EQ(stored.size(), c.refused ? 0u : static_cast<std::size_t>(ROWS));
        if (c.rule) {
            EXPECT_EQ(db.count(aheadTable), 0) << "the rule took every row";
        }
        if (!stored.empty() && !c.rule) {
            EXPECT_EQ(stored.back()[0], std::to_string(ROWS)) << "the ids count from 1";
        }
    }
}

}  // namespace
}  // namespace tabload::native::sql
