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

// Prints "COMMAND: K of N UNITs kept, UNITs A to B may or may not be stored; commit after
// UNIT L failed: REASON" (or "...; disconnect failed: REASON") to stderr, for a commit that
// went unanswered: A and B are the file's own numbers of the first and the last UNIT that
// it would have made durable.
inline void printInDoubtSummary(const char* command, std::int64_t kept, std::int64_t inserted, const char* unit,
                                std::int64_t from, std::int64_t to, std::int64_t failedAfter,
                                const std::string& reason) {
    const std::string failed =
        failedAfter > 0 ? "commit after " + std::string(unit) + " " + std::to_string(failedAfter) : "disconnect";
    std::fprintf(stderr, "%s: %lld of %lld %s%s kept, %ss %lld to %lld may or may not be stored; %s failed: %s\n",
                 command, static_cast<long long>(kept), static_cast<long long>(inserted), unit,
                 inserted == 1 ? "" : "s", unit, static_cast<long long>(from), static_cast<long long>(to),
                 failed.c_str(), text::cp1252ToTerminal(reason).c_str());
}

}  // namespace tabload::native::cli
