#include "native/sql/postgres_backend.hpp"

#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "native/sql/insert_parser.hpp"
#include "native/sql/postgres_connect.hpp"
#include "native/sql/statement_text.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::sql {

namespace {

// A refused statement is undone by going back to the last savepoint and running the
// statements since again; a new savepoint is set once this many are kept.
constexpr std::size_t REPLAY_STATEMENTS = 1000;  // statements kept since the savepoint
constexpr std::size_t REPLAY_BYTES = 1u << 20;   // their bytes
constexpr std::size_t PREPARED_LIMIT = 64;       // INSERT shapes prepared per connection; others go as text

// How long a connect waits for a server that does not answer, unless the user says.
constexpr const char* CONNECT_TIMEOUT_SECONDS = "30";

// How a broken connection's failures begin; the reason follows.
constexpr const char* LOST =
    "the connection to the database server broke, the rows since the last commit are not stored: ";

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

}  // namespace

std::string postgresPassword(const std::string& conninfo) {
    std::string password;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (options == nullptr) return password;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) password = o->val;
    }
    PQconninfoFree(options);
    return password;
}

namespace {

class PostgresBackend final : public Backend, public SqlPipeline {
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
        password_ = postgresPassword(conninfo);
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
        // libpq's reason for a text it cannot read quotes the text, the password perhaps.
        if (const std::string problem = postgresConnectProblem(conninfo); !problem.empty()) {
            return fail(ERR_SERVER_CONNECT, context + problem);
        }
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
        if (std::strcmp(statement, "rollback") == 0) return rollBack();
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

    SqlPipeline* ownPipeline() override { return this; }

    // The server's pipeline: the statements go out one after the other without waiting for
    // their answers, between a savepoint before them and one after them, and the answers
    // are read at the flush. A window's results are small enough to wait in the sockets'
    // buffers, so neither side blocks the other.
    std::int32_t window() const override { return static_cast<std::int32_t>(REPLAY_STATEMENTS); }

    void submit(const char* statement) override {
        const std::int32_t index = static_cast<std::int32_t>(window_.size());
        window_.push_back(statement);
        if (localRefusal_ >= 0) return;  // nothing after a refused statement is sent
        if (lost_) {
            localRefusal(index, lostFailure());
            return;
        }
        std::size_t second = secondStatementAt(statement, SqlDialect::Postgres);
        if (second != std::string_view::npos) {
            localRefusal(index, fail(ERR_TWO_STATEMENTS, twoStatementsText(statement, second)));
            return;
        }
        if (sent_.empty()) {
            if (PQenterPipelineMode(conn_) != 1) {
                localRefusal(index, refusal(nullptr));
                return;
            }
            if (!savepoint_) send("SAVEPOINT tabload_kept", OWN_COMMAND);
        }
        if (parsePlainInsert(statement, insert_)) {
            sendPrepared(index);
        } else {
            send(statement, index);
        }
    }

    std::int32_t flush(std::int32_t* code) override {
        std::int32_t refused = -1;
        if (!sent_.empty()) {
            // All went well when the savepoint moves on past the window's statements.
            if (localRefusal_ < 0) {
                send("RELEASE SAVEPOINT tabload_kept", OWN_COMMAND);
                send("SAVEPOINT tabload_kept", OWN_COMMAND);
            }
            refused = readAnswers(code);
        }
        if (refused < 0 && localRefusal_ >= 0) {
            refused = localRefusal_;
            *code = localCode_;
        }
        if (refused >= 0 && !lost_) {
            // The server threw the window away: back to its savepoint, then the statements
            // before the refused one again, as execute leaves them.
            replay_.clear();
            replayBytes_ = 0;
            for (std::int32_t i = 0; i < refused; ++i) {
                replay_.emplace_back(window_[static_cast<std::size_t>(i)]);
                replayBytes_ += replay_.back().size();
            }
            if (serverRefused_) restore();
        } else if (refused < 0) {
            savepoint_ = true;
            replay_.clear();
            replayBytes_ = 0;
        }
        // A statement prepared in a window that the server threw away may not exist.
        if (refused >= 0) {
            for (const std::string& shape : preparedInWindow_) prepared_.erase(shape);
        }
        preparedInWindow_.clear();
        window_.clear();
        sent_.clear();
        localRefusal_ = -1;
        serverRefused_ = false;
        return refused;
    }

    std::int32_t disconnect() override {
        std::int32_t rc = lost_ ? lostFailure() : commit(false);
        if (rc == 0 && rowsLost_) {
            rc =
                fail(ERR_TRANSACTION_LOST, "the database rolled back rows of this connection after an earlier failure");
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

    static constexpr std::int32_t OWN_COMMAND =
        -1;  // a sent command of this back end's own, no statement of the window

    // Sends one statement into the pipeline; `index` is its place in the window.
    void send(const char* sql, std::int32_t index) {
        if (PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
            localRefusal(index < 0 ? static_cast<std::int32_t>(window_.size()) - 1 : index, refusal(nullptr));
            return;
        }
        sent_.push_back(index);
    }

    // Sends the plain INSERT in insert_ as its shape's prepared statement with the literals
    // as parameters, each typed as the server types the literal itself (a whole number as
    // integer or bigint, a number with a point as numeric, text and null as the column
    // wants), so that the row equals the one the statement's own text gives.
    void sendPrepared(std::int32_t index) {
        constexpr Oid INT4 = 23, INT8 = 20, NUMERIC = 1700, UNSPECIFIED = 0;  // the server's type numbers
        shape_.assign(insert_.table);
        shape_.push_back('\0');
        values_.resize(insert_.literals.size());
        for (std::size_t i = 0; i < insert_.literals.size(); ++i) {
            const PlainLiteral& l = insert_.literals[i];
            std::string& value = values_[i];
            switch (l.kind) {
                case PlainLiteral::Kind::Null: shape_.push_back('n'); break;
                case PlainLiteral::Kind::Integer:
                    shape_.push_back(l.integer >= INT32_MIN && l.integer <= INT32_MAX ? 'i' : 'I');
                    value = std::to_string(l.integer);
                    break;
                case PlainLiteral::Kind::Real:
                    shape_.push_back(l.negated ? 'R' : 'r');
                    value.assign(l.text);
                    break;
                case PlainLiteral::Kind::Text:
                    shape_.push_back('t');
                    value.clear();
                    for (std::size_t k = 0; k < l.text.size(); ++k) {
                        value.push_back(l.text[k]);
                        if (l.text[k] == '\'') ++k;  // '' stands for one quote
                    }
                    break;
            }
        }
        auto known = prepared_.find(shape_);
        if (known == prepared_.end()) {
            if (prepared_.size() >= PREPARED_LIMIT) {
                send(window_[static_cast<std::size_t>(index)], index);
                return;
            }
            std::string sql = "insert into ";
            sql.append(insert_.table);
            sql += " values (";
            std::vector<Oid> types;
            for (std::size_t i = 0; i < insert_.literals.size(); ++i) {
                const std::string n = "$" + std::to_string(i + 1);
                if (i > 0) sql += ',';
                const char kind = shape_[insert_.table.size() + 1 + i];
                sql += kind == 'R' ? "(" + n + "*(-1))" : n;
                types.push_back(kind == 'i'                  ? INT4
                                : kind == 'I'                ? INT8
                                : kind == 'r' || kind == 'R' ? NUMERIC
                                                             : UNSPECIFIED);
            }
            sql += ')';
            std::string name = "tabload_insert_" + std::to_string(++preparedCount_);
            if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data()) != 1) {
                localRefusal(index, refusal(nullptr));
                return;
            }
            sent_.push_back(OWN_COMMAND);
            known = prepared_.emplace(shape_, std::move(name)).first;
            preparedInWindow_.push_back(shape_);
        }
        params_.resize(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) {
            params_[i] = insert_.literals[i].kind == PlainLiteral::Kind::Null ? nullptr : values_[i].c_str();
        }
        if (PQsendQueryPrepared(conn_, known->second.c_str(), static_cast<int>(params_.size()), params_.data(), nullptr,
                                nullptr, 0) != 1) {
            localRefusal(index, refusal(nullptr));
            return;
        }
        sent_.push_back(index);
    }

    // Remembers the first statement refused before it reached the server.
    void localRefusal(std::int32_t index, std::int32_t code) {
        if (localRefusal_ >= 0) return;
        localRefusal_ = index < 0 ? 0 : index;
        localCode_ = code;
    }

    // Ends the window with a sync and reads every answer. Returns the window index of the
    // first statement the server refused (a refusal of an own command counts for the
    // statement after it), or -1; `code` receives its failure's code.
    std::int32_t readAnswers(std::int32_t* code) {
        std::int32_t refused = -1;
        if (PQpipelineSync(conn_) != 1) {
            markLost();
            *code = lostFailure();
            return firstStatementOf(0);
        }
        for (std::size_t k = 0; k < sent_.size() && !lost_; ++k) {
            Result r(PQgetResult(conn_));
            const ExecStatusType status = PQresultStatus(r.get());
            if (r.get() == nullptr || status == PGRES_FATAL_ERROR) {
                if (refused < 0) {
                    *code = refusal(r.get());
                    refused = firstStatementOf(k);
                    serverRefused_ = true;
                }
                if (r.get() == nullptr) break;
            }
            // Every answer but the sync's ends with a null result.
            for (PGresult* rest = PQgetResult(conn_); rest != nullptr; rest = PQgetResult(conn_)) PQclear(rest);
        }
        // The sync's own answer, then out of the pipeline.
        while (!lost_) {
            Result r(PQgetResult(conn_));
            if (r.get() == nullptr) {
                if (PQstatus(conn_) != CONNECTION_OK) markLost();
                break;
            }
            if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) break;
        }
        if (!lost_ && PQexitPipelineMode(conn_) != 1) markLost();
        if (lost_ && refused < 0) {
            *code = lostFailure();
            refused = firstStatementOf(0);
        }
        return refused;
    }

    // The window index of sent command k, or of the first statement sent after it.
    std::int32_t firstStatementOf(std::size_t k) const {
        for (; k < sent_.size(); ++k) {
            if (sent_[k] >= 0) return sent_[k];
        }
        return static_cast<std::int32_t>(window_.size()) - 1;
    }

    // Runs a command of this back end's own; 0 or the failure's code.
    std::int32_t command(const char* sql, const std::string& context) {
        Result r(PQexec(conn_, sql));
        return r.ok() ? 0 : refusal(r.get(), context);
    }

    // Sets the savepoint that a refusal goes back to, after the statements run so far.
    std::int32_t setSavepoint() {
        std::int32_t rc =
            command(savepoint_ ? "RELEASE SAVEPOINT tabload_kept; SAVEPOINT tabload_kept" : "SAVEPOINT tabload_kept",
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

    // Rolls the open transaction back (an all-or-nothing load that failed) and begins the
    // next one, so that the disconnect finds a transaction to commit as always.
    std::int32_t rollBack() {
        Result r(PQexec(conn_, "ROLLBACK"));
        savepoint_ = false;
        replay_.clear();
        replayBytes_ = 0;
        transactionLost_ = false;
        if (!r.ok()) return refusal(r.get(), "rollback failed: ");
        return command("BEGIN", "cannot begin a transaction: ");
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

    std::string connectShown_;         // the connect string with its password hidden
    TextEncoding encoding_;            // how statements and the server's texts are encoded
    PGconn* conn_ = nullptr;           // the connection
    std::string password_;             // the password the connect string carries, to keep it out of messages
    bool savepoint_ = false;           // the open transaction has the savepoint
    std::vector<std::string> replay_;  // the statements run since the savepoint (or the transaction's begin)
    std::size_t replayBytes_ = 0;      // their bytes
    bool transactionLost_ = false;     // rows since the last commit were lost to a failure
    bool rowsLost_ = false;            // rows were lost to a failure since the connect
    bool lost_ = false;                // the connection broke
    std::string lostText_;             // what the broken connection's failures say
    std::vector<const char*> window_;  // the statements handed on since the last flush
    std::vector<std::int32_t> sent_;   // what went into the pipeline: window indexes, OWN_COMMAND for own ones
    std::int32_t localRefusal_ = -1;   // the first statement refused before it was sent; -1: none
    std::int32_t localCode_ = 0;       // its failure's code
    bool serverRefused_ = false;       // the server refused one of the window's statements
    PlainInsert insert_;               // the statement being sent, read (kept for its room)
    std::string shape_;                // its table and literal kinds
    std::vector<std::string> values_;  // its literals as parameter texts
    std::vector<const char*> params_;  // pointers to them; null for null
    std::unordered_map<std::string, std::string> prepared_;  // prepared statements by shape
    std::vector<std::string> preparedInWindow_;              // the shapes prepared since the last flush
    std::uint64_t preparedCount_ = 0;                        // statements prepared, for their names
};

}  // namespace

namespace {

// The libpq connection text of a connect string, in the connect string's bytes: libpq
// knows its URI schemes in lower case only; after "pg:" come libpq's own KEY=VALUE pairs.
std::string conninfoOf(std::string_view connect, std::string_view scheme) {
    if (startsWith(scheme, "pg:")) return std::string(connect.substr(scheme.size()));
    std::string uri(connect);
    for (std::size_t i = 0; i < scheme.size(); ++i) uri[i] = static_cast<char>(uri[i] | 0x20);
    return uri;
}

}  // namespace

std::string postgresPasswordOf(std::string_view connect, std::string_view scheme) {
    return postgresPassword(conninfoOf(connect, scheme));
}

std::int32_t openPostgres(const OpenRequest& request, std::unique_ptr<Backend>& out, std::string& error) {
    auto backend = std::make_unique<PostgresBackend>(request.shown, request.encoding);
    std::int32_t rc = backend->open(text::cp1252ToUtf8(conninfoOf(request.connect, request.scheme)));
    if (rc != 0) {
        error = backend->failureText();
        return rc;
    }
    out = std::move(backend);
    return 0;
}

}  // namespace tabload::native::sql
