// The utility exports.
#include <cstdint>

#include "exports/guard.hpp"
#include "host/win32/windows_host.hpp"
#include "util/utilities.hpp"

using tabload::exports::guarded;
using tabload::win32::windowsHost;

extern "C" {

// The tabload:: qualifier matters here, because the bare name would find this export itself and
// recurse.
std::int32_t __stdcall countRecsASCII(const char* path) {
    return guarded(-1, [&] { return tabload::countRecsASCII(path); });
}

std::int32_t __stdcall dayOfYear(const char* text) {
    return guarded(-1, [&] { return tabload::dayOfYear(text); });
}

std::int32_t __stdcall initTrend() { return tabload::initTrend(); }

// Ignores its fifteen arguments, yet they must stay declared: under 32-bit __stdcall the callee
// pops them, 15 * 4 = 60 bytes, so dropping one would unbalance the caller's stack.
std::int32_t __stdcall readTrend(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                       std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                       std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                       std::int32_t, std::int32_t, std::int32_t) {
    return tabload::readTrend();
}

// windowsHost() is called within the lambda, so obtaining the host also runs under guarded.
std::int32_t __stdcall tlSyscommand(const char* commandLine) {
    return guarded(-1, [&] { return tabload::tlSyscommand(windowsHost(), commandLine); });
}

// Hands guarded 0 where the counting exports hand it -1. No size goes with destination, so the
// caller must provide enough room.
std::int32_t __stdcall tlAnsiToOem(const char* source, char* destination) {
    return guarded(0, [&] { return tabload::tlAnsiToOem(windowsHost(), source, destination); });
}

std::int32_t __stdcall tlOemToAnsi(const char* source, char* destination) {
    return guarded(0, [&] { return tabload::tlOemToAnsi(windowsHost(), source, destination); });
}

}  // extern "C"
