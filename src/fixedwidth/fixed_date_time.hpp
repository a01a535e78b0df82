// Date and time fields of the fixed-width import: a pattern laid over the field's value
// character by character turns it into one SQL literal ('DD.MM.YYYY', 'HH:MM:SS' or null).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/line_report.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"
#include "text/bounded.hpp"

namespace tabload::fixedwidth {

// Room for the literal of one field: quotes, three numbers of up to ten digits, two
// separators and the NUL.
inline constexpr int DATE_TIME_LITERAL_ROOM = 48;

// Where the notices of one field go: the host window and the current record's number,
// and what the reasons of the notices name.
struct FieldNoticeTarget {
    const Host& host;                // reaches the host window
    HostWindow hostWindow;           // receives the notices
    std::int32_t recordNumber;       // the record the field belongs to
    std::int32_t fieldNumber = 0;    // the field's number in its record, from 1
    std::string_view lineText = {};  // the record's line as read
    bool lineTextCut = false;        // the line went on beyond lineText
};

// Converts `length` characters at `value` (trailing blanks already removed) by the
// non-empty `pattern`. On success writes the literal into `literal` and returns true. On
// failure posts the notices (kind F) to `target`, each with its reason, and returns false;
// `literal` is then empty. A value whose characters do not fit the pattern (a character
// other than a digit under a day, month, year, hour, minute or second position, blanks
// before a group's first digit excepted, or a digit under a separator) gives the notice
// of an invalid date or time. A digit group of any length is clamped to 2147483647. With
// DateStyle::Iso a date is written 'YYYY-MM-DD' and one that the calendar does not hold
// is invalid.
bool convertFixedDateTime(const char* value, int length, const char* pattern,
                          BoundedText<DATE_TIME_LITERAL_ROOM>& literal, const FieldNoticeTarget& target,
                          import::DateStyle dates = import::DateStyle::German);

}  // namespace tabload::fixedwidth
