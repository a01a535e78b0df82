#include "sql/postgres_backend.hpp"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "sql/statement_text.hpp"

namespace tabload::sql {

namespace {

// A refused statement is undone by going back to the last savepoint and running the
// statements since again; a new savepoint is set once this many are kept.
constexpr std::size_t REPLAY_STATEMENTS = 1000;   // statements kept since the savepoint
constexpr std::size_t REPLAY_BYTES = 1u << 20;    // their bytes

// How long a connect waits for a server that does not answer, unless the user says.
constexpr const char* CONNECT_TIMEOUT_SECONDS = "30";

// How a broken connection's failures begin; the reason follows.
constexpr const char* LOST = "the connection to the database server broke, the rows since the last commit are not stored: ";

// Owns one result of libpq.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    PGresult* get() const { return r_; }

    // Whether the command ran (with or without rows).
    bool ok() const {
        ExecStatusType s = PQresultStatus(r_);
        return r_ != nullptr && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
    }

private:
    PGresult* r_;  // null when libpq had no memory or no connection
};

// Blanks, line breaks and tabs in a libpq message made single blanks, the ends trimmed.
std::string oneLine(std::string_view text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Every occurrence of `secret` in `text` replaced by "***".
void hide(std::string& text, const std::string& secret) {
    if (secret.empty()) return;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
    }
}

// The password that the connection text carries, if any.
std::string passwordOf(const std::string& conninfo) {
    std::string password;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (options == nullptr) return password;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) password = o->val;
    }
    PQconninfoFree(options);
    return password;
}

class PostgresBackend final : public Backend {
public:
    PostgresBackend(std::string connectShown, TextEncoding encoding)
        : connectShown_(std::move(connectShown)), encoding_(encoding) {}

    ~PostgresBackend() override {
        // Closing without a commit makes the server roll the open transaction back.
        if (conn_ != nullptr) PQfinish(conn_);
    }

    PostgresBackend(const PostgresBackend&) = delete;
    PostgresBackend& operator=(const PostgresBackend&) = delete;

    // Connects, sets the session up and begins a transaction; 0 or the failure's code.
    std::int32_t open(const std::string& conninfo) {
        password_ = passwordOf(conninfo);
        // The connection text overrides what comes before it and yields to what comes after:
        // a server that never answers is given up after a while unless the user says
        // otherwise, and the encoding is the import's.
        const char* timeout = std::getenv("PGCONNECT_TIMEOUT") == nullptr ? CONNECT_TIMEOUT_SECONDS : nullptr;
        const char* const keys[] = {"connect_timeout", "dbname", "client_encoding", "fallback_application_name",
                                    nullptr};
        const char* const values[] = {timeout, conninfo.c_str(), encoding_ == TextEncoding::Utf8 ? "UTF8" : "WIN1252",
                                      "tabload", nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        const std::string context = "cannot connect to the database '" + connectShown_ + "': ";
        if (conn_ == nullptr) return fail(ERR_SERVER_CONNECT, context + "out of memory");
        if (PQstatus(conn_) != CONNECTION_OK) {
            return fail(ERR_SERVER_CONNECT, context + connectionMessage());
        }
        // Settings made inside a transaction would go with its rollback: they come first.
        Result set(PQexec(conn_, "SET DateStyle TO 'ISO, DMY'; SET standard_conforming_strings TO on"));
        if (!set.ok()) return fail(ERR_SERVER_CONNECT, context + serverMessage(set.get()));
        Result begin(PQexec(conn_, "BEGIN"));
        if (!begin.ok()) return fail(ERR_SERVER_CONNECT, context + serverMessage(begin.get()));
        return 0;
    }

    std::int32_t execute(const char* statement) override {
        if (lost_) return lostFailure();
        if (isCommit(statement)) return commit(true);
        std::size_t second = secondStatementAt(statement, SqlDialect::Postgres);
        if (second != std::string_view::npos) return fail(ERR_TWO_STATEMENTS, twoStatementsText(statement, second));
        if (replay_.size() >= REPLAY_STATEMENTS || replayBytes_ >= REPLAY_BYTES) {
            if (std::int32_t rc = setSavepoint(); rc != 0) return rc;
        }
        // The extended protocol runs exactly one statement per text; the server refuses more.
        Result r(PQexecParams(conn_, statement, 0, nullptr, nullptr, nullptr, nullptr, 0));
        if (r.ok()) {
            replay_.emplace_back(statement);
            replayBytes_ += replay_.back().size();
            return 0;
        }
        std::int32_t code = refusal(r.get());
        restore();
        return code;
    }

    std::int32_t disconnect() override {
        std::int32_t rc = lost_ ? lostFailure() : commit(false);
        if (rc == 0 && rowsLost_) {
            rc = fail(ERR_TRANSACTION_LOST, "the database rolled back rows of this connection after an earlier failure");
        }
        PQfinish(conn_);
        conn_ = nullptr;
        return rc;
    }

private:
    // The server's message in a result, with its SQLSTATE, in Windows-1252.
    std::string serverMessage(const PGresult* r) const {
        const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        std::string text = primary != nullptr ? oneLine(primary) : connectionMessage();
        const char* detail = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL) : nullptr;
        if (detail != nullptr) text += ": " + oneLine(detail);
        const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        if (state != nullptr) text += std::string(" (SQLSTATE ") + state + ")";
        return shown(std::move(text));
    }

    // The first line of libpq's message about the connection (the rest explains it at
    // length or repeats it), in Windows-1252.
    std::string connectionMessage() const {
        std::string_view all = conn_ != nullptr ? PQerrorMessage(conn_) : "";
        std::string text = oneLine(all.substr(0, all.find('\n')));
        if (text.empty()) text = "no answer from the server";
        return shown(std::move(text));
    }

    // A text from the server or libpq as the failure texts carry it: Windows-1252, no password.
    std::string shown(std::string text) const {
        if (encoding_ == TextEncoding::Utf8) text = toCp1252(text);
        hide(text, password_);
        return text;
    }

    // Records the failure of a statement; a broken connection is told as such.
    std::int32_t refusal(const PGresult* r, const std::string& context = "") {
        // The server marks each of its refusals with a SQLSTATE; without one the failure is
        // libpq's own, often a connection found dead when writing, which reading confirms.
        const bool fromServer = r != nullptr && PQresultErrorField(r, PG_DIAG_SQLSTATE) != nullptr;
        if (!fromServer) PQconsumeInput(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) {
            lost_ = true;
            lostText_ = LOST + serverMessage(r);
            return fail(ERR_SERVER_LOST, context + lostText_);
        }
        return fail(ERR_SERVER_REFUSED, context + serverMessage(r));
    }

    std::int32_t lostFailure() { return fail(ERR_SERVER_LOST, lostText_); }

    // Runs a command of this back end's own; 0 or the failure's code.
    std::int32_t command(const char* sql, const std::string& context) {
        Result r(PQexec(conn_, sql));
        return r.ok() ? 0 : refusal(r.get(), context);
    }

    // Sets the savepoint that a refusal goes back to, after the statements run so far.
    std::int32_t setSavepoint() {
        std::int32_t rc = command(savepoint_ ? "RELEASE SAVEPOINT tabload_kept; SAVEPOINT tabload_kept"
                                             : "SAVEPOINT tabload_kept",
                                  "cannot set a savepoint: ");
        if (rc == 0) {
            savepoint_ = true;
            replay_.clear();
            replayBytes_ = 0;
        } else {
            restore();
        }
        return rc;
    }

    // Brings the transaction, which the server aborted, back to where it stood after the
    // last statement that ran: back to the savepoint, then the statements since run again.
    // When that fails, the rows since the savepoint are lost, and the next commit says so.
    void restore() {
        if (lost_) return;
        const char* back = savepoint_ ? "ROLLBACK TO SAVEPOINT tabload_kept" : "ROLLBACK; BEGIN";
        if (!Result(PQexec(conn_, back)).ok()) {
            markLost();
            return;
        }
        for (const std::string& statement : replay_) {
            if (Result(PQexecParams(conn_, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)).ok()) {
                continue;
            }
            transactionLost_ = rowsLost_ = true;
            replay_.clear();
            replayBytes_ = 0;
            if (!Result(PQexec(conn_, back)).ok()) markLost();
            return;
        }
    }

    // The connection can no longer be trusted with a transaction.
    void markLost() {
        if (lost_) return;
        lost_ = true;
        lostText_ = LOST + connectionMessage();
    }

    // Commits the open transaction and, with `beginNext`, begins the next one.
    std::int32_t commit(bool beginNext) {
        Result r(PQexec(conn_, "COMMIT"));
        savepoint_ = false;
        replay_.clear();
        replayBytes_ = 0;
        // An aborted transaction answers COMMIT with a rollback.
        if (!r.ok() || std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0) {
            std::int32_t code = r.ok() ? fail(ERR_TRANSACTION_LOST, "commit failed: the server rolled the rows back")
                                       : refusal(r.get(), "commit failed: ");
            transactionLost_ = false;
            if (beginNext && !lost_) command("BEGIN", "cannot begin a transaction: ");
            return code;
        }
        if (beginNext) {
            if (std::int32_t rc = command("BEGIN", "cannot begin a transaction: "); rc != 0) return rc;
        }
        if (transactionLost_) {
            transactionLost_ = false;
            return fail(ERR_TRANSACTION_LOST,
                        "the database rolled back the rows since the last commit after an earlier failure");
        }
        return 0;
    }

    std::string connectShown_;        // the connect string with its password hidden
    TextEncoding encoding_;           // how statements and the server's texts are encoded
    PGconn* conn_ = nullptr;          // the connection
    std::string password_;            // the password the connect string carries, to keep it out of messages
    bool savepoint_ = false;          // the open transaction has the savepoint
    std::vector<std::string> replay_; // the statements run since the savepoint (or the transaction's begin)
    std::size_t replayBytes_ = 0;     // their bytes
    bool transactionLost_ = false;    // rows since the last commit were lost to a failure
    bool rowsLost_ = false;           // rows were lost to a failure since the connect
    bool lost_ = false;               // the connection broke
    std::string lostText_;            // what the broken connection's failures say
};

}  // namespace

std::int32_t openPostgres(const std::string& connectShown, const std::string& conninfo, TextEncoding encoding,
                          std::unique_ptr<Backend>& out, std::string& error) {
    auto backend = std::make_unique<PostgresBackend>(connectShown, encoding);
    std::int32_t rc = backend->open(conninfo);
    if (rc != 0) {
        error = backend->failureText();
        return rc;
    }
    out = std::move(backend);
    return 0;
}

}  // namespace tabload::sql
