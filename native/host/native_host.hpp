// The native host: the command plays the part of the host application. It keeps host
// strings and arrays in memory, shows notices, progress and boxes on the terminal, and
// starts programs and runs commands on this system.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/seams.hpp"

#include "native/host/progress_bar.hpp"

namespace tabload::native::host {

// Host strings and arrays in memory. Array elements have stable handles (fetching an
// element twice gives the same handle); a string made by hostStringInit lives until
// release(), so memory stays bounded however many notices an import sends.
class MemoryRuntime final : public HostRuntime {
public:
    std::int32_t hostStringInit(HostHandle* handle, std::int32_t size) override;
    char* hostStringLock(HostHandle handle, std::int32_t* length) override;
    std::int32_t hostStringToNumber(HostHandle handle) override;
    std::int32_t hostArrayGetString(HostHandle array, HostHandle* element, std::int32_t index) override;
    std::int32_t hostArrayGetNumber(HostHandle array, HostNumber* number, std::int32_t index) override;
    std::int32_t hostNumberToInt(HostNumber* number, std::int32_t* value) override;

    // A host array of strings (Windows-1252 texts) or of numbers.
    HostHandle newStringArray(const std::vector<std::string>& items);
    HostHandle newNumberArray(const std::vector<std::int32_t>& items);

    // The text of the string that hostStringToNumber gave `number` for; empty if none.
    std::string textOf(std::int32_t number) const;
    // Frees a string made by hostStringInit.
    void release(std::int32_t number);
    // Strings made by hostStringInit and not released.
    std::size_t liveStrings() const;

private:
    struct Str {
        std::vector<char> buffer;  // the characters and their room, NUL-terminated
        bool inUse = false;        // false: free for reuse
    };
    struct Array {
        bool numbers = false;              // an array of numbers, else of strings
        std::vector<HostHandle> strings;   // element handles, stable
        std::vector<std::int32_t> values;  // the numbers
    };
    Str* str(HostHandle handle);
    HostHandle addString(const char* text, std::size_t size);

    std::deque<Str> strings_;       // handle h names strings_[h - 1]
    std::vector<HostHandle> free_;  // released handles, reused first
    std::deque<Array> arrays_;      // array handle a names arrays_[a - ARRAY_BASE]
    std::string empty_;             // what a missing element reads as
    static constexpr HostHandle ARRAY_BASE = 0x40000000u;
};

// The host window on a terminal: notices and boxes on stderr in UTF-8, a progress bar on
// stderr when it is a terminal.
class TerminalUi final : public HostUi {
public:
    explicit TerminalUi(MemoryRuntime& runtime, std::FILE* err = stderr);

    void sendMessage(HostWindow window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) override;
    void messageBox(const char* text, const char* caption) override;
    // Shows the notice labelled by what it means for its line: "warning" when the line
    // goes on, "error" when it is refused, the latter followed by the reason
    // ("line 7: refused: value 6 '-1O.50' is not a number") and the line as read.
    void sendNotice(HostWindow window, std::int32_t notice, const LineReport& report) override;

    // Whether a refused line's reason and text follow its notice (off where the caller
    // shows the lines itself).
    void setShowRefusedLines(bool on) { showRefusedLines_ = on; }

    // Notices of record number 0 concern the line after the last one counted (the
    // delimited import numbers none of its notices).
    void setLineFromProgress(bool on) { lineFromProgress_ = on; }
    // Added to every line number shown (the lines skipped at the file's start).
    void setLineOffset(std::int64_t offset) { lineOffset_ = offset; }
    // Whether the texts of notices are UTF-8 (from an import of a UTF-8 file) besides the
    // system's own Windows-1252 texts: a well-formed UTF-8 sequence is then kept as it is.
    void setNoticesUtf8(bool on) { noticesUtf8_ = on; }
    // The file is read in `charset` through iconv: a line that is not UTF-8 then holds a
    // byte that the set does not define, and its reason says so.
    void setInputCharset(std::string charset) { charset_ = std::move(charset); }
    // The total shown in the progress bar (the file's line count); below 0: unknown.
    void setTotal(std::int64_t total) { bar_.setTotal(total); }
    // Whether a progress bar is drawn (on when stderr is a terminal).
    void setShowProgress(bool on) { bar_.setEnabled(on); }
    // A secret (the database password) that boxes and notices show as "***"; empty: none.
    void setSecret(std::string secret) { secret_ = std::move(secret); }
    // Notices are dropped while `silenced` says so (after the user stopped the job, when
    // what the import says of its last line is the stop's doing); empty: never.
    void setSilencedWhen(std::function<bool()> silenced) { silenced_ = std::move(silenced); }

    std::int32_t lastProgress() const { return progress_; }  // the last count received
    int notices() const { return notices_; }                 // notices shown
    int boxes() const { return boxes_; }                     // boxes shown
    // Clears the progress bar for good before the summary follows.
    void finishProgress() { bar_.finish(); }
    // Writes one line of the command's own to stderr, clearing the bar first.
    void printLine(const std::string& utf8);

private:
    // The reason of a report as the terminal shows it.
    std::string reasonOf(const LineReport& report) const;
    // The text for the terminal, the secret hidden.
    std::string shown(const std::string& text) const;
    // Shows the notice in host string `lParam`, labelled as `report` says (null: by its kind letter).
    void showNotice(std::int32_t lParam, const LineReport* report);

    MemoryRuntime& runtime_;          // resolves the notices' host strings
    std::FILE* err_;                  // where everything goes
    bool lineFromProgress_ = false;   // see setLineFromProgress
    bool noticesUtf8_ = false;        // see setNoticesUtf8
    std::string charset_;             // see setInputCharset
    std::int64_t lineOffset_ = 0;     // see setLineOffset
    ProgressBar bar_;                 // the progress bar
    std::int32_t progress_ = 0;       // last progress count
    int notices_ = 0;                 // notices shown
    int boxes_ = 0;                   // boxes shown
    std::string secret_;              // shown as "***" wherever it appears
    bool showRefusedLines_ = true;    // see setShowRefusedLines
    std::function<bool()> silenced_;  // see setSilencedWhen
};

// What a report says is wrong, in words for the terminal: "value 6 '-1O.50' is not a
// number". `utf8`: the report's texts from the input are UTF-8.
std::string reasonText(const LineReport& report, bool utf8);

// Whether `path` names a pipe or a socket. The exports open their inputs for update; a
// pipe so opened never ends, as this process then holds a writing end of it too.
bool isPipe(const std::string& path);

// Whether `path` names a character or block device. A device such as /dev/zero or
// /dev/urandom gives data without end: no import, count or conversion of it can finish.
bool isDevice(const std::string& path);

// Whether `path` names a regular file (following links).
bool isRegularFile(const std::string& path);

// Starting programs and running commands on this system.
// The started program's environment is this process's without the FTP password
// variable: another user of the system could read it there.
class PosixStarter final : public ProgramStarter {
public:
    std::uint32_t startProgram(const char* commandLine, std::int32_t showMode) override;
    // Whether the command line's program is an executable file, looked up in PATH as the
    // start looks it up when its name holds no '/'.
    bool canStart(const char* commandLine) override;
};

class PosixSystem final : public SystemServices {
public:
    std::int32_t runCommand(const char* commandLine) override;
    std::int32_t ansiToOem(const char* source, char* destination) override;
    std::int32_t oemToAnsi(const char* source, char* destination) override;
};

}  // namespace tabload::native::host
