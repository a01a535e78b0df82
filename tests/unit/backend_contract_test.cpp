// The contract that every back end of the native SQL client keeps, run against each of
// them through the client as the imports use it (dbExecute, and the pipeline where the
// back end has one). A target below reaches one back end and reads back what it kept;
// the echo back end keeps what it printed.
//
//   case               SQLite                   PostgreSQL               echo
//   connect            a file; a folder fails   a server; no server      always connects
//   insert, commit     rows kept at the commit  rows kept at the commit  lines written at the commit
//   refusal at line k  NOT NULL                 NOT NULL                 a second statement
//   rollback           rows since the commit    rows since the commit    does not apply: it keeps
//                      dropped                  dropped                  nothing to roll back
//   failed commit      a commit hook refuses    a deferred key           the output is full
//   lost connection    a full database rolls    the server ends the      does not apply: the output
//                      the transaction back     session                  is all it has (failed commit)
//   one statement      SQLite's reading         PostgreSQL's reading     every reading at once
//   table names        plain, main.T, quoted    plain, public.T, quoted  printed as given
//
// A new back end gets a target here and a line in ContractTargets.
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <regex>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

#include "unit/pg_test_db.hpp"
#include "unit/sqlite_commit_refusal.hpp"
#include "unit/temp_dir.hpp"

#include "native/sql/backend_table.hpp"
#include "native/sql/echo_backend.hpp"
#include "native/sql/native_sql.hpp"
#include "native/sql/statement_text.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::sql {
namespace {

using tabload::testing::CommitRefusal;
using tabload::testing::PgRows;
using tabload::testing::PgTestDb;
using tabload::testing::TempDir;

// The INSERT of row `id` as the imports write it.
std::string insertOf(const std::string& table, int id) {
    return "insert into " + table + " values (" + std::to_string(id) + ", 'v" + std::to_string(id) + "') ";
}

// The rows `ids` as the targets give them back.
std::vector<std::string> rowsOf(std::initializer_list<int> ids) {
    std::vector<std::string> out;
    for (int id : ids) out.push_back(std::to_string(id) + "|v" + std::to_string(id));
    return out;
}

class SqliteTarget {
public:
    static constexpr const char* NAME = "SQLite";
    static constexpr bool STORES = true;  // it keeps rows of its own, out of sight until the commit
    static bool available() { return true; }

    SqliteTarget() {
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path_;
    }
    ~SqliteTarget() { sqlite3_close(db_); }
    SqliteTarget(const SqliteTarget&) = delete;
    SqliteTarget& operator=(const SqliteTarget&) = delete;

    std::string connect() const { return "sqlite:" + path_; }
    std::FILE* echoOut() const { return nullptr; }
    std::string badConnect() const { return "sqlite:" + dir_.path().string(); }

    // Creates the table `name` (as the statements write it, Windows-1252); true when made.
    bool create(const std::string& name) {
        return exec("create table " + text::cp1252ToUtf8(name) + " (id integer primary key, v text not null)");
    }
    std::string table() { return create("contract") ? "contract" : ""; }
    std::string qualified(const std::string& table) const { return "main." + table; }
    std::string quotedName() const {
        return "\"Gr\xFC\xDF"
               "e \"\"x\"\"\"";
    }

    // The rows of `table` as "id|v" in the order of id, as another connection sees them.
    std::vector<std::string> stored(const std::string& table) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        const std::string sql = "select id || '|' || v from " + text::cp1252ToUtf8(table) + " order by id";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }

    // A statement that the back end refuses.
    std::string refused(const std::string& table, int id) const {
        return "insert into " + table + " values (" + std::to_string(id) + ", null) ";
    }

    // Makes the next commit fail; returns what to run before it.
    std::vector<std::string> failingCommit(const std::string& table) {
        refusal_.armOnce();
        return {insertOf(table, 2)};
    }

    // Loses the open transaction under the connection; returns the code of the statement
    // that tells it.
    std::int32_t loseTransaction(NativeSqlClient& client, std::uint16_t cursor, const std::string& table) {
        // A database that may not grow: the insert that needs new pages fails with
        // SQLITE_FULL, and SQLite rolls the whole transaction back.
        EXPECT_EQ(client.dbExecute(cursor, "pragma max_page_count = 2", 0), 0) << client.lastErrorText();
        const std::string big = "insert into " + table + " values (99, '" + std::string(20000, 'x') + "')";
        const std::int32_t rc = client.dbExecute(cursor, big.c_str(), 0);
        EXPECT_EQ(client.dbExecute(cursor, "pragma max_page_count = 100000", 0), 0) << client.lastErrorText();
        return rc;
    }

private:
    bool exec(const std::string& sql) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << (message != nullptr ? message : "");
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }

    TempDir dir_;                                  // holds the database file
    std::string path_ = dir_.file("contract.db");  // the database file
    sqlite3* db_ = nullptr;                        // a connection of its own, to look
    CommitRefusal refusal_;                        // installed before the client connects
};

class PostgresTarget {
public:
    static constexpr const char* NAME = "PostgreSQL";
    static constexpr bool STORES = true;
    static bool available() { return !tabload::testing::pgTestConnect().empty(); }

    std::string connect() const { return tabload::testing::pgTestConnect(); }
    std::FILE* echoOut() const { return nullptr; }
    std::string badConnect() const { return "pg:host=" + dir_.path().string() + " dbname=none"; }

    bool create(const std::string& name) {
        // The key is checked at the commit, so that a repeated key makes a commit fail.
        return db_.exec("drop table if exists " + text::cp1252ToUtf8(name)) &&
               db_.exec("create table " + text::cp1252ToUtf8(name) +
                        " (id integer primary key deferrable initially deferred, v text not null)");
    }
    std::string table() { return create(prefix_ + "contract") ? prefix_ + "contract" : ""; }
    std::string qualified(const std::string& table) const { return "public." + table; }
    std::string quotedName() const {
        return "\"" + prefix_ +
               "Gr\xFC\xDF"
               "e \"\"x\"\"\"";
    }

    std::vector<std::string> stored(const std::string& table) {
        std::vector<std::string> out;
        for (const auto& row : db_.rows("select id || '|' || v from " + text::cp1252ToUtf8(table) + " order by id")) {
            out.push_back(row[0]);
        }
        return out;
    }

    std::string refused(const std::string& table, int id) const {
        return "insert into " + table + " values (" + std::to_string(id) + ", null) ";
    }

    std::vector<std::string> failingCommit(const std::string& table) {
        return {insertOf(table, 2), insertOf(table, 1)};
    }

    std::int32_t loseTransaction(NativeSqlClient& client, std::uint16_t cursor, const std::string& table) {
        // The client's session is the one whose last statement named the table.
        const std::string session =
            "select pid from pg_stat_activity where pid <> pg_backend_pid() and query like '%" + table + "%'";
        EXPECT_EQ(db_.rows("select pg_terminate_backend(pid) from (" + session + ") s"), (PgRows{{"t"}}));
        for (int i = 0; i < 500 && !db_.rows(session).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return client.dbExecute(cursor, insertOf(table, 3).c_str(), 0);
    }

private:
    TempDir dir_;                                                  // a folder where no server listens
    PgTestDb db_;                                                  // a connection of its own, to look
    std::string prefix_ = "t" + std::to_string(::getpid()) + "_";  // this process's tables
};

class EchoTarget {
public:
    static constexpr const char* NAME = "echo";
    static constexpr bool STORES = false;  // it keeps nothing but what it printed
    static bool available() { return true; }

    EchoTarget() : out_(std::fopen(path_.c_str(), "w+")) {}
    ~EchoTarget() {
        if (out_ != nullptr) std::fclose(out_);
    }
    EchoTarget(const EchoTarget&) = delete;
    EchoTarget& operator=(const EchoTarget&) = delete;

    std::string connect() const { return "echo:"; }
    std::FILE* echoOut() const { return out_; }
    std::string badConnect() const { return ""; }  // echo always connects

    bool create(const std::string&) { return true; }
    std::string table() { return "contract"; }
    std::string qualified(const std::string& table) const { return "main." + table; }
    std::string quotedName() const {
        return "\"Gr\xFC\xDF"
               "e \"\"x\"\"\"";
    }

    // The rows that the printed INSERTs into `table` hold; a printed DELETE of it counts as
    // a row "delete".
    std::vector<std::string> stored(const std::string& table) {
        const std::string printed = TempDir::read(path_);
        const std::string name = text::cp1252ToUtf8(table);
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end = printed.find('\n'); end != std::string::npos; end = printed.find('\n', start)) {
            const std::string line = printed.substr(start, end - start);
            start = end + 1;
            if (line.rfind("delete from " + name, 0) == 0) out.emplace_back("delete");
            const std::string head = "insert into " + name + " values (";
            if (line.rfind(head, 0) != 0) continue;
            std::smatch m;
            const std::string values = line.substr(head.size());
            if (std::regex_match(values, m, std::regex(R"((-?[0-9]+), '([^']*)'\) )"))) {
                out.push_back(m[1].str() + "|" + m[2].str());
            }
        }
        return out;
    }

    std::string refused(const std::string& table, int id) const {
        return insertOf(table, id) + "; delete from " + table;
    }

    // The output goes to a full device from here on: the next flush fails.
    std::vector<std::string> failingCommit(const std::string& table) {
        out_ = std::freopen("/dev/full", "w", out_);
        return {insertOf(table, 2)};
    }

private:
    TempDir dir_;                               // holds the printed statements
    std::string path_ = dir_.file("echo.sql");  // the file they are printed to
    std::FILE* out_ = nullptr;                  // the client's echo output
};

template <class Target>
class BackendContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Target::available()) GTEST_SKIP() << "TABLOAD_TEST_PG is not set: no PostgreSQL test server";
        target = std::make_unique<Target>();
        table = target->table();
        ASSERT_FALSE(table.empty());
        client = std::make_unique<NativeSqlClient>(target->echoOut());
        ASSERT_EQ(client->dbConnect(&cursor, target->connect().c_str(), 0), 0) << client->lastErrorText();
        ASSERT_NE(cursor, 0);
    }

    void TearDown() override {
        // The client ends before the target that it writes to.
        client.reset();
    }

    // Runs `statement` on the cursor and expects it to pass.
    void run(const std::string& statement) {
        ASSERT_EQ(client->dbExecute(cursor, statement.c_str(), 0), 0) << statement << ": " << client->lastErrorText();
    }

    // The text that the client gives for the cursor's last failure, and its code.
    std::string failureText(std::int32_t* codeOut = nullptr) {
        std::int32_t code = 0;
        EXPECT_EQ(client->dbGetErrorCode(cursor, &code), 0);
        if (codeOut != nullptr) *codeOut = code;
        char buffer[256];
        EXPECT_EQ(client->dbGetErrorText(code, buffer), 0);
        return buffer;
    }

    // The back end's row in the table of back ends.
    const BackendRow& row() {
        std::string_view scheme;
        const BackendRow* found = backendFor(target->connect(), scheme);
        EXPECT_NE(found, nullptr);
        return *found;
    }

    std::unique_ptr<Target> target;
    std::string table;
    std::unique_ptr<NativeSqlClient> client;
    std::uint16_t cursor = 0;
};

using ContractTargets = ::testing::Types<SqliteTarget, PostgresTarget, EchoTarget>;

struct TargetNames {
    template <class T>
    static std::string GetName(int) {
        return T::NAME;
    }
};

TYPED_TEST_SUITE(BackendContract, ContractTargets, TargetNames);

TYPED_TEST(BackendContract, ConnectsToItsTableRowAndAFailedConnectTellsWhy) {
    EXPECT_EQ(this->row().name, TypeParam::NAME);
    const std::string bad = this->target->badConnect();
    if (bad.empty()) return;  // echo always connects
    std::uint16_t untouched = 77;
    const std::int32_t rc = this->client->dbConnect(&untouched, bad.c_str(), 0);
    EXPECT_NE(static_cast<std::int16_t>(rc & 0xFFFF), 0) << bad;
    EXPECT_EQ(untouched, 77) << "a failed connect leaves the cursor alone";
    char buffer[256];
    ASSERT_EQ(this->client->dbGetErrorText(rc, buffer), 0);
    EXPECT_NE(std::string(buffer).find("cannot"), std::string::npos) << buffer;
    EXPECT_EQ(this->client->lastErrorText(), buffer);
}

TYPED_TEST(BackendContract, RowsAreKeptAtTheCommitAndAtTheDisconnect) {
    this->run(insertOf(this->table, 1));
    if (TypeParam::STORES) {
        EXPECT_TRUE(this->target->stored(this->table).empty()) << "seen before the commit";
    }
    this->run("commit");
    EXPECT_EQ(this->target->stored(this->table), rowsOf({1}));
    this->run(insertOf(this->table, 2));
    if (TypeParam::STORES) {
        EXPECT_EQ(this->target->stored(this->table), rowsOf({1})) << "commit begins anew";
    }
    ASSERT_EQ(this->client->dbDisconnect(this->cursor), 0) << this->client->lastErrorText();
    EXPECT_EQ(this->target->stored(this->table), rowsOf({1, 2}));
    EXPECT_NE(this->client->dbExecute(this->cursor, "commit", 0), 0) << "the cursor is closed";
}

// A refusal at line k of a window keeps the lines before it and runs none after it, on
// the pipeline where the back end has one, else statement by statement as an import goes.
TYPED_TEST(BackendContract, ARefusalAtLineKKeepsTheLinesBeforeItAndNoneAfter) {
    constexpr int LINES = 5;
    for (int k : {1, 3, LINES}) {
        SCOPED_TRACE("refused at line " + std::to_string(k));
        TypeParam fresh;
        const std::string freshTable = fresh.table();
        NativeSqlClient freshClient(fresh.echoOut());
        std::uint16_t freshCursor = 0;
        ASSERT_EQ(freshClient.dbConnect(&freshCursor, fresh.connect().c_str(), 0), 0) << freshClient.lastErrorText();
        std::vector<std::string> statements;
        for (int line = 1; line <= LINES; ++line) {
            statements.push_back(line == k ? fresh.refused(freshTable, line) : insertOf(freshTable, line));
        }
        std::int32_t code = 0;
        if (SqlPipeline* pipeline = freshClient.pipeline(freshCursor)) {
            ASSERT_GE(pipeline->window(), LINES);
            for (const std::string& s : statements) pipeline->submit(s.c_str());
            EXPECT_EQ(pipeline->flush(&code), k - 1);
        } else {
            for (int line = 1; line <= LINES && code == 0; ++line) {
                code = freshClient.dbExecute(freshCursor, statements[static_cast<std::size_t>(line - 1)].c_str(), 0);
                if (code != 0) {
                    EXPECT_EQ(line, k);
                }
            }
        }
        EXPECT_NE(static_cast<std::int16_t>(code & 0xFFFF), 0);
        std::int32_t told = 0;
        ASSERT_EQ(freshClient.dbGetErrorCode(freshCursor, &told), 0);
        EXPECT_EQ(told, code) << "the cursor's failure is the refusal's";
        // The connection goes on after the refusal.
        ASSERT_EQ(freshClient.dbExecute(freshCursor, insertOf(freshTable, 10).c_str(), 0), 0)
            << freshClient.lastErrorText();
        ASSERT_EQ(freshClient.dbDisconnect(freshCursor), 0) << freshClient.lastErrorText();
        std::vector<std::string> expected;
        for (int line = 1; line < k; ++line) expected.push_back(rowsOf({line})[0]);
        expected.push_back(rowsOf({10})[0]);
        EXPECT_EQ(fresh.stored(freshTable), expected);
    }
}

TYPED_TEST(BackendContract, RollbackDropsTheRowsSinceTheLastCommit) {
    if (!TypeParam::STORES) GTEST_SKIP() << TypeParam::NAME << " keeps nothing to roll back";
    this->run(insertOf(this->table, 1));
    this->run("commit");
    this->run(insertOf(this->table, 2));
    this->run("rollback");
    this->run(insertOf(this->table, 3));
    ASSERT_EQ(this->client->dbDisconnect(this->cursor), 0) << this->client->lastErrorText();
    EXPECT_EQ(this->target->stored(this->table), rowsOf({1, 3}));
}

TYPED_TEST(BackendContract, AFailedCommitLosesItsRowsAndSaysWhy) {
    this->run(insertOf(this->table, 1));
    this->run("commit");
    for (const std::string& s : this->target->failingCommit(this->table)) this->run(s);
    std::int32_t rc = this->client->dbExecute(this->cursor, "commit", 0);
    EXPECT_NE(static_cast<std::int16_t>(rc & 0xFFFF), 0);
    std::int32_t code = 0;
    EXPECT_FALSE(this->failureText(&code).empty());
    EXPECT_EQ(code, rc);
    EXPECT_EQ(this->target->stored(this->table), rowsOf({1})) << "the commit kept nothing of its transaction";
    if (!TypeParam::STORES) return;  // a full output stays full
    // The connection goes on, and the loss was told once, by the commit.
    this->run(insertOf(this->table, 3));
    ASSERT_EQ(this->client->dbDisconnect(this->cursor), 0) << this->client->lastErrorText();
    EXPECT_EQ(this->target->stored(this->table), rowsOf({1, 3}));
}

TYPED_TEST(BackendContract, ALostConnectionKeepsTheCommittedRowsAndSaysSo) {
    if constexpr (!TypeParam::STORES) {
        GTEST_SKIP() << TypeParam::NAME << " has no connection to lose but its output";
    } else {
        this->run(insertOf(this->table, 1));
        this->run("commit");
        this->run(insertOf(this->table, 2));
        const std::int32_t rc = this->target->loseTransaction(*this->client, this->cursor, this->table);
        EXPECT_NE(static_cast<std::int16_t>(rc & 0xFFFF), 0);
        EXPECT_FALSE(this->failureText().empty());
        EXPECT_NE(this->client->dbDisconnect(this->cursor), 0) << "the rows since the commit must not pass silently";
        const std::vector<std::string> kept = this->target->stored(this->table);
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept[0], rowsOf({1})[0]);
        for (const std::string& row : kept) EXPECT_NE(row, rowsOf({2})[0]) << "a row of the lost transaction is kept";
    }
}

// A text that the back end's reading finds two statements in is refused before any of it
// runs, on both paths; one statement with blanks, comments and ';' after it runs.
TYPED_TEST(BackendContract, OneStatementACall) {
    const std::string& t = this->table;
    const std::string texts[] = {
        insertOf(t, 1) + "; delete from " + t,
        insertOf(t, 2) + ";delete from " + t + ";",
        insertOf(t, 3) + "; -- c\n delete from " + t,
        "insert into " + t + " values (4, 'a'); delete from " + t + " where 'unterminated",
        "insert into " + t + " values (5, 'x') /* /* */ */; delete from " + t,
        "insert into " + t + " values (6, E'\\'); delete from " + t + "; --')",
        insertOf(t, 7) + "; ; -- done",
        "insert into " + t + " values (8, 'a;b') /* ; */",
    };
    this->run(insertOf(t, 0));
    std::vector<int> ran = {0};
    for (bool piped : {false, true}) {
        SqlPipeline* pipeline = piped ? this->client->pipeline(this->cursor) : nullptr;
        if (piped && pipeline == nullptr) break;
        for (const std::string& text : texts) {
            SCOPED_TRACE(text + (piped ? " (pipeline)" : ""));
            const bool two = secondStatementAt(text, this->row().dialect) != std::string::npos;
            std::int32_t rc = 0;
            if (pipeline != nullptr) {
                pipeline->submit(text.c_str());
                if (pipeline->flush(&rc) < 0) rc = 0;
            } else {
                rc = this->client->dbExecute(this->cursor, text.c_str(), 0);
            }
            if (two) {
                EXPECT_EQ(rc, ERR_TWO_STATEMENTS);
                EXPECT_NE(this->failureText().find("second statement"), std::string::npos);
            } else {
                EXPECT_EQ(rc, 0) << this->client->lastErrorText();
                if (rc == 0 && !piped) ran.push_back(std::stoi(text.substr(text.find('(') + 1)));
            }
        }
        if (!piped) {
            // The texts that ran once stand in the way of their second run.
            this->run("commit");
            if (TypeParam::STORES) this->run("delete from " + t + " where id <> 0");
        }
    }
    ASSERT_EQ(this->client->dbDisconnect(this->cursor), 0) << this->client->lastErrorText();
    const std::vector<std::string> kept = this->target->stored(t);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept[0], rowsOf({0})[0]) << "no delete of a refused text ran";
    for (const std::string& row : kept) EXPECT_NE(row, "delete") << "a refused text was printed";
    EXPECT_GE(ran.size(), 3u) << "the one-statement texts ran";
}

// Every name that the command takes for --table reaches the back end as given: plain
// (through the prepared path), with its schema, and in double quotes with quotes and
// Windows-1252 letters inside.
TYPED_TEST(BackendContract, EveryTableNameTheCommandTakesReachesTheBackEnd) {
    const std::string names[] = {this->table, this->target->qualified(this->table), this->target->quotedName()};
    int id = 0;
    std::vector<std::pair<std::string, int>> written;
    // Made before the client's transaction holds the database.
    ASSERT_TRUE(this->target->create(this->target->quotedName()));
    for (const std::string& name : names) {
        ASSERT_TRUE(isTableName(name)) << name;
        this->run(insertOf(name, ++id));
        written.emplace_back(name, id);
    }
    ASSERT_EQ(this->client->dbDisconnect(this->cursor), 0) << this->client->lastErrorText();
    for (const auto& [name, rowId] : written) {
        std::vector<std::string> expected;
        if (TypeParam::STORES && name != this->target->quotedName()) {
            expected = rowsOf({1, 2});  // the plain and the qualified name are one table
        } else {
            expected = rowsOf({rowId});
        }
        EXPECT_EQ(this->target->stored(name), expected) << name;
    }
}

// The table itself: each scheme names one back end, each code one failure, and the
// messages and the help name every form of connect string.
TEST(BackendTable, SchemesAndCodesBelongToOneRowEach) {
    std::vector<std::string_view> prefixes;
    std::vector<std::int32_t> codes = {ERR_UNKNOWN_SCHEME,   ERR_NO_CURSOR,    ERR_TOO_MANY,
                                       ERR_TRANSACTION_LOST, ERR_BAD_ARGUMENT, ERR_TWO_STATEMENTS};
    int barePaths = 0;
    for (const BackendRow& row : backendTable()) {
        EXPECT_FALSE(row.schemes.empty()) << row.name;
        EXPECT_NE(row.open, nullptr) << row.name;
        EXPECT_FALSE(row.help.empty()) << row.name;
        for (const Scheme& s : row.schemes) {
            if (s.prefix.empty()) {
                ++barePaths;
                continue;
            }
            for (std::string_view p : prefixes) EXPECT_FALSE(startsWith(s.prefix, p)) << s.prefix << " after " << p;
            prefixes.push_back(s.prefix);
            std::string upper(s.prefix);
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            std::string_view scheme;
            EXPECT_EQ(backendFor(upper + "x", scheme), &row) << upper;
            EXPECT_EQ(scheme, s.prefix);
            EXPECT_NE(schemeForms().find(s.form), std::string::npos) << s.form;
            EXPECT_NE(connectHelp(4).find(s.form), std::string::npos) << s.form;
        }
        for (const OwnFailure& f : row.failures) {
            for (std::int32_t c : codes) EXPECT_NE(f.code, c) << row.name << ": " << f.text;
            codes.push_back(f.code);
            char buffer[256];
            NativeSqlClient client{nullptr};
            ASSERT_EQ(client.dbGetErrorText(f.code, buffer), 0);
            EXPECT_EQ(buffer, std::string(f.text));
        }
    }
    EXPECT_EQ(barePaths, 1) << "one back end takes a connect string without a scheme";
}

TEST(BackendTable, ConnectStringsFindTheirBackEnd) {
    struct Case {
        const char* connect;
        const char* backEnd;  // null: none
        const char* scheme;
    };
    const Case cases[] = {
        {"sqlite:x.db", "SQLite", "sqlite:"},
        {"x.db", "SQLite", ""},
        {"C:\\data\\x.db", "SQLite", ""},
        {"/a:b/x.db", "SQLite", ""},
        {"PostgreSQL://h/db", "PostgreSQL", "postgresql://"},
        {"postgres://h/db", "PostgreSQL", "postgres://"},
        {"pg:host=/s", "PostgreSQL", "pg:"},
        {"Echo:", "echo", "echo:"},
        {"nosuch:x", nullptr, ""},
        {"postgresq://h", nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string_view scheme = "unset";
        const BackendRow* row = backendFor(c.connect, scheme);
        if (c.backEnd == nullptr) {
            EXPECT_EQ(row, nullptr) << c.connect;
            continue;
        }
        ASSERT_NE(row, nullptr) << c.connect;
        EXPECT_EQ(row->name, c.backEnd) << c.connect;
        EXPECT_EQ(scheme, c.scheme) << c.connect;
    }
}

TEST(BackendTable, PasswordsAreReadByTheRowThatKnowsTheForm) {
    struct Case {
        const char* connect;
        const char* password;
    };
    const Case cases[] = {
        {"postgresql://u:s3cret@h/db", "s3cret"},
        {"POSTGRES://u@h/db?password=s3cret", "s3cret"},
        {"pg:host=/s password='a b' user=u", "a b"},
        {"pg:host=/s", ""},
        {"sqlite:u:s3cret@x.db", ""},
        {"echo:s3cret", ""},
        {"nosuch://u:s3cret@h", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(passwordOf(c.connect), c.password) << c.connect;
}

}  // namespace
}  // namespace tabload::native::sql
