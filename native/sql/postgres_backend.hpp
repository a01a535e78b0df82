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
// Should one of them fail the second time, the rows since the savepoint are lost and the
// next commit and the disconnect say so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "native/sql/backend.hpp"

namespace tabload::native::sql {

// Connects with the libpq connection text `conninfo` (a URI or KEY=VALUE pairs, UTF-8)
// and begins a transaction. Returns 0 and fills `out`, or the failure's code with `error`
// telling the reason; `connectShown` names the database in messages.
std::int32_t openPostgres(const std::string& connectShown, const std::string& conninfo, TextEncoding encoding,
                          std::unique_ptr<Backend>& out, std::string& error);

// The password that a libpq connection text carries, or empty when it has none (or cannot
// be read).
std::string postgresPassword(const std::string& conninfo);

}  // namespace tabload::native::sql
