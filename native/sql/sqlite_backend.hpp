// The SQLite back end ("sqlite:PATH" or a bare PATH): a database file, created when
// missing. Plain INSERTs of literals (insert_parser.hpp) run as cached prepared statements
// with bound values; everything else goes through SQLite's own parser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "native/sql/backend.hpp"

namespace tabload::native::sql {

inline constexpr std::int32_t ERR_NO_PATH = 30007;  // "sqlite:" without a file

// Opens the database file that follows the scheme (Windows-1252) and begins a transaction.
// Returns 0 and fills `out`, or the failure's code with `error` telling the reason. SQLite
// stores UTF-8 whatever the request's encoding.
std::int32_t openSqlite(const OpenRequest& request, std::unique_ptr<Backend>& out, std::string& error);

// SQLite's own text for one of its result codes, in Windows-1252.
std::string sqliteCodeText(std::int32_t code);

// Process-wide settings made once, before the first connection.
void configureSqlite();

}  // namespace tabload::native::sql
