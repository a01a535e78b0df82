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
    // Two digits at a time, from the back of a room of 20.
    static constexpr char PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    char digits[20];
    int first = 20;
    while (magnitude >= 100) {
        const auto pair = static_cast<unsigned>(magnitude % 100) * 2;
        magnitude /= 100;
        first -= 2;
        digits[first] = PAIRS[pair];
        digits[first + 1] = PAIRS[pair + 1];
    }
    if (magnitude >= 10) {
        first -= 2;
        digits[first] = PAIRS[magnitude * 2];
        digits[first + 1] = PAIRS[magnitude * 2 + 1];
    } else {
        digits[--first] = static_cast<char>('0' + magnitude);
    }
    while (20 - first < minDigits) digits[--first] = '0';
    int length = 0;
    if (value < 0) out[length++] = '-';
    for (int i = first; i < 20; ++i) out[length++] = digits[i];
    return length;
}

}  // namespace tabload
