// The time stamp that an FTP download with rename appends to the remote name, as the tests
// expect it for a moment of the clock.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace tabload::testing {

// Years since 1900, month and day, ".", the local hour plus one and the minute, each at
// least two digits: "1250315.1007" for 15 March 2025, 09:07 local time.
inline std::string stampAt(std::time_t clock) {
    std::tm local = *std::localtime(&clock);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d.%02d%02d", local.tm_year, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour + 1, local.tm_min);
    return text;
}

}  // namespace tabload::testing
