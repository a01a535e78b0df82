// Whole numbers written in decimal without printf, for the statements and literals of the
// imports: digits, leading zeros up to a minimum count of digits, the sign before them.
#pragma once

#include <cstdint>

namespace tabload {

// Room for any 64-bit number with its sign and leading zeros up to 20 digits.
inline constexpr int DECIMAL_ROOM = 24;

// Writes `value` into `out` (at least DECIMAL_ROOM bytes, no NUL) with at least `minDigits`
// digits, zeros in front, the sign before them; returns the number of characters written.
// `minDigits` is taken as 1 to 20.
inline int formatDecimal(char* out, std::int64_t value, int minDigits = 1) {
    if (minDigits < 1) minDigits = 1;
    if (minDigits > 20) minDigits = 20;
    // The magnitude in unsigned arithmetic, so the smallest 64-bit number has one too.
    std::uint64_t magnitude = value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count < minDigits) digits[count++] = '0';
    int length = 0;
    if (value < 0) out[length++] = '-';
    while (count > 0) out[length++] = digits[--count];
    return length;
}

}  // namespace tabload
