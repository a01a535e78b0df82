// The line converter of the delimited import: one line of the input becomes the value
// list of its INSERT, each field converted by its column's format.
#pragma once

#include <cstdint>
#include <vector>

#include "delimited/block_reader.hpp"
#include "delimited/value_list.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"

namespace tabload::delimited {

inline constexpr int FORMAT_ROOM = 64;  // a column's format text and its NUL

// The column formats of one import, as the line converter fetches them from the host
// array: at every field of every line, or, where the host keeps its arrays as they are
// while an import runs (Host::arraysFixed), once per column, at the first line that
// reaches it, and kept for the lines after it.
class ColumnFormats {
public:
    // The formats of the host array `array`; `keep`: the host's arrays stay as they are.
    ColumnFormats(HostHandle array, bool keep) : array_(array), keep_(keep) {}

    // Copies the format of column `index` into `formatText` (FORMAT_ROOM bytes), cut to
    // its room and NUL-terminated.
    void fetch(const Host& host, std::int32_t index, char* formatText);

private:
    static constexpr std::int32_t KEPT_LIMIT = 4096;  // columns kept at most; those beyond are fetched every time

    struct Kept {
        bool fetched = false;         // the format has been fetched
        char text[FORMAT_ROOM] = {};  // the format as fetched
    };

    HostHandle array_;        // the host array of the formats
    bool keep_;               // formats fetched once are kept
    std::vector<Kept> kept_;  // the kept formats by column
};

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
// The same, with the formats fetched through `formats` (an import's lines share one).
std::int32_t convertCSVLine(const Host& host, BlockReader& reader, ValueList& valueList, ColumnFormats& formats,
                            std::int32_t lastFormatIndex, HostWindow hostWindow, char delimiter,
                            import::DateStyle dates = import::DateStyle::German, int* warnings = nullptr);

// Reads on past the next line feed, or to the end of the input: for a caller that goes
// on after a line that was refused while it was read.
void skipRestOfLine(BlockReader& reader);

}  // namespace tabload::delimited
