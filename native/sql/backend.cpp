/*
 * Recognises a commit statement, matches prefixes without regard to case, words the refusal of a
 * second statement and turns UTF-8 into Windows-1252. The functions share no state and do not call
 * each other, so they need no order of calls. Case is folded for A to Z only, whatever the locale.
 */
#include "native/sql/backend.hpp"

#include <optional>

#include "native/text/encoding.hpp"

namespace tabload::native::sql {

bool isCommit(const char* statement) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
    while (blank(*statement)) ++statement;
    if (*statement != 'c' && *statement != 'C') return false;  // most statements end here
    // The length is measured only here, so a long INSERT is not scanned to its end just to be
    // turned down.
    std::string_view s(statement);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    // Only one semicolon is taken off: "commit ; " passes, while "commit;;" is left with 7 bytes
    // and fails.
    if (!s.empty() && s.back() == ';') {
        s.remove_suffix(1);
        while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    }
    if (s.size() != 6) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "commit"[i]) return false;
    }
    return true;
}

std::string twoStatementsText(std::string_view statement, std::size_t at) {
    constexpr std::size_t SHOWN = 40;  // bytes of the second statement quoted in the message
    // substr throws std::out_of_range when `at` lies past the end, so the subtraction below cannot
    // wrap.
    std::string_view second = statement.substr(at, SHOWN);
    std::string text = "the statement text holds a second statement, at \"";
    text.append(second);
    if (statement.size() - at > SHOWN) text += "...";
    text += "\"; nothing of it ran";
    return text;
}

// Only `s` is folded, so a capital in `prefix` never matches.
bool startsWith(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string toCp1252(std::string_view utf8) {
    std::string out;
    // Enough for the whole result: each pass adds one byte and consumes at least one.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        std::size_t length = b < 0x80                 ? 1
                             : b >= 0xC2 && b <= 0xDF ? 2
                             : b >= 0xE0 && b <= 0xEF ? 3
                             : b >= 0xF0 && b <= 0xF4 ? 4
                                                      : 0;
        if (length == 0 || i + length > utf8.size()) {
            out.push_back('?');
            ++i;
            continue;
        }
        std::optional<std::string> one = text::utf8ToCp1252(utf8.substr(i, length));
        if (one && one->size() == 1) {
            out += *one;
            i += length;
        } else {
            out.push_back('?');
            // A broken sequence gives up one byte; a whole character outside 1252 all of it.
            bool wellFormed = true;
            // In E2 82 41 the third byte fails this test, so only E2 is skipped and the 'A' is
            // still read.
            for (std::size_t k = 1; k < length; ++k) {
                wellFormed = wellFormed && (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
            }
            i += wellFormed ? length : 1;
        }
    }
    return out;
}

}  // namespace tabload::native::sql
