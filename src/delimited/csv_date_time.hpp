// Date and time fields of the delimited import: a field read position by position under
// a pattern ("DD.MM.YYYY", "HH:mm", ...) becomes the literal 'DD.MM.YYYY' or 'HH:MM:SS'.
#pragma once

#include "delimited/block_reader.hpp"
#include "delimited/value_list.hpp"
#include "host/import_options.hpp"
#include "host/seams.hpp"

namespace tabload::delimited {

// How the walk over a field ended.
enum class DateTimeEnd {
    FieldRead,   // the read position stands on the first character after the field
    InputEnded,  // the input ended inside the field; what was read has been decided on
};

// Converts the field whose first character is current in `reader` by `pattern` (at least
// one character). Lays the pattern over the input, one character under each pattern
// character, and appends the date or time literal to `valueList`, or posts notices (record
// number 0, kind F) and appends nothing. An empty field (its first character the
// delimiter or a line feed) appends nothing, posts nothing and reads nothing. With
// DateStyle::Iso a date is written 'YYYY-MM-DD', and one that the calendar does not hold
// gets the notice of an invalid date.
DateTimeEnd convertCSVDateTime(const Host& host, const char* pattern, BlockReader& reader, ValueList& valueList,
                               HostWindow hostWindow, char delimiter, DateStyle dates = DateStyle::German);

}  // namespace tabload::delimited
