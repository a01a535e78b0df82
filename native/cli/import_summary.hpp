// The last line of an import whose commit or disconnect failed: the rows the database
// kept, never the count of INSERTs it answered.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "native/text/encoding.hpp"

namespace tabload::native::cli {

// Prints "COMMAND: K of N UNITs kept; commit after UNIT L failed: REASON" (with
// `failedAfter` above 0) or "...; disconnect failed: REASON" to stderr. `reason` is
// Windows-1252; `unit` is "line" or "record".
inline void printKeptSummary(const char* command, std::int64_t kept, std::int64_t inserted, const char* unit,
                             std::int64_t failedAfter, const std::string& reason) {
    const std::string failed =
        failedAfter > 0 ? "commit after " + std::string(unit) + " " + std::to_string(failedAfter) : "disconnect";
    std::fprintf(stderr, "%s: %lld of %lld %s%s kept; %s failed: %s\n", command, static_cast<long long>(kept),
                 static_cast<long long>(inserted), unit, inserted == 1 ? "" : "s", failed.c_str(),
                 text::cp1252ToTerminal(reason).c_str());
}

}  // namespace tabload::native::cli
