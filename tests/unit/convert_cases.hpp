// Cases of the register file conversion shared by the native tests and the tests of the
// real DLL under Wine: every input beside the bytes expected on disk, CR LF included.
#pragma once

#include <ostream>
#include <string>

namespace tabload::testing::convert_cases {

using namespace std::string_literals;

// Pairs the bytes given to the register file conversion with the bytes it must write, so a test
// can loop over a table, convert and compare byte for byte. Plain conversions pass their own
// direction, framing, number, limit and suffix and need the process-wide line filter switched off
// first. Filter cases set that filter before an inbound conversion. The long-line fixture takes
// two steps: its host text goes out with no filter set, and the register file that results comes
// back in with the filter on.
enum Direction { TO_REG, FROM_REG };

// The table rows fill these fields by position, so a field added or moved here shifts the meaning
// of every row.
struct FileCase {
    const char* name;      // what the case shows
    Direction direction;   // TO_REG: host text to register file; FROM_REG: back
    bool framed;           // records with letter and number
    // Written as three digits: 0 gives D000 and 12 gives D012.
    int registerNumber;    // outbound only
    // Counts the letter, the three digits, the suffix and the data, but not the closing CR LF.
    // With 10 and no suffix a record holds 6 data characters, so 13 letters go out as 6, 6 and 1:
    // two P records and a D record.
    int maxRecordLength;   // outbound only
    // Takes room in the first record of a line only: with 10 and "XY" that record holds 4 data
    // characters and the next one 6. The end record carries it too. Nothing marks it off from the
    // data, so inbound it stays in the line.
    const char* suffix;    // outbound only
    // A std::string, because some inputs hold a NUL; those literals need the s ending, or the text
    // would stop at the NUL.
    std::string input;     // bytes on disk
    std::string expected;  // bytes written
};

// GoogleTest finds this through the namespace of its argument, so it must stay beside the type;
// without it a failure would print the raw bytes of the object.
inline void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Some literals are cut in two after a hex escape, as in "\xDF" "e": joined, the e would be read
// as a further hex digit.
inline const FileCase FILE_CASES[] = {
    // Outbound, framed.
    {"split_into_p_records", TO_REG, true, 7, 10, "", "ABCDEFGHIJKLM\r\n", "P007ABCDEF\r\nP007GHIJKL\r\nD007M\r\nE007"},
    {"empty_input_gives_end_record", TO_REG, true, 7, 10, "", "", "E007"},
    {"empty_line_without_suffix_gives_no_record", TO_REG, true, 7, 10, "", "\r\nA\r\n", "D007A\r\nE007"},
    {"empty_line_with_suffix_gives_bare_prefix", TO_REG, true, 7, 10, "X", "\r\n", "D007X\r\nE007X"},
    {"umlauts_outbound", TO_REG, true, 7, 2048, "",
     "Gr\xFC\xDF"
     "e \xC4\xD6\xDC\xE4\xF6\r\n",
     "D007Gr}~e [\\]{|\r\nE007"},
    {"ascii_of_table_goes_out_unchanged", TO_REG, true, 7, 2048, "", "[\\]{|}~\r\n", "D007[\\]{|}~\r\nE007"},
    {"record_of_exactly_max_is_d", TO_REG, true, 7, 10, "", "ABCDEF\r\nGH\r\n", "D007ABCDEF\r\nD007GH\r\nE007"},
    {"one_past_max_splits", TO_REG, true, 7, 10, "", "ABCDEFG\r\n", "P007ABCDEF\r\nD007G\r\nE007"},
    {"continuation_at_exactly_max_is_d", TO_REG, true, 7, 6, "", "ABCD\r\n", "P007AB\r\nD007CD\r\nE007"},
    {"suffix_only_in_first_and_end_record", TO_REG, true, 7, 10, "XY", "ABCDEFGHIJ\r\n",
     "P007XYABCD\r\nD007EFGHIJ\r\nE007XY"},
    {"smallest_max_with_suffix", TO_REG, true, 7, 7, "XY", "AB\r\n", "P007XYA\r\nD007B\r\nE007XY"},
    {"last_line_without_line_end_is_converted", TO_REG, true, 7, 10, "", "AB\r\nCD", "D007AB\r\nD007CD\r\nE007"},
    {"nul_becomes_blank_outbound", TO_REG, true, 7, 10, "", "A\0B\r\n"s, "D007A B\r\nE007"},
    {"ctrl_z_ends_the_data", TO_REG, true, 7, 10, "",
     "AB\r\n\x1A"
     "CD\r\n",
     "D007AB\r\nE007"},
    {"lone_lf_and_lone_cr", TO_REG, true, 7, 10, "", "A\rB\nC\r\n", "D007A\rB\r\nD007C\r\nE007"},
    {"register_numbers_zero_and_999", TO_REG, true, 0, 10, "", "A\r\n", "D000A\r\nE000"},
    {"register_number_999", TO_REG, true, 999, 10, "S", "A\r\n", "D999SA\r\nE999S"},
    {"suffix_of_seven", TO_REG, true, 12, 20, "1234567", "A\r\n", "D0121234567A\r\nE0121234567"},
    {"line_feed_of_suffix_goes_out_as_cr_lf", TO_REG, true, 7, 10, "\n", "AB\r\n", "D007\r\nAB\r\nE007\r\n"},
    {"line_feed_of_suffix_counts_as_one_character", TO_REG, true, 7, 8, "x\n", "ABCD\r\n",
     "P007x\r\nAB\r\nD007CD\r\nE007x\r\n"},
    // Outbound, unframed: only the character set changes; the record limit plays no part.
    {"unframed_outbound_keeps_every_line", TO_REG, false, 7, 10, "X",
     "Gr\xFC\xDF"
     "e\r\n\r\nx\r\nABCDEFGHIJKLMN\r\n",
     "Gr}~e\r\n\r\nx\r\nABCDEFGHIJKLMN\r\n"},
    {"unframed_outbound_last_line", TO_REG, false, 7, 10, "", "A\r\nB", "A\r\nB\r\n"},
    {"unframed_outbound_empty", TO_REG, false, 7, 10, "", "", ""},
    {"unframed_outbound_nul", TO_REG, false, 0, 2048, "", "\0\r\n"s, " \r\n"},
    // Inbound, framed.
    {"join_p_records", FROM_REG, true, 0, 0, "", "P007ABCDEF\r\nP007GHIJKL\r\nD007M\r\nE007", "ABCDEFGHIJKLM\r\n"},
    {"suffix_comes_back_as_data", FROM_REG, true, 0, 0, "", "D007X\r\nE007X", "X\r\n"},
    {"inbound_empty", FROM_REG, true, 0, 0, "", "", ""},
    {"umlauts_inbound", FROM_REG, true, 0, 0, "", "D007Gr}~e\r\nD007[\\]{|\r\n",
     "Gr\xFC\xDF"
     "e\r\n\xC4\xD6\xDC\xE4\xF6\r\n"},
    {"lower_case_p_and_e", FROM_REG, true, 0, 0, "", "p007AB\r\nd007CD\r\ne007\r\nD007ZZ\r\n", "ABCD\r\n"},
    {"any_other_letter_ends_its_line", FROM_REG, true, 0, 0, "", "X123AB\r\n9999C\r\n", "AB\r\nC\r\n"},
    {"nul_becomes_blank_inbound", FROM_REG, true, 0, 0, "", "D007A\0B\r\n"s, "A B\r\n"},
    {"inbound_last_line_without_line_end", FROM_REG, true, 0, 0, "", "D007AB\r\nD007CD", "AB\r\nCD\r\n"},
    {"continued_line_ended_by_end_record", FROM_REG, true, 0, 0, "", "P007AB\r\nE007", "AB\r\n"},
    {"continued_line_ended_by_input_end", FROM_REG, true, 0, 0, "", "P007AB\r\n", "AB\r\n"},
    {"short_record_gives_empty_line", FROM_REG, true, 0, 0, "", "D0\r\nD007AB\r\n\r\nD007\r\n", "\r\nAB\r\n\r\n\r\n"},
    {"short_continued_record_adds_nothing", FROM_REG, true, 0, 0, "", "P\r\nD007AB\r\n", "AB\r\n"},
    {"end_record_first", FROM_REG, true, 0, 0, "", "E007\r\nD007A\r\n", ""},
    {"data_after_end_record_is_ignored", FROM_REG, true, 0, 0, "",
     "D007A\r\nE007" + std::string(5000, 'x') + "\r\nD007B\r\n" + std::string(70000, 'y') + "\r\nD007C\r\n", "A\r\n"},
    {"inbound_ctrl_z_ends_data", FROM_REG, true, 0, 0, "",
     "D007AB\r\n\x1A"
     "D007CD\r\n",
     "AB\r\n"},
    {"inbound_lone_lf", FROM_REG, true, 0, 0, "", "D007AB\nD007CD\n", "AB\r\nCD\r\n"},
    // Inbound, unframed.
    {"unframed_inbound_no_records", FROM_REG, false, 0, 0, "", "Gr}~e\r\nE007\r\nP007X\r\n\r\n",
     "Gr\xFC\xDF"
     "e\r\nE007\r\nP007X\r\n\r\n"},
    {"unframed_inbound_last_line_and_nul", FROM_REG, false, 0, 0, "", "A\0B"s, "A B\r\n"},
};

// The field covers the characters from position up to position + length, counted from 0 in the
// joined line. With 2, 3 and "ABC", xxABCyy is kept and xxABDyy dropped, while xxAB, with 4
// characters where the field needs 5, is kept as too short.
struct FilterCase {
    const char* name;
    // -1 turns the filter off.
    int position;
    int length;
    // Compared over length characters: "BCxyz" with length 2 matches BC, but "AB" with length 3
    // matches no line that reaches the field's end.
    const char* text;
    bool framed;
    std::string input;     // register file
    std::string expected;  // host text
};

inline void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// The filter sees host text, after records are joined and bytes mapped: a register line [x passes
// a filter for \xC4, and a NUL matches a blank.
inline const FilterCase FILTER_CASES[] = {
    {"keeps_matching_and_short_lines", 2, 3, "ABC", true, "D007xxABCyy\r\nD007xxABDyy\r\nD007xxAB\r\n",
     "xxABCyy\r\nxxAB\r\n"},
    {"field_at_line_end", 2, 3, "ABC", true, "D007xxABC\r\nD007xxABD\r\nD007xxAB\r\nD007xxABD", "xxABC\r\nxxAB\r\n"},
    {"position_minus_one_keeps_all", -1, 3, "ABC", true, "D007xxABDyy\r\n", "xxABDyy\r\n"},
    {"length_zero_keeps_all", 2, 0, "ABC", true, "D007xxABDyy\r\nD007\r\n", "xxABDyy\r\n\r\n"},
    {"text_shorter_than_length_matches_nothing", 0, 3, "AB", false, "ABC\r\nAB\r\n\r\nABCD\r\n", "AB\r\n\r\n"},
    {"compares_after_the_mapping", 0, 1, "\xC4", false, "[x\r\nAx\r\n\xC4x\r\n", "\xC4x\r\n\xC4x\r\n"},
    {"case_sensitive", 0, 1, "a", false, "a1\r\nA1\r\n", "a1\r\n"},
    {"compares_the_joined_line", 2, 3, "ABC", true, "P007xx\r\nD007ABCyy\r\nP007xx\r\nD007ABDyy\r\n", "xxABCyy\r\n"},
    {"field_across_three_records", 1, 4, "BCDE", true, "P007AB\r\nP007CD\r\nD007EF\r\nP007AB\r\nD007CXY\r\n",
     "ABCDEF\r\n"},
    {"suffix_is_data_for_the_filter", 0, 2, "S1", true, "D007S1A\r\nD007S2A\r\n", "S1A\r\n"},
    {"compares_only_length_characters", 1, 2, "BCxyz", false, "ABCD\r\nABXD\r\n", "ABCD\r\n"},
    {"blank_for_nul_is_compared", 1, 1, " ", false, "A\0B\r\nAxB\r\n"s, "A B\r\n"},
};

// Long lines whose filter field lies far past the part of a line held in memory, and the
// lines that the filter keeps. Converted out with `maxRecordLength`, then in with the filter.
struct LongFilterFixture {
    // Must survive the way out and back, so its 8-bit letters come from the umlaut table; an ASCII
    // bracket or brace would return as a letter.
    std::string host;      // host text, CR LF line ends
    std::string expected;  // the lines kept
    // The field ends at 5003, past the 4096 characters held, which forces the second reading of
    // the input.
    int position = 5000;   // filter field
    int length = 3;
    const char* text = "ABC";
    // The field starts 8 characters into the 53rd record, since 52 * 96 is 4992.
    int maxRecordLength = 100;  // 96 data characters a record
};

inline LongFilterFixture longFilterFixture() {
    LongFilterFixture f;
    const std::string kept1 = std::string(5000, 'x') + "ABC" + std::string(3000, 'y') + "\xFC";
    // Differs from the filter text only in the last character of the field, so a comparison that
    // stops early would keep it.
    const std::string dropped1 = std::string(5000, 'x') + "ABD" + "yy";
    const std::string kept2 = std::string(4000, 'x') + "\xC4\xDF";  // too short for the field
    // Just long enough to fill the field, with xxx; one character fewer and the line would be kept
    // as too short.
    const std::string dropped2 = std::string(5003, 'x');
    // The letter sits at 4999, right before the field, so a field read one place off would not
    // match.
    const std::string kept3 = std::string(4999, 'q') + "\xDC" + "ABC";  // the field ends the line
    f.host = kept1 + "\r\n" + dropped1 + "\r\n" + kept2 + "\r\n" + dropped2 + "\r\n" + kept3 + "\r\n";
    f.expected = kept1 + "\r\n" + kept2 + "\r\n" + kept3 + "\r\n";
    return f;
}

}  // namespace tabload::testing::convert_cases
