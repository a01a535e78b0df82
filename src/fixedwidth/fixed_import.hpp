// The fixed-width import: a text file of fixed-position fields becomes one INSERT per
// line into one of two tables, the record type told by a key text in the line.
#pragma once

#include <cstdint>

#include "host/seams.hpp"

namespace tabload::fixedwidth {

inline constexpr int LINE_ROOM = 4096;       // one line and its NUL
inline constexpr int STATEMENT_ROOM = 2048;  // one statement and its NUL
inline constexpr int ERROR_TEXT_ROOM = 256;  // the database's error text and its NUL
inline constexpr std::int32_t CURSOR_PARAMETER = 5000;  // dbSetParameter value while loading

// Loads `fileName` into the tables of `tableNames` (element 0: first record type, or
// every record with one type; element 1: second type). The layout entries (starts,
// lengths, formats, `fieldCount` in all) are read from the host arrays anew for every
// record; entries 0 .. firstTypeFieldCount - 1 belong to the first type, the rest to the
// second; firstTypeFieldCount below 1 means one record type and the key is not used.
// A record is of the first type when its text from `keyPosition` equals `keyText` over
// `keyLength` characters. A "commit" follows every `commitInterval`-th successful INSERT
// (below 0: every one; 0: none). Reports through notices, progress messages and a box on
// a failed disconnect. Returns 1 when everything went through, else 0; records left out
// for a bad date or time do not change the result.
std::int32_t importFIXEDTable2(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                               const char* connectString, HostHandle tableNames, const char* fileName,
                               HostHandle fieldStarts, HostHandle fieldLengths, HostHandle fieldFormats,
                               std::int32_t fieldCount, std::int32_t keyPosition, std::int32_t keyLength,
                               const char* keyText, std::int32_t firstTypeFieldCount, std::int32_t commitInterval);

// importFIXEDTable2 without commits (commitInterval 0).
std::int32_t importFIXEDTable(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                              const char* connectString, HostHandle tableNames, const char* fileName,
                              HostHandle fieldStarts, HostHandle fieldLengths, HostHandle fieldFormats,
                              std::int32_t fieldCount, std::int32_t keyPosition, std::int32_t keyLength,
                              const char* keyText, std::int32_t firstTypeFieldCount);

}  // namespace tabload::fixedwidth
