// The PostgreSQL back end: a database server reached through libpq, by a libpq URI
// ("postgresql://..." or "postgres://...") or by "pg:" followed by libpq's KEY=VALUE
// connection parameters. The password comes from libpq's own sources (the connect
// string, PGPASSWORD, the password file); it is never shown.
//
// The session reads dates day first ('ISO, DMY'), takes backslashes in quotes literally,
// and exchanges text in Windows-1252 (or UTF-8). A statement the server refuses leaves the
// transaction as it was after the statement before it, as SQLite does: the back end goes
// back to its last savepoint and runs the statements since then again, so what they do
// outside the table's rows happens twice (a sequence moves on, a trigger fires again).
// Should one of them fail the second time, the whole transaction is rolled back, and the
// next commit (or the disconnect) fails with the server's reason: what the commits before
// kept is all that stays.
//
// The server's pipeline takes windows of up to 65536 statements. The INSERTs of a window
// into one table (into the same columns, when they name theirs: each value is read by the
// type of the column it goes to, as the server names it for the INSERT; not into a table
// with rules, which COPY passes by) go as the rows of a COPY (a new one past 16 MiB),
// written from the values
// that the imports hand on with them (SqlRow) without reading the text back, where each
// literal's COPY text is read by its column as the INSERT reads the literal: a quoted literal is the
// column type's text input either way; a whole number or a number with a point goes only
// into number and text columns, as the text the server's own conversion writes (so a
// negative zero loses its sign as it does in the INSERT); "*(-1)", a whole number into a
// boolean or any other column, a number with a point into an integer column go as single
// INSERTs, and so does the rest of their window. A COPY that the server refuses goes back
// to the savepoint before the window, and the window runs again as single INSERTs, which
// find the refused statement and its message as a synchronous run does.
//
// A commit that the server answered holds, whatever happens after it. When the connection
// breaks before the answer comes, the back end asks the server on a new connection what
// became of the transaction (by its id, taken when it began): done, the commit succeeds;
// rolled back, it fails; and when the server cannot be asked, it fails as in doubt
// (ERR_COMMIT_IN_DOUBT).
//
// Every wait for the server watches the clock and the user (watchWaits): a server silent
// for a second is told of once, with the holder of the lock it waits for when the lock
// table names one; a stop that the user asks for cancels the statement in flight, which
// then fails as ERR_INTERRUPTED, and the disconnect rolls back what no commit kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "native/sql/backend.hpp"

namespace tabload::native::sql {

inline constexpr std::int32_t ERR_SERVER_CONNECT = 30009;  // the server could not be reached or refused the login
inline constexpr std::int32_t ERR_SERVER_REFUSED = 30010;  // the server refused a statement
inline constexpr std::int32_t ERR_SERVER_LOST = 30011;     // the connection to the server broke

// Connects with the libpq connection text that the connect string gives (a URI with its
// scheme, or the KEY=VALUE pairs after "pg:") and begins a transaction. Returns 0 and fills
// `out`, or the failure's code with `error` telling the reason.
std::int32_t openPostgres(const OpenRequest& request, std::unique_ptr<Backend>& out, std::string& error);

// The password that a libpq connection text carries, or empty when it has none (or cannot
// be read).
std::string postgresPassword(const std::string& conninfo);

// The password that a connect string of scheme `scheme` carries (Windows-1252), or empty.
std::string postgresPasswordOf(std::string_view connect, std::string_view scheme);

}  // namespace tabload::native::sql
