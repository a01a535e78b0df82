// What every back end of the native SQL client provides: one open connection that runs
// statements in a transaction, commits on "commit" and at its end, and tells the reason of
// each failure. The client (native_sql.cpp) picks the back end from the connect string by
// the table of back ends (backend_table.hpp), hands out the cursors and keeps the failure
// texts by code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/seams.hpp"

namespace tabload::native::sql {

struct PlainInsert;

// Codes of the client's own failures and of those that every back end may give; a back
// end's own codes are in its header. SQLite's extended result codes stay below 10000.
inline constexpr std::int32_t ERR_UNKNOWN_SCHEME = 30001;    // the connect string names no back end of ours
inline constexpr std::int32_t ERR_NO_CURSOR = 30002;         // no open connection has the cursor
inline constexpr std::int32_t ERR_TOO_MANY = 30003;          // every cursor number is in use
inline constexpr std::int32_t ERR_TRANSACTION_LOST = 30004;  // the database rolled back the open transaction
inline constexpr std::int32_t ERR_BAD_ARGUMENT = 30006;      // a null pointer where text or room was due
inline constexpr std::int32_t ERR_TWO_STATEMENTS = 30008;    // a text that holds more than one statement
inline constexpr std::int32_t ERR_INTERRUPTED = 30012;       // the statement was cancelled at the user's request
inline constexpr std::int32_t ERR_COMMIT_IN_DOUBT = 30013;   // no answer to a commit: it may or may not be done

// How the statements' text is encoded; failure texts are Windows-1252 either way.
enum class TextEncoding {
    Windows1252,  // as the imports write by default
    Utf8,         // the input was read as UTF-8 and its text passes on unchanged
};

// What opening a connection of a back end is told.
struct OpenRequest {
    std::string_view connect;                           // the whole connect string, Windows-1252
    std::string_view scheme;                            // the prefix that named the back end; empty: a bare path
    std::string shown;                                  // the connect string with its password hidden, for messages
    TextEncoding encoding = TextEncoding::Windows1252;  // how the statements are encoded
    std::FILE* echoOut = nullptr;                       // where a back end that prints statements writes
    std::uint64_t* preparedInserts = nullptr;           // counts the INSERTs run by a prepared form; may be null
    std::uint64_t* copiedRows = nullptr;                // counts the INSERTs that went as rows of a COPY; may be null
    std::int32_t pipelineWindow = 0;                    // statements a server's pipeline takes between two
                                                        // flushes; 0: the back end's own choice

    // What follows the scheme.
    std::string_view rest() const { return connect.substr(scheme.size()); }
};

// Who a back end that waits for a server tells about the wait, and asks whether to stop.
class WaitWatch {
public:
    virtual ~WaitWatch() = default;
    // Whether the user asked to stop: a statement in flight is then cancelled, and the
    // connection runs nothing more.
    virtual bool stopRequested() = 0;
    // Tells the user about the wait (one line, Windows-1252).
    virtual void tell(const std::string& text) = 0;
};

// One open connection of a back end. Statements and failure texts are Windows-1252.
class Backend {
public:
    virtual ~Backend() = default;

    // Runs one statement; "commit" commits the open transaction and begins the next one.
    // Returns 0, or the failure's non-zero code with failureText() telling the reason.
    virtual std::int32_t execute(const char* statement) = 0;

    // Commits the open transaction and closes the connection. Returns 0 or the failure's
    // code (failureText() tells the reason); the connection is closed either way.
    virtual std::int32_t disconnect() = 0;

    // Whether the connection may run its statements on a thread of its own while the
    // import goes on converting (ThreadPipeline).
    virtual bool runsAhead() const { return false; }

    // The part of a statement's work that needs nothing of the connection, done on the
    // caller's thread while the connection's thread runs earlier statements: true when
    // `out` holds the statement as a plain INSERT for executeRead.
    virtual bool readAhead(const char* statement, PlainInsert& out) const {
        (void)statement;
        (void)out;
        return false;
    }

    // Runs one statement as execute does; `read`, when not null, is what readAhead made of it.
    virtual std::int32_t executeRead(const char* statement, const PlainInsert* read) {
        (void)read;
        return execute(statement);
    }

    // How the connection wants the text values of the INSERTs it takes as rows
    // (executeRow); None: it takes statements only.
    virtual RowText rowText() const { return RowText::None; }

    // Runs an INSERT given with its row (SqlRow) as execute runs its text: by binding the
    // row's values, or by the text where the row cannot serve. Only when rowText() is not
    // None.
    virtual std::int32_t executeRow(const char* statement, const SqlRow& row) {
        (void)row;
        return execute(statement);
    }

    // The connection's own way of answering statements later (a server's pipeline), or
    // null. Its refusals leave failureText() telling the reason.
    virtual SqlPipeline* ownPipeline() { return nullptr; }

    // From now on tells `watch` (which outlives the connection; may be null) about long
    // waits for the server and cancels a statement when it asks to stop.
    virtual void watchWaits(WaitWatch* watch) { (void)watch; }

    // The reason of the last failure.
    const std::string& failureText() const { return failureText_; }

protected:
    // Records the reason of a failure and returns its code.
    std::int32_t fail(std::int32_t code, std::string text) {
        failureText_ = std::move(text);
        return code;
    }

private:
    std::string failureText_;  // the reason of the last failure
};

// Whether the statement is "commit": any case, blanks around it, an optional ';'.
bool isCommit(const char* statement);

// The refusal of a text that holds a second statement at byte `at`; nothing of it runs.
std::string twoStatementsText(std::string_view statement, std::size_t at);

// Whether `s` starts with `prefix` (lower case) in any case, as URL schemes are read.
bool startsWith(std::string_view s, std::string_view prefix);

// UTF-8 text as Windows-1252; a character that code page 1252 cannot write, or a byte that
// is not UTF-8, becomes '?'. For texts that come from a database library.
std::string toCp1252(std::string_view utf8);

}  // namespace tabload::native::sql
