// The record layout of `tabload import-fixed`: a TOML file that names the tables, the
// fields of each record type and the key that tells two record types apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabload::native::cli {

// One field of a record type.
struct LayoutField {
    std::int32_t start = 0;   // position in the line, from 0
    std::int32_t length = 0;  // characters
    std::string format;       // Windows-1252 (UTF-8 for a UTF-8 import); empty for a text field
    std::string name;         // the column's name for --create auto; may be empty
};

// One record type: its table, the optional column lists and its fields.
struct RecordType {
    std::string table;                // Windows-1252 (UTF-8 for a UTF-8 import)
    std::string columns;              // the columns of "create table"; empty: no table is created
    std::string into;                 // the columns that take the values; empty: all, in the table's order
    std::vector<LayoutField> fields;  // in the order of the values
};

// What a layout file says.
struct FixedLayout {
    RecordType first;                  // the first, or only, record type
    std::optional<RecordType> second;  // the second record type, when there is one
    std::int32_t keyPosition = 0;      // where the key lies in the line
    std::int32_t keyLength = 0;        // characters compared
    std::string keyText;               // Windows-1252 (UTF-8 for a UTF-8 import)
    bool padShortRecords = false;      // short_records = "pad": a field beyond a record's end reads blanks
    std::int32_t recordLength = 0;     // record_length: records of this many bytes without line ends; 0: lines
};

inline constexpr std::int32_t RECORD_LENGTH_LIMIT = 4095;  // the longest record that record_length may give

inline constexpr std::size_t LAYOUT_LIMIT = std::size_t{1} << 20;  // the largest layout file read, in bytes

// Reads the layout file `path`: a regular file of at most LAYOUT_LIMIT bytes. `utf8`: the
// texts go to an import of a UTF-8 file and stay UTF-8; else they are written in
// Windows-1252. False, with a one-line reason in `problem` ("layout PATH line L, key K:
// WHAT"), for a file that cannot be read or a layout that cannot be used.
bool readLayout(const std::string& path, bool utf8, FixedLayout& layout, std::string& problem);

// The same for the layout text `text`, named `path` in the reason.
bool parseLayout(std::string_view text, const std::string& path, bool utf8, FixedLayout& layout, std::string& problem);

}  // namespace tabload::native::cli
