// What one import asks for and how it ended, the same for every format: a request names
// the input, the connection and the commit interval (each format adds its own fields in a
// request of its own), and the outcome says how the import ended and what became of the
// records. The exports reduce the outcome to their 0/1 result; the native command reports
// from it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/file_system.hpp"
#include "host/line_report.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"
#include "import/import_session.hpp"

namespace tabload::import {

// What every import is asked for, whatever the format of its input.
struct ImportRequest {
    HostWindow hostWindow = 0;            // receives the progress messages and notices
    std::int32_t firstValue = 0;          // written as the first value of every INSERT
    const char* connectString = nullptr;  // passed to dbConnect; null as an empty text
    const char* fileName = nullptr;       // path of the input file
    std::int32_t commitInterval = 0;      // commits as each format counts them; 0: none
    ImportOptions options;                // more than the exports ask for; the defaults are theirs
};

// How an import ended. When several of these happened, the status is the one listed first
// after Done: a failed commit says more than the refused record before it, a failed
// disconnect more than an interrupt.
enum class ImportStatus {
    Done,              // the input was read to its end and nothing spoiled the job; records left
                       // out by a rule that does not (recordsLeftOut) may be among the records
    InputNotOpened,    // the input cannot be opened (fileError says why); nothing else was done
    NotConnected,      // dbConnect failed; the input was closed, nothing was loaded
    CursorNotSetUp,    // dbSetMode or dbSetParameter failed before the first record; disconnected
    CommitFailed,      // a "commit" failed after record commitFailedAfter, which ended the import
    DisconnectFailed,  // dbDisconnect failed: the rows since the last commit that succeeded are lost
    Interrupted,       // the caller asked to stop (ImportObserver::stopRequested) after recordsRead records
    InputNotRead,      // reading the input failed part way (fileError): the records behind it are not loaded
    SetupRefused,      // a setup statement was refused; no record was loaded
    RecordRefused,     // a record was refused (refusal, refusedByDatabase say how), which ended the import
    RecordsRefused,    // the import read on past records that it refused (the fixed-width rule, a check run)
};

// How one import went: the status, and what became of the records read.
struct ImportOutcome {
    ImportStatus status = ImportStatus::Done;     // how the import ended
    FileError fileError = FileError::None;        // InputNotOpened, InputNotRead: why
    std::int64_t linesSkipped = 0;                // lines at the start read and not loaded
    std::int64_t recordsRead = 0;                 // records read after the skipped lines, refused ones included
    std::int64_t recordsInserted = 0;             // INSERTs the database took
    std::int64_t recordsCommitted = 0;            // INSERTs made durable by the last commit that succeeded
    std::int64_t recordsRefused = 0;              // records read and not inserted, for whatever reason
    std::int64_t recordsLeftOut = 0;              // of those, the ones a rule leaves out without spoiling the
                                                  // result (fixed width: a date or time that cannot be read)
    std::int64_t recordsRejected = 0;             // of those, the ones passed over with options.rejects
    std::int64_t recordsWithWarnings = 0;         // records inserted although notices were posted about their fields
    LineProblem refusal = LineProblem::None;      // why the last record refused was refused
    bool refusedByDatabase = false;               // that refusal was the database's answer to its INSERT
    std::int64_t refusedRecord = 0;               // RecordRefused: the record (from 1) whose refusal ended the import
    std::int64_t wouldStopAt = 0;                 // an import that read on past the refusals that end one (a
                                                  // check run): the record (from 1) of the first; 0: none
    std::int64_t insertedBeforeStop = 0;          // the records it handed to the database before that one
    std::int64_t commitFailedAfter = 0;           // CommitFailed: the record (from 1) after which the commit came
    char databaseReason[ERROR_TEXT_ROOM] = {};    // CommitFailed: the database's text
    bool rolledBack = false;                      // "rollback" was taken: the whole load (atomic), or what no
                                                  // commit kept (interrupted)
    std::array<std::int64_t, 32> refusedBy = {};  // records refused, by the LineProblem that refused them

    // Records that `happened` ended or spoiled the import: the status becomes it, unless one
    // listed before it in ImportStatus happened already.
    void note(ImportStatus happened) {
        if (status == ImportStatus::Done || happened < status) status = happened;
    }
    // The result of the exports: 1 for Done, else 0.
    std::int32_t result() const { return status == ImportStatus::Done ? 1 : 0; }
    // Whether the input file could be opened.
    bool fileOpened() const { return status != ImportStatus::InputNotOpened; }
    // Whether dbConnect succeeded.
    bool connected() const { return fileOpened() && status != ImportStatus::NotConnected; }
    // Whether the records were loaded over a set-up cursor (dbSetMode, dbSetParameter).
    bool cursorSetUp() const { return connected() && status != ImportStatus::CursorNotSetUp; }
    // Records refused for `problem`.
    std::int64_t refusedFor(LineProblem problem) const { return refusedBy[static_cast<std::size_t>(problem)]; }
    // The rows the database keeps of this import: every inserted record, unless a commit
    // or the disconnect failed; then those of the last commit that succeeded (a client
    // drops the rest at a failed commit).
    std::int64_t recordsKept() const {
        return status == ImportStatus::CommitFailed || status == ImportStatus::DisconnectFailed ? recordsCommitted
                                                                                                : recordsInserted;
    }
};

static_assert(static_cast<std::size_t>(LineProblem::RefusedByDatabase) <
                  std::tuple_size_v<decltype(ImportOutcome::refusedBy)>,
              "ImportOutcome::refusedBy has a count for every LineProblem");

}  // namespace tabload::import
