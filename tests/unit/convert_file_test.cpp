// Register file conversion, file to file: every case gives its input bytes and the bytes
// expected on disk, CR LF included.
#include <gtest/gtest.h>
#include <string>

#include "register/convert.hpp"
#include "register/line_filter.hpp"
#include "unit/convert_bytes.hpp"
#include "unit/convert_cases.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::testing::sameBytes;
using tabload::testing::TempDir;
using namespace tabload::testing::convert_cases;

// The line filter is process-wide and inbound conversions apply it, so each case starts with it
// reset and puts the earlier one back for the tests that follow.
class ConvertFile : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        saved_ = tabload::lineFilter;
        tabload::setLineFilter(0, 0, "");
    }
    void TearDown() override { tabload::lineFilter = saved_; }

private:
    tabload::LineFilter saved_;
};

TEST_P(ConvertFile, BytesOnDisk) {
    const FileCase& c = GetParam();
    TempDir dir;
    std::string in = dir.write("in.txt", c.input);
    std::string out = dir.file("out.txt");
    // Fatal, because a conversion that gives 0 leaves no output worth comparing.
    ASSERT_EQ(tabload::convertADS(in.c_str(), out.c_str(), c.direction == FROM_REG ? 1 : 0, c.framed ? 1 : 0,
                                  c.registerNumber, c.maxRecordLength, c.suffix),
              1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), c.expected));
    // The conversion refuses an input it cannot open for writing, so unchanged input bytes are
    // checked too.
    EXPECT_TRUE(sameBytes(TempDir::read(in), c.input)) << "the input is only read";
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertFile, ::testing::ValuesIn(FILE_CASES),
                         [](const ::testing::TestParamInfo<FileCase>& param) { return std::string(param.param.name); });

// Lines far longer than a record or a read block keep every byte in both directions.
TEST(ConvertFileLong, LongLinesStayWhole) {
    TempDir dir;
    std::string line;
    // A lost or repeated 2044-character piece shifts the alphabet by 16 letters, since 2044 % 26
    // is 16, so misplaced text shows.
    for (int i = 0; i < 300000; ++i) line.push_back(static_cast<char>('a' + i % 26));
    // The umlaut byte FC is a closing brace in register form; 2049 is one character over the
    // largest record maximum.
    std::string host = line + "\r\n" + "Z\xFC\r\n" + line.substr(0, 2049) + "\r\n";
    std::string reg = line + "\r\n" + "Z}\r\n" + line.substr(0, 2049) + "\r\n";
    std::string hostFile = dir.write("host.txt", host);
    std::string regFile = dir.write("reg.txt", reg);
    std::string out = dir.file("out.txt");

    ASSERT_EQ(tabload::convertADS(hostFile.c_str(), out.c_str(), 0, 0, 0, 2048, ""), 1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), reg));
    ASSERT_EQ(tabload::convertADS(regFile.c_str(), out.c_str(), 1, 0, 0, 0, ""), 1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), host));

    // Framed: 2048-character records, each "P" but the last; read back joined.
    ASSERT_EQ(tabload::convertADS(hostFile.c_str(), out.c_str(), 0, 1, 42, 2048, ""), 1);
    std::string framed = TempDir::read(out);
    std::size_t records = 0;
    // Each step passes one CR LF. The end record has none, so the loop must break on it before
    // searching for a line end.
    for (std::size_t at = 0; at < framed.size(); at = framed.find("\r\n", at) + 2) {
        if (framed.compare(at, 4, "E042") == 0) break;
        std::size_t end = framed.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        // The limit counts the four-character prefix but not the CR LF.
        EXPECT_LE(end - at, 2048u);
        ++records;
    }
    // A record carries 2048 - 4 = 2044 characters of text: 147 records for the long line, rounded
    // up, one for the umlaut line and two for the last (2044 + 5), 150 in all.
    EXPECT_EQ(records, (300000 + 2043) / 2044 + 1 + 2);
    std::string framedFile = dir.write("framed.txt", framed);
    ASSERT_EQ(tabload::convertADS(framedFile.c_str(), out.c_str(), 1, 1, 0, 0, ""), 1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), host));
}

}  // namespace
