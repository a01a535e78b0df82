// Recognises the plain INSERT statements that the imports send,
//     insert into T values (7, 0, 'abc',1234.50,12.00*(-1),null,'01.02.2003')
// so that a back end can run them without compiling each text: SQLite as a cached
// prepared statement with bound values, PostgreSQL as a prepared statement with
// parameters. The literals are read by the grammar of the value check
// (text/sql_literal.hpp). Anything not of this plain shape is refused and goes the
// ordinary way.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tabload::native::sql {

// One literal of the value list.
struct PlainLiteral {
    enum class Kind {
        Null,     // null
        Integer,  // a whole number that fits 64 bits, sign applied: `integer`
        Real,     // a number with a decimal point: `text` is its sign and digits
        Text,     // a quoted text: `text` lies between the quotes, '' still doubled
    };
    Kind kind = Kind::Null;      // what the literal is
    std::int64_t integer = 0;    // the value of an Integer, "*(-1)" applied
    std::string_view text;       // see Kind
    bool negated = false;        // a number followed by "*(-1)" (an Integer's value has it applied)
    bool doubledQuotes = false;  // a Text that holds '' pairs
};

// A recognised statement.
struct PlainInsert {
    std::string_view table;              // T
    std::string_view columns;            // with ColumnList::Read, the text between the parentheses of
                                         // "insert into T (a, "B c") values (...)"; empty without a list
    std::vector<PlainLiteral> literals;  // the value list in order
};

// Whether a head may name the columns that take the values: "insert into T (a, "B c")
// values (", each name a plain one (an ASCII letter or '_', then letters, digits, '_') or
// a quoted one ("" inside for one quote).
enum class ColumnList : std::uint8_t { Refused, Read };

// Parses `statement` into `out` (its views point into `statement`). False when the
// statement is not a plain INSERT of literals (nor one with a column list when `list` is
// Read), or holds a literal whose value would need the database's own rules (an integer
// beyond 64 bits, a negative zero real).
bool parsePlainInsert(std::string_view statement, PlainInsert& out, ColumnList list = ColumnList::Refused);

// Reads the head of a plain INSERT, the statement up to its first value ("insert into T
// values (", blanks after it allowed), as parsePlainInsert reads it; `table` views T in
// `head`, and with a non-null `columns` a column list is read too, viewed there (empty
// without one). False for any other head (a quoted table name; a column list when
// `columns` is null).
bool parsePlainHead(std::string_view head, std::string_view& table, std::string_view* columns = nullptr);

}  // namespace tabload::native::sql
