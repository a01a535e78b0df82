// Fixed rooms for text: what fits is kept, what does not is refused and marked, and
// nothing is ever written past the room.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "text/bounded.hpp"

namespace tabload {
namespace {

// A room of 8 (7 characters and the NUL) between two guard areas that must stay untouched.
struct Guarded {
    char before[16];
    BoundedText<8> text;
    char after[16];
    Guarded() {
        std::memset(before, 0x5A, sizeof before);
        std::memset(after, 0x5A, sizeof after);
    }
    bool intact() const {
        for (char c : before)
            if (c != 0x5A) return false;
        for (char c : after)
            if (c != 0x5A) return false;
        return true;
    }
};

TEST(BoundedText, KeepsWhatFitsAndMarksWhatWasRefused) {
    struct Case {
        const char* name;
        std::string first;   // appended first
        std::string second;  // appended next
        std::string kept;    // the text afterwards
        bool secondFits;     // what the second append answers
    };
    const Case cases[] = {
        {"both fit", "abc", "defg", "abcdefg", true},
        {"the second fills the room exactly", "abcdef", "g", "abcdefg", true},
        {"the second is cut at the room", "abcde", "fghij", "abcdefg", false},
        {"the room is full already", "abcdefg", "h", "abcdefg", false},
        {"an empty text fits a full room", "abcdefg", "", "abcdefg", true},
    };
    for (const Case& c : cases) {
        Guarded g;
        EXPECT_TRUE(g.text.append(c.first.c_str())) << c.name;
        EXPECT_EQ(g.text.append(c.second.c_str()), c.secondFits) << c.name;
        EXPECT_EQ(std::string(g.text.c_str()), c.kept) << c.name;
        EXPECT_EQ(g.text.size(), static_cast<int>(c.kept.size())) << c.name;
        EXPECT_EQ(g.text.wasCut(), !c.secondFits) << c.name;
        EXPECT_TRUE(g.intact()) << c.name << ": written past the room";
    }
}

TEST(BoundedText, PushTruncateAndClear) {
    Guarded g;
    for (char c : std::string("1234567")) EXPECT_TRUE(g.text.push(c));
    EXPECT_FALSE(g.text.push('8'));
    EXPECT_STREQ(g.text.c_str(), "1234567");
    EXPECT_TRUE(g.text.wasCut());

    g.text.truncate(9);
    EXPECT_STREQ(g.text.c_str(), "1234567") << "a longer length changes nothing";
    g.text.truncate(3);
    EXPECT_STREQ(g.text.c_str(), "123");
    g.text.truncate(-2);
    EXPECT_STREQ(g.text.c_str(), "");

    g.text.clear();
    EXPECT_FALSE(g.text.wasCut());
    EXPECT_TRUE(g.text.append("xy", 2));
    EXPECT_STREQ(g.text.c_str(), "xy");
    EXPECT_TRUE(g.intact());
}

TEST(BoundedText, NegativeLengthAppendsNothing) {
    Guarded g;
    EXPECT_TRUE(g.text.append("ab"));
    EXPECT_TRUE(g.text.append("cdef", -1));
    EXPECT_STREQ(g.text.c_str(), "ab");
    EXPECT_TRUE(g.intact());
}

}  // namespace
}  // namespace tabload
