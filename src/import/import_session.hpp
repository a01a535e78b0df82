// The database side of one import call, the same for both imports: the connection, the
// INSERTs (executed at once, or in flight with a client that answers later), the commit
// countdown and the disconnect, with the process-wide `dbCursor` and `lastReturnCode`
// kept as the system defines them. The session makes the calls and answers with their
// codes; what a failure means, and how it reaches the user, is the import's own affair
// (except the failed disconnect, whose box both imports show alike).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/seams.hpp"
#include "import/statements_in_flight.hpp"

namespace tabload::import {

inline constexpr int STATEMENT_ROOM = 2048;  // one statement and its NUL
static_assert(InsertValues::MAX >= STATEMENT_ROOM / 2, "a statement's values fit InsertValues");
inline constexpr int ERROR_TEXT_ROOM = 256;                             // the database's error text and its NUL
inline constexpr std::int32_t CURSOR_PARAMETER = 5000;                  // dbSetParameter value while loading
inline constexpr char COMMIT_STATEMENT[] = "commit";                    // what ends a transaction
inline constexpr char DISCONNECT_FAILED[] = "Fehler beim Disconnect";   // box text and notice of a failed disconnect
inline constexpr char DISCONNECT_CAPTION[] = "Import DBASE";            // caption of that box
inline constexpr char RECORD_TOO_LONG[] = "Datensatz zu lang";          // notice of a record that does not fit its room
inline constexpr char COMMIT_FAILED[] = "Commit nicht erfolgreich - ";  // head of the notice of a failed commit

// What an import counts towards its next commit.
enum class CommitCount {
    Lines,    // every line handled, a refused one too; the interval counts by its absolute
              // value and the commit's code is not recorded
    Inserts,  // every INSERT the database took; an interval below 0 commits after each one,
              // and the commit's code is recorded in lastReturnCode
};

// What one step of the commit countdown did.
struct CommitStep {
    bool committed = false;    // "commit" was executed
    std::int16_t code = 0;     // its return code; 0 when it succeeded or none was executed
    std::int32_t refused = 0;  // not 0: waiting for the statements in flight before the commit
                               // found one refused, with this code (refusal() tells which);
                               // no commit was executed
};

// One import's connection. Made at the start of an import call and used to its end; it
// holds no connection beyond the call. The calls reach `host.sql` in exactly the order the
// import makes them.
class ImportSession {
public:
    // A session over `host`'s SQL client that commits after every `commitInterval` steps
    // counted as `counting` says; 0: no commits.
    ImportSession(const Host& host, CommitCount counting, std::int32_t commitInterval);
    ImportSession(const ImportSession&) = delete;
    ImportSession& operator=(const ImportSession&) = delete;

    // dbConnect with `connectString` (a null pointer as an empty text), which sets
    // dbCursor; records the code in lastReturnCode and returns it: 0 when connected (and
    // lastReturnCode is then 0 for the loop that follows).
    std::int16_t connect(const char* connectString);

    // Switches the cursor for loading: dbSetMode 1, then dbSetParameter 5000. Returns 0
    // when both succeeded, else the first code that is not 0 (the parameter is then not
    // set). Nothing is recorded.
    std::int16_t setUpCursor();

    // Starts the records, after the connect (and the cursor set-up): from here on INSERTs
    // may be in flight, and the import reports through reporting().
    void beginRecords();

    // The seams the import reports through: the host's own before beginRecords, then
    // those whose window messages wait for the answers to the statements in flight.
    const Host& reporting() const { return inFlight_ ? inFlight_->host() : host_; }

    // Executes the INSERT of `record`, or hands it on (after beginRecords). Returns 0 when
    // it was executed or accepted; else the code of the statement the database refused,
    // this one or one handed on before it (refusal() tells which). Records the code's low
    // 16 bits in lastReturnCode (0 when accepted). `line` is the input line the statement
    // was made of, kept with it for the report of its refusal (refusal().line).
    // `values`, when not null, tells where the statement's values stand, for a client that
    // binds them (InsertValues); the statement is the same either way.
    std::int32_t insert(const char* statement, std::int64_t record, std::string_view line = {},
                        const InsertValues* values = nullptr);

    // Waits for the answers to every statement handed on (before the import refuses a
    // record itself, at the end of the input). Returns 0, or the refused one's code as
    // insert does.
    std::int32_t settle();

    // The refused statement, after a non-zero insert, settle or CommitStep::refused.
    const StatementsInFlight::Refusal& refusal() const { return inFlight_->refusal(); }

    // INSERTs the database has executed so far (answered ones only).
    std::int64_t inserted() const { return inFlight_ ? inFlight_->executed() : 0; }

    // INSERTs made durable by the last "commit" that succeeded.
    std::int64_t committed() const { return committed_; }

    // Tells a failed commit: fills `reason` with the database's text (as errorText does)
    // and posts "Commit nicht erfolgreich - REASON." with `recordNumber`, the record after
    // which the commit came, and `kind`. A failed commit has lost the rows since the last
    // one that succeeded, so the import ends after it as after a refused record.
    void reportCommitFailure(HostWindow hostWindow, std::int32_t recordNumber, char kind,
                             char (&reason)[ERROR_TEXT_ROOM]);

    // How many INSERTs may be in flight at once: the refused one is always among the last
    // this many handed on. 1 when each is answered at once.
    std::size_t windowSize() const { return inFlight_ ? inFlight_->windowSize() : 1; }

    // How many INSERTs are in flight now, handed on and not yet answered.
    std::size_t unanswered() const { return inFlight_ ? inFlight_->unanswered() : 0; }

    // Where the commit rule's count stands, to go back to (countBackTo) when an import
    // passes over a record whose refusal came after the records behind it were counted.
    // No commit comes between the two: a commit waits for every answer first.
    struct CountState {
        std::int32_t steps = 0;      // Lines: lines counted
        std::int64_t countdown = 0;  // Inserts: steps left before the next commit
    };
    CountState count() const { return {steps_, countdown_}; }
    void countBackTo(const CountState& count) {
        steps_ = count.steps;
        countdown_ = count.countdown;
    }

    // The cursor's last failure in words: dbGetErrorCode, then dbGetErrorText of that
    // code into `text`, which ends with a NUL whatever the client wrote.
    void errorText(char (&text)[ERROR_TEXT_ROOM]);

    // Counts one step of the commit rule (a line handled, or an INSERT taken) and, when
    // the interval is full, waits for the statements in flight and executes "commit".
    CommitStep countStep();

    // The commit due after the refused line that ends a delimited import: "commit" when
    // `lines`, that line's number from 1, is a multiple of the interval. Nothing is
    // counted; the statements in flight have been answered already.
    CommitStep commitIfDueAt(std::int32_t lines);

    // Ends the loading on the cursor: dbComplete, dbSetMode 0 and dbSetParameter 0, their
    // results not examined.
    void releaseCursor();

    // dbDisconnect; records the code in lastReturnCode. When it is not 0, shows the box
    // "Fehler beim Disconnect" with the code and the caption "Import DBASE". Returns the code.
    std::int16_t disconnect();

    // dbDisconnect after a start that did not get as far as the loading: its result is
    // neither examined nor recorded, and nothing is shown.
    void abandon();

private:
    // Executes "commit"; records its code where the counting rule says so.
    CommitStep commit();

    const Host& host_;                            // its SQL client and window, for the disconnect box
    CommitCount counting_;                        // what countStep counts
    std::int32_t interval_;                       // the commit interval as given
    std::int32_t steps_ = 0;                      // Lines: lines counted, wrapping as a 32-bit count does
    std::int64_t countdown_;                      // Inserts: steps left before the next commit
    std::int64_t committed_ = 0;                  // INSERTs made durable by the last commit that succeeded
    std::optional<StatementsInFlight> inFlight_;  // the INSERTs on their way, from beginRecords on
};

}  // namespace tabload::import
