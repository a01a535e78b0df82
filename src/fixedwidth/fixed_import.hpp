// The fixed-width import: a text file of fixed-position fields becomes one INSERT per
// line into one of two tables, the record type told by a key text in the line.
#pragma once

#include <cstdint>

#include "host/file_system.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"
#include "import/import_session.hpp"

namespace tabload::fixedwidth {

inline constexpr int LINE_ROOM = 4096;  // one line and its NUL

// How one import went, for a caller that reports more than the result.
struct FixedImportOutcome {
    std::int32_t result = 0;                // 1: the whole job was done; 0: it stopped at or met a failure
    bool fileOpened = false;                // the input file could be opened for reading and update
    FileError openError = FileError::None;  // why the input could not be opened
    FileError readError = FileError::None;  // why the opened input could not be read to its end
    bool connected = false;                 // dbConnect succeeded
    bool cursorSetUp = false;               // dbSetMode and dbSetParameter succeeded before the first record
    bool insertFailed = false;              // the database refused an INSERT, which ended the import
    std::int32_t failedRecord = 0;          // the number (from 1) of the record whose INSERT was refused
    bool commitFailed = false;              // a "commit" failed, which ended the import
    std::int32_t failedCommitRecord = 0;    // the record (from 1) after which that commit came
    std::int64_t recordsCommitted = 0;      // INSERTs made durable by the last commit that succeeded
    char databaseReason[import::ERROR_TEXT_ROOM] = {};  // the database's text for a failed commit
    bool disconnectFailed = false;                      // dbDisconnect failed
    std::int64_t recordsRead = 0;      // records read: lines, and each room-full piece of an overlong one
    std::int64_t recordsInserted = 0;  // INSERTs the database took
    std::int64_t recordsTooShort = 0;  // records with a field beyond their end, not inserted
    std::int64_t recordsTooLong = 0;   // records whose line or statement did not fit its room, not inserted
    std::int64_t recordsLeftOut = 0;   // records left out for a date or time that could not be read
    std::int64_t recordsNotUtf8 = 0;   // records of a UTF-8 input that were not UTF-8, not inserted
    std::int64_t linesSkipped = 0;     // lines at the start read and not loaded
    bool setupFailed = false;          // a setup statement was refused
    bool rolledBack = false;   // "rollback" was taken: the whole load (atomic), or what no commit kept (interrupted)
    bool interrupted = false;  // the observer asked to stop; the import ended after recordsRead records

    // Records read and not inserted, for whatever reason.
    std::int64_t recordsRefused() const {
        return recordsTooShort + recordsTooLong + recordsLeftOut + recordsNotUtf8 + (insertFailed ? 1 : 0);
    }

    // The rows the database keeps of this import: every inserted record when no commit
    // and not the disconnect failed; else those of the last commit that succeeded (a
    // client drops the rest at a failed commit).
    std::int64_t recordsKept() const { return commitFailed || disconnectFailed ? recordsCommitted : recordsInserted; }
};

// Loads `fileName` into the tables of `tableNames` (element 0: first record type, or
// every record with one type; element 1: second type). The layout entries (starts,
// lengths, formats, `fieldCount` in all) are read from the host arrays anew for every
// record; entries 0 .. firstTypeFieldCount - 1 belong to the first type, the rest to the
// second; firstTypeFieldCount below 1 means one record type and the key is not used.
// A record is of the first type when its text from `keyPosition` equals `keyText` over
// `keyLength` characters. A "commit" follows every `commitInterval`-th successful INSERT
// (below 0: every one; 0: none); a commit that fails ends the import as a refused INSERT
// does, with the notice "Commit nicht erfolgreich - REASON.". Reports through notices,
// progress messages and a box on a failed disconnect. The result is 1 when everything went through, else 0; records left
// out for a bad date or time do not change it. `options` asks
// for more than the exports do (see ImportOptions): its defaults are the exports' behaviour.
FixedImportOutcome runFixedImport(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                                  const char* connectString, HostHandle tableNames, const char* fileName,
                                  HostHandle fieldStarts, HostHandle fieldLengths, HostHandle fieldFormats,
                                  std::int32_t fieldCount, std::int32_t keyPosition, std::int32_t keyLength,
                                  const char* keyText, std::int32_t firstTypeFieldCount, std::int32_t commitInterval,
                                  const import::ImportOptions& options = import::ImportOptions{});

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
