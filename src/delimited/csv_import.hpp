// The delimited import: a text file whose fields are separated by a one-character
// delimiter becomes one INSERT per line into one table.
#pragma once

#include <cstdint>

#include "delimited/block_reader.hpp"
#include "host/file_system.hpp"
#include "host/line_report.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"
#include "import/import_session.hpp"

namespace tabload::delimited {

// How one import went, for a caller that reports more than the result.
struct CsvImportOutcome {
    std::int32_t result = 0;                  // 1: the whole job was done; 0: it stopped at a failure
    bool fileOpened = false;                  // the input file could be opened
    FileError fileError = FileError::None;    // why it could not be opened, or read to its end
    bool connected = false;                   // dbConnect succeeded
    bool lineRefused = false;                 // a line was refused (value check, room or database)
    bool refusedByDatabase = false;           // that refusal was the database's answer to its INSERT
    bool disconnectFailed = false;            // dbDisconnect failed
    std::int64_t linesHandled = 0;            // lines converted, the refused one included
    std::int64_t linesInserted = 0;           // INSERTs the database accepted
    std::int64_t linesWithWarnings = 0;       // lines sent to the database that had notices about their fields
    LineProblem refusal = LineProblem::None;  // why the refused line was refused
    bool commitFailed = false;                // a "commit" failed; the import ended there
    std::int64_t failedCommitLine = 0;        // the line (from 1) after which that commit came
    std::int64_t linesCommitted = 0;          // INSERTs made durable by the last commit that succeeded
    char databaseReason[import::ERROR_TEXT_ROOM] = {};  // the database's text for a failed commit

    // The rows the database keeps of this import: every inserted line when no commit and
    // not the disconnect failed; else those of the last commit that succeeded (a client
    // drops the rest at a failed commit).
    std::int64_t linesKept() const { return commitFailed || disconnectFailed ? linesCommitted : linesInserted; }
    std::int64_t linesRefused = 0;  // lines refused (more than one only when the import goes on past them)
    std::int64_t linesSkipped = 0;  // lines at the start read and not loaded
    bool setupFailed = false;       // the setup statement was refused
    bool rolledBack = false;   // "rollback" was taken: the whole load (atomic), or what no commit kept (interrupted)
    bool interrupted = false;  // the observer asked to stop; the import ended after linesHandled lines
};

// Loads `fileName` into `tableName`: per line the INSERT
// "insert into TABLE values (firstValue, lineNumber, VALUES) ", the line numbered from 0,
// the values converted by the formats of the host array `columnFormats` (columns 0 to
// `lastFormatIndex`). The first character of `delimiter` separates the fields. A "commit"
// follows every line whose 1-based number is a multiple of `commitInterval` (0: none).
// Sends a progress count per line and a notice for the line that is refused; the first
// refused line ends the import, and so does a failed commit (its notice, numbered with
// the line after which it came, carries the database's reason). Connect and disconnect
// failures show a box. `blockSize` is the size of the reader's blocks (only tests change it).
// `options` asks for more than the exports do (see ImportOptions): its defaults are the
// exports' behaviour.
CsvImportOutcome runCsvImport(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                              const char* connectString, const char* tableName, const char* fileName,
                              HostHandle columnFormats, std::int32_t lastFormatIndex, const char* delimiter,
                              std::int32_t commitInterval, int blockSize = BLOCK_SIZE,
                              const import::ImportOptions& options = import::ImportOptions{});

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
