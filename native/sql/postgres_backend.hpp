// The PostgreSQL back end: a database server reached through libpq, by a libpq URI
// ("postgresql://..." or "postgres://...") or by "pg:" followed by libpq's KEY=VALUE
// connection parameters. The password comes from libpq's own sources (the connect
// string, PGPASSWORD, the password file); it is never shown.
//
// The session reads dates day first ('ISO, DMY'), takes backslashes in quotes literally,
// and exchanges text in Windows-1252 (or UTF-8). A statement the server refuses leaves the
// transaction as it was after the statement before it, as SQLite does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sql/backend.hpp"

namespace tabload::sql {

// Connects with the libpq connection text `conninfo` (a URI or KEY=VALUE pairs, UTF-8)
// and begins a transaction. Returns 0 and fills `out`, or the failure's code with `error`
// telling the reason; `connectShown` names the database in messages.
std::int32_t openPostgres(const std::string& connectShown, const std::string& conninfo, TextEncoding encoding,
                          std::unique_ptr<Backend>& out, std::string& error);

}  // namespace tabload::sql
