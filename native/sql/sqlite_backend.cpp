#include "native/sql/sqlite_backend.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <sqlite3.h>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "native/sql/insert_parser.hpp"
#include "native/sql/statement_text.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::sql {

namespace {

constexpr std::size_t CACHE_LIMIT = 64;  // prepared INSERTs kept per connection
constexpr int BUSY_TIMEOUT_MS = 5000;    // how long a locked database is waited for
constexpr int BUSY_TOLD_MS = 1000;       // a wait longer than this is told on the terminal

// The UTF-8 form of each Windows-1252 byte, for converting text literals quickly.
struct Utf8Of {
    std::array<std::array<char, 3>, 256> bytes{};  // the UTF-8 bytes of each byte value
    std::array<unsigned char, 256> length{};       // how many of them count
    Utf8Of() {
        for (int b = 0; b < 256; ++b) {
            char c = static_cast<char>(b);
            std::string u = text::cp1252ToUtf8(std::string_view(&c, 1));
            length[static_cast<std::size_t>(b)] = static_cast<unsigned char>(u.size());
            for (std::size_t k = 0; k < u.size() && k < 3; ++k) bytes[static_cast<std::size_t>(b)][k] = u[k];
        }
    }
};

const Utf8Of& utf8Table() {
    static const Utf8Of table;
    return table;
}

class SqliteBackend final : public Backend {
public:
    SqliteBackend(TextEncoding encoding, std::uint64_t* preparedCounter)
        : encoding_(encoding), preparedCounter_(preparedCounter) {}

    ~SqliteBackend() override {
        finalizeCache();
        if (db_ != nullptr) sqlite3_close_v2(db_);
    }

    SqliteBackend(const SqliteBackend&) = delete;
    SqliteBackend& operator=(const SqliteBackend&) = delete;

    // Opens (or creates) the database file at `utf8Path` and begins a transaction; returns
    // 0 or the failure's code, with failureText() telling the reason.
    std::int32_t open(const std::string& connectShown, const std::string& utf8Path) {
        // One connection serves one caller at a time: it needs no lock of its own.
        int rc = sqlite3_open_v2(utf8Path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        std::string context = "cannot open the database '" + connectShown + "': ";
        if (rc != SQLITE_OK) {
            if (db_ == nullptr) return fail(SQLITE_NOMEM, context + "out of memory");
            std::int32_t code = sqlite3_extended_errcode(db_);
            return fail(code != 0 ? code : rc, context + toCp1252(sqlite3_errmsg(db_)));
        }
        sqlite3_extended_result_codes(db_, 1);
        shown_ = connectShown;
        sqlite3_busy_handler(db_, &SqliteBackend::waitForLock, this);
        // Reading the schema now tells a file that is no database at the connect.
        rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(sqlite3_extended_errcode(db_), context + toCp1252(sqlite3_errmsg(db_)));
        return 0;
    }

    std::int32_t execute(const char* statement) override {
        if (isCommit(statement)) return commit(true);
        if (parsePlainInsert(statement, insert_)) {
            if (std::optional<std::int32_t> rc = executePlainInsert(insert_)) return *rc;
        }
        return executeText(statement);
    }

    // The database file serves this one connection, so its own thread may run it.
    bool runsAhead() const override { return true; }

    // Recognising a plain INSERT touches nothing of the connection.
    bool readAhead(const char* statement, PlainInsert& out) const override {
        return !isCommit(statement) && parsePlainInsert(statement, out);
    }

    std::int32_t executeRead(const char* statement, const PlainInsert* read) override {
        if (read != nullptr) {
            if (std::optional<std::int32_t> rc = executePlainInsert(*read)) return *rc;
            return executeText(statement);
        }
        return execute(statement);
    }

    // Rows come with their text values in UTF-8, as SQLite stores them.
    RowText rowText() const override { return encoding_ == TextEncoding::Utf8 ? RowText::AsWritten : RowText::Utf8; }

    std::int32_t executeRow(const char* statement, const SqlRow& row) override {
        // Rows of one import have one shape: the statement of the last row serves unless
        // its head or the kinds of its values changed.
        if (rowStatement_ == nullptr || !sameShape(row)) {
            rowStatement_ = preparedRow(row);
            rowHead_.assign(row.head, row.headLength);
            rowSlots_.clear();
            for (std::uint32_t i = 0; i < row.count; ++i) rowSlots_.push_back(slotOf(row.values[i]));
        }
        sqlite3_stmt* st = rowStatement_;
        if (st == nullptr) return executeText(statement);
        for (std::uint32_t i = 0; i < row.count; ++i) {
            const SqlValue& v = row.values[i];
            const int index = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            switch (v.kind) {
                case SqlValue::Kind::Null: rc = sqlite3_bind_null(st, index); break;
                case SqlValue::Kind::Integer: rc = sqlite3_bind_int64(st, index, v.integer); break;
                case SqlValue::Kind::Decimal:
                case SqlValue::Kind::Text:
                    rc = sqlite3_bind_text(st, index, v.text, static_cast<int>(v.length), SQLITE_STATIC);
                    break;
            }
            if (rc != SQLITE_OK) {
                sqlite3_reset(st);
                return executeText(statement);
            }
        }
        return stepPrepared(st);
    }

    std::int32_t disconnect() override {
        finalizeCache();
        std::int32_t rc = commit(false);
        // A loss that no failed commit has told is told here.
        if (rc == 0 && rowsLost_) {
            rc = fail(ERR_TRANSACTION_LOST,
                      "the database rolled back rows of this connection after an earlier failure" + lostReason());
        }
        // A database that refuses to close is left to the destructor, which closes it for good.
        if (sqlite3_close(db_) == SQLITE_OK) {
            db_ = nullptr;
        } else if (rc == 0) {
            rc = failSqlite(sqlite3_extended_errcode(db_));
        }
        return rc;
    }

private:
    // SQLite's busy handler: waits up to BUSY_TIMEOUT_MS for each lock, in growing steps,
    // and says once per connection that it waits when a wait passes BUSY_TOLD_MS (a
    // commit under a long reader otherwise waits in silence). 0: give up.
    static int waitForLock(void* self, int count) {
        auto* backend = static_cast<SqliteBackend*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (count == 0) backend->waitStart_ = now;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - backend->waitStart_).count();
        if (waited >= BUSY_TIMEOUT_MS) return 0;
        if (waited >= BUSY_TOLD_MS && !backend->waitTold_) {
            backend->waitTold_ = true;
            std::fprintf(stderr, "tabload: the database '%s' is locked by another connection; waiting up to %d s\n",
                         text::cp1252ToTerminal(backend->shown_).c_str(), BUSY_TIMEOUT_MS / 1000);
        }
        static constexpr int STEPS_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
        const int step = STEPS_MS[std::min<std::size_t>(static_cast<std::size_t>(count), std::size(STEPS_MS) - 1)];
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
        return 1;
    }

    void finalizeCache() {
        for (auto& entry : cache_) sqlite3_finalize(entry.second);
        cache_.clear();
        lastStatement_ = nullptr;
        rowStatement_ = nullptr;
    }

    // Records SQLite's current failure on the connection.
    std::int32_t failSqlite(int rc, const std::string& context = "") {
        std::int32_t code = rc != SQLITE_OK ? rc : sqlite3_extended_errcode(db_);
        if (code == 0) code = SQLITE_ERROR;
        return fail(code, context + toCp1252(sqlite3_errmsg(db_)));
    }

    // ": " and the reason of the failure that rolled the rows back, or nothing when unknown.
    std::string lostReason() const { return lostBecause_.empty() ? "" : ": " + lostBecause_; }

    // Begins a transaction again when none is open (after SQLite rolled one back, or after a
    // statement that ended it). `failed`: the statement that ended it failed, so rows were lost.
    void keepTransaction(bool failed) {
        if (sqlite3_get_autocommit(db_) == 0) return;
        if (failed) {
            transactionLost_ = true;
            rowsLost_ = true;
            lostBecause_ = failureText();  // the failure that cost the rows, told with the loss
        }
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    }

    // Commits the open transaction and begins the next one.
    std::int32_t commit(bool beginNext) {
        if (sqlite3_get_autocommit(db_) == 0) {
            int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                // The reason is the commit's own: the import names the commit itself.
                std::int32_t code = failSqlite(sqlite3_extended_errcode(db_));
                // A commit that failed on a lock leaves its transaction open, and a later
                // commit could still keep the rows the import has counted as lost: what
                // is kept after a failed commit is what the commits before it kept.
                if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                if (beginNext) keepTransaction(true);
                // The failure tells the loss: the imports end at a failed commit.
                transactionLost_ = false;
                rowsLost_ = false;
                return code;
            }
        }
        if (beginNext) {
            int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) return failSqlite(sqlite3_extended_errcode(db_), "cannot begin a transaction: ");
        }
        if (transactionLost_) {
            transactionLost_ = false;
            rowsLost_ = false;
            return fail(
                ERR_TRANSACTION_LOST,
                "the database rolled back the rows since the last commit after an earlier failure" + lostReason());
        }
        return 0;
    }

    // Runs the statement text as SQLite reads it. A text that holds a second statement is
    // refused before anything of it runs.
    std::int32_t executeText(const char* statement) {
        // The reading of the text tells the reason even when its first statement is wrong;
        // SQLite's own reading below decides.
        if (std::size_t second = secondStatementAt(statement, SqlDialect::Sqlite); second != std::string::npos) {
            return fail(ERR_TWO_STATEMENTS, twoStatementsText(statement, second));
        }
        std::string utf8 = encoding_ == TextEncoding::Utf8 ? std::string(statement) : text::cp1252ToUtf8(statement);
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, utf8.c_str(), -1, &st, &tail);
        if (rc != SQLITE_OK) {
            std::int32_t code = failSqlite(sqlite3_extended_errcode(db_));
            keepTransaction(true);
            return code;
        }
        if (st == nullptr) return 0;  // only blanks or a comment
        // Whatever follows the first statement must be blanks, comments or ';' only.
        for (const char* next = tail; *next != '\0';) {
            sqlite3_stmt* more = nullptr;
            const char* after = nullptr;
            const int moreRc = sqlite3_prepare_v2(db_, next, -1, &more, &after);
            sqlite3_finalize(more);
            if (moreRc != SQLITE_OK || more != nullptr) {
                sqlite3_finalize(st);
                std::string second = std::string(next);
                std::size_t lead = second.find_first_not_of(" \t\r\n\f;");
                if (lead != std::string::npos) second.erase(0, lead);
                return fail(ERR_TWO_STATEMENTS, twoStatementsText(toCp1252(second), 0));
            }
            if (after == next) break;
            next = after;
        }
        do {
            rc = sqlite3_step(st);
        } while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            std::int32_t code = failSqlite(rc);
            sqlite3_finalize(st);
            keepTransaction(true);
            return code;
        }
        sqlite3_finalize(st);
        keepTransaction(false);
        return 0;
    }

    // The prepared form of a plain INSERT: the values become parameters, a real as
    // CAST(text AS REAL) so that SQLite converts its digits exactly as it converts the
    // literal. Null when SQLite refuses it (the ordinary way then reports the reason).
    sqlite3_stmt* preparedInsert(const PlainInsert& ins) {
        key_.assign(ins.table);
        key_.push_back('\0');
        for (const PlainLiteral& l : ins.literals) key_.push_back(slotOf(l));
        if (lastStatement_ != nullptr && key_ == lastKey_) return lastStatement_;
        std::string sql = "insert into ";
        sql.append(ins.table);
        sql += " values (";
        for (std::size_t i = 0; i < ins.literals.size(); ++i) {
            if (i > 0) sql += ',';
            sql += parameterOf(slotOf(ins.literals[i]));
        }
        sql += ')';
        return cached(sql);
    }

    // Runs a plain INSERT through its prepared form; nothing when it must go the ordinary way.
    std::optional<std::int32_t> executePlainInsert(const PlainInsert& ins) {
        sqlite3_stmt* st = preparedInsert(ins);
        if (st == nullptr) return std::nullopt;
        // Room for every text that needs converting, made before any pointer into it is taken.
        std::size_t room = 0;
        for (const PlainLiteral& l : ins.literals) {
            if (l.kind == PlainLiteral::Kind::Text) room += 3 * l.text.size();
        }
        if (scratch_.size() < room) scratch_.resize(room);
        const Utf8Of& utf8 = utf8Table();
        std::size_t used = 0;
        int index = 0;
        for (const PlainLiteral& l : ins.literals) {
            ++index;
            int rc = SQLITE_OK;
            switch (l.kind) {
                case PlainLiteral::Kind::Null: rc = sqlite3_bind_null(st, index); break;
                case PlainLiteral::Kind::Integer: rc = sqlite3_bind_int64(st, index, l.integer); break;
                case PlainLiteral::Kind::Real:
                    rc = sqlite3_bind_text(st, index, l.text.data(), static_cast<int>(l.text.size()), SQLITE_STATIC);
                    break;
                case PlainLiteral::Kind::Text: {
                    bool plain = !l.doubledQuotes;
                    for (std::size_t k = 0; plain && encoding_ != TextEncoding::Utf8 && k < l.text.size(); ++k) {
                        plain = static_cast<unsigned char>(l.text[k]) < 0x80;
                    }
                    if (plain) {
                        rc =
                            sqlite3_bind_text(st, index, l.text.data(), static_cast<int>(l.text.size()), SQLITE_STATIC);
                        break;
                    }
                    char* out = scratch_.data() + used;
                    std::size_t n = 0;
                    for (std::size_t k = 0; k < l.text.size(); ++k) {
                        unsigned char b = static_cast<unsigned char>(l.text[k]);
                        if (b == '\'') ++k;  // '' stands for one quote
                        if (encoding_ == TextEncoding::Utf8) {
                            out[n++] = static_cast<char>(b);
                            continue;
                        }
                        for (unsigned char j = 0; j < utf8.length[b]; ++j) out[n++] = utf8.bytes[b][j];
                    }
                    used += n;
                    rc = sqlite3_bind_text(st, index, out, static_cast<int>(n), SQLITE_STATIC);
                    break;
                }
            }
            if (rc != SQLITE_OK) {
                sqlite3_reset(st);
                return std::nullopt;
            }
        }
        return stepPrepared(st);
    }

    // Steps a prepared INSERT whose values are bound, and resets it for the next.
    std::int32_t stepPrepared(sqlite3_stmt* st) {
        if (preparedCounter_ != nullptr) ++*preparedCounter_;
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) {
            sqlite3_reset(st);
            return 0;
        }
        std::int32_t code = failSqlite(rc);
        sqlite3_reset(st);
        keepTransaction(true);
        return code;
    }

    // The cached statement `key_` names, made by `sql` when it is not yet known; null when
    // SQLite refuses it or it holds more than one statement.
    sqlite3_stmt* cached(const std::string& sql) {
        if (lastStatement_ != nullptr && key_ == lastKey_) return lastStatement_;
        auto it = cache_.find(key_);
        if (it == cache_.end()) {
            if (cache_.size() >= CACHE_LIMIT) finalizeCache();
            sqlite3_stmt* st = nullptr;
            const char* tail = nullptr;
            if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                   &tail) != SQLITE_OK ||
                (tail != nullptr && *tail != '\0')) {
                sqlite3_finalize(st);
                st = nullptr;
            }
            it = cache_.emplace(key_, st).first;
        }
        lastKey_ = key_;
        lastStatement_ = it->second;
        return it->second;
    }

    // The placeholder kind of a value in a prepared statement: 'p' a plain parameter, 'r' a
    // real, 'n' a real with its sign moved.
    static char slotOf(const SqlValue& v) { return v.kind != SqlValue::Kind::Decimal ? 'p' : v.negated ? 'n' : 'r'; }
    static char slotOf(const PlainLiteral& l) {
        return l.kind != PlainLiteral::Kind::Real ? 'p' : l.negated ? 'n' : 'r';
    }

    // The parameter text of a placeholder kind.
    static const char* parameterOf(char slot) {
        return slot == 'p' ? "?" : slot == 'n' ? "CAST(? AS REAL)*(-1)" : "CAST(? AS REAL)";
    }

    // Whether the row has the head and the placeholder kinds of the last row run.
    bool sameShape(const SqlRow& row) const {
        if (row.headLength != rowHead_.size() || row.count != rowSlots_.size()) return false;
        if (std::memcmp(row.head, rowHead_.data(), row.headLength) != 0) return false;
        for (std::uint32_t i = 0; i < row.count; ++i) {
            if (slotOf(row.values[i]) != rowSlots_[i]) return false;
        }
        return true;
    }

    // The prepared form of a row's INSERT: its head with one parameter per value, a
    // decimal's as CAST(text AS REAL) so that SQLite converts its digits exactly as it
    // converts the literal. Null when SQLite refuses it (the text then tells the reason).
    sqlite3_stmt* preparedRow(const SqlRow& row) {
        key_.assign(1, '\x01');  // rows' keys apart from those of recognised statements
        key_.append(row.head, row.headLength);
        key_.push_back('\0');
        for (std::uint32_t i = 0; i < row.count; ++i) {
            const SqlValue& v = row.values[i];
            key_.push_back(slotOf(v));
        }
        if (lastStatement_ != nullptr && key_ == lastKey_) return lastStatement_;
        std::string_view head(row.head, row.headLength);
        std::string sql = encoding_ == TextEncoding::Utf8 ? std::string(head) : text::cp1252ToUtf8(head);
        for (std::uint32_t i = 0; i < row.count; ++i) {
            if (i > 0) sql += ',';
            sql += parameterOf(slotOf(row.values[i]));
        }
        sql += ')';
        return cached(sql);
    }

    TextEncoding encoding_;           // how the statements are encoded
    std::uint64_t* preparedCounter_;  // counts the INSERTs run by their prepared form; may be null
    sqlite3* db_ = nullptr;           // the SQLite database
    bool transactionLost_ = false;    // SQLite rolled back the open transaction since the last commit
    std::string shown_;               // the database as messages name it (Windows-1252)
    std::chrono::steady_clock::time_point waitStart_{};     // when the current wait for a lock began
    bool waitTold_ = false;                                 // the terminal was told of a wait for a lock
    bool rowsLost_ = false;                                 // SQLite rolled back a transaction since the connect
    std::string lostBecause_;                               // the reason of the failure that rolled it back
    std::unordered_map<std::string, sqlite3_stmt*> cache_;  // prepared INSERTs by table and slot kinds; null: unusable
    std::string key_;                                       // the key being looked up (kept for its room)
    std::string lastKey_;                                   // the key of the statement used last
    sqlite3_stmt* lastStatement_ = nullptr;                 // its prepared statement
    PlainInsert insert_;                                    // the statement being run (kept for its room)
    sqlite3_stmt* rowStatement_ = nullptr;                  // the prepared statement of the last row run; null: none
    std::string rowHead_;                                   // that row's head
    std::string rowSlots_;                                  // its placeholder kinds, one per value
    std::vector<char> scratch_;                             // converted text values of the statement being run
};

}  // namespace

std::int32_t openSqlite(const OpenRequest& request, std::unique_ptr<Backend>& out, std::string& error) {
    const std::string_view path = request.rest();
    if (path.empty()) {
        error = "no database file given in '" + request.shown + "'";
        return ERR_NO_PATH;
    }
    auto backend = std::make_unique<SqliteBackend>(request.encoding, request.preparedInserts);
    std::int32_t rc = backend->open(request.shown, text::cp1252ToUtf8(path));
    if (rc != 0) {
        error = backend->failureText();
        return rc;
    }
    out = std::move(backend);
    return 0;
}

std::string sqliteCodeText(std::int32_t code) { return toCp1252(sqlite3_errstr(code)); }

void configureSqlite() {
    // SQLite's memory statistics take a process-wide lock on every allocation; nothing here
    // reads them. This only takes effect before SQLite's first use in the process.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

}  // namespace tabload::native::sql
