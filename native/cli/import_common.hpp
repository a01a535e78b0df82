// What the two import commands share: the options around the fixed rules (--skip,
// --encoding, --atomic, --check, --iso-dates, --quiet, --rejects), the check run without a
// database, and the reporting of lines to the terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/seams.hpp"
#include "import/import_options.hpp"
#include "import/import_outcome.hpp"

#include "native/cli/args.hpp"
#include "native/cli/options.hpp"
#include "native/host/native_host.hpp"
#include "native/sql/backend.hpp"

namespace tabload::native::cli {

// The rows of the options that both imports take, after their own (--db, --first-value,
// --skip, --encoding, ...).
std::span<const OptionRow> importRows();

// What the shared options ask for.
struct ImportFlags {
    std::int64_t skip = 0;        // --skip: lines read and not loaded
    bool utf8 = false;            // --encoding utf-8, or a set that is read as UTF-8 (charset)
    std::string charset;          // --encoding of a set other than windows-1252 and utf-8, read through iconv
    bool encodingGiven = false;   // --encoding was given (no guess about the file then)
    bool atomic = false;          // --atomic
    bool check = false;           // --check
    bool isoDates = false;        // --iso-dates
    bool quiet = false;           // --quiet
    std::string rejects;          // --rejects FILE: refused lines are written there and the import goes on; empty: none
    std::int64_t maxRejects = 0;  // --max-rejects N: the import ends at the N-th rejected line; 0: no limit
};

// Reads the shared options; false with a usage error recorded in `args` (its message).
// `commitEvery` is the command's --commit-every, which --atomic refuses.
bool readImportFlags(ArgParser& args, long commitEvery, ImportFlags& flags);

// The text of an option as the core reads it: UTF-8 as it stands when the input is UTF-8,
// else Windows-1252. False (with `problem` naming the option) when it cannot be written so.
bool optionText(const std::string& name, const std::string& utf8, bool inputUtf8, std::string& out,
                std::string& problem);

// Whether `list` is a list of column names for "insert into T (LIST)": names of letters,
// digits and underscores (not starting with a digit) or in double quotes, between commas.
bool isColumnList(const std::string& list);

// The SQL client of a check run: accepts every statement and stores nothing.
class AcceptingSql final : public SqlClient {
public:
    std::int32_t dbConnect(std::uint16_t* cursor, const char*, std::int32_t) override {
        *cursor = 1;
        return 0;
    }
    std::int32_t dbExecute(std::uint32_t, const char*, std::int32_t) override { return 0; }
    std::int32_t dbGetErrorCode(std::uint32_t, std::int32_t* code) override {
        *code = 0;
        return 0;
    }
    std::int32_t dbGetErrorText(std::int32_t, char* buffer) override {
        buffer[0] = '\0';
        return 0;
    }
    std::int32_t dbDisconnect(std::uint32_t) override { return 0; }
    std::int32_t dbSetMode(std::uint32_t, std::int32_t) override { return 0; }
    std::int32_t dbSetParameter(std::uint32_t, std::int32_t) override { return 0; }
    std::int32_t dbComplete(std::uint32_t) override { return 0; }
};

// Tells the terminal about the lines of an import: the warning about a file that looks
// like UTF-8, and in a check run the raw text under the notices of each line that has
// any; counts the lines with warnings.
class LineReporter final : public import::ImportObserver {
public:
    // `command` prefixes the messages ("tabload import-csv").
    LineReporter(host::TerminalUi& ui, std::string command, const ImportFlags& flags);

    void inputLooksUtf8() override;
    void lineHandled(std::int64_t fileLine, const char* raw, int rawLength, bool rawCut, bool refused) override;
    // True once the user has pressed Ctrl-C (see watchInterrupts).
    bool stopRequested() override;

    std::int64_t linesWarned() const { return warned_; }  // lines with notices that were not refused

    // With --rejects: writes the line as read to FILE (its line ends as the input has them)
    // and "line N: REASON" to FILE.log.
    void recordRejected(std::int64_t firstLine, std::string_view raw, bool rawCut, const char* lineEnd,
                        const LineReport& reason) override;
    // False (after saying why on stderr) when --rejects was given and its files cannot be
    // created; the import must not run then.
    bool rejectsReady() const { return rejectsReady_; }
    ~LineReporter() override;
    LineReporter(const LineReporter&) = delete;
    LineReporter& operator=(const LineReporter&) = delete;

private:
    host::TerminalUi& ui_;             // where the lines go
    std::string command_;              // the message prefix
    bool utf8_;                        // the raw text is UTF-8
    bool check_;                       // a check run: show the raw text of lines with notices
    int noticesSeen_ = 0;              // the UI's notice count after the last line
    std::int64_t warned_ = 0;          // lines with warnings only
    std::FILE* rejects_ = nullptr;     // --rejects FILE, open for the whole import
    std::FILE* rejectsLog_ = nullptr;  // FILE.log
    bool rejectsReady_ = true;         // no --rejects, or both files are open
    bool rejectsFailed_ = false;       // a write to them failed (told once)
};

// The terminal's side of the waits for a database server: the user's stop request (see
// watchInterrupts) cancels the statement in flight, and what the back end tells of a long
// wait is printed as a line of `command`.
class TerminalWaitWatch final : public sql::WaitWatch {
public:
    TerminalWaitWatch(host::TerminalUi& ui, std::string command) : ui_(ui), command_(std::move(command)) {}
    bool stopRequested() override;
    void tell(const std::string& text) override;

private:
    host::TerminalUi& ui_;  // where the lines go
    std::string command_;   // the message prefix
};

// The import options the flags and the command ask for. `setup` holds the setup
// statements, null-terminated, and must outlive the options.
import::ImportOptions importOptions(const ImportFlags& flags, LineReporter& reporter,
                                    const std::vector<const char*>& setup);

// The summary of a check run: "check: N lines read, S skipped, K would be loaded, R refused,
// W with warnings". When it read on past a line that ends an import, what a real run does
// instead of what would be loaded: "...; the import would stop at line L and keep K lines"
// (none with --atomic, which rolls them back). Nothing with --quiet.
void printCheckSummary(host::TerminalUi& ui, const std::string& command, const ImportFlags& flags, const char* unit,
                       const import::ImportOutcome& outcome, std::int64_t warned);

// The line "N lines inserted in S s (R lines/s)" of a load (`unit` "line" or "record");
// nothing with --quiet.
void printSummary(host::TerminalUi& ui, const std::string& command, const ImportFlags& flags, const char* unit,
                  std::int64_t inserted, std::int64_t refused, std::int64_t warned, std::int64_t skipped,
                  bool rolledBack, double seconds);

// Prints "COMMAND: interrupted at UNIT N; K UNITs kept" (a check run: "interrupted at UNIT
// N"), N the file's own line number, K the rows the last commit made durable, and returns
// the exit status of an interrupted job.
int reportInterrupt(host::TerminalUi& ui, const std::string& command, const ImportFlags& flags, const char* unit,
                    std::int64_t fileLine, std::int64_t kept);

// The exit status of a check run: 0 only when every line would load without a word.
int checkStatus(std::int64_t refused, std::int64_t warned);

}  // namespace tabload::native::cli
