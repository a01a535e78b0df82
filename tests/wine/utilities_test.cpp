// The utility exports of TABLOAD.dll against real files, the real clock, the real command
// interpreter and the real code page functions under Wine.
#include <climits>
#include <gtest/gtest.h>

#include "wine_helpers.hpp"

namespace tabload::wine {
namespace {

using TextFn = std::int32_t(__stdcall*)(const char*);
using ConvertFn = std::int32_t(__stdcall*)(const char*, char*);
using NoArgFn = std::int32_t(__stdcall*)();
using FifteenFn = std::int32_t(__stdcall*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                           std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                           std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t);

// `count` copies of `unit`.
std::string repeat(const std::string& unit, int count) {
    // A count of zero or less gives an empty string.
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

// A 4096-byte piece: 63 lines of 64 bytes ("x" * 63 + LF) and 64 more bytes without LF.
const std::string PIECE = repeat(std::string(63, 'x') + "\n", 63) + std::string(64, 'y');

// The content is a std::string because some cases hold NUL bytes. Those literals pass their length
// explicitly, since the conversion from a plain literal would stop at the first NUL.
struct CountCase {
    const char* name;       // what the file shows
    std::string bytes;      // its content
    std::int32_t expected;  // countRecsASCII
};

// The ASSERT in SetUp keeps a test body from running with a null function pointer, because a fatal
// failure there skips the body. Each test gets its own TempFolder.
class CountRecs : public ::testing::Test {
protected:
    void SetUp() override {
        count = tabloadExport<TextFn>("countRecsASCII");
        ASSERT_NE(count, nullptr);
    }
    TextFn count = nullptr;
    TempFolder folder;
};

TEST_F(CountRecs, CountsLineFeedsByTheTextModeRules) {
    // The long cases are built around 4096 bytes. PIECE is 63 * 64 + 64 = 4096 bytes with 63 LFs,
    // so PIECE plus "\0\nb\n" must give 63 + 2 = 65. With 4095 'z' in front, the CR is the last
    // byte of the first 4096 and its LF the first byte after them. The Ctrl-Z literal is split in
    // two because a following 'c' would be read as another hex digit of the escape.
    const CountCase cases[] = {
        {"empty file", "", 0},
        {"two CR LF lines", "a\r\nb\r\n", 2},
        {"last line without LF", "a\nb", 1},
        {"lone CRs are no line ends", "a\rb\rc\r", 0},
        {"CR CR LF", "a\r\r\nb\n", 2},
        {"only LFs", "\n\n\n", 3},
        {"Ctrl-Z ends the data",
         "a\nb\n\x1A"
         "c\nd\n",
         2},
        {"Ctrl-Z first", "\x1A\n\n", 0},
        {"NUL does not hide the LFs behind it", std::string("a\n\0b\nc\n", 7), 3},
        {"NUL at the start of the file", std::string("\0\n\n", 3), 2},
        {"exactly 4096 bytes", PIECE, 63},
        {"4096 bytes ending in LF", std::string(4095, 'z') + "\n", 1},
        {"CR LF across the 4096-byte boundary", std::string(4095, 'z') + "\r\n" + "a\n", 2},
        {"NUL at the start of the second piece", PIECE + std::string("\0\nb\n", 4), 65},
        {"Ctrl-Z in the second piece", PIECE + "a\nb\n\x1A\n\n", 65},
        {"Ctrl-Z at the 4096-byte boundary", PIECE + "\x1A\n\n", 63},
        {"three pieces and a rest, CR LF", repeat("0123456789abc\r\n", 1000), 1000},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("count.txt");
        writeFileBytes(path, c.bytes);
        EXPECT_EQ(count(path.c_str()), c.expected);
        EXPECT_EQ(readFileBytes(path), c.bytes) << "the file was changed";
    }
}

// Failure has to be distinguishable from an empty file, which gives 0.
TEST_F(CountRecs, FileThatCannotBeOpenedForUpdateGivesMinusOne) {
    EXPECT_EQ(count(folder.file("missing.txt").c_str()), -1);
    EXPECT_EQ(count(folder.path().c_str()), -1) << "a folder";
    EXPECT_EQ(count(""), -1);

    const std::string path = folder.file("locked.txt");
    writeFileBytes(path, "a\nb\n");
    // This handle shares reading, so opening the file for reading alone would still succeed. Only
    // an open that also asks for write access is refused, which is what the -1 below proves.
    HANDLE lock = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(count(path.c_str()), -1) << "held open by another handle without write sharing";
    ::CloseHandle(lock);
    EXPECT_EQ(count(path.c_str()), 2) << "the same file once the lock is gone";
}

// Day of the year of a local date, from 1.
int dayOfYearOf(const SYSTEMTIME& t) {
    // Days before each month in a common year, indexed by month - 1.
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
    // The leap day counts only from March on: 1 March 2024 gives 59 + 1 + 1 = 61, 1 March 2023
    // gives 60.
    return before[t.wMonth - 1] + t.wDay + (leap && t.wMonth > 2 ? 1 : 0);
}

TEST(DayOfYear, NullOrEmptyGivesTodayAnyOtherTextMinusOne) {
    auto dayOfYear = tabloadExport<TextFn>("dayOfYear");
    ASSERT_NE(dayOfYear, nullptr);
    // The cast gives both list elements the type const char*; a bare nullptr next to "" would not
    // compile here.
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        // The clock is read before and after the call, and either day is accepted, so that a run
        // across midnight does not fail.
        SYSTEMTIME before, after;
        ::GetLocalTime(&before);
        const std::int32_t day = dayOfYear(text);
        ::GetLocalTime(&after);
        EXPECT_TRUE(day == dayOfYearOf(before) || day == dayOfYearOf(after))
            << (text ? "empty" : "null") << ": " << day << " for " << before.wDay << "." << before.wMonth;
    }
    for (const char* text : {"x", " ", "0", "1", "\xFC", "\t", "heute"}) {
        EXPECT_EQ(dayOfYear(text), -1) << "text \"" << text << "\"";
    }
}

// FifteenFn must declare exactly fifteen 32-bit arguments: under __stdcall the callee removes
// them, here 15 * 4 = 60 bytes, and another count would leave the stack unbalanced. The second
// call uses extreme values to show that they do not change the answer.
TEST(Trend, BothAnswerOne) {
    auto initTrend = tabloadExport<NoArgFn>("initTrend");
    auto readTrend = tabloadExport<FifteenFn>("readTrend");
    ASSERT_NE(initTrend, nullptr);
    ASSERT_NE(readTrend, nullptr);
    EXPECT_EQ(initTrend(), 1);
    EXPECT_EQ(readTrend(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(readTrend(-1, INT_MIN, INT_MAX, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12), 1);
}

TEST(Syscommand, GivesTheInterpretersExitCodeAfterItEnded) {
    auto tlSyscommand = tabloadExport<TextFn>("tlSyscommand");
    ASSERT_NE(tlSyscommand, nullptr);
    // The value 200 does not fit a signed byte, so a narrowed exit code would show up as -56. The
    // nested "cmd /c" checks that an inner interpreter's code is passed outwards.
    struct {
        const char* command;
        std::int32_t expected;
    } const cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"cmd /c exit 3", 3}, {"exit 200", 200}};
    for (const auto& c : cases) EXPECT_EQ(tlSyscommand(c.command), c.expected) << c.command;

    EXPECT_EQ(tlSyscommand(nullptr), 1) << "an interpreter is available";

    TempFolder folder;
    const std::string file = folder.file("done.txt");
    // The quotes keep a path with spaces together as one redirection target. The redirection
    // itself needs the interpreter, and echo adds a line end, which is why only four bytes are
    // compared below.
    const std::string command = "echo done> \"" + file + "\"";
    EXPECT_EQ(tlSyscommand(command.c_str()), 0);
    EXPECT_EQ(readFileBytes(file).substr(0, 4), "done") << "the command has run when the call returns";
}

// Bytes 1 to 255 in order, NUL-terminated.
std::string everyByte() {
    std::string s;
    // The counter is an int because a byte-sized one could never reach 256. Zero is left out since
    // it would end the string early.
    for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
}

TEST(CodePageExports, SameAsCharToOemAndOemToChar) {
    auto tlAnsiToOem = tabloadExport<ConvertFn>("tlAnsiToOem");
    auto tlOemToAnsi = tabloadExport<ConvertFn>("tlOemToAnsi");
    ASSERT_NE(tlAnsiToOem, nullptr);
    ASSERT_NE(tlOemToAnsi, nullptr);
    const std::string source = everyByte();
    struct {
        const char* name;
        ConvertFn exported;
        BOOL(WINAPI* platform)(LPCSTR, LPSTR);
    } const pairs[] = {{"tlAnsiToOem", tlAnsiToOem, CharToOemA}, {"tlOemToAnsi", tlOemToAnsi, OemToCharA}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.name);
        // Both buffers are 257 bytes for 255 bytes of text: index 255 takes the NUL, and index 256
        // must keep its 0x55. Comparing the whole buffers therefore also catches a write past the
        // terminator.
        std::string mine(source.size() + 2, '\x55'), theirs(source.size() + 2, '\x55');
        const std::int32_t result = p.exported(source.c_str(), mine.data());
        const BOOL expected = p.platform(source.c_str(), theirs.data());
        EXPECT_EQ(result, expected);
        EXPECT_NE(result, 0);
        EXPECT_EQ(mine, theirs) << "every byte and the NUL, nothing behind it";
        // Without this check, two plain copies of the source would pass as equal.
        EXPECT_NE(mine.substr(0, source.size()), source) << "the conversion changed nothing";

        std::string inPlace = source;
        EXPECT_NE(p.exported(inPlace.c_str(), inPlace.data()), 0);
        // inPlace holds only the 255 text bytes, so the NUL and the filler byte are cut off the
        // expected buffer.
        EXPECT_EQ(inPlace, theirs.substr(0, source.size())) << "source and destination the same buffer";
    }
}

}  // namespace
}  // namespace tabload::wine
