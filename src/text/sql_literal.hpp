// The SQL literals that the imports write into a value list, read one at a time: the one
// grammar of the value check (which lists go to the database) and of the back ends that
// bind the values of an INSERT instead of compiling its text.
//
//     null                 in any mix of upper and lower case
//     'text'               every single quote inside doubled
//     -12.50  +5  .5  5.   an optional sign, digits with at most one point among them and
//                          at least one digit
//     12.00*(-1)           a number followed directly by "*(-1)", where the reader allows
//                          it (see NegationAt)
//
// What separates two literals (blanks, commas, a closing parenthesis) is the caller's rule;
// a literal ends where its grammar ends, whatever follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tabload {

// What a literal is.
enum class SqlLiteralKind : std::uint8_t {
    Null,     // null
    Integer,  // a number without a point
    Decimal,  // a number with a point
    Text,     // a quoted text
};

// One literal as read: its kind and where its parts stand in the text it was read from.
struct SqlLiteral {
    SqlLiteralKind kind = SqlLiteralKind::Null;  // what it is
    std::uint32_t start = 0;                     // Text: the first character after the opening quote; a number:
                                                 // its sign or first digit; Null: the n
    std::uint32_t length = 0;                    // Text: the characters up to the closing quote, '' counted as two;
                                                 // a number: its sign, digits and point, without "*(-1)"; Null: 4
    bool negated = false;                        // a number followed by "*(-1)"
    bool doubledQuotes = false;                  // a Text that holds '' pairs, each standing for one quote
};

// How reading a literal ended.
enum class SqlLiteralRead : std::uint8_t {
    Read,            // a literal was read
    NotALiteral,     // no literal begins here (a number's "*" not followed by "(-1)" included)
    QuoteNotClosed,  // a quoted text runs to the end of the text
    NulInQuote,      // a NUL byte stands inside a quoted text
};

// Where a number may be followed by the factor "*(-1)": a position of the text (the "*"
// that the sign rewrite of the delimited import wrote, which alone the value check takes),
// or one of these two.
inline constexpr std::size_t NEGATION_ANYWHERE = static_cast<std::size_t>(-1);  // after every number
inline constexpr std::size_t NEGATION_NOWHERE = static_cast<std::size_t>(-2);   // after none

// Reads the literal that begins at `at` of `text`. On Read, `out` tells the literal and
// `end` is the position right after it (after "*(-1)" or the closing quote). On
// QuoteNotClosed `end` is the end of the text, on NulInQuote the position of the NUL;
// otherwise `end` is `at`. A number followed by a "*" that does not stand at `negationAt`
// (or by one that does, without "(-1)") is no literal.
SqlLiteralRead readSqlLiteral(std::string_view text, std::size_t at, SqlLiteral& out, std::size_t& end,
                              std::size_t negationAt = NEGATION_ANYWHERE);

// Whether the whole of `text` is one number, without the factor "*(-1)": an optional sign,
// digits with at most one point among them and at least one digit.
bool isSqlNumber(std::string_view text);

}  // namespace tabload
