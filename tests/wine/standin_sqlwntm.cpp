// Stand-in SQL client: records every call in order with its arguments, answers 0 unless
// a test told it to answer a call with another return code, for the Wine tests of
// TABLOAD.dll.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin_control.hpp"

namespace {

struct Call {
    std::int32_t op = 0;              // ordinal of the operation
    std::optional<std::string> text;  // text passed (or written, for 26)
    std::int32_t value = 0;           // see TlsCall
    std::uint32_t cursor = 0;         // see TlsCall
    std::int32_t result = 0;          // what the call returned
};

struct Rule {
    std::int32_t op = 0;              // operation it applies to
    std::int32_t n = 0;               // n-th call from 1; 0 every call
    std::optional<std::string> text;  // applies to calls with this text instead
    std::int32_t rc = 0;              // what such a call returns
};

struct Client {
    CRITICAL_SECTION lock;                           // serialises every entry point
    std::deque<Call> journal;                        // every call since the reset, in order
    std::vector<Rule> rules;                         // failures to answer with
    std::map<int, int> calls;                        // ordinal -> calls since the reset
    std::optional<std::int32_t> errorCode;           // what 47 stores, when set by tlsSetError
    std::map<std::int32_t, std::string> errorTexts;  // what 26 writes for a code
    std::int32_t lastFailure = 0;                    // last nonzero result given
    std::uint16_t nextCursor = TLS_FIRST_CURSOR;     // stored by the next connect
    std::optional<std::uint16_t> openCursor;         // cursor of the open connection
    int misuses = 0;                                 // contract breaches since the reset
    std::string lastMisuse;                          // the last of them, in words
    Client() { InitializeCriticalSection(&lock); }
};

Client& client() {
    static Client c;
    return c;
}

class Locked {
public:
    Locked() { EnterCriticalSection(&client().lock); }
    ~Locked() { LeaveCriticalSection(&client().lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

void misuse(const std::string& what) {
    ++client().misuses;
    client().lastMisuse = what;
}

// Counts the call and gives the return code that the rules hold for it.
std::int32_t answer(std::int32_t op, const char* text) {
    Client& c = client();
    int n = ++c.calls[op];
    std::int32_t rc = 0;
    for (const Rule& r : c.rules) {
        if (r.op != op) continue;
        if (r.text) {
            if (text != nullptr && *r.text == text) rc = r.rc;
        } else if (r.n == 0 || r.n == n) {
            rc = r.rc;
        }
    }
    if (rc != 0) c.lastFailure = rc;
    return rc;
}

void checkCursor(std::int32_t op, std::uint32_t cursor) {
    const Client& c = client();
    if (!c.openCursor || cursor != *c.openCursor) {
        misuse(std::to_string(op) + ": cursor " + std::to_string(cursor) + " is not the open connection's");
    }
}

std::int32_t record(std::int32_t op, const char* text, std::int32_t value, std::uint32_t cursor, std::int32_t result) {
    Call call;
    call.op = op;
    if (text != nullptr) call.text = text;
    call.value = value;
    call.cursor = cursor;
    call.result = result;
    client().journal.push_back(std::move(call));
    return result;
}

// The plain operations on an open cursor: checked, answered and recorded.
std::int32_t cursorCall(std::int32_t op, std::uint32_t cursor, std::int32_t value) {
    Locked locked;
    checkCursor(op, cursor);
    return record(op, nullptr, value, cursor, answer(op, nullptr));
}

}  // namespace

extern "C" {

// 80: opens a connection and stores its cursor, unless told to fail.
std::int32_t __stdcall dbConnect(std::uint16_t* cursor, const char* connectString, std::int32_t zero) {
    Locked locked;
    Client& c = client();
    if (cursor == nullptr) misuse("80: null cursor address");
    if (connectString == nullptr) misuse("80: null connect string");
    std::int32_t rc = answer(TLS_CONNECT, connectString);
    std::uint32_t stored = 0;
    if (rc == 0 && cursor != nullptr) {
        stored = c.nextCursor++;
        *cursor = static_cast<std::uint16_t>(stored);
        c.openCursor = static_cast<std::uint16_t>(stored);
    }
    return record(TLS_CONNECT, connectString, zero, stored, rc);
}

// 7: executes a statement.
std::int32_t __stdcall dbExecute(std::uint32_t cursor, const char* statement, std::int32_t zero) {
    Locked locked;
    checkCursor(TLS_EXECUTE, cursor);
    if (statement == nullptr) misuse("7: null statement");
    return record(TLS_EXECUTE, statement, zero, cursor, answer(TLS_EXECUTE, statement));
}

// 47: the code of the cursor's last failure.
std::int32_t __stdcall dbGetErrorCode(std::uint32_t cursor, std::int32_t* code) {
    Locked locked;
    Client& c = client();
    checkCursor(TLS_GET_ERROR_CODE, cursor);
    std::int32_t stored = c.errorCode ? *c.errorCode : c.lastFailure;
    if (code == nullptr) {
        misuse("47: null code address");
    } else {
        *code = stored;
    }
    return record(TLS_GET_ERROR_CODE, nullptr, stored, cursor, answer(TLS_GET_ERROR_CODE, nullptr));
}

// 26: the message text for a code, at most 255 characters and the NUL.
std::int32_t __stdcall dbGetErrorText(std::int32_t code, char* buffer) {
    Locked locked;
    Client& c = client();
    auto it = c.errorTexts.find(code);
    std::string text = it != c.errorTexts.end() ? it->second : "error " + std::to_string(code);
    if (text.size() > 255) text.resize(255);
    if (buffer == nullptr) {
        misuse("26: null buffer");
    } else {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    return record(TLS_GET_ERROR_TEXT, text.c_str(), code, 0, answer(TLS_GET_ERROR_TEXT, nullptr));
}

// 17: closes the connection (it counts as closed even when told to fail).
std::int32_t __stdcall dbDisconnect(std::uint32_t cursor) {
    std::int32_t rc = cursorCall(TLS_DISCONNECT, cursor, 0);
    Locked locked;
    client().openCursor.reset();
    return rc;
}

std::int32_t __stdcall dbSetMode(std::uint32_t cursor, std::int32_t mode) {
    return cursorCall(TLS_SET_MODE, cursor, mode);
}

std::int32_t __stdcall dbSetParameter(std::uint32_t cursor, std::int32_t value) {
    return cursorCall(TLS_SET_PARAMETER, cursor, value);
}

std::int32_t __stdcall dbComplete(std::uint32_t cursor) { return cursorCall(TLS_COMPLETE, cursor, 0); }

void tlsReset() {
    Locked locked;
    Client& c = client();
    c.journal.clear();
    c.rules.clear();
    c.calls.clear();
    c.errorCode.reset();
    c.errorTexts.clear();
    c.lastFailure = 0;
    c.nextCursor = TLS_FIRST_CURSOR;
    c.openCursor.reset();
    c.misuses = 0;
    c.lastMisuse.clear();
}

void tlsFailAt(std::int32_t op, std::int32_t n, std::int32_t rc) {
    Locked locked;
    client().rules.push_back({op, n, std::nullopt, rc});
}

void tlsFailOnText(std::int32_t op, const char* text, std::int32_t rc) {
    Locked locked;
    client().rules.push_back({op, 0, std::string(text != nullptr ? text : ""), rc});
}

void tlsSetError(std::int32_t code, const char* text) {
    Locked locked;
    client().errorCode = code;
    client().errorTexts[code] = text != nullptr ? text : "";
}

std::int32_t tlsJournalSize() {
    Locked locked;
    return static_cast<std::int32_t>(client().journal.size());
}

std::int32_t tlsJournalEntry(std::int32_t i, TlsCall* call) {
    Locked locked;
    const std::deque<Call>& j = client().journal;
    if (call == nullptr || i < 0 || static_cast<std::size_t>(i) >= j.size()) return 0;
    const Call& c = j[static_cast<std::size_t>(i)];
    call->op = c.op;
    call->text = c.text ? c.text->c_str() : nullptr;
    call->value = c.value;
    call->cursor = c.cursor;
    call->result = c.result;
    return 1;
}

std::int32_t tlsMisuseCount() {
    Locked locked;
    return client().misuses;
}

const char* tlsLastMisuse() {
    Locked locked;
    return client().lastMisuse.c_str();
}

}  // extern "C"
