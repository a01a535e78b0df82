// The private PostgreSQL test server, for tests of the PostgreSQL back end. The
// environment variable TABLOAD_TEST_PG holds its connect string as tabload takes it
// (scripts/test.sh starts a server and sets it); without it these tests are skipped.
//
//     TABLOAD_NEED_PG();
//     PgTestDb db;
//     const std::string t = db.freshTable("kept", "id integer primary key, name text");
//     EXPECT_EQ(db.rows("select name from " + t), (PgRows{{"x"}}));
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <libpq-fe.h>
#include <string>
#include <vector>

namespace tabload::testing {

using PgRows = std::vector<std::vector<std::string>>;  // rows of cells as text; NULL is "<null>"

// The test server's connect string, or empty when there is none.
inline std::string pgTestConnect() {
    const char* value = std::getenv("TABLOAD_TEST_PG");
    return value != nullptr ? value : "";
}

// Skips the test when no test server is set up.
#define TABLOAD_NEED_PG()                                                                             \
    do {                                                                                              \
        if (::tabload::testing::pgTestConnect().empty()) {                                            \
            GTEST_SKIP() << "TABLOAD_TEST_PG is not set: no PostgreSQL test server (scripts/test.sh " \
                            "starts one)";                                                            \
        }                                                                                             \
    } while (0)

// A direct libpq connection to the test database (UTF-8), to prepare tables and read rows.
class PgTestDb {
public:
    // Connects to `connect` (a tabload connect string), by default the test server's.
    explicit PgTestDb(const std::string& connect = pgTestConnect()) {
        std::string info = connect.rfind("pg:", 0) == 0 ? connect.substr(3) : connect;
        conn_ = PQconnectdb(info.c_str());
        if (PQstatus(conn_) != CONNECTION_OK)
            ADD_FAILURE() << "cannot reach the test server: " << PQerrorMessage(conn_);
        PQclear(PQexec(conn_, "SET client_encoding TO 'UTF8'"));
    }
    ~PgTestDb() { PQfinish(conn_); }
    PgTestDb(const PgTestDb&) = delete;
    PgTestDb& operator=(const PgTestDb&) = delete;

    // Runs UTF-8 SQL; false (and `error` filled) when it fails.
    bool exec(const std::string& sql, std::string* error = nullptr) {
        PGresult* r = PQexec(conn_, sql.c_str());
        ExecStatusType s = PQresultStatus(r);
        bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
        if (!ok && error != nullptr) *error = PQresultErrorMessage(r);
        PQclear(r);
        return ok;
    }

    // Every row of a query.
    PgRows rows(const std::string& sql) {
        PgRows out;
        PGresult* r = PQexec(conn_, sql.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
        } else {
            for (int i = 0; i < PQntuples(r); ++i) {
                auto& row = out.emplace_back();
                for (int k = 0; k < PQnfields(r); ++k) {
                    row.emplace_back(PQgetisnull(r, i, k) ? "<null>" : PQgetvalue(r, i, k));
                }
            }
        }
        PQclear(r);
        return out;
    }

    std::int64_t count(const std::string& table) {
        PgRows r = rows("select count(*) from " + table);
        return r.empty() ? -1 : std::stoll(r[0][0]);
    }

    // A table of this test's own (the name holds the process id, as each test runs in a
    // process of its own), created afresh with `columns`; returns its name.
    std::string freshTable(const std::string& stem, const std::string& columns) {
        std::string name = "t" + std::to_string(::getpid()) + "_" + stem;
        if (!exec("drop table if exists " + name) || !exec("create table " + name + " (" + columns + ")")) {
            ADD_FAILURE() << "cannot create " << name;
        }
        return name;
    }

private:
    PGconn* conn_ = nullptr;  // the connection
};

// A cluster of a test's own in `folder` (which must not exist), for tests that stop and
// start the server; started by the constructor (started() tells), stopped at once at the end.
class PrivateCluster {
public:
    explicit PrivateCluster(const std::string& folder)
        : script_(std::string(TABLOAD_SOURCE_DIR) + "/scripts/pg-cluster.sh"), folder_(folder) {
        // The server's unprivileged user must reach the cluster's folder through its parent,
        // whatever the umask made of it.
        std::error_code ignored;
        std::filesystem::permissions(std::filesystem::path(folder).parent_path(),
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec,
                                     ignored);
        const std::string connectFile = folder + ".connect";
        if (std::system((script_ + " start " + folder_ + " > " + connectFile).c_str()) != 0) return;
        std::ifstream in(connectFile);
        connect_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        while (!connect_.empty() && connect_.back() == '\n') connect_.pop_back();
    }
    ~PrivateCluster() { stop(); }
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    bool started() const { return !connect_.empty(); }
    const std::string& connect() const { return connect_; }  // its test database's connect string

    // Stops the server at once, as a crash would; true when it stopped.
    bool stop() { return std::system((script_ + " stop " + folder_ + " immediate >/dev/null 2>&1").c_str()) == 0; }
    // Starts the stopped server again; true when it runs.
    bool restart() { return std::system((script_ + " restart " + folder_).c_str()) == 0; }

private:
    std::string script_;   // scripts/pg-cluster.sh
    std::string folder_;   // the cluster's folder
    std::string connect_;  // empty until the server runs
};

}  // namespace tabload::testing
