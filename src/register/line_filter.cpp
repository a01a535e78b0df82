/*
 * Decides which lines are kept by comparing the bytes at a set position with a set text, all held
 * in one global filter that setLineFilter() replaces.
 */
#include "register/line_filter.hpp"

#include <cstring>

namespace tabload {

LineFilter lineFilter;

std::uint64_t LineFilter::threshold() const {
    if (passesAll()) return 0;
    // The line's length is compared with position + length as unsigned 32-bit numbers.
    const std::uint32_t end = static_cast<std::uint32_t>(position) + static_cast<std::uint32_t>(length);
    return end;
}

bool LineFilter::fieldMatches(const char* field) const {
    if (passesAll()) return true;
    std::size_t n = static_cast<std::size_t>(length);
    if (std::strlen(text) < n) return false;  // a shorter text matches no line
    return std::memcmp(field, text, n) == 0;
}

bool LineFilter::keeps(const char* line, std::uint64_t lineLength) const {
    if (passesAll()) return true;
    // Lines too short to be tested are kept: with position 4 and length 3, a line of 7 characters
    // passes untested, and one of 8 has its bytes 4 to 6 compared.
    if (lineLength <= threshold()) return true;
    return fieldMatches(line + position);
}

void setLineFilter(std::int32_t position, std::int32_t length, const char* text) {
    lineFilter.position = position;
    lineFilter.length = length;
    // Without this, a shorter new text would keep the tail of the old one.
    std::memset(lineFilter.text, 0, sizeof lineFilter.text);
    if (text != nullptr) std::memcpy(lineFilter.text, text, std::strlen(text));
}

}  // namespace tabload
