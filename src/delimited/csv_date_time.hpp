// Date and time fields of the delimited import: a field read position by position under
// a pattern ("DD.MM.YYYY", "HH:mm", ...) becomes the literal 'DD.MM.YYYY' or 'HH:MM:SS'.
#pragma once

#include <cstdint>

#include "delimited/block_reader.hpp"
#include "delimited/value_list.hpp"
#include "host/line_report.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"

namespace tabload::delimited {

// The notices of a date or time field, the same in both readings of a delimited file.
inline constexpr char WRONG_FORMAT_CHARACTER[] = "Format-Zeichen ist Falsch";
inline constexpr char NO_VALID_DATE[] = "Kein g\xFC"
                                        "ltiges Datumsformat ('%02d.%02d.%04d')";
inline constexpr char NO_VALID_DATE_WORDS[] = "Kein g\xFC"
                                              "ltiges Datumsformat";  // the notice without the date as read
inline constexpr char NO_VALID_TIME[] = "Keine g\xFC"
                                        "ltige Zeitformat";

// How the walk over a field ended.
enum class DateTimeEnd {
    FieldRead,   // the read position stands on the first character after the field
    InputEnded,  // the input ended inside the field; what was read has been decided on
};

// What the conversion of one field gave.
struct DateTimeOutcome {
    DateTimeEnd end = DateTimeEnd::FieldRead;  // where the walk stopped
    bool appended = false;                     // a literal went into the value list
    int notices = 0;                           // notices posted for the field
    LineProblem problem = LineProblem::None;   // why a date or time pattern gave no literal; None otherwise
};

// Converts the field whose first character is current in `reader` by `pattern` (at least
// one character). Lays the pattern over the input, one character under each pattern
// character, and appends the date or time literal to `valueList`, or posts notices (record
// number 0, kind F, each with the field's number `fieldNumber` and text as its reason) and
// appends nothing. The walk ends before a line feed, and before the delimiter where the
// pattern does not hold the delimiter itself. A field whose characters do not fit the
// pattern (a character other than a digit under a day, month, year, hour, minute or second
// position, blanks before a group's first digit excepted, or a digit under a separator)
// gives no literal and the notice of an invalid date or time. An empty field (its first
// character the delimiter or a line feed) appends nothing, posts nothing and reads nothing.
// With DateStyle::Iso a date is written 'YYYY-MM-DD', and one that the calendar does not
// hold gets the notice of an invalid date.
DateTimeOutcome convertCSVDateTime(const Host& host, const char* pattern, BlockReader& reader, ValueList& valueList,
                                   HostWindow hostWindow, char delimiter, std::int32_t fieldNumber,
                                   import::DateStyle dates = import::DateStyle::German);

}  // namespace tabload::delimited
