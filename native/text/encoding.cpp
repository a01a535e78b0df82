/*
 * Converts text between Windows-1252 and UTF-8 and spells out control bytes for display. Towards
 * UTF-8, single bytes pass through unicodeOf and appendUtf8; text mixing both encodings goes
 * through mixedText, whose two flags set its three public callers apart. The way back decodes one
 * UTF-8 character at a time and looks its code point up with byteOf, giving up at the first
 * failure. Each call builds its own string, so no state carries over.
 */
#include "native/text/encoding.hpp"

#include <cstdint>

#include "text/cp1252.hpp"
#include "text/utf8.hpp"

namespace tabload::native::text {

namespace {

std::uint32_t unicodeOf(unsigned char b) { return unicodeOfCp1252(b); }

// Writes at most three bytes, so cp must not exceed 0xFFFF; the callers pass only what unicodeOf
// returns. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Whether a terminal may act on the byte instead of showing it.
bool isControl(unsigned char b) {
    // A high byte counts as a control only where the table maps it to itself. The range test comes
    // first because it keeps the index within 0 to 31.
    return (b < 0x20 && b != '\t') || b == 0x7F || (b >= 0x80 && b <= 0x9F && CP1252_HIGH_CONTROLS[b - 0x80] == b);
}

// The reverse of unicodeOf. Code points 0x80 to 0x9F skip the shortcut, since those bytes mostly
// stand for other characters, and are found only if the table holds them.
std::optional<unsigned char> byteOf(std::uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (int i = 0; i < 32; ++i) {
        if (CP1252_HIGH_CONTROLS[i] == cp) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace

std::string cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) appendUtf8(out, unicodeOf(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// The mixed text as UTF-8; with `escape`, control bytes outside the UTF-8 sequences as
// "\x1b" and the like; with `escapeStray`, every byte outside them too.
std::string mixedText(std::string_view text, bool escape, bool escapeStray = false) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            // The length of the well-formed sequence that starts here, if any.
            Utf8Validator validator;
            std::size_t n = 0;
            // Feeding single bytes stops the check exactly at the end of one character, before
            // bytes of the next can affect the verdict.
            while (i + n < text.size() && n < 4) {
                validator.feed(text.data() + i + n, 1);
                ++n;
                if (!validator.valid() || validator.complete()) break;
            }
            // U+0080 to U+009F are controls as well.
            const bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
            // On failure only the first byte is consumed below, and the scan resumes at the one
            // after it: in E9 20, E9 becomes C3 A9 and the blank stays a blank.
            if (validator.complete() && n > 1 && !(escape && c1)) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        }
        if ((escape && isControl(b)) || (escapeStray && b >= 0x80)) {
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 0x0F];
        } else {
            appendUtf8(out, unicodeOf(b));
        }
        ++i;
    }
    return out;
}

}  // namespace

std::string mixedToUtf8(std::string_view text) { return mixedText(text, false); }

// With both flags set, C2 9B comes out as "\xc2\x9b".
std::string nameToTerminal(std::string_view name) { return mixedText(name, true, true); }

std::string mixedToTerminal(std::string_view text) { return mixedText(text, true); }

std::optional<std::string> utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        int extra;
        if (b < 0x80) {
            cp = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        // i + extra is the index of the last continuation byte, so this keeps the loop below
        // inside the text.
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) {
            return std::nullopt;
        }
        auto byte = byteOf(cp);
        // Surrogates and values beyond Unicode's range end here too, as no byte maps to them.
        if (!byte) return std::nullopt;
        out.push_back(static_cast<char>(*byte));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string cp1252ToTerminal(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!isControl(b)) continue;
        // Converts the plain run before the control byte in one piece; plainFrom then moves behind
        // that byte.
        shown += cp1252ToUtf8(text.substr(plainFrom, i - plainFrom));
        shown += "\\x";
        shown += HEX[b >> 4];
        shown += HEX[b & 0x0F];
        plainFrom = i + 1;
    }
    // The run after the last control byte; when the text ends with one, plainFrom equals the size
    // and substr gives an empty view.
    shown += cp1252ToUtf8(text.substr(plainFrom));
    return shown;
}

}  // namespace tabload::native::text
