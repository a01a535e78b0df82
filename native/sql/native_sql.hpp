// The SQL client of the native face. The connect string picks the back end from the
// table of back ends (backend_table.hpp): SQLite files, PostgreSQL servers and the echo
// dry run, each in a file of its own beside this one.
// The client hands out the cursors and keeps the failure texts by code.
// Semantics the imports rely on: dbConnect opens the database and begins a transaction;
// the statement "commit" commits and begins a new one; dbDisconnect commits and closes;
// every failure is a non-zero code whose text dbGetErrorCode/dbGetErrorText give; a
// refused statement leaves the rows before it in the transaction. Each call runs exactly
// one statement: a text that holds a second one is refused before any of it runs.
// Statements arrive in Windows-1252 (or UTF-8, when the client is told so) and error
// texts leave in Windows-1252.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "host/seams.hpp"

#include "native/sql/backend.hpp"

namespace tabload::native::sql {

class NativeSqlClient final : public SqlClient {
public:
    // `echoOut` receives what the echo back end prints; `encoding` tells how the
    // statements are encoded, for every connection.
    explicit NativeSqlClient(std::FILE* echoOut = stdout, TextEncoding encoding = TextEncoding::Windows1252);
    ~NativeSqlClient() override;

    std::int32_t dbConnect(std::uint16_t* cursor, const char* connectString, std::int32_t zero) override;
    std::int32_t dbExecute(std::uint32_t cursor, const char* statement, std::int32_t zero) override;
    std::int32_t dbGetErrorCode(std::uint32_t cursor, std::int32_t* code) override;
    std::int32_t dbGetErrorText(std::int32_t code, char* buffer) override;
    std::int32_t dbDisconnect(std::uint32_t cursor) override;
    std::int32_t dbSetMode(std::uint32_t cursor, std::int32_t mode) override;
    std::int32_t dbSetParameter(std::uint32_t cursor, std::int32_t value) override;
    std::int32_t dbComplete(std::uint32_t cursor) override;
    // The pipeline of a connection whose back end answers later: a server's own pipeline,
    // or the INSERTs on a thread of their own (see setRunAhead); null for the others.
    SqlPipeline* pipeline(std::uint32_t cursor) override;

    // Whether back ends that can run ahead do so (the default); off, every statement is
    // answered at once. Holds for the imports that start after it.
    void setRunAhead(bool on);

    // Who the connections opened from now on tell about long waits for their server and
    // ask whether to stop (see WaitWatch); null: nobody. It must outlive them.
    void setWaitWatch(WaitWatch* watch);

    // Whether a statement failed because it was cancelled at the user's request
    // (ERR_INTERRUPTED): the import was interrupted, not refused.
    bool statementCancelled() const;

    // Whether a commit went unanswered and the server could not be asked whether it was
    // done (ERR_COMMIT_IN_DOUBT): its rows may or may not be stored.
    bool commitInDoubt() const;

    // The text of the last failure on any connection (Windows-1252), for one-line reasons.
    const std::string& lastErrorText() const;
    // How many INSERTs ran as a cached prepared statement with bound values (the rest went
    // through SQLite's parser as they stood).
    std::uint64_t preparedInserts() const;
    // How many INSERTs went to a server as the rows of a COPY, counted once their window
    // was answered without a refusal.
    std::uint64_t copiedRows() const;

    // How many statements a server's pipeline takes between two flushes, for the
    // connections opened from now on; 0 (the default): each back end's own choice.
    void setPipelineWindow(std::int32_t statements);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs one statement on a connection of its own (for "create table if not exists ...").
// Returns 0 on success, else the code; `error` receives the reason in Windows-1252.
std::int32_t executeOnce(const std::string& connectString, const std::string& statement, std::string& error,
                         std::FILE* echoOut = stdout, TextEncoding encoding = TextEncoding::Windows1252);

// The connect string with any password it carries hidden, for messages.
std::string redactConnectString(const std::string& connectString);

// The password that a connect string carries (Windows-1252), or empty when it has none, so
// that messages quoting the connect string in other ways can hide it too.
std::string passwordOf(const std::string& connectString);

}  // namespace tabload::native::sql
