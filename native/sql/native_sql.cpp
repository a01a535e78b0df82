#include "sql/native_sql.hpp"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/encoding.hpp"
#include "sql/insert_parser.hpp"

namespace tabload::sql {

namespace {

// Codes of this client's own failures; SQLite's extended result codes stay below 10000.
constexpr std::int32_t ERR_UNKNOWN_SCHEME = 30001;   // the connect string names no back end of ours
constexpr std::int32_t ERR_NO_CURSOR = 30002;        // no open connection has the cursor
constexpr std::int32_t ERR_TOO_MANY = 30003;         // every cursor number is in use
constexpr std::int32_t ERR_TRANSACTION_LOST = 30004; // SQLite rolled back the open transaction
constexpr std::int32_t ERR_ECHO_WRITE = 30005;       // the echo output could not be written
constexpr std::int32_t ERR_BAD_ARGUMENT = 30006;     // a null pointer where text or room was due
constexpr std::int32_t ERR_NO_PATH = 30007;          // "sqlite:" without a file

constexpr std::size_t ERROR_ROOM = 256;       // the caller's buffer for an error text
constexpr std::size_t CACHE_LIMIT = 64;       // prepared INSERTs kept per connection
constexpr int BUSY_TIMEOUT_MS = 5000;         // how long a locked database is waited for

// UTF-8 text as Windows-1252; a character that code page 1252 cannot write, or a byte that
// is not UTF-8, becomes '?'.
std::string toCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                         : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > utf8.size()) {
            out.push_back('?');
            ++i;
            continue;
        }
        std::optional<std::string> one = cli::utf8ToCp1252(utf8.substr(i, length));
        if (one && one->size() == 1) {
            out += *one;
            i += length;
        } else {
            out.push_back('?');
            // A broken sequence gives up one byte; a whole character outside 1252 all of it.
            bool wellFormed = true;
            for (std::size_t k = 1; k < length; ++k) {
                wellFormed = wellFormed && (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
            }
            i += wellFormed ? length : 1;
        }
    }
    return out;
}

// The UTF-8 form of each Windows-1252 byte, for converting text literals quickly.
struct Utf8Of {
    std::array<std::array<char, 3>, 256> bytes{};  // the UTF-8 bytes of each byte value
    std::array<unsigned char, 256> length{};       // how many of them count
    Utf8Of() {
        for (int b = 0; b < 256; ++b) {
            char c = static_cast<char>(b);
            std::string u = cli::cp1252ToUtf8(std::string_view(&c, 1));
            length[static_cast<std::size_t>(b)] = static_cast<unsigned char>(u.size());
            for (std::size_t k = 0; k < u.size() && k < 3; ++k) bytes[static_cast<std::size_t>(b)][k] = u[k];
        }
    }
};

const Utf8Of& utf8Table() {
    static const Utf8Of table;
    return table;
}

// Whether the statement is "commit": any case, blanks around it, an optional ';'.
bool isCommit(const char* statement) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
    while (blank(*statement)) ++statement;
    if (*statement != 'c' && *statement != 'C') return false;  // most statements end here
    std::string_view s(statement);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    if (!s.empty() && s.back() == ';') {
        s.remove_suffix(1);
        while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    }
    if (s.size() != 6) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "commit"[i]) return false;
    }
    return true;
}

// Whether the connect string starts with a scheme of two or more characters ("xyz:").
bool hasScheme(std::string_view s) {
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = s[i];
        if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

// Whether `s` starts with `prefix` (lower case) in any case, as URL schemes are read.
bool startsWith(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// One open connection.
struct Connection {
    bool echo = false;                 // the echo back end, else SQLite
    sqlite3* db = nullptr;             // the SQLite database
    std::int32_t lastCode = 0;         // the code of this connection's last failure
    bool transactionLost = false;      // SQLite rolled back the open transaction since the last commit
    bool rowsLost = false;             // SQLite rolled back a transaction since the connect
    std::string connectShown;          // the connect string with its password hidden
    std::unordered_map<std::string, sqlite3_stmt*> cache;  // prepared INSERTs by table and slot kinds; null: unusable
    std::string key;                   // the key being looked up (kept for its room)
    std::string lastKey;               // the key of the statement used last
    sqlite3_stmt* lastStatement = nullptr;  // its prepared statement
    PlainInsert insert;                // the statement being run (kept for its room)
    std::vector<char> scratch;         // converted text values of the statement being run

    ~Connection() {
        for (auto& entry : cache) sqlite3_finalize(entry.second);
        if (db != nullptr) sqlite3_close_v2(db);
    }
};

}  // namespace

struct NativeSqlClient::Impl {
    std::FILE* echoOut = stdout;                                   // where echo prints
    std::map<std::uint16_t, std::unique_ptr<Connection>> open;     // connections by cursor
    std::uint16_t nextCursor = 1;                                  // where the search for a free cursor starts
    std::unordered_map<std::int32_t, std::string> textByCode;      // the latest text of each failure code
    std::string lastError;                                         // the text of the last failure
    std::uint64_t preparedInserts = 0;                             // INSERTs run by their prepared form

    // Records a failure (text in Windows-1252) and returns its code.
    std::int32_t fail(Connection* c, std::int32_t code, const std::string& text) {
        if (c != nullptr) c->lastCode = code;
        textByCode[code] = text;
        lastError = text;
        return code;
    }

    // Records SQLite's current failure on the connection.
    std::int32_t failSqlite(Connection& c, int rc, const std::string& context = "") {
        std::int32_t code = rc != SQLITE_OK ? rc : sqlite3_extended_errcode(c.db);
        if (code == 0) code = SQLITE_ERROR;
        return fail(&c, code, context + toCp1252(sqlite3_errmsg(c.db)));
    }

    Connection* find(std::uint32_t cursor) {
        if (cursor > 0xFFFF) return nullptr;
        auto it = open.find(static_cast<std::uint16_t>(cursor));
        return it == open.end() ? nullptr : it->second.get();
    }

    std::int32_t noCursor(std::uint32_t cursor) {
        return fail(nullptr, ERR_NO_CURSOR, "no open connection has the cursor " + std::to_string(cursor));
    }

    // Begins a transaction again when none is open (after SQLite rolled one back, or after a
    // statement that ended it). `failed`: the statement that ended it failed, so rows were lost.
    void keepTransaction(Connection& c, bool failed) {
        if (sqlite3_get_autocommit(c.db) == 0) return;
        if (failed) {
            c.transactionLost = true;
            c.rowsLost = true;
        }
        sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr);
    }

    // Commits the open transaction and begins the next one.
    std::int32_t commit(Connection& c, bool beginNext) {
        if (sqlite3_get_autocommit(c.db) == 0) {
            int rc = sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                std::int32_t code = failSqlite(c, sqlite3_extended_errcode(c.db), "commit failed: ");
                if (beginNext) keepTransaction(c, true);
                c.transactionLost = false;
                return code;
            }
        }
        if (beginNext) {
            int rc = sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) return failSqlite(c, sqlite3_extended_errcode(c.db), "cannot begin a transaction: ");
        }
        if (c.transactionLost) {
            c.transactionLost = false;
            return fail(&c, ERR_TRANSACTION_LOST,
                        "the database rolled back the rows since the last commit after an earlier failure");
        }
        return 0;
    }

    // Runs the statement text as SQLite would (every statement it holds, in order).
    std::int32_t executeText(Connection& c, const char* statement) {
        std::string utf8 = cli::cp1252ToUtf8(statement);
        const char* next = utf8.c_str();
        while (*next != '\0') {
            sqlite3_stmt* st = nullptr;
            const char* tail = nullptr;
            int rc = sqlite3_prepare_v2(c.db, next, -1, &st, &tail);
            if (rc != SQLITE_OK) {
                std::int32_t code = failSqlite(c, sqlite3_extended_errcode(c.db));
                keepTransaction(c, true);
                return code;
            }
            next = tail;
            if (st == nullptr) continue;  // only blanks or a comment
            do {
                rc = sqlite3_step(st);
            } while (rc == SQLITE_ROW);
            if (rc != SQLITE_DONE) {
                std::int32_t code = failSqlite(c, rc);
                sqlite3_finalize(st);
                keepTransaction(c, true);
                return code;
            }
            sqlite3_finalize(st);
            keepTransaction(c, false);
        }
        return 0;
    }

    // The prepared form of a plain INSERT: the values become parameters, a real as
    // CAST(text AS REAL) so that SQLite converts its digits exactly as it converts the
    // literal. Null when SQLite refuses it (the ordinary way then reports the reason).
    sqlite3_stmt* preparedInsert(Connection& c) {
        const PlainInsert& ins = c.insert;
        c.key.assign(ins.table);
        c.key.push_back('\0');
        for (const PlainLiteral& l : ins.literals) {
            c.key.push_back(l.kind != PlainLiteral::Kind::Real ? 'p' : l.negated ? 'n' : 'r');
        }
        if (c.lastStatement != nullptr && c.key == c.lastKey) return c.lastStatement;
        auto it = c.cache.find(c.key);
        if (it == c.cache.end()) {
            if (c.cache.size() >= CACHE_LIMIT) {
                for (auto& entry : c.cache) sqlite3_finalize(entry.second);
                c.cache.clear();
                c.lastStatement = nullptr;
            }
            std::string sql = "insert into ";
            sql.append(ins.table);
            sql += " values (";
            for (std::size_t i = 0; i < ins.literals.size(); ++i) {
                if (i > 0) sql += ',';
                const PlainLiteral& l = ins.literals[i];
                if (l.kind != PlainLiteral::Kind::Real) {
                    sql += '?';
                } else {
                    sql += l.negated ? "CAST(? AS REAL)*(-1)" : "CAST(? AS REAL)";
                }
            }
            sql += ')';
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v3(c.db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                   nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                st = nullptr;
            }
            it = c.cache.emplace(c.key, st).first;
        }
        c.lastKey = c.key;
        c.lastStatement = it->second;
        return it->second;
    }

    // Runs a plain INSERT through its prepared form; nothing when it must go the ordinary way.
    std::optional<std::int32_t> executePlainInsert(Connection& c) {
        sqlite3_stmt* st = preparedInsert(c);
        if (st == nullptr) return std::nullopt;
        const PlainInsert& ins = c.insert;
        // Room for every text that needs converting, made before any pointer into it is taken.
        std::size_t room = 0;
        for (const PlainLiteral& l : ins.literals) {
            if (l.kind == PlainLiteral::Kind::Text) room += 3 * l.text.size();
        }
        if (c.scratch.size() < room) c.scratch.resize(room);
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
                    for (std::size_t k = 0; plain && k < l.text.size(); ++k) {
                        plain = static_cast<unsigned char>(l.text[k]) < 0x80;
                    }
                    if (plain) {
                        rc = sqlite3_bind_text(st, index, l.text.data(), static_cast<int>(l.text.size()),
                                               SQLITE_STATIC);
                        break;
                    }
                    char* out = c.scratch.data() + used;
                    std::size_t n = 0;
                    for (std::size_t k = 0; k < l.text.size(); ++k) {
                        unsigned char b = static_cast<unsigned char>(l.text[k]);
                        if (b == '\'') ++k;  // '' stands for one quote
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
        ++preparedInserts;
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) {
            sqlite3_reset(st);
            return 0;
        }
        std::int32_t code = failSqlite(c, rc);
        sqlite3_reset(st);
        keepTransaction(c, true);
        return code;
    }

    std::int32_t connectSqlite(std::uint16_t* cursor, const std::string& connect, const std::string& path) {
        auto c = std::make_unique<Connection>();
        c->connectShown = redactConnectString(connect);
        if (path.empty()) {
            return fail(nullptr, ERR_NO_PATH, "no database file given in '" + c->connectShown + "'");
        }
        std::string utf8Path = cli::cp1252ToUtf8(path);
        // One connection serves one caller at a time: it needs no lock of its own.
        int rc = sqlite3_open_v2(utf8Path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        std::string context = "cannot open the database '" + c->connectShown + "': ";
        if (rc != SQLITE_OK) {
            if (c->db == nullptr) return fail(nullptr, SQLITE_NOMEM, context + "out of memory");
            std::int32_t code = sqlite3_extended_errcode(c->db);
            return fail(nullptr, code != 0 ? code : rc, context + toCp1252(sqlite3_errmsg(c->db)));
        }
        sqlite3_extended_result_codes(c->db, 1);
        sqlite3_busy_timeout(c->db, BUSY_TIMEOUT_MS);
        // Reading the schema now tells a file that is no database at the connect.
        rc = sqlite3_exec(c->db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(c->db, "BEGIN", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            return fail(nullptr, sqlite3_extended_errcode(c->db), context + toCp1252(sqlite3_errmsg(c->db)));
        }
        return addConnection(cursor, std::move(c));
    }

    std::int32_t addConnection(std::uint16_t* cursor, std::unique_ptr<Connection> c) {
        for (int tries = 0; tries < 0xFFFF; ++tries) {
            std::uint16_t number = nextCursor;
            nextCursor = nextCursor == 0xFFFF ? 1 : static_cast<std::uint16_t>(nextCursor + 1);
            if (open.count(number) == 0) {
                open.emplace(number, std::move(c));
                *cursor = number;
                return 0;
            }
        }
        return fail(nullptr, ERR_TOO_MANY, "too many open connections");
    }
};

NativeSqlClient::NativeSqlClient(std::FILE* echoOut) : impl_(std::make_unique<Impl>()) {
    impl_->echoOut = echoOut;
    // SQLite's memory statistics take a process-wide lock on every allocation; nothing here
    // reads them. This only takes effect before SQLite's first use in the process.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

NativeSqlClient::~NativeSqlClient() {
    // Connections left open are committed as a disconnect would.
    while (!impl_->open.empty()) dbDisconnect(impl_->open.begin()->first);
}

std::int32_t NativeSqlClient::dbConnect(std::uint16_t* cursor, const char* connectString, std::int32_t /*zero*/) {
    if (cursor == nullptr || connectString == nullptr) {
        return impl_->fail(nullptr, ERR_BAD_ARGUMENT, "no connect string or no room for the cursor");
    }
    std::string connect = connectString;
    if (startsWith(connect, "echo:")) {
        auto c = std::make_unique<Connection>();
        c->echo = true;
        c->connectShown = "echo:";
        return impl_->addConnection(cursor, std::move(c));
    }
    if (startsWith(connect, "sqlite:")) return impl_->connectSqlite(cursor, connect, connect.substr(7));
    if (hasScheme(connect)) {
        std::string scheme = connect.substr(0, connect.find(':') + 1);
        return impl_->fail(nullptr, ERR_UNKNOWN_SCHEME,
                           "unknown database scheme '" + scheme + "' in '" + redactConnectString(connect) +
                               "' (use sqlite:PATH, a file path, or echo:)");
    }
    return impl_->connectSqlite(cursor, connect, connect);
}

std::int32_t NativeSqlClient::dbExecute(std::uint32_t cursor, const char* statement, std::int32_t /*zero*/) {
    Connection* c = impl_->find(cursor);
    if (c == nullptr) return impl_->noCursor(cursor);
    if (statement == nullptr) return impl_->fail(c, ERR_BAD_ARGUMENT, "no statement");
    if (c->echo) {
        std::string line = cli::cp1252ToUtf8(statement);
        line.push_back('\n');
        bool written = std::fwrite(line.data(), 1, line.size(), impl_->echoOut) == line.size();
        if (written && isCommit(statement)) written = std::fflush(impl_->echoOut) == 0;
        if (!written) {
            return impl_->fail(c, ERR_ECHO_WRITE, std::string("cannot write the statements: ") + std::strerror(errno));
        }
        return 0;
    }
    if (isCommit(statement)) return impl_->commit(*c, true);
    if (parsePlainInsert(statement, c->insert)) {
        if (std::optional<std::int32_t> rc = impl_->executePlainInsert(*c)) return *rc;
    }
    return impl_->executeText(*c, statement);
}

std::int32_t NativeSqlClient::dbGetErrorCode(std::uint32_t cursor, std::int32_t* code) {
    if (code == nullptr) return impl_->fail(nullptr, ERR_BAD_ARGUMENT, "no room for the error code");
    Connection* c = impl_->find(cursor);
    if (c == nullptr) {
        *code = impl_->noCursor(cursor);
        return *code;
    }
    *code = c->lastCode;
    return 0;
}

std::int32_t NativeSqlClient::dbGetErrorText(std::int32_t code, char* buffer) {
    if (buffer == nullptr) return impl_->fail(nullptr, ERR_BAD_ARGUMENT, "no room for the error text");
    std::string text;
    auto it = impl_->textByCode.find(code);
    if (it != impl_->textByCode.end()) {
        text = it->second;
    } else if (code >= ERR_UNKNOWN_SCHEME && code <= ERR_NO_PATH) {
        static const char* const OWN[] = {
            "unknown database scheme", "no open connection has this cursor", "too many open connections",
            "the database rolled back the rows since the last commit after an earlier failure",
            "cannot write the statements", "no connect string, statement or room given", "no database file given",
        };
        text = OWN[code - ERR_UNKNOWN_SCHEME];
    } else {
        text = toCp1252(sqlite3_errstr(code));
    }
    std::size_t n = std::min(text.size(), ERROR_ROOM - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 0;
}

std::int32_t NativeSqlClient::dbDisconnect(std::uint32_t cursor) {
    Connection* c = impl_->find(cursor);
    if (c == nullptr) return impl_->noCursor(cursor);
    std::int32_t rc = 0;
    if (c->echo) {
        if (std::fflush(impl_->echoOut) != 0) {
            rc = impl_->fail(c, ERR_ECHO_WRITE, std::string("cannot write the statements: ") + std::strerror(errno));
        }
    } else {
        for (auto& entry : c->cache) sqlite3_finalize(entry.second);
        c->cache.clear();
        c->lastStatement = nullptr;
        rc = impl_->commit(*c, false);
        // A loss that only a "commit" reported is told again: the imports do not look at
        // what their commits return.
        if (rc == 0 && c->rowsLost) {
            rc = impl_->fail(c, ERR_TRANSACTION_LOST,
                             "the database rolled back rows of this connection after an earlier failure");
        }
        // A database that refuses to close is left to the connection's end, which closes it for good.
        if (sqlite3_close(c->db) == SQLITE_OK) {
            c->db = nullptr;
        } else if (rc == 0) {
            rc = impl_->failSqlite(*c, sqlite3_extended_errcode(c->db));
        }
    }
    impl_->open.erase(static_cast<std::uint16_t>(cursor));
    return rc;
}

std::int32_t NativeSqlClient::dbSetMode(std::uint32_t /*cursor*/, std::int32_t /*mode*/) { return 0; }

std::int32_t NativeSqlClient::dbSetParameter(std::uint32_t /*cursor*/, std::int32_t /*value*/) { return 0; }

std::int32_t NativeSqlClient::dbComplete(std::uint32_t /*cursor*/) { return 0; }

const std::string& NativeSqlClient::lastErrorText() const { return impl_->lastError; }

std::uint64_t NativeSqlClient::preparedInserts() const { return impl_->preparedInserts; }

std::int32_t executeOnce(const std::string& connectString, const std::string& statement, std::string& error,
                         std::FILE* echoOut) {
    NativeSqlClient client(echoOut);
    std::uint16_t cursor = 0;
    std::int32_t rc = client.dbConnect(&cursor, connectString.c_str(), 0);
    if (rc != 0) {
        error = client.lastErrorText();
        return rc;
    }
    rc = client.dbExecute(cursor, statement.c_str(), 0);
    if (rc != 0) error = client.lastErrorText();
    std::int32_t closed = client.dbDisconnect(cursor);
    if (rc == 0 && closed != 0) {
        error = client.lastErrorText();
        rc = closed;
    }
    return rc;
}

std::string redactConnectString(const std::string& connectString) {
    std::string s = connectString;
    // scheme://user:password@host/...
    if (std::size_t scheme = s.find("://"); scheme != std::string::npos) {
        std::size_t start = scheme + 3;
        std::size_t end = s.find_first_of("/?#", start);
        if (end == std::string::npos) end = s.size();
        std::size_t at = s.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= start) {
            std::size_t colon = s.find(':', start);
            if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "***");
        }
        return s;
    }
    // key=value pairs: password=... or pwd=...
    bool keyValue = false;
    for (const char* key : {"password=", "pwd="}) {
        std::size_t from = 0;
        for (;;) {
            std::size_t pos = std::string::npos;
            for (std::size_t i = from; i + std::strlen(key) <= s.size(); ++i) {
                bool match = i == 0 || s[i - 1] == ' ' || s[i - 1] == ';' || s[i - 1] == '\t';
                for (std::size_t k = 0; match && key[k] != '\0'; ++k) {
                    char c = s[i + k];
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                    match = c == key[k];
                }
                if (match) {
                    pos = i;
                    break;
                }
            }
            if (pos == std::string::npos) break;
            keyValue = true;
            std::size_t value = pos + std::strlen(key);
            std::size_t end;
            if (value < s.size() && (s[value] == '\'' || s[value] == '"')) {
                end = s.find(s[value], value + 1);
                end = end == std::string::npos ? s.size() : end + 1;
            } else {
                end = s.find_first_of(" ;\t", value);
                if (end == std::string::npos) end = s.size();
            }
            s.replace(value, end - value, "***");
            from = value + 3;
        }
    }
    if (keyValue) return s;
    // user/password@database
    std::size_t at = s.rfind('@');
    if (at != std::string::npos) {
        std::size_t slash = s.find('/');
        if (slash != std::string::npos && slash > 0 && slash < at) s.replace(slash + 1, at - slash - 1, "***");
    }
    return s;
}

}  // namespace tabload::sql
