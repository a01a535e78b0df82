// The utility exports: stdcall, undecorated names and ordinals in tabload.def.
#include <cstdint>

#include "util/utilities.hpp"

#include "win32/exports/guard.hpp"
#include "win32/host/windows_host.hpp"

using tabload::win32::exports::guarded;
using tabload::win32::host::windowsHost;

extern "C" {

// Line feeds of the text file before its first Ctrl-Z; -1 when it cannot be opened "r+t".
std::int32_t __stdcall countRecsASCII(const char* path) {
    return guarded(-1, [&] { return tabload::countRecsASCII(path); });
}

// Day of the current year in local time for a null or empty text; -1 for any other text.
std::int32_t __stdcall dayOfYear(const char* text) {
    return guarded(-1, [&] { return tabload::dayOfYear(text); });
}

// Answers 1 and does nothing else.
std::int32_t __stdcall initTrend() { return tabload::initTrend(); }

// Takes 15 arguments of 32 bits, reads none of them, answers 1.
std::int32_t __stdcall readTrend(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t) {
    return tabload::readTrend();
}

// The command interpreter's result for the command line (system).
std::int32_t __stdcall tlSyscommand(const char* commandLine) {
    return guarded(-1, [&] { return tabload::tlSyscommand(windowsHost(), commandLine); });
}

// CharToOemA under another name: same arguments, effect and result.
std::int32_t __stdcall tlAnsiToOem(const char* source, char* destination) {
    return guarded(0, [&] { return tabload::tlAnsiToOem(windowsHost(), source, destination); });
}

// OemToCharA under another name: same arguments, effect and result.
std::int32_t __stdcall tlOemToAnsi(const char* source, char* destination) {
    return guarded(0, [&] { return tabload::tlOemToAnsi(windowsHost(), source, destination); });
}

}  // extern "C"
