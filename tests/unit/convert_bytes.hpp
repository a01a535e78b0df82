// Byte-exact comparison of converted files that stays readable for long texts: a mismatch
// reports the sizes and the bytes around the first difference, escaped.
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace tabload::testing {

// `text` from `from`, at most `count` bytes, with every byte outside printable ASCII as \xNN.
inline std::string escapedPiece(const std::string& text, std::size_t from, std::size_t count) {
    std::string s;
    for (std::size_t i = from; i < text.size() && i < from + count; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s;
}

// Success when both texts hold the same bytes.
inline ::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    std::size_t from = at > 20 ? at - 20 : 0;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " (got) and " << want.size()
                                         << " (want), first difference at byte " << at << "\n  got:  \""
                                         << escapedPiece(got, from, 60) << "\"\n  want: \""
                                         << escapedPiece(want, from, 60) << "\"";
}

}  // namespace tabload::testing
