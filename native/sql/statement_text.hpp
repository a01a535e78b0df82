// Reading statement texts as the SQL back ends read them, far enough to tell where one
// statement ends, and whether a text is a table name.
#pragma once

#include <cstddef>
#include <string_view>

namespace tabload::native::sql {

// Whose reading of quotes and comments applies.
enum class SqlDialect {
    Sqlite,    // '' "" `` [] quotes; -- and /* */ comments, which do not nest
    Postgres,  // '' "" quotes, E'' with backslash escapes, $tag$ quotes; /* */ comments nest
    Any,       // every reading above at once: a second statement for any of them counts
};

// Where the second statement of `text` begins as the dialect reads it, or npos when the
// text holds at most one (blanks, comments and extra ';' after the first do not count).
std::size_t secondStatementAt(std::string_view text, SqlDialect dialect);

// The same under every dialect's reading: npos only when no database that might receive
// the text would find a second statement in it.
std::size_t secondStatementAtAny(std::string_view text);

// Whether `name` names one table: one to three parts joined by '.', each a plain name
// (a letter, '_' or a byte from 0x80, then also digits and '$') or a name in double quotes
// ("" for a quote inside, not empty). Nothing else, not even blanks.
bool isTableName(std::string_view name);

}  // namespace tabload::native::sql
