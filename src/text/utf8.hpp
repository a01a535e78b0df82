// UTF-8 as the imports read it when told that their input is UTF-8: well-formed sequences
// (no overlong form, no surrogate, nothing beyond U+10FFFF), a byte order mark at the
// start, and positions counted in characters.
#pragma once

#include <cstdint>

namespace tabload {

inline constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";  // the byte order mark
inline constexpr int UTF8_BOM_LENGTH = 3;           // its bytes

// Checks bytes fed in any pieces for well-formed UTF-8.
class Utf8Validator {
public:
    // Starts over, for the next line.
    void reset() {
        pending_ = 0;
        low_ = 0x80;
        high_ = 0xBF;
        valid_ = true;
    }

    // Takes the next `count` bytes.
    void feed(const char* data, int count) {
        for (int i = 0; i < count && valid_; ++i) feedByte(static_cast<unsigned char>(data[i]));
    }

    // Whether every byte fed so far belongs to a whole, well-formed sequence.
    bool complete() const { return valid_ && pending_ == 0; }
    // Whether the bytes fed so far can still become well-formed (a sequence may be open).
    bool valid() const { return valid_; }

private:
    void feedByte(unsigned char b) {
        if (pending_ > 0) {
            if (b < low_ || b > high_) {
                valid_ = false;
                return;
            }
            --pending_;
            low_ = 0x80;
            high_ = 0xBF;
            return;
        }
        if (b < 0x80) return;
        if (b >= 0xC2 && b <= 0xDF) {
            pending_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            pending_ = 2;
            if (b == 0xE0) low_ = 0xA0;   // no overlong form
            if (b == 0xED) high_ = 0x9F;  // no surrogate
        } else if (b >= 0xF0 && b <= 0xF4) {
            pending_ = 3;
            if (b == 0xF0) low_ = 0x90;   // no overlong form
            if (b == 0xF4) high_ = 0x8F;  // nothing beyond U+10FFFF
        } else {
            valid_ = false;
        }
    }

    int pending_ = 0;            // continuation bytes still due
    unsigned char low_ = 0x80;   // smallest byte allowed next
    unsigned char high_ = 0xBF;  // largest byte allowed next
    bool valid_ = true;          // nothing wrong seen
};

// Whether the first bytes of a file read as Windows-1252 are plainly UTF-8: they begin
// with the byte order mark, or they are well-formed UTF-8 (a sequence cut at their end
// allowed) holding at least one character beyond ASCII.
inline bool looksLikeUtf8(const char* data, int count) {
    if (count >= UTF8_BOM_LENGTH && data[0] == UTF8_BOM[0] && data[1] == UTF8_BOM[1] && data[2] == UTF8_BOM[2]) {
        return true;
    }
    Utf8Validator validator;
    bool beyondAscii = false;
    for (int i = 0; i < count; ++i) {
        beyondAscii = beyondAscii || static_cast<unsigned char>(data[i]) >= 0x80;
        validator.feed(data + i, 1);
        if (!validator.valid()) return false;
    }
    return beyondAscii;
}

// The byte offset at which character `index` (from 0) of `length` bytes of well-formed
// UTF-8 begins; `length` when the text has exactly `index` characters, -1 when it has
// fewer or `index` is negative.
inline std::int64_t utf8ByteOffset(const char* text, int length, std::int64_t index) {
    if (index < 0) return -1;
    int pos = 0;
    for (std::int64_t n = 0; n < index; ++n) {
        if (pos >= length) return -1;
        ++pos;
        while (pos < length && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
    return pos;
}

}  // namespace tabload
