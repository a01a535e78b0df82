// The line converter of the delimited import: one line of the input becomes the value
// list of its INSERT, each field converted by its column's format.
#pragma once

#include <cstdint>

#include "delimited/block_reader.hpp"
#include "delimited/value_list.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"

namespace tabload::delimited {

inline constexpr int FORMAT_ROOM = 64;  // a column's format text and its NUL

// Reads one line through `reader` and leaves its value list in `valueList`. The format of
// column i (0 to lastFormatIndex) is fetched from the host array `columnFormats` at the
// field's first character; later columns have none. Date and time columns post their
// notices to `hostWindow`. Returns 1 when a line was read, up to and including its line
// feed or, for a last line without one, up to the end of the input; 0 when the input
// has ended before the line's first character. A value list that outgrows its room is
// marked too long and 1 is returned at once: the rest of the line stays unread. `dates`
// chooses how date fields are written. When `warnings` is given, it receives the number
// of notices posted for the line.
std::int32_t convertCSVLine(const Host& host, BlockReader& reader, ValueList& valueList, HostHandle columnFormats,
                            std::int32_t lastFormatIndex, HostWindow hostWindow, char delimiter,
                            import::DateStyle dates = import::DateStyle::German, int* warnings = nullptr);

// Reads on past the next line feed, or to the end of the input: for a caller that goes
// on after a line that was refused while it was read.
void skipRestOfLine(BlockReader& reader);

}  // namespace tabload::delimited
