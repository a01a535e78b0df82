/*
 * Counts line feeds, gives the day of the year, and hands command lines and code page conversions
 * to the given host's system object.
 */
#include "util/utilities.hpp"

#include <ctime>
#include <limits>

#include "host/file_system.hpp"
#include "text/text_file.hpp"

namespace tabload {

LineCountOutcome countTextLines(const char* path) {
    LineCountOutcome outcome;
    TextFile file;
    if (!file.open(path, TextFile::Mode::ReadUpdate)) {
        outcome.error = file.error();
        return outcome;
    }
    std::int64_t count = file.countLineFeeds();
    // The result of close can be dropped because error(), read next, also keeps a failed close.
    file.close();
    // A read that failed part way would give too small a count.
    outcome.error = file.error();
    if (outcome.error != FileError::None) return outcome;
    outcome.lines = count;
    // A count past the 32-bit result saturates rather than wrapping into -1 or below.
    if (count > std::numeric_limits<std::int32_t>::max()) count = std::numeric_limits<std::int32_t>::max();
    outcome.result = static_cast<std::int32_t>(count);
    return outcome;
}

std::int32_t countRecsASCII(const char* path) { return countTextLines(path).result; }

std::int32_t dayOfYear(const char* text) {
    if (text != nullptr && text[0] != '\0') return -1;
    std::tm now{};
    if (!localClock().localTime(now)) return -1;
    // tm_yday counts from 0, so 1 January gives 1 and 31 December of a leap year 366.
    return now.tm_yday + 1;
}

std::int32_t initTrend() { return 1; }

std::int32_t readTrend() { return 1; }

// This call and the two conversions below need host.system to be set.
std::int32_t tlSyscommand(const Host& host, const char* commandLine) { return host.system->runCommand(commandLine); }

std::int32_t tlAnsiToOem(const Host& host, const char* source, char* destination) {
    return host.system->ansiToOem(source, destination);
}

std::int32_t tlOemToAnsi(const Host& host, const char* source, char* destination) {
    return host.system->oemToAnsi(source, destination);
}

}  // namespace tabload
