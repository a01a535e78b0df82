// The process-wide filter of inbound register lines. A line is kept when it is too short
// to hold the field, or when the field at `position` holds the first `length` characters
// of `text`.
#pragma once

#include <cstdint>

namespace tabload {

struct LineFilter {
    static constexpr int TEXT_ROOM = 80;  // 79 characters and the terminating NUL

    std::int32_t position = 0;  // 0-based character position in a line's data; -1: no filtering
    std::int32_t length = 0;    // characters compared
    char text[TEXT_ROOM] = {};  // what a kept line holds at the position, NUL-terminated

    // True when every line passes whatever it holds.
    bool passesAll() const { return position < 0 || length <= 0; }
    // Characters of a line's data, line end excluded, after which a line is long enough to be
    // tested; 0 when every line passes.
    std::uint64_t threshold() const;
    // Whether a line whose characters position..position+length-1 are `field` is kept; only
    // for a line longer than threshold(), its line end included.
    bool fieldMatches(const char* field) const;
    // Whether the `length` bytes at `line` (line end included) would be written.
    bool keeps(const char* line, std::uint64_t length) const;
};

// The filter in force; set only by convertADSNew, kept until the process ends.
extern LineFilter lineFilter;

// Stores the three values into lineFilter; only for a text of at most 79 characters.
void setLineFilter(std::int32_t position, std::int32_t length, const char* text);

}  // namespace tabload
