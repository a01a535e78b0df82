// The fixed-width import: a text file of fixed-position fields becomes one INSERT per
// line into one of two tables, the record type told by a key text in the line.
#pragma once

#include <cstdint>

#include "host/file_system.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"
#include "import/import_outcome.hpp"

namespace tabload::fixedwidth {

inline constexpr int LINE_ROOM = 4096;  // one line and its NUL

// One fixed-width import (see importFIXEDTable2 for the arguments).
struct FixedImportRequest : import::ImportRequest {
    HostHandle tableNames = 0;      // host array of strings: the tables of the first and second record type
    HostHandle fieldStarts = 0;     // host array of numbers: each entry's position in the line, from 0
    HostHandle fieldLengths = 0;    // host array of numbers: each entry's length in characters
    HostHandle fieldFormats = 0;    // host array of strings: empty for a text field, else its date or time pattern
    std::int32_t fieldCount = 0;    // layout entries of both record types together
    std::int32_t keyPosition = 0;   // where the record-type key lies in the line, from 0
    std::int32_t keyLength = 0;     // key characters compared
    const char* keyText = nullptr;  // the key that marks a record of the first type
    std::int32_t firstTypeFieldCount = 0;  // entries of the first record type; below 1: one record type
    // What the native command asks beyond the exports; the defaults are the exports' reading.
    bool padShortRecords = false;   // a field beyond the record's end reads its missing characters as blanks (the
                                    // line end not among them); false: the record is refused as too short
    std::int32_t recordLength = 0;  // above 0: records of this many characters one after another, without line
                                    // ends (at most LINE_ROOM - 1); 0: one record a line
    bool warnLongLines = false;     // the first line that could hold another whole record after the layout's
                                    // widest one is warned about, once for the import
};

// Loads `fileName` into the tables of `tableNames` (element 0: first record type, or
// every record with one type; element 1: second type). The layout entries (starts,
// lengths, formats, `fieldCount` in all) are read from the host arrays anew for every
// record and entry, or once for the whole import when the host keeps its arrays fixed
// while it runs (Host::arraysFixed); entries 0 .. firstTypeFieldCount - 1 belong to the first type, the rest to the
// second; firstTypeFieldCount below 1 means one record type and the key is not used.
// A record is of the first type when its text from `keyPosition` equals `keyText` over
// `keyLength` characters. A "commit" follows every `commitInterval`-th successful INSERT
// (below 0: every one; 0: none); a commit that fails ends the import as a refused INSERT
// does, with the notice "Commit nicht erfolgreich - REASON.". Reports through notices,
// progress messages and a box on a failed disconnect. The status is Done when everything
// went through; records left out for a bad date or time do not change it (recordsLeftOut),
// a record too short, too long or not UTF-8 makes it RecordsRefused and the import goes on.
// `options` asks for more than the exports do (see ImportOptions): its defaults are the
// exports' behaviour.
import::ImportOutcome runFixedImport(const Host& host, const FixedImportRequest& request);

// The request that importFIXEDTable2's arguments make, in its order; the rest at its defaults.
FixedImportRequest fixedImportRequest(HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                                      HostHandle tableNames, const char* fileName, HostHandle fieldStarts,
                                      HostHandle fieldLengths, HostHandle fieldFormats, std::int32_t fieldCount,
                                      std::int32_t keyPosition, std::int32_t keyLength, const char* keyText,
                                      std::int32_t firstTypeFieldCount, std::int32_t commitInterval);

// runFixedImport's result: 1 when the file was opened and read to its end, connect,
// cursor set-up and disconnect succeeded, no record was too short or too long and no
// INSERT failed; else 0.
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
