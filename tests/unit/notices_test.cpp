// Notices to the host window and the error boxes, as the host sees them.
#include "import/notices.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/db_state.hpp"
#include "unit/fakes.hpp"

namespace tabload {
namespace {

using testing::FakeHost;

struct NoticeCase {
    std::int32_t record;
    char kind;
    std::string text;
    std::string notice;  // what the host string holds
};

TEST(PostNotice, FormatsRecordKindAndText) {
    const std::vector<NoticeCase> cases = {
        {0, 'F', "Format-Zeichen ist Falsch", "0@F@Format-Zeichen ist Falsch"},
        {17, 'F', "Datensatz zu kurz", "17@F@Datensatz zu kurz"},
        {-5, 'W', "Fehler beim Disconnect", "-5@W@Fehler beim Disconnect"},
        {3, 'F', "a@b@@c", "3@F@a@b@@c"},
        {2147483647, 'W', "", "2147483647@W@"},
        {0, 'F',
         "Kein g\xFC"
         "ltiges Datumsformat",
         "0@F@Kein g\xFC"
         "ltiges Datumsformat"},
    };
    for (const NoticeCase& c : cases) {
        FakeHost f;
        EXPECT_EQ(import::postNotice(f.host, 0x1234, c.record, c.kind, c.text.c_str()), 1);
        ASSERT_EQ(f.ui.events.size(), 1u);
        EXPECT_EQ(f.ui.events[0].kind, "notice");
        EXPECT_EQ(f.ui.events[0].text, c.notice);
        EXPECT_EQ(f.ui.windows[0], 0x1234u);
        EXPECT_EQ(f.ui.wParams[0], 0u);
        // A new host string of 4096 bytes for every notice.
        EXPECT_EQ(f.runtime.stringInits, 1);
        EXPECT_EQ(f.runtime.strings.back().size(), 4096u);
    }
}

TEST(PostNotice, ReturnsOneForAWindowThatIsNone) {
    FakeHost f;
    EXPECT_EQ(import::postNotice(f.host, 0, 1, 'F', "x"), 1);
}

TEST(PostNotice, LongTextIsCutAtTheRoom) {
    FakeHost f;
    std::string text(5000, 'x');
    import::postNotice(f.host, 1, 12, 'F', text.c_str());
    std::string notice = f.ui.notices().at(0);
    EXPECT_EQ(notice.size(), 4095u);
    EXPECT_EQ(notice.substr(0, 5), "12@F@");
    EXPECT_EQ(notice.substr(5), std::string(4090, 'x'));
}

struct BoxCase {
    int textLength;  // characters of text before the suffix
    std::int32_t code;
    std::vector<std::size_t> pieces;  // length of each box's text
};

TEST(ShowErrorBox, CutsIntoPiecesOfAHundred) {
    // " (401)" is 6 characters.
    const std::vector<BoxCase> cases = {
        {94, 401, {100}},           {95, 401, {100, 1}}, {194, 401, {100, 100}},
        {244, 401, {100, 100, 50}}, {0, 401, {6}},       {3, -12, {9}},
    };
    for (const BoxCase& c : cases) {
        FakeHost f;
        std::string text;
        for (int i = 0; i < c.textLength; ++i) text.push_back(static_cast<char>('a' + i % 26));
        import::showErrorBox(f.host, c.code, text.c_str(), "CSV-Import");
        std::vector<std::string> boxes = f.ui.boxes();
        ASSERT_EQ(boxes.size(), c.pieces.size()) << c.textLength;
        std::string joined;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].size(), c.pieces[i]) << c.textLength << " piece " << i;
            EXPECT_EQ(f.ui.events[i].caption, "CSV-Import");
            joined += boxes[i];
        }
        EXPECT_EQ(joined, text + " (" + std::to_string(c.code) + ")");
    }
}

TEST(ShowErrorBox, EmptyTextShowsTheSuffixAlone) {
    FakeHost f;
    import::showErrorBox(f.host, 401, "", "Import DBASE");
    EXPECT_EQ(f.ui.boxes(), std::vector<std::string>{" (401)"});
}

TEST(ShowErrorBox, TooLongTextKeepsItsCode) {
    FakeHost f;
    std::string text(3000, 'z');
    import::showErrorBox(f.host, -3, text.c_str(), "CSV-Import");
    std::string joined;
    for (const std::string& b : f.ui.boxes()) joined += b;
    EXPECT_EQ(joined.size(), 2047u);
    EXPECT_EQ(joined.substr(joined.size() - 5), " (-3)");
    EXPECT_EQ(f.ui.boxes().size(), 21u);
}

TEST(ReturnCode, OnlyTheLowSixteenBitsCount) {
    EXPECT_EQ(returnCodeOf(0), 0);
    EXPECT_EQ(returnCodeOf(0x10000), 0);
    EXPECT_EQ(returnCodeOf(0xFFFF), -1);
    EXPECT_EQ(returnCodeOf(-1), -1);
    EXPECT_EQ(returnCodeOf(0x12340005), 5);
    EXPECT_EQ(returnCodeOf(32768), -32768);
}

}  // namespace
}  // namespace tabload
