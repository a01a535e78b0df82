#include "native/sql/native_sql.hpp"

#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

#include "native/sql/backend.hpp"
#include "native/sql/backend_table.hpp"
#include "native/sql/postgres_connect.hpp"
#include "native/sql/thread_pipeline.hpp"

namespace tabload::native::sql {

namespace {

constexpr std::size_t ERROR_ROOM = 256;  // the caller's buffer for an error text

// The client's own failures and those that every back end may give; each back end's
// own are in its row of the table.
constexpr OwnFailure CLIENT_FAILURES[] = {
    {ERR_UNKNOWN_SCHEME, "unknown database scheme"},
    {ERR_NO_CURSOR, "no open connection has this cursor"},
    {ERR_TOO_MANY, "too many open connections"},
    {ERR_TRANSACTION_LOST, "the database rolled back the rows since the last commit after an earlier failure"},
    {ERR_BAD_ARGUMENT, "no connect string, statement or room given"},
    {ERR_TWO_STATEMENTS, "the statement text holds a second statement"},
    {ERR_INTERRUPTED, "interrupted: the statement in flight was cancelled"},
    {ERR_COMMIT_IN_DOUBT, "no answer to the commit: its rows may or may not be stored"},
};

// The text of a code that no failure has given yet: the client's own, a back end's own, or
// one of a database library's codes.
std::string codeText(std::int32_t code) {
    for (const OwnFailure& f : CLIENT_FAILURES) {
        if (f.code == code) return std::string(f.text);
    }
    for (const BackendRow& row : backendTable()) {
        for (const OwnFailure& f : row.failures) {
            if (f.code == code) return std::string(f.text);
        }
    }
    for (const BackendRow& row : backendTable()) {
        if (row.codeText != nullptr) return row.codeText(code);
    }
    return "failure " + std::to_string(code);
}

// A connection's pipeline as the client hands it out: the back end's own, or a thread of
// its own for a back end that runs ahead. A refusal becomes the connection's last
// failure, as a refused dbExecute does.
class ClientPipeline final : public SqlPipeline {
public:
    ClientPipeline(Backend& backend, std::function<void(std::int32_t)> refused) : refused_(std::move(refused)) {
        inner_ = backend.ownPipeline();
        if (inner_ == nullptr) {
            thread_ = std::make_unique<ThreadPipeline>(backend);
            inner_ = thread_.get();
        }
    }
    std::int32_t window() const override { return inner_->window(); }
    void submit(const char* statement) override { inner_->submit(statement); }
    RowText rowText() const override { return inner_->rowText(); }
    void submitRow(const char* statement, const SqlRow& row) override { inner_->submitRow(statement, row); }
    std::int32_t flush(std::int32_t* code) override {
        const std::int32_t index = inner_->flush(code);
        if (index >= 0) refused_(*code);
        return index;
    }

private:
    std::unique_ptr<ThreadPipeline> thread_;     // the statements' own thread, when the back end has no pipeline
    SqlPipeline* inner_ = nullptr;               // what does the work
    std::function<void(std::int32_t)> refused_;  // records a refusal's code and the back end's text
};

// One open connection under its cursor.
struct Connection {
    std::unique_ptr<Backend> backend;          // the back end that serves it
    std::int32_t lastCode = 0;                 // the code of this connection's last failure
    std::unique_ptr<ClientPipeline> pipeline;  // its statements' own thread, made when first asked for
};

}  // namespace

struct NativeSqlClient::Impl {
    std::FILE* echoOut = stdout;                               // where echo prints
    TextEncoding encoding = TextEncoding::Windows1252;         // how the statements are encoded
    std::map<std::uint16_t, Connection> open;                  // connections by cursor
    std::uint16_t nextCursor = 1;                              // where the search for a free cursor starts
    std::unordered_map<std::int32_t, std::string> textByCode;  // the latest text of each failure code
    std::string lastError;                                     // the text of the last failure
    std::uint64_t preparedInserts = 0;                         // INSERTs run by their prepared form
    std::uint64_t copiedRows = 0;                              // INSERTs that went as rows of a COPY
    std::int32_t pipelineWindow = 0;                           // see setPipelineWindow
    bool runAhead = true;                                      // back ends that can run ahead do
    WaitWatch* watch = nullptr;                                // told of long waits; null: nobody
    bool cancelled = false;                                    // a statement was cancelled at the user's request
    bool commitInDoubt = false;                                // a commit went unanswered and could not be looked up

    // Records a failure (text in Windows-1252) and returns its code.
    std::int32_t fail(Connection* c, std::int32_t code, const std::string& text) {
        if (c != nullptr) c->lastCode = code;
        cancelled = cancelled || code == ERR_INTERRUPTED;
        commitInDoubt = commitInDoubt || code == ERR_COMMIT_IN_DOUBT;
        textByCode[code] = text;
        lastError = text;
        return code;
    }

    Connection* find(std::uint32_t cursor) {
        if (cursor > 0xFFFF) return nullptr;
        auto it = open.find(static_cast<std::uint16_t>(cursor));
        return it == open.end() ? nullptr : &it->second;
    }

    std::int32_t noCursor(std::uint32_t cursor) {
        return fail(nullptr, ERR_NO_CURSOR, "no open connection has the cursor " + std::to_string(cursor));
    }

    // Gives the connection a free cursor number.
    std::int32_t addConnection(std::uint16_t* cursor, std::unique_ptr<Backend> backend) {
        for (int tries = 0; tries < 0xFFFF; ++tries) {
            std::uint16_t number = nextCursor;
            nextCursor = nextCursor == 0xFFFF ? 1 : static_cast<std::uint16_t>(nextCursor + 1);
            if (open.count(number) == 0) {
                open.emplace(number, Connection{std::move(backend), 0, nullptr});
                *cursor = number;
                return 0;
            }
        }
        return fail(nullptr, ERR_TOO_MANY, "too many open connections");
    }

    // Opens the back end that the connect string names.
    std::int32_t connect(std::uint16_t* cursor, const std::string& connect) {
        OpenRequest request;
        const BackendRow* row = backendFor(connect, request.scheme);
        request.shown = redactConnectString(connect);
        if (row == nullptr) {
            return fail(nullptr, ERR_UNKNOWN_SCHEME,
                        "unknown database scheme '" + connect.substr(0, connect.find(':') + 1) + "' in '" +
                            request.shown + "' (use " + schemeForms() + ")");
        }
        request.connect = connect;
        request.encoding = encoding;
        request.echoOut = echoOut;
        request.preparedInserts = &preparedInserts;
        request.copiedRows = &copiedRows;
        request.pipelineWindow = pipelineWindow;
        std::unique_ptr<Backend> backend;
        std::string error;
        if (std::int32_t rc = row->open(request, backend, error); rc != 0) return fail(nullptr, rc, error);
        backend->watchWaits(watch);
        return addConnection(cursor, std::move(backend));
    }
};

NativeSqlClient::NativeSqlClient(std::FILE* echoOut, TextEncoding encoding) : impl_(std::make_unique<Impl>()) {
    impl_->echoOut = echoOut;
    impl_->encoding = encoding;
    for (const BackendRow& row : backendTable()) {
        if (row.prepare != nullptr) row.prepare();
    }
}

NativeSqlClient::~NativeSqlClient() {
    // Connections left open are committed as a disconnect would.
    while (!impl_->open.empty()) dbDisconnect(impl_->open.begin()->first);
}

std::int32_t NativeSqlClient::dbConnect(std::uint16_t* cursor, const char* connectString, std::int32_t /*zero*/) {
    if (cursor == nullptr || connectString == nullptr) {
        return impl_->fail(nullptr, ERR_BAD_ARGUMENT, "no connect string or no room for the cursor");
    }
    return impl_->connect(cursor, connectString);
}

std::int32_t NativeSqlClient::dbExecute(std::uint32_t cursor, const char* statement, std::int32_t /*zero*/) {
    Connection* c = impl_->find(cursor);
    if (c == nullptr) return impl_->noCursor(cursor);
    if (statement == nullptr) return impl_->fail(c, ERR_BAD_ARGUMENT, "no statement");
    std::int32_t rc = c->backend->execute(statement);
    return rc == 0 ? 0 : impl_->fail(c, rc, c->backend->failureText());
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
    } else {
        text = codeText(code);
    }
    std::size_t n = std::min(text.size(), ERROR_ROOM - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 0;
}

std::int32_t NativeSqlClient::dbDisconnect(std::uint32_t cursor) {
    Connection* c = impl_->find(cursor);
    if (c == nullptr) return impl_->noCursor(cursor);
    c->pipeline.reset();
    std::int32_t rc = c->backend->disconnect();
    if (rc != 0) impl_->fail(c, rc, c->backend->failureText());
    impl_->open.erase(static_cast<std::uint16_t>(cursor));
    return rc;
}

SqlPipeline* NativeSqlClient::pipeline(std::uint32_t cursor) {
    Connection* c = impl_->find(cursor);
    if (c == nullptr || !impl_->runAhead) return nullptr;
    if (c->pipeline == nullptr && c->backend->ownPipeline() == nullptr && !c->backend->runsAhead()) return nullptr;
    if (c->pipeline == nullptr) {
        Impl* impl = impl_.get();
        c->pipeline = std::make_unique<ClientPipeline>(
            *c->backend, [impl, c](std::int32_t code) { impl->fail(c, code, c->backend->failureText()); });
    }
    return c->pipeline.get();
}

void NativeSqlClient::setRunAhead(bool on) { impl_->runAhead = on; }

void NativeSqlClient::setWaitWatch(WaitWatch* watch) { impl_->watch = watch; }

bool NativeSqlClient::statementCancelled() const { return impl_->cancelled; }

bool NativeSqlClient::commitInDoubt() const { return impl_->commitInDoubt; }

std::int32_t NativeSqlClient::dbSetMode(std::uint32_t /*cursor*/, std::int32_t /*mode*/) { return 0; }

std::int32_t NativeSqlClient::dbSetParameter(std::uint32_t /*cursor*/, std::int32_t /*value*/) { return 0; }

std::int32_t NativeSqlClient::dbComplete(std::uint32_t /*cursor*/) { return 0; }

const std::string& NativeSqlClient::lastErrorText() const { return impl_->lastError; }

std::uint64_t NativeSqlClient::preparedInserts() const { return impl_->preparedInserts; }

std::uint64_t NativeSqlClient::copiedRows() const { return impl_->copiedRows; }

void NativeSqlClient::setPipelineWindow(std::int32_t statements) { impl_->pipelineWindow = statements; }

std::int32_t executeOnce(const std::string& connectString, const std::string& statement, std::string& error,
                         std::FILE* echoOut, TextEncoding encoding) {
    NativeSqlClient client(echoOut, encoding);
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

std::string passwordOf(const std::string& connectString) {
    std::string_view scheme;
    const BackendRow* row = backendFor(connectString, scheme);
    return row != nullptr && row->password != nullptr ? row->password(connectString, scheme) : "";
}

std::string redactConnectString(const std::string& connectString) {
    if (isPostgresConnect(connectString)) return maskPostgresConnect(connectString);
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
        // ...?password=...&...
        for (std::size_t q = s.find_first_of("?&", start); q != std::string::npos; q = s.find_first_of("?&#", q + 1)) {
            if (s[q] == '#') break;
            if (s.compare(q + 1, 9, "password=") != 0) continue;
            std::size_t value = q + 10;
            std::size_t valueEnd = s.find_first_of("&#", value);
            s.replace(value, (valueEnd == std::string::npos ? s.size() : valueEnd) - value, "***");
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
                bool match = i == 0 || s[i - 1] == ' ' || s[i - 1] == ';' || s[i - 1] == '\t' || s[i - 1] == ':';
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

}  // namespace tabload::native::sql
