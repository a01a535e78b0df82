// One field of the standard CSV reading becomes one SQL literal, by its column's format
// alone: text, a number (a sign at either end, a decimal comma, thousands separators), a
// number as written, or a date, time or timestamp read by a pattern.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/line_report.hpp"
#include "import/import_options.hpp"

namespace tabload::delimited {

// How a column's format has its fields converted.
enum class ColumnKind : std::uint8_t {
    Plain,    // empty format: a number as written
    Text,     // "@": quoted text
    Number,   // "#" or "+": a number with a sign at either end and a decimal comma
    Pattern,  // any other format: a date, a time or both, read by the format as a pattern
};

// The kind of the format `text` ("@", "#", "+", "" or a pattern), by its first character.
ColumnKind columnKindOf(const char* text);

// The literal written for a date, a time or a timestamp: quotes, up to three numbers of
// ten digits each for the date and the time, the separators and a blank.
inline constexpr int DATE_TIME_TEXT_ROOM = 80;

// Reads the `text` of a "#" or "+" field (blanks at its ends allowed) as a number and
// writes it as an SQL number into `out` (room for text.size() + 1 characters): an optional
// sign at its front or at its end, digits, one decimal separator. The decimal separator is
// the comma, or the point when `thousands` is not the point; `thousands` (the point, a
// blank, an apostrophe or the comma; '\0' for none) may stand between every three digits
// of the whole part and is dropped, and so may a blank. Without `thousands`, a field that
// holds a point and a comma is refused as PointAndComma. Returns None and sets `length`,
// or the problem.
LineProblem readNumberField(std::string_view text, char thousands, char* out, int& length);

// Whether `text` (blanks at its ends allowed) is a number as SQL writes it: an optional
// sign, digits with at most one point among them, at least one digit. `point`, when not
// null, tells whether it has the point.
bool isPlainNumber(std::string_view text, bool* point = nullptr);

// What the pattern reading of a field gave.
struct DateTimeRead {
    LineProblem problem = LineProblem::None;  // None: `literal` holds the value
    int wrongGroups = 0;                      // groups of pattern characters that name nothing
    std::int32_t day = 0;                     // the date as read, for the notice of an invalid one
    std::int32_t month = 0;
    std::int32_t year = 0;
    char literal[DATE_TIME_TEXT_ROOM] = {};  // the literal with its quotes, NUL-terminated
    int length = 0;                          // its characters
};

// Reads `text` (blanks at its ends removed first) under `pattern`, one character under
// each pattern character: D M Y day, month, year; H m S hour, minute, second (D Y H S in
// either case); blank, "-", ".", "/", ":", "T" and the double quote separate. A pattern of
// date letters gives 'DD.MM.YYYY', of time letters 'HH:MM:SS', of both
// 'DD.MM.YYYY HH:MM:SS' (with DateStyle::Iso 'YYYY-MM-DD' and 'YYYY-MM-DD HH:MM:SS', and a
// date that the calendar does not hold is invalid). A field that has characters beyond its
// pattern, a character other than a digit under a digit position (blanks before a group's
// first digit excepted) or a digit under a separator does not fit: DoesNotFitPattern. A
// two-digit year is completed (00-49: 20xx, 50-99: 19xx). A time of 24:00:00 is 00:00:00,
// except in a timestamp, where the hour 24 is invalid.
DateTimeRead readDateTimeField(std::string_view text, const char* pattern, import::DateStyle dates);

}  // namespace tabload::delimited
