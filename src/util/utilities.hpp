// The small utility exports: line count, day of the year, command line, code pages.
#pragma once

#include <cstdint>

#include "host/file_system.hpp"
#include "host/seams.hpp"

namespace tabload {

// How counting the lines of a file went.
struct LineCountOutcome {
    std::int32_t result = -1;           // the count (see countRecsASCII), 2147483647 at most; -1: none
    std::int64_t lines = -1;            // the count in full, beyond 2147483647 too; -1: none
    FileError error = FileError::None;  // why the file could not be opened or read to its end
};

// Counts as countRecsASCII and tells why it could not.
LineCountOutcome countTextLines(const char* path);

// Number of LFs in the text file before its first Ctrl-Z; -1 when the file cannot be
// opened for reading and update ("r+t") or cannot be read to its end. A last line without
// LF is not counted. A count beyond the 32-bit result is given as 2147483647 (saturated,
// never wrapped into a negative number).
std::int32_t countRecsASCII(const char* path);

// Day of the current year in local time, 1 to 366, when `text` is null or empty; else -1.
std::int32_t dayOfYear(const char* text);

// Answer 1 and do nothing else.
std::int32_t initTrend();
std::int32_t readTrend();

// Runs the command line through the command interpreter; the interpreter's result.
std::int32_t tlSyscommand(const Host& host, const char* commandLine);

// ANSI to OEM code page and back, as the platform's CharToOemA and OemToCharA.
std::int32_t tlAnsiToOem(const Host& host, const char* source, char* destination);
std::int32_t tlOemToAnsi(const Host& host, const char* source, char* destination);

}  // namespace tabload
