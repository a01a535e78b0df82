// The delimited import: a text file whose fields are separated by a one-character
// delimiter becomes one INSERT per line into one table.
#pragma once

#include <cstdint>

#include "delimited/block_reader.hpp"
#include "delimited/csv_standard.hpp"
#include "host/file_system.hpp"
#include "host/line_report.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"
#include "import/import_outcome.hpp"

namespace tabload::delimited {

// One delimited import (see importCSVTableDelim for the arguments).
struct CsvImportRequest : import::ImportRequest {
    const char* tableName = nullptr;              // the table named in every INSERT
    HostHandle columnFormats = 0;                 // host array of strings: element i is the format of column i
    std::int32_t lastFormatIndex = -1;            // the highest column index with a format; below 0: none has one
    const char* delimiter = ",";                  // its first character separates the fields; null: the NUL character
    int blockSize = BLOCK_SIZE;                   // bytes the block reader takes at once (only tests change it)
    const StandardCsvImport* standard = nullptr;  // not null: the records are read by the standard reading
};

// Loads `fileName` into `tableName`: per line the INSERT
// "insert into TABLE values (firstValue, lineNumber, VALUES) ", the line numbered from 0,
// the values converted by the formats of the host array `columnFormats` (columns 0 to
// `lastFormatIndex`). The first character of `delimiter` separates the fields. A "commit"
// follows every line whose 1-based number is a multiple of `commitInterval` (0: none).
// Sends a progress count per line and a notice for the line that is refused; the first
// refused line ends the import, and so does a failed commit (its notice, numbered with
// the line after which it came, carries the database's reason). Connect and disconnect
// failures show a box. `options` asks for more than the exports do (see ImportOptions):
// its defaults are the exports' behaviour. A record of the outcome is a line; with
// `request.standard` the records are read by the standard reading (csv_standard.hpp), each
// field converted alone by its own formats, and the statements keep their shape.
import::ImportOutcome runCsvImport(const Host& host, const CsvImportRequest& request);

// The request that importCSVTableDelim's arguments make, in its order; the rest at its defaults.
CsvImportRequest csvImportRequest(HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                                  const char* tableName, const char* fileName, HostHandle columnFormats,
                                  std::int32_t lastFormatIndex, const char* delimiter, std::int32_t commitInterval);

// runCsvImport's result: 1 when the file was opened and read to its end, connect and
// disconnect succeeded and no line was refused; else 0.
std::int32_t importCSVTableDelim(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                                 const char* connectString, const char* tableName, const char* fileName,
                                 HostHandle columnFormats, std::int32_t lastFormatIndex, const char* delimiter,
                                 std::int32_t commitInterval);

// importCSVTableDelim with the delimiter "," and no commits.
std::int32_t importCSVTable(const Host& host, HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                            const char* tableName, const char* fileName, HostHandle columnFormats,
                            std::int32_t lastFormatIndex);

}  // namespace tabload::delimited
