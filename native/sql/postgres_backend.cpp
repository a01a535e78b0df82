#include "native/sql/postgres_backend.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <string_view>
#include <thread>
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

// The INSERTs of a window that all write the same table with literals that the table's
// columns read alike as COPY text go to the server as the rows of one COPY.
constexpr std::int32_t COPY_WINDOW = 65536;         // statements between two flushes
constexpr std::size_t COPY_BYTES = 16u << 20;       // a COPY is closed and the next one begun past this many bytes
constexpr std::size_t COPY_PIECE = 32u << 10;       // COPY rows are handed to libpq in pieces of about this size,
                                                    // well below what a socket holds, so that the server never
                                                    // waits for the end of a piece that stays in libpq's buffer
constexpr std::size_t COPY_FIRST_PIECE = 4u << 10;  // the pieces of a COPY's first rows, sent soon
constexpr std::int32_t COPY_FIRST_ROWS = 256;       // how many rows that holds for
constexpr std::int32_t COPY_MIN_ROWS = 64;          // a COPY closed by another table before this many rows
                                                    // leaves the rest of its window to single INSERTs

// How long a connect waits for a server that does not answer, unless the user says.
constexpr const char* CONNECT_TIMEOUT_SECONDS = "30";
// How long a connect made to look something up (a commit's fate, a lock's holder) waits.
constexpr const char* LOOKUP_CONNECT_SECONDS = "2";

// How often a wait for the server looks at the user's stop request, and after how long a
// silent server is told of.
constexpr int WAIT_TICK_MS = 50;
constexpr std::chrono::milliseconds SILENCE{1000};

// How long the fate of a commit whose answer was lost is looked for after reconnecting
// (the server may still be finishing the old session), in tries a tick apart.
constexpr int COMMIT_LOOKUP_TRIES = 30;
constexpr std::chrono::milliseconds COMMIT_LOOKUP_TICK{100};
constexpr std::chrono::milliseconds LOOKUP_ANSWER{1000};  // how long such a look-up waits for its answer

// How a broken connection's failures begin; the reason follows.
constexpr const char* LOST =
    "the connection to the database server broke, the rows since the last commit are not stored: ";

// The SQLSTATE of a statement cancelled on request.
constexpr const char* QUERY_CANCELED = "57014";

// Owns one result of libpq.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    PGresult* get() const { return r_; }

    // Whether the command ran (with or without rows).
    bool ok() const {
        ExecStatusType s = PQresultStatus(r_);
        return r_ != nullptr && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
    }

    // The SQLSTATE of a failure that the server sent, or empty.
    std::string_view state() const {
        const char* s = r_ != nullptr ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
        return s != nullptr ? s : "";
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

// Who holds the locks that the server process `pid` waits for, as one query of the lock
// table: the holder's process, user, program and state, and the table locked.
constexpr const char* LOCK_HOLDERS =
    "select a.pid, coalesce(a.usename::text, ''), coalesce(a.application_name, ''), coalesce(a.state, ''), "
    "coalesce((select w.relation::regclass::text from pg_locks w "
    "where w.pid = $1::integer and not w.granted and w.relation is not null limit 1), '') "
    "from pg_stat_activity a where a.pid = any(pg_blocking_pids($1::integer)) order by a.pid";

// How a column reads the COPY text of a number, against how it takes the INSERT's literal.
enum class ColumnReads : std::uint8_t {
    Whole,   // an integer column: a whole number's decimal text, as the INSERT's integer
    Number,  // numeric or floating point: a number's text, as the INSERT's integer or numeric
    Text,    // a text column: a number's text as the server's own conversion writes it
    Other,   // any other type reads a number's text otherwise (a boolean, an interval) or refuses it
};

// How a column of the server's type `type` reads a number.
ColumnReads columnReadsOf(Oid type) {
    constexpr Oid INT8 = 20, INT2 = 21, INT4 = 23, TEXT = 25, FLOAT4 = 700, FLOAT8 = 701, BPCHAR = 1042, VARCHAR = 1043,
                  NUMERIC = 1700;  // the server's type numbers
    switch (type) {
        case INT2:
        case INT4:
        case INT8: return ColumnReads::Whole;
        case NUMERIC:
        case FLOAT4:
        case FLOAT8: return ColumnReads::Number;
        case TEXT:
        case VARCHAR:
        case BPCHAR: return ColumnReads::Text;
        default: return ColumnReads::Other;
    }
}

// The escape letter of each byte that a COPY text field writes as a backslash and a
// letter; 0 for a byte written as it is.
constexpr std::array<char, 256> makeCopyEscapes() {
    std::array<char, 256> e{};
    e['\\'] = '\\';
    e['\t'] = 't';
    e['\n'] = 'n';
    e['\r'] = 'r';
    return e;
}

constexpr std::array<char, 256> COPY_ESCAPES = makeCopyEscapes();

// The most bytes that one value of `length` bytes of text (or digits) takes in a COPY row:
// every byte escaped, or a number's text of at most 20 characters, or a decimal given a
// leading zero.
constexpr std::size_t fieldBound(std::size_t length) { return 2 * length + 24; }

// Writes COPY's null at `out`; returns the end.
char* writeNull(char* out) {
    *out++ = '\\';
    *out++ = 'N';
    return out;
}

// Writes a text value (its quotes undone) as a COPY field: a quoted literal is the
// column type's text input, as COPY's field is. Returns the end.
char* writeText(char* out, const char* text, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) {
        const char c = text[k];
        const char escape = COPY_ESCAPES[static_cast<unsigned char>(c)];
        if (escape == 0) {
            *out++ = c;
        } else {
            *out++ = '\\';
            *out++ = escape;
        }
    }
    return out;
}

// Writes a quoted literal's text (between the quotes, '' for one quote) as writeText does.
char* writeQuotedText(char* out, std::string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '\'') ++k;  // '' stands for one quote
        const char escape = COPY_ESCAPES[static_cast<unsigned char>(c)];
        if (escape == 0) {
            *out++ = c;
        } else {
            *out++ = '\\';
            *out++ = escape;
        }
    }
    return out;
}

// Writes a whole number (its sign and *(-1) applied; `negated`: it had *(-1)) for a
// column that reads it as `column`; false where the INSERT's integer would be read
// otherwise: after *(-1), whose product the server types itself, or into a column that
// is no number or text.
bool writeInteger(char*& out, std::int64_t value, bool negated, ColumnReads column) {
    if (negated || column == ColumnReads::Other) return false;
    out = std::to_chars(out, out + 20, value).ptr;
    return true;
}

// Writes the text that the server's numeric writes for the literal `digits` (a sign,
// digits, a point, digits): no plus, no leading zeros, 0 before a leading point, no point
// without a digit after it, no sign on zero. The INSERT's numeric reaches a number or
// text column as that text; false after *(-1), for another column or another form.
bool writeDecimal(char*& out, std::string_view digits, bool negated, ColumnReads column) {
    if (negated || (column != ColumnReads::Number && column != ColumnReads::Text)) return false;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    const std::size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    if (whole.empty() && fraction.empty()) return false;
    for (std::string_view part : {whole, fraction}) {
        for (char c : part) {
            if (c < '0' || c > '9') return false;
        }
    }
    while (!whole.empty() && whole[0] == '0') whole.remove_prefix(1);
    const bool zero = whole.empty() && fraction.find_first_not_of('0') == std::string_view::npos;
    if (negative && !zero) *out++ = '-';
    if (whole.empty()) {
        *out++ = '0';
    } else {
        out = std::copy(whole.begin(), whole.end(), out);
    }
    if (!fraction.empty()) {
        *out++ = '.';
        out = std::copy(fraction.begin(), fraction.end(), out);
    }
    return true;
}

// The line of its data at which a COPY was refused, from the context of the server's
// message ("COPY T, line 12, column c: ..."); 0 when it names none.
std::int64_t copyLineOf(const PGresult* r) {
    const char* context = r != nullptr ? PQresultErrorField(r, PG_DIAG_CONTEXT) : nullptr;
    if (context == nullptr) return 0;
    const std::string_view text(context);
    const std::size_t copy = text.find("COPY ");
    const std::size_t at = copy == std::string_view::npos ? copy : text.find(", line ", copy);
    if (at == std::string_view::npos) return 0;
    std::int64_t line = 0;
    const char* digits = text.data() + at + 7;
    const auto read = std::from_chars(digits, text.data() + text.size(), line);
    return read.ec == std::errc() && read.ptr != digits ? line : 0;
}

// The COPY rows gathered before they go to libpq: one buffer, written in place.
class CopyBuffer {
public:
    // Where `more` bytes go after those held, room made for them.
    char* room(std::size_t more) {
        if (size_ + more > capacity_) grow(size_ + more);
        return data_.get() + size_;
    }
    // Holds the bytes written from room() up to `end`.
    void took(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    // Keeps the first `size` bytes only.
    void cut(std::size_t size) { size_ = size; }
    void clear() { size_ = 0; }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    const char* data() const { return data_.get(); }

private:
    void grow(std::size_t need) {
        constexpr std::size_t FIRST = 64u << 10;  // room made at first
        const std::size_t capacity = std::max({need, 2 * capacity_, FIRST});
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;  // the bytes
    std::size_t size_ = 0;          // held
    std::size_t capacity_ = 0;      // room
};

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
    PostgresBackend(std::string connectShown, TextEncoding encoding, std::int32_t window, std::uint64_t* copiedRows)
        : connectShown_(std::move(connectShown)),
          encoding_(encoding),
          window_size_(window > 0 ? window : COPY_WINDOW),
          copiedRows_(copiedRows) {}

    ~PostgresBackend() override {
        // Closing without a commit makes the server roll the open transaction back.
        if (conn_ != nullptr) PQfinish(conn_);
        if (side_ != nullptr) PQfinish(side_);
    }

    PostgresBackend(const PostgresBackend&) = delete;
    PostgresBackend& operator=(const PostgresBackend&) = delete;

    // Connects, sets the session up and begins a transaction; 0 or the failure's code.
    std::int32_t open(const std::string& conninfo) {
        conninfo_ = conninfo;
        password_ = postgresPassword(conninfo);
        conn_ = connectWith(std::getenv("PGCONNECT_TIMEOUT") == nullptr ? CONNECT_TIMEOUT_SECONDS : nullptr, nullptr);
        const std::string context = "cannot connect to the database '" + connectShown_ + "': ";
        // libpq's reason for a text it cannot read quotes the text, the password perhaps.
        if (const std::string problem = postgresConnectProblem(conninfo); !problem.empty()) {
            return fail(ERR_SERVER_CONNECT, context + problem);
        }
        if (conn_ == nullptr) return fail(ERR_SERVER_CONNECT, context + "out of memory");
        if (PQstatus(conn_) != CONNECTION_OK) {
            return fail(ERR_SERVER_CONNECT, context + connectionMessage());
        }
        // Every wait for the server goes through await(), which sends and reads as far as
        // the socket lets it and watches the user and the clock meanwhile.
        PQsetnonblocking(conn_, 1);
        // Settings made inside a transaction would go with its rollback: they come first.
        Result set(run("SET DateStyle TO 'ISO, DMY'; SET standard_conforming_strings TO on"));
        if (!set.ok()) return fail(ERR_SERVER_CONNECT, context + serverMessage(set.get()));
        Result begun(beginTransaction());
        if (!begun.ok()) return fail(ERR_SERVER_CONNECT, context + serverMessage(begun.get()));
        return 0;
    }

    void watchWaits(WaitWatch* watch) override { watch_ = watch; }

    std::int32_t execute(const char* statement) override {
        if (lost_) return lostFailure();
        if (isCommit(statement)) return commit(true);
        if (std::strcmp(statement, "rollback") == 0) return rollBack();
        if (interrupted_) return interruptedFailure();
        if (std::int32_t rc = beginIfDue(); rc != 0) return rc;
        std::size_t second = secondStatementAt(statement, SqlDialect::Postgres);
        if (second != std::string_view::npos) return fail(ERR_TWO_STATEMENTS, twoStatementsText(statement, second));
        if (replay_.size() >= REPLAY_STATEMENTS || replayBytes_ >= REPLAY_BYTES) {
            if (std::int32_t rc = setSavepoint(); rc != 0) return rc;
        }
        // The extended protocol runs exactly one statement per text; the server refuses more.
        cancellable_ = true;
        Result r(runOne(statement));
        cancellable_ = false;
        if (r.ok()) {
            replay_.emplace_back(statement);
            replayBytes_ += replay_.back().size();
            return 0;
        }
        std::int32_t code = refusal(r);
        if (!interrupted_) restore();
        return code;
    }

    SqlPipeline* ownPipeline() override { return this; }

    // The server's pipeline, between a savepoint before the window and one after it: a run
    // of INSERTs into one table whose literals COPY reads as the INSERT would goes as the
    // rows of a COPY, the rest of the window as single statements one after the other
    // without waiting for their answers, which are read at the flush. A COPY that the
    // server refuses sends the back end to the savepoint, and the window goes once more as
    // single INSERTs, which tell the refused one.
    std::int32_t window() const override { return window_size_; }

    void submit(const char* statement) override {
        const std::int32_t index = static_cast<std::int32_t>(window_.size());
        window_.push_back(statement);
        windowRows_.emplace_back();
        if (takes(index)) sendText(index, true);
    }

    // Rows come with their texts in the statements' own encoding, which the connection's
    // client encoding names: a COPY row carries them as the INSERT's text does.
    RowText rowText() const override { return RowText::AsWritten; }

    void submitRow(const char* statement, const SqlRow& row) override {
        const std::int32_t index = static_cast<std::int32_t>(window_.size());
        window_.push_back(statement);
        windowRows_.push_back(row);
        if (!takes(index)) return;
        std::string_view table, list;
        if (sent_.empty() && tableOfRow(row, table, list) &&
            copyRow(index, table, list, row.count,
                    [this, &row](const std::vector<ColumnReads>& columns) { return writeRow(row, columns); })) {
            return;
        }
        sendText(index, false);
    }
    std::int32_t flush(std::int32_t* code) override {
        std::int32_t refused = settleCopies(code);
        while (refused < 0 && !sent_.empty()) {
            // All went well when the savepoint moves on past the window's statements.
            if (localRefusal_ < 0) {
                send("RELEASE SAVEPOINT tabload_kept", OWN_COMMAND);
                send("SAVEPOINT tabload_kept", OWN_COMMAND);
            }
            cancellable_ = true;
            refused = readAnswers(code);
            cancellable_ = false;
            if (refused >= 0 || restFrom_ < 0) break;
            // The row a refused COPY named was taken after all: the rest of the window follows.
            keptInWindow_ = restFrom_;
            sent_.clear();
            sendSingles(static_cast<std::size_t>(restFrom_), window_.size());
            restFrom_ = -1;
        }
        restFrom_ = -1;
        if (refused < 0 && localRefusal_ >= 0) {
            refused = localRefusal_;
            *code = localCode_;
        }
        if (refused >= 0 && !lost_ && !interrupted_) {
            // The server threw the window away: back to its savepoint, then the statements
            // before the refused one again, as execute leaves them.
            replay_.clear();
            replayBytes_ = 0;
            for (std::int32_t i = keptInWindow_; i < refused; ++i) {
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
        windowRows_.clear();
        sent_.clear();
        keptInWindow_ = 0;
        localRefusal_ = -1;
        serverRefused_ = false;
        copiedInWindow_ = false;
        copyFailure_ = -1;
        if (refused < 0 && copiedRows_ != nullptr) *copiedRows_ += pendingCopied_;
        pendingCopied_ = 0;
        return refused;
    }

    // Ends the window's COPYs: -1 when they were taken (or there were none), else the
    // index the window ends at with its code in `code`. After a refused COPY the window
    // is in the pipeline again as single INSERTs, whose answers tell which was refused.
    std::int32_t settleCopies(std::int32_t* code) {
        std::int32_t refused = -1;
        if (copying_) endCopy();
        if (copyFailure_ >= 0) {
            // The connection broke or the user stopped during a COPY.
            refused = copyFailure_;
            *code = copyCode_;
        } else if (copyRefused_) {
            // A row of a COPY was refused: back to the savepoint, and the window once more
            // as single INSERTs, whose answers tell which.
            copyRefused_ = false;
            if (!Result(run("ROLLBACK TO SAVEPOINT tabload_kept")).ok()) {
                markLost();
                refused = 0;
                *code = lostFailure();
            } else {
                const std::int32_t named = refusedRow();
                const std::size_t from = copyAgainBefore(named);
                // The row that the message names goes alone; the rest of the window only
                // should the server take it as an INSERT.
                if (named >= 0 && from == static_cast<std::size_t>(named)) restFrom_ = named + 1;
                sendSingles(from, restFrom_ >= 0 ? from + 1 : window_.size());
            }
        } else if (copiedInWindow_ && sent_.empty() && localRefusal_ < 0) {
            // A window of COPYs alone: the savepoint moves on past it.
            if (Result r(run("RELEASE SAVEPOINT tabload_kept; SAVEPOINT tabload_kept")); !r.ok()) {
                *code = refusal(r, "cannot set a savepoint: ");
                refused = 0;
            }
        }
        return refused;
    }

    std::int32_t disconnect() override {
        std::int32_t rc = 0;
        if (lost_) {
            rc = lostFailure();
        } else if (interrupted_) {
            // An interrupted load keeps what its commits kept, and nothing after them.
            runForgetting("ROLLBACK");
        } else {
            rc = commit(false);
        }
        PQfinish(conn_);
        conn_ = nullptr;
        return rc;
    }

private:
    // Whether statement `index`, just added to the window, is to be sent: not after a
    // refusal (a broken connection, a stop or a failed BEGIN refuses it here), nor while a
    // refused COPY waits for the window to go again as single INSERTs at the flush.
    bool takes(std::int32_t index) {
        if (localRefusal_ >= 0) return false;  // nothing after a refused statement is sent
        if (lost_ || interrupted_) {
            localRefusal(index, lost_ ? lostFailure() : interruptedFailure());
            return false;
        }
        if (std::int32_t rc = beginIfDue(); rc != 0) {
            localRefusal(index, rc);
            return false;
        }
        return !copyRefused_;
    }

    // Sends statement `index` of the window by its text: a plain INSERT as a row of the
    // window's COPY (when `copies` and no single statement went before it) or as its
    // shape's prepared statement, anything else as it stands.
    void sendText(std::int32_t index, bool copies) {
        const char* statement = window_[static_cast<std::size_t>(index)];
        // A plain INSERT ends with its value list: it holds no second statement.
        const bool plain = parsePlainInsert(statement, insert_, ColumnList::Read);
        if (std::size_t second = plain ? std::string_view::npos : secondStatementAt(statement, SqlDialect::Postgres);
            second != std::string_view::npos) {
            localRefusal(index, fail(ERR_TWO_STATEMENTS, twoStatementsText(statement, second)));
            return;
        }
        if (plain && copies && sent_.empty() &&
            copyRow(index, insert_.table, insert_.columns, insert_.literals.size(),
                    [this](const std::vector<ColumnReads>& columns) { return writeRowOf(columns); })) {
            return;
        }
        // Single statements from here to the window's end.
        if (copying_ && !endCopy()) return;
        sendSingle(index, plain);
        // Sends what fits into the socket now; the rest goes while the answers are read.
        PQflush(conn_);
    }

    // A new connection with the connection text and the import's encoding; `timeout`, when
    // not null, is the connect timeout, put before the connection text (`timeoutAfter`: after it, so
    // that it holds whatever the text says).
    PGconn* connectWith(const char* timeout, const char* timeoutAfter) const {
        // The connection text overrides what comes before it and yields to what comes after.
        const char* const keys[] = {"connect_timeout",           "dbname", "client_encoding", "connect_timeout",
                                    "fallback_application_name", nullptr};
        const char* const values[] = {
            timeout,      conninfo_.c_str(), encoding_ == TextEncoding::Utf8 ? "UTF8" : "WIN1252",
            timeoutAfter, "tabload",         nullptr};
        return PQconnectdbParams(keys, values, 1);
    }

    // Sends and reads until libpq holds the next result of the command in flight (or the
    // connection failed, which that result then tells). Meanwhile a stop that the user asks
    // for cancels a statement of the load, and a server silent for a second is told of once.
    void await() {
        const auto began = std::chrono::steady_clock::now();
        bool told = false;
        for (;;) {
            const int pending = PQflush(conn_);  // 0: all sent; 1: more to send; -1: failed
            if (pending < 0 || PQconsumeInput(conn_) != 1) return;
            if (PQisBusy(conn_) == 0) return;
            waitTick(began, told, pending == 1);
        }
    }

    // One tick of a wait for the server that began at `began`: a stop the user asks for
    // cancels a statement of the load, a silence of a second is told once (`told`), and
    // the socket is watched for an answer (and for room, with `sending`) a tick long.
    void waitTick(std::chrono::steady_clock::time_point began, bool& told, bool sending) {
        if (cancellable_ && !cancelSent_ && watch_ != nullptr && watch_->stopRequested()) cancel();
        if (!told && watch_ != nullptr && std::chrono::steady_clock::now() - began >= SILENCE) {
            told = true;
            tellSilence();
        }
        pollfd p{PQsocket(conn_), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        ::poll(&p, 1, WAIT_TICK_MS);
    }

    // The next result of the command in flight, or null when it has none left.
    PGresult* nextResult() {
        await();
        return PQgetResult(conn_);
    }

    // Every result of the command sent: the first failure, else the last result.
    Result collect() {
        PGresult* kept = nullptr;
        for (PGresult* r = nextResult(); r != nullptr; r = nextResult()) {
            const ExecStatusType s = PQresultStatus(kept);
            if (kept != nullptr && s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
                PQclear(r);
                continue;
            }
            PQclear(kept);
            kept = r;
        }
        return Result(kept);
    }

    // Runs one or more commands of this back end's own as one text.
    Result run(const char* sql) {
        if (PQsendQuery(conn_, sql) != 1) return Result(nullptr);
        return collect();
    }

    // Runs a command of this back end's own whose outcome changes nothing (a rollback that
    // a broken connection makes anyway).
    void runForgetting(const char* sql) { Result ignored(run(sql)); }

    // Runs one statement of the load's own by the extended protocol, which takes exactly one.
    Result runOne(const char* sql) {
        if (PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) return Result(nullptr);
        return collect();
    }

    // Begins a transaction and learns its id, by which the fate of a commit whose answer is
    // lost can be looked up later.
    Result beginTransaction() {
        Result r(run("BEGIN; SELECT pg_current_xact_id()"));
        xid_ = r.ok() && PQntuples(r.get()) == 1 ? PQgetvalue(r.get(), 0, 0) : "";
        beginDue_ = !r.ok();
        return r;
    }

    // Begins the transaction that a commit could not begin; 0 or the failure's code.
    std::int32_t beginIfDue() {
        if (!beginDue_) return 0;
        Result r(beginTransaction());
        return r.ok() ? 0 : refusal(r, "cannot begin a transaction: ");
    }

    // Asks the server to cancel the command in flight, once the user asked to stop.
    void cancel() {
        cancelSent_ = true;
        if (PGcancel* c = PQgetCancel(conn_); c != nullptr) {
            char error[256];
            PQcancel(c, error, sizeof error);
            PQfreeCancel(c);
        }
    }

    // Tells the user that the server has not answered for a while, and what it waits for
    // when the lock table can say.
    void tellSilence() {
        std::string text = "the server has not answered for 1 s";
        const std::string holders = lockHolders();
        if (!holders.empty()) text += ": waiting for " + holders;
        watch_->tell(shown(text));
    }

    // The locks that this connection's server process waits for and who holds them, as
    // "a lock on T held by process P (user U, program A, idle in transaction)", asked on a
    // second connection; empty when it waits for none or cannot be asked.
    std::string lockHolders() {
        if (side_ == nullptr) {
            side_ = connectWith(nullptr, LOOKUP_CONNECT_SECONDS);
            if (side_ != nullptr && PQstatus(side_) != CONNECTION_OK) {
                PQfinish(side_);
                side_ = nullptr;
            }
        }
        if (side_ == nullptr) return "";
        const std::string pid = std::to_string(PQbackendPID(conn_));
        Result r(askWithin(side_, LOCK_HOLDERS, pid.c_str()));
        if (!r.ok()) {
            PQfinish(side_);
            side_ = nullptr;
        }
        if (!r.ok() || PQntuples(r.get()) == 0) return "";
        std::string text = "a lock";
        const std::string table = PQgetvalue(r.get(), 0, 4);
        if (!table.empty()) text += " on " + table;
        text += " held by ";
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            if (i > 0) text += " and ";
            text += "process " + std::string(PQgetvalue(r.get(), i, 0)) + " (user " + PQgetvalue(r.get(), i, 1);
            const std::string program = PQgetvalue(r.get(), i, 2);
            if (!program.empty()) text += ", program " + program;
            const std::string state = PQgetvalue(r.get(), i, 3);
            if (!state.empty()) text += ", " + state;
            text += ")";
        }
        return text;
    }

    // Runs a query of one parameter on a connection of its own, waiting at most a second
    // for the answer; the result, or a null one when none came.
    static Result askWithin(PGconn* c, const char* sql, const char* parameter) {
        const char* params[] = {parameter};
        if (PQsendQueryParams(c, sql, 1, nullptr, params, nullptr, nullptr, 0) != 1) return Result(nullptr);
        const auto deadline = std::chrono::steady_clock::now() + LOOKUP_ANSWER;
        while (PQconsumeInput(c) == 1 && PQisBusy(c) != 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Result(nullptr);
            pollfd p{PQsocket(c), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
        Result kept(PQgetResult(c));
        for (PGresult* rest = PQgetResult(c); rest != nullptr; rest = PQgetResult(c)) PQclear(rest);
        return kept;
    }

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

    // Whether the connection is gone: libpq says so once it has read what the server sent
    // last (a session ended by the server says why first).
    bool connectionBroken() {
        PQconsumeInput(conn_);
        return PQstatus(conn_) != CONNECTION_OK;
    }

    // Records the failure of a statement: a broken connection and a statement cancelled on
    // the user's request are told as such.
    std::int32_t refusal(const Result& r, const std::string& context = "") {
        if (connectionBroken()) {
            lost_ = true;
            lostText_ = LOST + serverMessage(r.get());
            return fail(ERR_SERVER_LOST, context + lostText_);
        }
        if (cancelSent_ && r.state() == QUERY_CANCELED) {
            interrupted_ = true;
            return interruptedFailure();
        }
        return fail(ERR_SERVER_REFUSED, context + serverMessage(r.get()));
    }

    std::int32_t lostFailure() { return fail(ERR_SERVER_LOST, lostText_); }

    std::int32_t interruptedFailure() {
        return fail(ERR_INTERRUPTED, "interrupted: the statement in flight was cancelled");
    }

    static constexpr std::int32_t OWN_COMMAND =
        -1;  // a sent command of this back end's own, no statement of the window

    // Sends one statement into the pipeline; `index` is its place in the window.
    void send(const char* sql, std::int32_t index) {
        if (PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
            localRefusal(index < 0 ? static_cast<std::int32_t>(window_.size()) - 1 : index, refusal(Result(nullptr)));
            return;
        }
        sent_.push_back(index);
    }

    // Sends the plain INSERT in insert_ (with its column list) as its shape's prepared statement with the literals
    // as parameters, each typed as the server types the literal itself (a whole number as
    // integer or bigint by its digits as written, a number with a point as numeric, text and
    // null as the column wants) and *(-1) left to the server, so that the row (or the
    // refusal) equals the one the statement's own text gives.
    void sendPrepared(std::int32_t index) {
        constexpr Oid INT4 = 23, INT8 = 20, NUMERIC = 1700, UNSPECIFIED = 0;  // the server's type numbers
        shape_.assign(insert_.table);
        shape_.push_back('\0');
        shape_.append(insert_.columns);
        shape_.push_back('\0');
        const std::size_t kinds = shape_.size();  // where the literals' kinds begin
        values_.resize(insert_.literals.size());
        for (std::size_t i = 0; i < insert_.literals.size(); ++i) {
            const PlainLiteral& l = insert_.literals[i];
            std::string& value = values_[i];
            switch (l.kind) {
                case PlainLiteral::Kind::Null: shape_.push_back('n'); break;
                case PlainLiteral::Kind::Integer: {
                    // The literal's type is the written number's; *(-1) is the server's to apply.
                    const std::int64_t written = l.negated ? -l.integer : l.integer;
                    const bool int4 = written >= INT32_MIN && written <= INT32_MAX;
                    shape_.push_back(l.negated ? (int4 ? 'j' : 'J') : (int4 ? 'i' : 'I'));
                    value = std::to_string(written);
                    break;
                }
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
            if (!insert_.columns.empty()) {
                sql += " (";
                sql.append(insert_.columns);
                sql += ')';
            }
            sql += " values (";
            std::vector<Oid> types;
            for (std::size_t i = 0; i < insert_.literals.size(); ++i) {
                const std::string n = "$" + std::to_string(i + 1);
                if (i > 0) sql += ',';
                const char kind = shape_[kinds + i];
                sql += kind == 'R' || kind == 'j' || kind == 'J' ? "(" + n + "*(-1))" : n;
                types.push_back(kind == 'i' || kind == 'j'   ? INT4
                                : kind == 'I' || kind == 'J' ? INT8
                                : kind == 'r' || kind == 'R' ? NUMERIC
                                                             : UNSPECIFIED);
            }
            sql += ')';
            std::string name = "tabload_insert_" + std::to_string(++preparedCount_);
            if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data()) != 1) {
                localRefusal(index, refusal(Result(nullptr)));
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
            localRefusal(index, refusal(Result(nullptr)));
            return;
        }
        sent_.push_back(index);
    }

    // Sends statement `index` of the window into the pipeline: a plain INSERT (read into
    // insert_ when `plain`) as its shape's prepared statement, anything else as its text.
    void sendSingle(std::int32_t index, bool plain) {
        if (sent_.empty()) {
            if (PQenterPipelineMode(conn_) != 1) {
                localRefusal(index, refusal(Result(nullptr)));
                return;
            }
            if (!savepoint_) send("SAVEPOINT tabload_kept", OWN_COMMAND);
        }
        if (plain) {
            sendPrepared(index);
        } else {
            send(window_[static_cast<std::size_t>(index)], index);
        }
    }

    // What COPY needs of a table that INSERTs of n literals fill: the n columns that their
    // column list names, or the table's first n.
    struct CopyTarget {
        bool usable = false;               // the server takes such INSERTs and COPY may write their columns
        std::string command;               // "COPY T (a, b, ...) FROM STDIN"
        std::vector<ColumnReads> columns;  // how each value's column reads a number, in the values' order
    };

    // The COPY target of INSERTs of `count` literals into `table` (into the columns that
    // `list` names, or its first ones when `list` is empty), asked of the server once per
    // table, column list and number of literals.
    const CopyTarget& copyTargetOf(std::string_view table, std::string_view list, std::size_t count) {
        copyKey_.assign(table);
        copyKey_.push_back('\0');
        copyKey_.append(list);
        copyKey_.push_back('\0');
        copyKey_ += std::to_string(count);
        auto known = copyTargets_.find(copyKey_);
        if (known != copyTargets_.end()) return known->second;
        CopyTarget target;
        const std::string name(table);
        std::vector<Oid> types;
        if (!hasRules(name) && typesOfValues(name, list, count, types)) {
            if (!list.empty()) {
                // COPY reads its column list by the INSERT's rules for names.
                target.usable = true;
                target.command = "COPY " + name + " (" + std::string(list) + ") FROM STDIN";
            } else {
                target.usable = copyCommandOf(name, count, target.command);
            }
            for (Oid type : types) target.columns.push_back(columnReadsOf(type));
        }
        return copyTargets_.emplace(copyKey_, std::move(target)).first->second;
    }

    // Whether `table` has rules (a view has one), which an INSERT follows and COPY does not;
    // true too when the server cannot be asked.
    bool hasRules(const std::string& table) {
        const char* params[] = {table.c_str()};
        if (PQsendQueryParams(conn_, "select relhasrules from pg_class where oid = to_regclass($1)", 1, nullptr, params,
                              nullptr, nullptr, 0) != 1) {
            return true;
        }
        Result r(collect());
        return !r.ok() || (PQntuples(r.get()) == 1 && PQgetvalue(r.get(), 0, 0)[0] == 't');
    }

    // Fills `types` with the type of the column that each of the `count` values of an
    // INSERT into `table` (the columns of `list`, or its first ones) goes to: the types that
    // the server gives the parameters of "insert into T (list) values ($1, ...)", which it
    // prepares by the INSERT's own rules for names and refuses where the INSERT would be
    // refused whatever its values (an unknown or repeated column, a table that does not
    // exist, a column that takes its default only). False then, or when it cannot be asked;
    // the preparing goes behind a savepoint of its own, so that a refusal leaves the
    // transaction as it was.
    bool typesOfValues(const std::string& table, std::string_view list, std::size_t count, std::vector<Oid>& types) {
        std::string sql = "insert into " + table;
        if (!list.empty()) sql += " (" + std::string(list) + ")";
        sql += " values (";
        for (std::size_t i = 0; i < count; ++i) sql += (i > 0 ? ", $" : "$") + std::to_string(i + 1);
        sql += ')';
        if (!Result(run("SAVEPOINT tabload_look")).ok()) return false;
        // The unnamed statement, which the next statement sent by its text replaces.
        bool ok = PQsendPrepare(conn_, "", sql.c_str(), 0, nullptr) == 1 && Result(collect()).ok() &&
                  PQsendDescribePrepared(conn_, "") == 1;
        if (ok) {
            Result described(collect());
            ok = described.ok() && PQnparams(described.get()) == static_cast<int>(count);
            for (int i = 0; ok && i < static_cast<int>(count); ++i) types.push_back(PQparamtype(described.get(), i));
        }
        const char* end = ok ? "RELEASE SAVEPOINT tabload_look"
                             : "ROLLBACK TO SAVEPOINT tabload_look; RELEASE SAVEPOINT tabload_look";
        return Result(run(end)).ok() && ok;
    }

    // Writes into `command` the COPY of `table`'s first `count` columns; false when the
    // table has fewer.
    bool copyCommandOf(const std::string& table, std::size_t count, std::string& command) {
        const std::string columns = std::to_string(count);
        const char* params[] = {table.c_str(), columns.c_str()};
        if (PQsendQueryParams(conn_,
                              "select quote_ident(attname) from pg_attribute where attrelid = "
                              "to_regclass($1) and attnum > 0 and not attisdropped order by attnum limit $2::integer",
                              2, nullptr, params, nullptr, nullptr, 0) != 1) {
            return false;
        }
        Result r(collect());
        if (!r.ok() || PQntuples(r.get()) != static_cast<int>(count)) return false;
        command = "COPY " + table + " (";
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            if (i > 0) command += ", ";
            command += PQgetvalue(r.get(), i, 0);
        }
        command += ") FROM STDIN";
        return true;
    }

    // Writes the plain INSERT in insert_ as a COPY text row for `columns` at the end of the
    // rows gathered; false (with what it wrote left there) when a literal would not be
    // read as the INSERT reads it (writeField).
    bool writeRowOf(const std::vector<ColumnReads>& columns) {
        std::size_t bound = insert_.literals.size() + 1;
        for (const PlainLiteral& l : insert_.literals) bound += fieldBound(l.text.size());
        char* out = piece_.room(bound);
        for (std::size_t i = 0; i < insert_.literals.size(); ++i) {
            const PlainLiteral& l = insert_.literals[i];
            if (i > 0) *out++ = '\t';
            bool written = true;
            switch (l.kind) {
                case PlainLiteral::Kind::Null: out = writeNull(out); break;
                case PlainLiteral::Kind::Integer: written = writeInteger(out, l.integer, l.negated, columns[i]); break;
                case PlainLiteral::Kind::Real: written = writeDecimal(out, l.text, l.negated, columns[i]); break;
                case PlainLiteral::Kind::Text: out = writeQuotedText(out, l.text); break;
            }
            if (!written) return false;
        }
        *out++ = '\n';
        piece_.took(out);
        return true;
    }

    // Writes a row of an INSERT as a COPY text row for `columns`, as writeRowOf does.
    bool writeRow(const SqlRow& row, const std::vector<ColumnReads>& columns) {
        std::size_t bound = row.count + 1;
        for (std::uint32_t i = 0; i < row.count; ++i) bound += fieldBound(row.values[i].length);
        char* out = piece_.room(bound);
        for (std::uint32_t i = 0; i < row.count; ++i) {
            const SqlValue& v = row.values[i];
            if (i > 0) *out++ = '\t';
            bool written = true;
            switch (v.kind) {
                case SqlValue::Kind::Null: out = writeNull(out); break;
                case SqlValue::Kind::Integer: written = writeInteger(out, v.integer, v.negated, columns[i]); break;
                case SqlValue::Kind::Decimal:
                    written = writeDecimal(out, std::string_view(v.text, v.length), v.negated, columns[i]);
                    break;
                case SqlValue::Kind::Text: out = writeText(out, v.text, v.length); break;
            }
            if (!written) return false;
        }
        *out++ = '\n';
        piece_.took(out);
        return true;
    }

    // Whether the row's head is that of a plain INSERT, with `table` its table and `list`
    // its column list (empty without one); the head of the last row is read once for all
    // the rows that share it.
    bool tableOfRow(const SqlRow& row, std::string_view& table, std::string_view& list) {
        if (row.headLength != head_.size() || std::memcmp(row.head, head_.data(), row.headLength) != 0) {
            head_.assign(row.head, row.headLength);
            headPlain_ = parsePlainHead(head_, headTable_, &headColumns_);
        }
        table = headTable_;
        list = headColumns_;
        return headPlain_;
    }

    // Takes statement `index` of the window, an INSERT of `count` literals into `table`
    // (into the columns that `list` names, or its first ones when `list` is empty), as a
    // row of the window's COPY, beginning the COPY (or the next one, for another table or
    // other columns) as needed; `write` writes the row for the COPY's columns, false when
    // it cannot. False when the statement must go as a single statement, and so the rest
    // of the window.
    template <class Write>
    bool copyRow(std::int32_t index, std::string_view table, std::string_view list, std::size_t count,
                 const Write& write) {
        const bool sameTable = copying_ && copyColumns_ == count && copyTable_ == table && copyList_ == list;
        if (copying_ && !sameTable) {
            // Another table closes the COPY; one that changes so soon goes on as single INSERTs.
            if (copyRows_ < COPY_MIN_ROWS) return false;
            if (!endCopy()) return true;
        }
        const std::size_t mark = piece_.size();
        if (!copying_) {
            const CopyTarget& target = copyTargetOf(table, list, count);
            if (!target.usable || !write(target.columns)) {
                piece_.cut(mark);
                return false;
            }
            if (!beginCopy(target, index, table, list, count)) return true;
        } else if (!write(copyReads_)) {
            piece_.cut(mark);
            return false;
        }
        const std::size_t bytes = piece_.size() - mark;
        // The first rows of a COPY go at once, so that the server has work while the rest
        // of the window is read.
        const std::size_t due = copyRows_ < COPY_FIRST_ROWS ? COPY_FIRST_PIECE : COPY_PIECE;
        if (piece_.size() >= due && !putPiece()) {
            endCopy();
            return true;
        }
        // What libpq could not send yet goes as soon as the socket takes it.
        if ((copyRows_ & 63) == 0) PQflush(conn_);
        ++copyRows_;
        copyBytes_ += bytes;
        ++pendingCopied_;
        if (copyBytes_ >= COPY_BYTES) endCopy();
        return true;
    }

    // Sends the COPY of `target` (INSERTs of `count` literals into `table`, the columns of
    // `list`) and waits until the server takes its rows; false (with the window's refusal
    // noted) when it does not.
    bool beginCopy(const CopyTarget& target, std::int32_t index, std::string_view table, std::string_view list,
                   std::size_t count) {
        if (!savepoint_) {
            if (Result r(run("SAVEPOINT tabload_kept")); !r.ok()) {
                copyFailed(index, refusal(r, "cannot set a savepoint: "));
                return false;
            }
            savepoint_ = true;
        }
        copiedInWindow_ = true;
        copyStart_ = index;
        copyRows_ = 0;
        copyBytes_ = 0;
        copyTable_.assign(table);
        copyList_.assign(list);
        copyColumns_ = count;
        copyReads_ = target.columns;
        if (PQsendQuery(conn_, target.command.c_str()) != 1) {
            copyFailed(index, refusal(Result(nullptr)));
            return false;
        }
        cancellable_ = true;
        await();
        cancellable_ = false;
        Result r(PQgetResult(conn_));
        if (PQresultStatus(r.get()) == PGRES_COPY_IN) {
            copying_ = true;
            return true;
        }
        // The COPY itself was refused: its answer ends with a null result.
        for (PGresult* rest = nextResult(); rest != nullptr; rest = nextResult()) PQclear(rest);
        copyFailed(index, refusal(r));
        return false;
    }

    // Hands the rows gathered in piece_ to libpq, waiting while its buffer is full;
    // false when the connection failed.
    bool putPiece() {
        if (piece_.empty()) return true;
        const auto began = std::chrono::steady_clock::now();
        bool told = false;
        for (;;) {
            const int rc = PQputCopyData(conn_, piece_.data(), static_cast<int>(piece_.size()));
            if (rc == 1) {
                piece_.clear();
                return true;
            }
            if (rc < 0) return false;
            const bool before = cancellable_;
            cancellable_ = true;
            waitTick(began, told, true);
            cancellable_ = before;
            if (PQconsumeInput(conn_) != 1) return false;
        }
    }

    // Ends the open COPY and reads its answer; false when the server refused it (the window
    // then goes once more as single INSERTs) or the connection broke.
    bool endCopy() {
        copying_ = false;
        cancellable_ = true;
        if (!putPiece()) piece_.clear();
        const auto began = std::chrono::steady_clock::now();
        bool told = false;
        while (PQputCopyEnd(conn_, nullptr) == 0) waitTick(began, told, true);
        Result r(collect());
        cancellable_ = false;
        if (r.ok()) return true;
        refusedCopyLine_ = copyLineOf(r.get());
        refusedCopyStart_ = copyStart_;
        copyFailed(copyStart_, refusal(r));
        return false;
    }

    // Sends statements [from, to) of the window as single INSERTs, up to one refused before
    // it reached the server.
    void sendSingles(std::size_t from, std::size_t to) {
        const std::size_t end = localRefusal_ >= 0 ? static_cast<std::size_t>(localRefusal_) : window_.size();
        for (std::size_t i = from; i < to && i < end; ++i) {
            sendSingle(static_cast<std::int32_t>(i), parsePlainInsert(window_[i], insert_, ColumnList::Read));
        }
    }

    // The window index of the row that the refused COPY names, or -1 when its message
    // names none of the rows it was sent.
    std::int32_t refusedRow() const {
        if (refusedCopyLine_ <= 0) return -1;
        const std::int64_t row = static_cast<std::int64_t>(refusedCopyStart_) + refusedCopyLine_ - 1;
        return row < static_cast<std::int64_t>(window_.size()) ? static_cast<std::int32_t>(row) : -1;
    }

    // After the window's COPY was refused at statement `refused` and the transaction went
    // back to the savepoint: the statements before it (all of which went by COPY) go by
    // COPY once more and the savepoint moves on past them, so that only the refused one
    // is left to find by its own INSERT. Returns how many were kept so; 0 (back at the
    // savepoint) when there are none or the server refuses them now.
    std::size_t copyAgainBefore(std::int32_t refused) {
        refusedCopyLine_ = 0;
        if (refused <= 0 || !sent_.empty()) return 0;
        std::int32_t taken = 0;
        for (; taken < refused; ++taken) {
            const SqlRow& row = windowRows_[static_cast<std::size_t>(taken)];
            std::string_view table, list;
            bool copied = false;
            if (row.head != nullptr) {
                copied = tableOfRow(row, table, list) &&
                         copyRow(taken, table, list, row.count, [this, &row](const std::vector<ColumnReads>& columns) {
                             return writeRow(row, columns);
                         });
            } else if (parsePlainInsert(window_[static_cast<std::size_t>(taken)], insert_, ColumnList::Read)) {
                copied = copyRow(taken, insert_.table, insert_.columns, insert_.literals.size(),
                                 [this](const std::vector<ColumnReads>& columns) { return writeRowOf(columns); });
            }
            if (!copied || copyRefused_ || copyFailure_ >= 0) break;
        }
        if (copying_) endCopy();
        if (taken == refused && !copyRefused_ && copyFailure_ < 0 &&
            Result(run("RELEASE SAVEPOINT tabload_kept; SAVEPOINT tabload_kept")).ok()) {
            keptInWindow_ = refused;
            return static_cast<std::size_t>(refused);
        }
        // Back to the savepoint: the window goes as single INSERTs from its start.
        copyRefused_ = false;
        pendingCopied_ = 0;
        if (!lost_ && !interrupted_ && !Result(run("ROLLBACK TO SAVEPOINT tabload_kept")).ok()) markLost();
        return 0;
    }

    // Notes that a COPY of the window beginning at statement `index` failed with `code`:
    // refused rows are found at the flush; a broken connection or a stop ends the window
    // at the COPY's first statement.
    void copyFailed(std::int32_t index, std::int32_t code) {
        copying_ = false;
        piece_.clear();
        pendingCopied_ = 0;
        if (lost_ || interrupted_) {
            if (copyFailure_ < 0) {
                copyFailure_ = index;
                copyCode_ = code;
            }
        } else {
            copyRefused_ = true;
        }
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
            Result r(nextResult());
            const ExecStatusType status = PQresultStatus(r.get());
            if (r.get() == nullptr || status == PGRES_FATAL_ERROR) {
                if (refused < 0) {
                    *code = refusal(r);
                    refused = firstStatementOf(k);
                    serverRefused_ = true;
                }
                if (r.get() == nullptr) break;
            }
            // Every answer but the sync's ends with a null result.
            for (PGresult* rest = nextResult(); rest != nullptr; rest = nextResult()) PQclear(rest);
        }
        // The sync's own answer, then out of the pipeline.
        while (!lost_) {
            Result r(nextResult());
            if (r.get() == nullptr) {
                if (connectionBroken()) markLost();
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
        Result r(run(sql));
        return r.ok() ? 0 : refusal(r, context);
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

    // Forgets the statements kept for running again.
    void forgetReplay() {
        savepoint_ = false;
        replay_.clear();
        replayBytes_ = 0;
    }

    // Brings the transaction, which the server aborted, back to where it stood after the
    // last statement that ran: back to the savepoint, then the statements since run again.
    // Should one of them fail, the whole transaction is rolled back, so that nothing since
    // the last commit is kept, and the next commit says why.
    void restore() {
        if (lost_) return;
        if (savepoint_) {
            if (!Result(run("ROLLBACK TO SAVEPOINT tabload_kept")).ok()) {
                markLost();
                return;
            }
        } else if (!Result(run("ROLLBACK")).ok() || !beginTransaction().ok()) {
            markLost();
            return;
        }
        std::string why;
        if (runAgain(why)) return;
        if (connectionBroken()) {
            markLost();
            return;
        }
        lossText_ = "the rows since the last commit were rolled back, as running the statements before the refused one "
                    "again failed: " +
                    why;
        transactionLost_ = true;
        forgetReplay();
        if (!Result(run("ROLLBACK")).ok() || !beginTransaction().ok()) markLost();
    }

    // Runs the statements kept in replay_ again, one after the other in one pipeline; false
    // with the server's reason in `why` when one of them fails.
    bool runAgain(std::string& why) {
        if (replay_.empty()) return true;
        if (PQenterPipelineMode(conn_) != 1) {
            why = connectionMessage();
            return false;
        }
        for (const std::string& statement : replay_) {
            PQsendQueryParams(conn_, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        }
        bool ok = PQpipelineSync(conn_) == 1;
        if (!ok) why = connectionMessage();
        for (std::size_t k = 0; ok && k < replay_.size(); ++k) {
            Result r(nextResult());
            if (r.get() == nullptr || PQresultStatus(r.get()) == PGRES_FATAL_ERROR) {
                why = serverMessage(r.get());
                ok = false;
                if (r.get() == nullptr) break;
            }
            for (PGresult* rest = nextResult(); rest != nullptr; rest = nextResult()) PQclear(rest);
        }
        // The rest of the answers, up to the sync's, then out of the pipeline.
        for (PGresult* r = nextResult(); r != nullptr || PQstatus(conn_) == CONNECTION_OK; r = nextResult()) {
            const bool sync = r != nullptr && PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync) break;
        }
        PQexitPipelineMode(conn_);
        return ok;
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
        Result r(run("ROLLBACK"));
        forgetReplay();
        transactionLost_ = false;
        if (!r.ok()) return refusal(r, "rollback failed: ");
        Result begun(beginTransaction());
        return begun.ok() ? 0 : refusal(begun, "cannot begin a transaction: ");
    }

    // Commits the open transaction and, with `beginNext`, begins the next one. A commit
    // that the server answered holds whatever happens after it; one whose answer was lost
    // is looked up on a new connection.
    std::int32_t commit(bool beginNext) {
        if (interrupted_) {
            // The user stopped the load: what no commit kept goes.
            runForgetting("ROLLBACK");
            forgetReplay();
            return interruptedFailure();
        }
        if (transactionLost_) {
            // The rows since the last commit are gone; what came after them goes too, so
            // that the commits that succeeded are all the load keeps.
            Result r(run("ROLLBACK"));
            forgetReplay();
            transactionLost_ = false;
            if (!r.ok()) return refusal(r, "commit failed: ");
            if (beginNext) beginTransaction();
            return fail(ERR_TRANSACTION_LOST, lossText_);
        }
        Result r(run("COMMIT"));
        forgetReplay();
        if (r.ok() && std::strcmp(PQcmdStatus(r.get()), "COMMIT") == 0) {
            // A transaction that cannot begin now fails the statement that would run in it.
            if (beginNext && !beginTransaction().ok() && connectionBroken()) markLost();
            return 0;
        }
        if (r.ok()) {
            // An aborted transaction answers COMMIT with a rollback.
            if (beginNext) beginTransaction();
            return fail(ERR_TRANSACTION_LOST, "commit failed: the server rolled the rows back");
        }
        if (!connectionBroken()) {
            const std::int32_t code = refusal(r, "commit failed: ");
            if (beginNext) beginTransaction();
            return code;
        }
        return commitWithoutAnswer(r);
    }

    // What the server did with the transaction whose commit was sent.
    enum class Fate { Committed, RolledBack, Unknown };

    // The connection broke before the answer to COMMIT came: the server may have committed
    // or not. Asks it on a new connection, by the transaction's id.
    std::int32_t commitWithoutAnswer(const Result& r) {
        const std::string reason = serverMessage(r.get());
        lost_ = true;
        lostText_ = LOST + reason;
        switch (fateOfTransaction()) {
            case Fate::Committed:
                if (watch_ != nullptr) {
                    watch_->tell("the connection to the database server broke during a commit, which the server "
                                 "has done: the rows up to it are stored");
                }
                return 0;
            case Fate::RolledBack:
                return fail(ERR_SERVER_LOST,
                            "commit failed: the connection to the database server broke before it answered, and "
                            "the server has not stored the rows since the last commit: " +
                                reason);
            case Fate::Unknown: break;
        }
        return fail(ERR_COMMIT_IN_DOUBT,
                    "the connection to the database server broke before it answered the commit, and the server "
                    "cannot be asked whether it was done: " +
                        reason);
    }

    // Looks up the fate of the transaction xid_ on a new connection, waiting a little
    // while the server still finishes the broken session.
    Fate fateOfTransaction() {
        if (xid_.empty()) return Fate::Unknown;
        for (int attempt = 0; attempt < COMMIT_LOOKUP_TRIES; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(COMMIT_LOOKUP_TICK);
            if (watch_ != nullptr && watch_->stopRequested()) return Fate::Unknown;
            PGconn* again = connectWith(nullptr, LOOKUP_CONNECT_SECONDS);
            if (again == nullptr || PQstatus(again) != CONNECTION_OK) {
                PQfinish(again);
                continue;
            }
            Result status(askWithin(again, "select pg_xact_status($1::xid8)", xid_.c_str()));
            const std::string_view fate =
                status.ok() && PQntuples(status.get()) == 1 ? PQgetvalue(status.get(), 0, 0) : "";
            PQfinish(again);
            if (fate == "committed") return Fate::Committed;
            if (fate == "aborted") return Fate::RolledBack;
            if (fate != "in progress") return Fate::Unknown;
        }
        return Fate::Unknown;
    }

    std::string connectShown_;         // the connect string with its password hidden
    TextEncoding encoding_;            // how statements and the server's texts are encoded
    std::int32_t window_size_;         // statements between two flushes
    std::uint64_t* copiedRows_;        // counts the rows that went by COPY; may be null
    std::string conninfo_;             // the connection text, for connections made later
    PGconn* conn_ = nullptr;           // the connection
    PGconn* side_ = nullptr;           // a second connection that asks who holds a lock; null until needed
    WaitWatch* watch_ = nullptr;       // who is told of waits and asked for stops; may be null
    std::string password_;             // the password the connect string carries, to keep it out of messages
    std::string xid_;                  // the open transaction's id; empty when unknown
    bool beginDue_ = false;            // no transaction is open: a BEGIN after a commit failed
    bool savepoint_ = false;           // the open transaction has the savepoint
    std::vector<std::string> replay_;  // the statements run since the savepoint (or the transaction's begin)
    std::size_t replayBytes_ = 0;      // their bytes
    bool transactionLost_ = false;     // the rows since the last commit were rolled back after a failure
    std::string lossText_;             // why
    bool lost_ = false;                // the connection broke
    std::string lostText_;             // what the broken connection's failures say
    bool cancellable_ = false;         // a statement of the load is in flight (not a command of our own)
    bool cancelSent_ = false;          // the user asked to stop and the server was asked to cancel
    bool interrupted_ = false;         // a statement was cancelled on the user's request: nothing more runs
    std::vector<const char*> window_;  // the statements handed on since the last flush
    std::vector<SqlRow> windowRows_;   // the row each came with; a null head: none
    std::vector<std::int32_t> sent_;   // what went into the pipeline: window indexes, OWN_COMMAND for own ones
    std::int32_t localRefusal_ = -1;   // the first statement refused before it was sent; -1: none
    std::int32_t localCode_ = 0;       // its failure's code
    bool serverRefused_ = false;       // the server refused one of the window's statements
    PlainInsert insert_;               // the statement being sent, read (kept for its room)
    std::string shape_;                // its table and literal kinds
    std::vector<std::string> values_;  // its literals as parameter texts
    std::vector<const char*> params_;  // pointers to them; null for null
    std::unordered_map<std::string, std::string> prepared_;    // prepared statements by shape
    std::vector<std::string> preparedInWindow_;                // the shapes prepared since the last flush
    std::uint64_t preparedCount_ = 0;                          // statements prepared, for their names
    std::unordered_map<std::string, CopyTarget> copyTargets_;  // COPY targets by table, column list and literal count
    std::string copyKey_;                                      // the key being looked up (kept for its room)
    std::string head_;                                         // the head of the last row taken
    std::string_view headTable_;                               // its table, in head_
    std::string_view headColumns_;                             // its column list, in head_; empty: none
    bool headPlain_ = false;                                   // whether it is a plain INSERT's
    CopyBuffer piece_;                                         // COPY rows not yet handed to libpq
    bool copying_ = false;                                     // a COPY is open, taking rows
    std::string copyTable_;                                    // its table
    std::string copyList_;                                     // the column list of its INSERTs; empty: none
    std::size_t copyColumns_ = 0;                              // and its number of columns
    std::vector<ColumnReads> copyReads_;                       // how they read a number
    std::int32_t copyStart_ = 0;                               // the window index of its first row
    std::int32_t copyRows_ = 0;                                // its rows so far
    std::size_t copyBytes_ = 0;                                // and their bytes
    bool copiedInWindow_ = false;                              // a COPY was begun in this window
    bool copyRefused_ = false;                                 // the server refused a COPY of this window
    std::int32_t copyFailure_ = -1;                            // a COPY's connection broke or was stopped: the
                                                               // window index it ends at; -1: none
    std::int32_t copyCode_ = 0;                                // that failure's code
    std::int64_t refusedCopyLine_ = 0;   // the line of its rows that a refused COPY's message names; 0: none
    std::int32_t refusedCopyStart_ = 0;  // the window index of that COPY's first row
    std::int32_t keptInWindow_ = 0;      // the window's first statements kept behind the savepoint after a refusal
    std::int32_t restFrom_ = -1;         // the window's statements from here wait for the answer to the one before
    std::uint64_t pendingCopied_ = 0;    // rows of this window's COPYs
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
    auto backend =
        std::make_unique<PostgresBackend>(request.shown, request.encoding, request.pipelineWindow, request.copiedRows);
    std::int32_t rc = backend->open(text::cp1252ToUtf8(conninfoOf(request.connect, request.scheme)));
    if (rc != 0) {
        error = backend->failureText();
        return rc;
    }
    out = std::move(backend);
    return 0;
}

}  // namespace tabload::native::sql
