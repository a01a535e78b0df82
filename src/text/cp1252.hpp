// Windows-1252 characters as Unicode and as UTF-8, for the values that the imports hand to
// a client that stores UTF-8. The five bytes that Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of the same number.
#pragma once

#include <array>
#include <cstdint>

namespace tabload {

// The Unicode character of each Windows-1252 byte from 0x80 to 0x9F.
inline constexpr std::uint16_t CP1252_HIGH_CONTROLS[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Unicode character of a Windows-1252 byte.
constexpr std::uint32_t unicodeOfCp1252(unsigned char b) {
    return b >= 0x80 && b <= 0x9F ? CP1252_HIGH_CONTROLS[b - 0x80] : b;
}

// The UTF-8 form of every Windows-1252 byte: up to three bytes and their count.
struct Cp1252Utf8 {
    std::array<std::array<char, 3>, 256> bytes{};  // the UTF-8 bytes of each byte value
    std::array<std::uint8_t, 256> length{};        // how many of them count

    constexpr Cp1252Utf8() {
        for (int b = 0; b < 256; ++b) {
            const std::uint32_t cp = unicodeOfCp1252(static_cast<unsigned char>(b));
            auto& out = bytes[static_cast<std::size_t>(b)];
            auto& n = length[static_cast<std::size_t>(b)];
            if (cp < 0x80) {
                out[0] = static_cast<char>(cp);
                n = 1;
            } else if (cp < 0x800) {
                out[0] = static_cast<char>(0xC0 | (cp >> 6));
                out[1] = static_cast<char>(0x80 | (cp & 0x3F));
                n = 2;
            } else {
                out[0] = static_cast<char>(0xE0 | (cp >> 12));
                out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out[2] = static_cast<char>(0x80 | (cp & 0x3F));
                n = 3;
            }
        }
    }
};

inline constexpr Cp1252Utf8 CP1252_UTF8{};

}  // namespace tabload
