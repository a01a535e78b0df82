// Register file conversion, file to file: every case gives its input bytes and the bytes
// expected on disk, CR LF included.
#include <gtest/gtest.h>

#include <string>

#include "register/convert.hpp"
#include "register/line_filter.hpp"
#include "unit/convert_bytes.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::testing::sameBytes;
using tabload::testing::TempDir;

enum Direction { OUT, IN };

struct FileCase {
    const char* name;      // what the case shows
    Direction direction;   // OUT: host text to register file; IN: back
    bool framed;           // records with letter and number
    int registerNumber;    // outbound only
    int maxRecordLength;   // outbound only
    const char* suffix;    // outbound only
    std::string input;     // bytes on disk
    std::string expected;  // bytes written
};

using namespace std::string_literals;

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

const FileCase FILE_CASES[] = {
    // Outbound, framed.
    {"split_into_p_records", OUT, true, 7, 10, "", "ABCDEFGHIJKLM\r\n", "P007ABCDEF\r\nP007GHIJKL\r\nD007M\r\nE007"},
    {"empty_input_gives_end_record", OUT, true, 7, 10, "", "", "E007"},
    {"empty_line_without_suffix_gives_no_record", OUT, true, 7, 10, "", "\r\nA\r\n", "D007A\r\nE007"},
    {"empty_line_with_suffix_gives_bare_prefix", OUT, true, 7, 10, "X", "\r\n", "D007X\r\nE007X"},
    {"umlauts_outbound", OUT, true, 7, 2048, "", "Gr\xFC\xDF" "e \xC4\xD6\xDC\xE4\xF6\r\n", "D007Gr}~e [\\]{|\r\nE007"},
    {"ascii_of_table_goes_out_unchanged", OUT, true, 7, 2048, "", "[\\]{|}~\r\n", "D007[\\]{|}~\r\nE007"},
    {"record_of_exactly_max_is_d", OUT, true, 7, 10, "", "ABCDEF\r\nGH\r\n", "D007ABCDEF\r\nD007GH\r\nE007"},
    {"one_past_max_splits", OUT, true, 7, 10, "", "ABCDEFG\r\n", "P007ABCDEF\r\nD007G\r\nE007"},
    {"continuation_at_exactly_max_is_d", OUT, true, 7, 6, "", "ABCD\r\n", "P007AB\r\nD007CD\r\nE007"},
    {"suffix_only_in_first_and_end_record", OUT, true, 7, 10, "XY", "ABCDEFGHIJ\r\n",
     "P007XYABCD\r\nD007EFGHIJ\r\nE007XY"},
    {"smallest_max_with_suffix", OUT, true, 7, 7, "XY", "AB\r\n", "P007XYA\r\nD007B\r\nE007XY"},
    {"last_line_without_line_end_is_converted", OUT, true, 7, 10, "", "AB\r\nCD", "D007AB\r\nD007CD\r\nE007"},
    {"nul_becomes_blank_outbound", OUT, true, 7, 10, "", "A\0B\r\n"s, "D007A B\r\nE007"},
    {"ctrl_z_ends_the_data", OUT, true, 7, 10, "", "AB\r\n\x1A" "CD\r\n", "D007AB\r\nE007"},
    {"lone_lf_and_lone_cr", OUT, true, 7, 10, "", "A\rB\nC\r\n", "D007A\rB\r\nD007C\r\nE007"},
    {"register_numbers_zero_and_999", OUT, true, 0, 10, "", "A\r\n", "D000A\r\nE000"},
    {"register_number_999", OUT, true, 999, 10, "S", "A\r\n", "D999SA\r\nE999S"},
    {"suffix_of_seven", OUT, true, 12, 20, "1234567", "A\r\n", "D0121234567A\r\nE0121234567"},
    // Outbound, unframed: only the character set changes; the record limit plays no part.
    {"unframed_outbound_keeps_every_line", OUT, false, 7, 10, "X", "Gr\xFC\xDF" "e\r\n\r\nx\r\nABCDEFGHIJKLMN\r\n",
     "Gr}~e\r\n\r\nx\r\nABCDEFGHIJKLMN\r\n"},
    {"unframed_outbound_last_line", OUT, false, 7, 10, "", "A\r\nB", "A\r\nB\r\n"},
    {"unframed_outbound_empty", OUT, false, 7, 10, "", "", ""},
    {"unframed_outbound_nul", OUT, false, 0, 2048, "", "\0\r\n"s, " \r\n"},
    // Inbound, framed.
    {"join_p_records", IN, true, 0, 0, "", "P007ABCDEF\r\nP007GHIJKL\r\nD007M\r\nE007", "ABCDEFGHIJKLM\r\n"},
    {"suffix_comes_back_as_data", IN, true, 0, 0, "", "D007X\r\nE007X", "X\r\n"},
    {"inbound_empty", IN, true, 0, 0, "", "", ""},
    {"umlauts_inbound", IN, true, 0, 0, "", "D007Gr}~e\r\nD007[\\]{|\r\n", "Gr\xFC\xDF" "e\r\n\xC4\xD6\xDC\xE4\xF6\r\n"},
    {"lower_case_p_and_e", IN, true, 0, 0, "", "p007AB\r\nd007CD\r\ne007\r\nD007ZZ\r\n", "ABCD\r\n"},
    {"any_other_letter_ends_its_line", IN, true, 0, 0, "", "X123AB\r\n9999C\r\n", "AB\r\nC\r\n"},
    {"nul_becomes_blank_inbound", IN, true, 0, 0, "", "D007A\0B\r\n"s, "A B\r\n"},
    {"inbound_last_line_without_line_end", IN, true, 0, 0, "", "D007AB\r\nD007CD", "AB\r\nCD\r\n"},
    {"continued_line_ended_by_end_record", IN, true, 0, 0, "", "P007AB\r\nE007", "AB\r\n"},
    {"continued_line_ended_by_input_end", IN, true, 0, 0, "", "P007AB\r\n", "AB\r\n"},
    {"short_record_gives_empty_line", IN, true, 0, 0, "", "D0\r\nD007AB\r\n\r\nD007\r\n", "\r\nAB\r\n\r\n\r\n"},
    {"short_continued_record_adds_nothing", IN, true, 0, 0, "", "P\r\nD007AB\r\n", "AB\r\n"},
    {"end_record_first", IN, true, 0, 0, "", "E007\r\nD007A\r\n", ""},
    {"data_after_end_record_is_ignored", IN, true, 0, 0, "",
     "D007A\r\nE007" + std::string(5000, 'x') + "\r\nD007B\r\n" + std::string(70000, 'y') + "\r\nD007C\r\n", "A\r\n"},
    {"inbound_ctrl_z_ends_data", IN, true, 0, 0, "", "D007AB\r\n\x1A" "D007CD\r\n", "AB\r\n"},
    {"inbound_lone_lf", IN, true, 0, 0, "", "D007AB\nD007CD\n", "AB\r\nCD\r\n"},
    // Inbound, unframed.
    {"unframed_inbound_no_records", IN, false, 0, 0, "", "Gr}~e\r\nE007\r\nP007X\r\n\r\n",
     "Gr\xFC\xDF" "e\r\nE007\r\nP007X\r\n\r\n"},
    {"unframed_inbound_last_line_and_nul", IN, false, 0, 0, "", "A\0B"s, "A B\r\n"},
};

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
    ASSERT_EQ(tabload::convertADS(in.c_str(), out.c_str(), c.direction == IN ? 1 : 0, c.framed ? 1 : 0,
                                  c.registerNumber, c.maxRecordLength, c.suffix),
              1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), c.expected));
    EXPECT_TRUE(sameBytes(TempDir::read(in), c.input)) << "the input is only read";
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertFile, ::testing::ValuesIn(FILE_CASES),
                         [](const ::testing::TestParamInfo<FileCase>& param) { return std::string(param.param.name); });

// Lines far longer than a record or a read block keep every byte in both directions.
TEST(ConvertFileLong, LongLinesStayWhole) {
    TempDir dir;
    std::string line;
    for (int i = 0; i < 300000; ++i) line.push_back(static_cast<char>('a' + i % 26));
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
    for (std::size_t at = 0; at < framed.size(); at = framed.find("\r\n", at) + 2) {
        if (framed.compare(at, 4, "E042") == 0) break;
        std::size_t end = framed.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, 2048u);
        ++records;
    }
    EXPECT_EQ(records, (300000 + 2043) / 2044 + 1 + 2);
    std::string framedFile = dir.write("framed.txt", framed);
    ASSERT_EQ(tabload::convertADS(framedFile.c_str(), out.c_str(), 1, 1, 0, 0, ""), 1);
    EXPECT_TRUE(sameBytes(TempDir::read(out), host));
}

}  // namespace
