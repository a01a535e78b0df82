// Register file conversion: the line filter, the limits of the arguments, the files that
// cannot be opened, and the filter's life from one call to the next.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "register/convert.hpp"
#include "register/line_filter.hpp"
#include "unit/convert_bytes.hpp"
#include "unit/convert_cases.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::testing::sameBytes;
using tabload::testing::TempDir;
using namespace tabload::testing::convert_cases;
using namespace std::string_literals;

// Keeps the process-wide filter of the other tests out of each test.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = tabload::lineFilter;
        tabload::setLineFilter(0, 0, "");
    }
    void TearDown() override { tabload::lineFilter = saved_; }

    // Converts `bytes` inbound with the filter in force; the bytes written.
    std::string inbound(const std::string& bytes, bool framed) {
        std::string in = dir_.write("in.txt", bytes);
        std::string out = dir_.file("out.txt");
        EXPECT_EQ(tabload::convertADS(in.c_str(), out.c_str(), 1, framed ? 1 : 0, 0, 0, ""), 1);
        return TempDir::read(out);
    }
    // Converts host text outbound; the bytes written.
    std::string outbound(const std::string& bytes, bool framed, int maxRecordLength) {
        std::string in = dir_.write("host.txt", bytes);
        std::string out = dir_.file("reg.txt");
        EXPECT_EQ(tabload::convertADS(in.c_str(), out.c_str(), 0, framed ? 1 : 0, 7, maxRecordLength, ""), 1);
        return TempDir::read(out);
    }

    TempDir dir_;

private:
    tabload::LineFilter saved_;
};

class ConvertFilter : public ConvertTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ConvertFilter, KeepsTheRightLines) {
    const FilterCase& c = GetParam();
    tabload::setLineFilter(c.position, c.length, c.text);
    EXPECT_TRUE(sameBytes(inbound(c.input, c.framed), c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertFilter, ::testing::ValuesIn(FILTER_CASES),
                         [](const ::testing::TestParamInfo<FilterCase>& param) {
                             return std::string(param.param.name);
                         });

// A field far into long lines: the undecided part of a line outgrows what is held in
// memory, and the kept lines must still come out whole, framed and unframed.
TEST_F(ConvertTest, FilterFieldBeyondTheHeldPart) {
    const LongFilterFixture fixture = longFilterFixture();
    const std::string& host = fixture.host;
    const std::string& expected = fixture.expected;

    for (bool framed : {true, false}) {
        SCOPED_TRACE(framed ? "framed" : "unframed");
        tabload::setLineFilter(0, 0, "");
        std::string reg = outbound(host, framed, fixture.maxRecordLength);
        tabload::setLineFilter(fixture.position, fixture.length, fixture.text);
        EXPECT_TRUE(sameBytes(inbound(reg, framed), expected));
    }
}

// A filter length past the text: a long line never matches, a short one is kept.
TEST_F(ConvertTest, FilterLengthBeyondTextKeepsOnlyShortLines) {
    const std::string a = std::string(5099, 'a');  // 5100 with the line end: kept
    const std::string b = std::string(5100, 'b');  // 5101: dropped
    const std::string c = std::string(6000, 'c');
    tabload::setLineFilter(5000, 100, "ABC");
    EXPECT_TRUE(sameBytes(inbound(a + "\r\n" + b + "\r\n" + c + "\r\n" + a, false), a + "\r\n" + a + "\r\n"));
}

struct ArgumentCase {
    const char* name;
    int fromRegister;
    int framed;
    int registerNumber;
    int maxRecordLength;
    const char* suffix;
    int position;
    int length;
    const char* text;
    bool accepted;
};

const std::string TEXT_79(79, 'T');
const std::string TEXT_80(80, 'T');

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

const ArgumentCase ARGUMENT_CASES[] = {
    {"register_below_zero", 0, 1, -1, 100, "", -1, 0, "", false},
    {"register_1000", 0, 0, 1000, 100, "", -1, 0, "", false},
    {"register_999", 0, 1, 999, 100, "", -1, 0, "", true},
    {"register_ignored_inbound", 1, 1, 1000, 100, "", -1, 0, "", true},
    {"suffix_of_8_framed", 0, 1, 1, 100, "12345678", -1, 0, "", false},
    {"suffix_of_8_unframed", 0, 0, 1, 100, "12345678", -1, 0, "", false},
    {"suffix_of_7", 0, 1, 1, 100, "1234567", -1, 0, "", true},
    {"suffix_ignored_inbound", 1, 1, 1, 100, "123456789012", -1, 0, "", true},
    {"null_suffix_is_empty", 0, 1, 1, 5, nullptr, -1, 0, "", true},
    {"max_2049", 0, 1, 1, 2049, "", -1, 0, "", false},
    {"max_2048", 0, 1, 1, 2048, "", -1, 0, "", true},
    {"max_equal_to_prefix", 0, 1, 1, 4, "", -1, 0, "", false},
    {"max_one_past_prefix", 0, 1, 1, 5, "", -1, 0, "", true},
    {"max_equal_to_prefix_with_suffix", 0, 1, 1, 6, "XY", -1, 0, "", false},
    {"max_negative_framed", 0, 1, 1, -1, "", -1, 0, "", false},
    {"max_ignored_unframed", 0, 0, 1, -1, "", -1, 0, "", true},
    {"max_ignored_inbound", 1, 1, 1, 0, "", -1, 0, "", true},
    {"filter_text_of_80", 1, 1, 0, 0, "", 0, 1, TEXT_80.c_str(), false},
    {"filter_text_of_79", 1, 1, 0, 0, "", 0, 1, TEXT_79.c_str(), true},
    {"filter_position_minus_two", 1, 1, 0, 0, "", -2, 1, "A", false},
    {"filter_position_minus_one", 1, 1, 0, 0, "", -1, 1, "A", true},
    {"filter_length_negative", 1, 1, 0, 0, "", 0, -1, "A", false},
    {"filter_null_text", 1, 1, 0, 0, "", 0, 1, nullptr, true},
    {"filter_checked_outbound_too", 0, 1, 0, 100, "", -2, 0, "", false},
};

class ConvertArguments : public ConvertTest, public ::testing::WithParamInterface<ArgumentCase> {};

// Arguments outside the limits give 0 before any file is opened, and the filter stays.
TEST_P(ConvertArguments, RefusedBeforeAnyFile) {
    const ArgumentCase& c = GetParam();
    std::string in = dir_.write("in.txt", "D007AB\r\n");
    std::string out = dir_.file("out.txt");
    tabload::setLineFilter(3, 2, "QQ");

    std::int32_t result = tabload::convertADSNew(in.c_str(), out.c_str(), c.fromRegister, c.framed, c.registerNumber,
                                                 c.maxRecordLength, c.suffix, c.position, c.length, c.text);
    EXPECT_EQ(result, c.accepted ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(out), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(tabload::lineFilter.position, c.position);
        EXPECT_EQ(tabload::lineFilter.length, c.length);
        EXPECT_STREQ(tabload::lineFilter.text, c.text != nullptr ? c.text : "");
    } else {
        EXPECT_EQ(tabload::lineFilter.position, 3);
        EXPECT_EQ(tabload::lineFilter.length, 2);
        EXPECT_STREQ(tabload::lineFilter.text, "QQ");
    }

    // convertADS applies the same limits to its seven arguments.
    std::filesystem::remove(out);
    const bool filterFits =
        tabload::checkLineFilter(c.position, c.length, c.text) == tabload::ConvertArgumentProblem::None;
    if (filterFits) {
        tabload::setLineFilter(0, 0, "");
        result = tabload::convertADS(in.c_str(), out.c_str(), c.fromRegister, c.framed, c.registerNumber,
                                     c.maxRecordLength, c.suffix);
        EXPECT_EQ(result, c.accepted ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(out), c.accepted);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertArguments, ::testing::ValuesIn(ARGUMENT_CASES),
                         [](const ::testing::TestParamInfo<ArgumentCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(ConvertTest, MissingInputGivesZeroAndNoOutput) {
    std::string out = dir_.file("out.txt");
    EXPECT_EQ(tabload::convertADS(dir_.file("missing.txt").c_str(), out.c_str(), 0, 1, 7, 10, ""), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(tabload::convertADS(nullptr, out.c_str(), 1, 1, 7, 10, ""), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ConvertTest, ReadOnlyInputGivesZeroAndNoOutput) {
    std::string in = dir_.write("in.txt", "D007AB\r\n");
    std::filesystem::permissions(in, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    if (std::FILE* f = std::fopen(in.c_str(), "r+b")) {
        std::fclose(f);
        GTEST_SKIP() << "this user may write a read-only file";
    }
    std::string out = dir_.file("out.txt");
    EXPECT_EQ(tabload::convertADS(in.c_str(), out.c_str(), 1, 1, 7, 10, ""), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ConvertTest, InputThatCannotBeOpenedForWritingGivesZeroAndNoOutput) {
    // The running program's own file is readable but refuses to be opened for writing,
    // for every user, root included.
    const std::string in = std::filesystem::read_symlink("/proc/self/exe").string();
    if (std::FILE* f = std::fopen(in.c_str(), "r+b")) {
        std::fclose(f);
        GTEST_SKIP() << "this system lets a running program be opened for writing";
    }
    std::string out = dir_.file("out.txt");
    EXPECT_EQ(tabload::convertADS(in.c_str(), out.c_str(), 1, 1, 7, 10, ""), 0);
    EXPECT_EQ(tabload::convertADS(in.c_str(), out.c_str(), 0, 0, 7, 10, ""), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ConvertTest, OutputThatCannotBeCreatedGivesZero) {
    std::string in = dir_.write("in.txt", "AB\r\n");
    EXPECT_EQ(tabload::convertADS(in.c_str(), dir_.file("no/such/dir/out.txt").c_str(), 0, 1, 7, 10, ""), 0);
    EXPECT_EQ(tabload::convertADS(in.c_str(), dir_.path().string().c_str(), 0, 1, 7, 10, ""), 0);
    EXPECT_TRUE(sameBytes(TempDir::read(in), "AB\r\n"));
}

// The output is emptied first: one file as input and output would lose the input.
TEST_F(ConvertTest, SameFileAsInputAndOutputIsRefused) {
    std::string in = dir_.write("in.txt", "D007AB\r\n");
    std::string sameByAnotherName = (dir_.path() / "." / "in.txt").string();
    for (int fromRegister : {0, 1}) {
        EXPECT_EQ(tabload::convertADS(in.c_str(), in.c_str(), fromRegister, 1, 7, 10, ""), 0);
        EXPECT_EQ(tabload::convertADS(in.c_str(), sameByAnotherName.c_str(), fromRegister, 0, 7, 10, ""), 0);
    }
    EXPECT_EQ(tabload::convertADSNew(in.c_str(), in.c_str(), 1, 1, 0, 0, "", 0, 1, "A"), 0);
    EXPECT_TRUE(sameBytes(TempDir::read(in), "D007AB\r\n"));
}

TEST_F(ConvertTest, ExistingOutputIsEmptiedFirst) {
    std::string in = dir_.write("in.txt", "AB\r\n");
    std::string out = dir_.write("out.txt", std::string(10000, 'z'));
    ASSERT_EQ(tabload::convertADS(in.c_str(), out.c_str(), 0, 1, 7, 10, ""), 1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), "D007AB\r\nE007"));
}

// The filter of convertADSNew stays in force for later inbound conversions by convertADS,
// and it is stored even when that conversion fails; outbound ignores it.
TEST_F(ConvertTest, FilterOutlivesTheCall) {
    std::string in = dir_.write("in.txt", "D007xxABCyy\r\nD007xxABDyy\r\n");
    std::string out = dir_.file("out.txt");
    ASSERT_EQ(tabload::convertADSNew(in.c_str(), out.c_str(), 1, 1, 0, 0, "", 2, 3, "ABC"), 1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), "xxABCyy\r\n"));

    std::string other = dir_.write("other.txt", "xxABDzz\r\nxxABCzz\r\n");
    ASSERT_EQ(tabload::convertADS(other.c_str(), out.c_str(), 1, 0, 0, 0, ""), 1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), "xxABCzz\r\n"));
    ASSERT_EQ(tabload::convertADS(other.c_str(), out.c_str(), 0, 0, 0, 0, ""), 1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), "xxABDzz\r\nxxABCzz\r\n"));

    EXPECT_EQ(tabload::convertADSNew(dir_.file("missing").c_str(), out.c_str(), 1, 1, 0, 0, "", 0, 2, "xx"), 0);
    EXPECT_EQ(tabload::lineFilter.position, 0);
    EXPECT_EQ(tabload::lineFilter.length, 2);
    EXPECT_STREQ(tabload::lineFilter.text, "xx");

    // A new filter replaces all three values, the text too.
    ASSERT_EQ(tabload::convertADSNew(other.c_str(), out.c_str(), 1, 0, 0, 0, "", -1, 0, "A"), 1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), "xxABDzz\r\nxxABCzz\r\n"));
    EXPECT_STREQ(tabload::lineFilter.text, "A");
}

TEST(ConvertLineFilter, LengthTestIsUnsigned) {
    tabload::LineFilter filter;
    filter.position = 0x7FFFFFFF;
    filter.length = 0x7FFFFFFF;
    std::strcpy(filter.text, "A");
    EXPECT_EQ(filter.threshold(), 0xFFFFFFFEu);
    EXPECT_TRUE(filter.keeps("short\n", 6));
    filter.position = 1;
    filter.length = 2;
    std::strcpy(filter.text, "BC");
    EXPECT_TRUE(filter.keeps("ABC\n", 4));
    EXPECT_FALSE(filter.keeps("ABD\n", 4));
    EXPECT_TRUE(filter.keeps("AB\n", 3));
}

}  // namespace

namespace {

using tabload::testing::sameBytes;
using tabload::testing::TempDir;

// The input is read in blocks of 64 KiB: a record letter, the dropped number, a line end or
// a filter field cut by a block boundary must convert as if nothing was cut.
class ConvertBlockEdge : public ConvertTest {};

TEST_F(ConvertBlockEdge, RecordsAcrossTheBoundary) {
    const std::size_t block = 65536;
    for (std::size_t start = block - 9; start <= block + 1; ++start) {
        SCOPED_TRACE("second record at " + std::to_string(start));
        // LF line ends: text offsets are disk offsets.
        const std::string first(start - 5, 'a');
        const std::string reg = "D007" + first + "\nP007XYZ\np007\nD007W\ne007\nD007lost\n";
        EXPECT_TRUE(sameBytes(inbound(reg, true), first + "\r\nXYZW\r\n"));
    }
}

TEST_F(ConvertBlockEdge, FilterFieldAcrossTheBoundary) {
    const std::size_t block = 65536;
    const std::string kept = std::string(block - 3, 'k') + "MATCH" + "tail";
    const std::string dropped = std::string(block - 3, 'k') + "MATCX" + "tail";
    // Each line starts a block of its own when both are one block plus one LF apart.
    tabload::setLineFilter(static_cast<int>(block - 3), 5, "MATCH");
    EXPECT_TRUE(sameBytes(inbound(kept + "\n" + dropped + "\n" + kept, false), kept + "\r\n" + kept + "\r\n"));
}

TEST_F(ConvertBlockEdge, RecordSplitAtTheBoundary) {
    // Outbound: the 2048-character records of one long line, whatever block holds their end.
    for (std::size_t length = 65536 - 3; length <= 65536 + 3; ++length) {
        SCOPED_TRACE("line of " + std::to_string(length));
        std::string line(length, 'z');
        std::string reg = outbound(line + "\n", true, 2048);
        std::string expected;
        std::size_t at = 0;
        while (length - at > 2044) {
            expected += "P007" + line.substr(at, 2044) + "\r\n";
            at += 2044;
        }
        expected += "D007" + line.substr(at) + "\r\nE007";
        EXPECT_TRUE(sameBytes(reg, expected));
    }
}

}  // namespace
