// Date and time fields of the fixed-width import: a pattern laid over the field's value
// character by character turns it into one SQL literal ('DD.MM.YYYY', 'HH:MM:SS' or null).
#pragma once

#include <cstdint>

#include "host/import_options.hpp"
#include "host/seams.hpp"
#include "text/bounded.hpp"

namespace tabload::fixedwidth {

// Room for the literal of one field: quotes, three numbers of up to ten digits, two
// separators and the NUL.
inline constexpr int DATE_TIME_LITERAL_ROOM = 48;

// Where the notices of one field go: the host window and the current record's number.
struct FieldNoticeTarget {
    const Host& host;           // reaches the host window
    HostWindow hostWindow;      // receives the notices
    std::int32_t recordNumber;  // the record the field belongs to
};

// Converts `length` characters at `value` (trailing blanks already removed) by the
// non-empty `pattern`. On success writes the literal into `literal` and returns true. On
// failure posts the notices (kind F) to `target` and returns false; `literal` is then
// empty. A digit group of any length is clamped to 2147483647. With DateStyle::Iso a date
// is written 'YYYY-MM-DD' and one that the calendar does not hold is invalid.
bool convertFixedDateTime(const char* value, int length, const char* pattern,
                          BoundedText<DATE_TIME_LITERAL_ROOM>& literal, const FieldNoticeTarget& target,
                          DateStyle dates = DateStyle::German);

}  // namespace tabload::fixedwidth
