// The line converter and the date and time fields of the delimited import, case by case
// through a whole import against the fakes, at the real block size and at block sizes so
// small that every rule meets a block boundary.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "delimited/csv_import.hpp"
#include "delimited/csv_line.hpp"
#include "text/text_file.hpp"
#include "unit/fakes.hpp"
#include "unit/import_requests.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::delimited {
namespace {

using testing::FakeHost;
using testing::TempDir;

const int BLOCK_SIZES[] = {BLOCK_SIZE, 1, 2, 3, 7};

constexpr HostWindow WINDOW = 0x1234;

// What one import of a file made of lines gave.
struct Converted {
    std::vector<std::string> valueLists;  // value list of each line, executed or refused
    std::vector<std::string> notices;     // notices other than refused statements
    std::int32_t result = -1;             // the import's result
};

// Imports `bytes` with the formats (column 0 first), first value 7, into table T, and
// takes each line's value list back out of its statement.
Converted importBytes(const std::string& bytes, const std::vector<std::string>& formats, std::int32_t lastFormatIndex,
                      const char* delimiter, int blockSize) {
    TempDir dir;
    const std::string file = dir.write("in.csv", bytes);
    FakeHost f;
    const HostHandle array = f.runtime.addStrings(formats);
    Converted out;
    out.result = runCsvImport(f.host, testing::csvRequest(WINDOW, 7, "db", "T", file.c_str(), array, lastFormatIndex,
                                                          delimiter, 0, blockSize))
                     .result();
    const std::string head = "insert into T values (7, ";
    auto listOf = [&](const std::string& statement) {
        std::string rest = statement.substr(head.size());
        rest = rest.substr(rest.find(", ") + 2);
        return rest.substr(0, rest.size() - 2);  // without ") "
    };
    for (const std::string& s : f.sql.statements()) {
        if (s.rfind(head, 0) == 0) out.valueLists.push_back(listOf(s));
    }
    for (const std::string& n : f.ui.notices()) {
        if (n.rfind("0@F@" + head, 0) == 0) {
            out.valueLists.push_back(listOf(n.substr(4)));
        } else {
            out.notices.push_back(n);
        }
    }
    return out;
}

struct LineCase {
    const char* delimiter;             // the delimiter text
    std::vector<std::string> formats;  // column 0 first
    std::int32_t lastFormatIndex;      // highest column with a format
    std::string line;                  // one input line, its line feed included
    std::string valueList;             // what the line's INSERT carries
};

const std::vector<LineCase> LINE_CASES = {
    // Unformatted columns, nulls for empty fields.
    {",", {}, -1, "1,2,3\n", "1,2,3"},
    {",", {}, -1, "1,,3\n", "1,null,3"},
    {",", {}, -1, ",2\n", "null,2"},
    {",", {}, -1, "1,2,\n", "1,2,null"},
    {",", {}, -1, ",,\n", "null,null,null"},
    // The semicolon rule turns every comma outside a string into a point.
    {";", {}, -1, "1;2,5;3\n", "1,2.5,3"},
    {";", {"@"}, 0, "a,b\n", "'a.b'"},
    // Number, text and trailing-sign columns together.
    {";", {"@", "#", "+"}, 2, "abc;1 234,50;12,00-\n", "'abc',1234.50,12.00*(-1)"},
    {";", {"@", "#", "+", "@"}, 3, "abc;1 234,50;12,00-;x\n", "'abc',1234.50,-12.00,'x'"},
    {",", {"+"}, 0, "5+\n", "5 "},
    {",", {"+", ""}, 1, "5+,1\n", "5 ,1"},
    {",", {"+", ""}, 1, "-,1\n", "-,1"},
    {";", {"#", ""}, 1, "12,50-;1\n", "-12.50,1"},
    {";", {"#"}, 0, "12,50-\n", "12.50*(-1)"},
    // An empty "+" field is null, wherever it stands.
    {",", {"+", "+"}, 1, ",5-\n", "null,5*(-1)"},
    {",", {"", "+", ""}, 2, "1,,3\n", "1,null,3"},
    {",", {"", "+"}, 1, "1,\n", "1,null"},
    // A signed field's sign is rewritten where the field ends, at its delimiter, whether
    // the next field has a format or not.
    {",", {"+", "+"}, 1, "5-,\n", "-5,null"},
    {",", {"+", "@"}, 1, "5+,\n", "5 ,null"},
    {";", {"#", "#"}, 1, "12,50-;\n", "-12.50,null"},
    {",", {"+"}, 0, "5-,\n", "-5,null"},
    // Text columns: quoting, quotes inside, the delimiter inside a string.
    {",", {"@"}, 0, "O'Neil\n", "'O\"Neil'"},
    {",", {"@"}, 0, "\"O'Neil\"\n", "'O''Neil'"},
    {",", {"@"}, 0, "\"ab\"\"cd\"\n", "'ab''cd'"},
    {",", {"@"}, 0, "\"a,b\"\n", "'a,b'"},
    {",", {"@"}, 0, "'x'\n", "'x'"},
    {",", {"", "@", ""}, 2, "1,,3\n", "1,'',3"},
    {",", {"", "@"}, 1, "1,\n", "1,null"},
    {",", {"@", "@"}, 1, "a,\"b\"\n", "'a','b'"},
    // A string ends with its line, and a quote inside it before another character stays in it.
    {",", {"@"}, 0, "\"abc\n", "'abc"},
    {",", {"@", ""}, 1, "\"a\"b,c\",1\n", "'a'b,c',1"},
    // A "#" string: commas become points and blanks go, at its first character only.
    {",", {"#"}, 0, "\"1 234,5\"\n", "'1234.5'"},
    {",", {"#"}, 0, "x\"1 2,5\"\n", "x'1 2,5'"},
    // After a "#" column the later unformatted fields keep its number mode.
    {";", {"#"}, 0, "1;2 3;4-\n", "1,23,4*(-1)"},
    // Date and time columns among others; the field after a date goes on normally.
    {";",
     {"@", "DD.MM.YYYY", "HH:mm", "#"},
     3,
     "M\xFC"
     "ller;01.02.2003;08:15;3,5\n",
     "'M\xFC"
     "ller','01.02.2003','08:15:00',3.5"},
    {",", {"DD.MM.YYYY", ""}, 1, ",1\n", "null,1"},
    {",", {"DD.MM.YYYY"}, 0, "01.02.2003\n", "'01.02.2003'"},
    // A field shorter than its pattern ends at the delimiter; the next field is its own.
    {",", {"DD.MM.YY", ""}, 1, "01.02.3,9\n", "'01.02.2003',9"},
    // A CR that no LF follows is a character.
    {",", {}, -1, "1\r2\r\n", "1\r2"},
};

TEST(CsvConvert, LinesGiveTheirValueListsAtEveryBlockSize) {
    for (const LineCase& c : LINE_CASES) {
        for (int blockSize : BLOCK_SIZES) {
            Converted got = importBytes(c.line, c.formats, c.lastFormatIndex, c.delimiter, blockSize);
            ASSERT_EQ(got.valueLists.size(), 1u) << c.line << " block " << blockSize;
            EXPECT_EQ(got.valueLists[0], c.valueList) << c.line << " block " << blockSize;
        }
    }
}

// Signs as banks and spreadsheets write them: a leading minus, or no sign character at
// all in a "+" column. Every digit stays, in every position of the line.
const std::vector<LineCase> SIGN_CASES = {
    {";", {"@", "#"}, 1, "a;-89,05\n", "'a',-89.05"},
    {";", {"@", "+"}, 1, "a;-89,05\n", "'a',-89.05"},
    {";", {"@", "#", "@"}, 2, "a;-89,05;x\n", "'a',-89.05,'x'"},
    {";", {"@", "+", "@"}, 2, "a;-89,05;x\n", "'a',-89.05,'x'"},
    {";", {"@", "+", ""}, 2, "a;14,55;7\n", "'a',14.55,7"},
    {";", {"@", "+"}, 1, "a;14,55\n", "'a',14.55"},
    {";", {"#"}, 0, "  -1 234,50\n", "-1234.50"},
    {",", {"+", "+"}, 1, " -5, 7\n", " -5, 7"},
    {",", {"+"}, 0, "+14.55\n", "+14.55"},
    // After a "#" column, an unformatted field in its number mode keeps its leading minus.
    {";", {"#"}, 0, "1;-3\n", "1,-3"},
    // Leading and trailing minus: the front gets both, and the value check refuses it.
    {";", {"#", ""}, 1, "-12,50-;1\n", "--12.50,1"},
    {";", {"#"}, 0, "-12,50-\n", "--12.50"},
    {",", {"+"}, 0, "-5-\n", "--5"},
    // A leading minus with a trailing plus is negative, as a trailing plus always left it.
    {",", {"+", ""}, 1, "-5+,1\n", "-5 ,1"},
    {",", {"+"}, 0, "-5+\n", "-5 "},
    // A minus alone stays a minus alone, refused.
    {",", {"#", ""}, 1, "-,1\n", "-,1"},
};

TEST(CsvConvert, SignsKeepEveryDigit) {
    for (const LineCase& c : SIGN_CASES) {
        for (int blockSize : BLOCK_SIZES) {
            Converted got = importBytes(c.line, c.formats, c.lastFormatIndex, c.delimiter, blockSize);
            ASSERT_EQ(got.valueLists.size(), 1u) << c.line << " block " << blockSize;
            EXPECT_EQ(got.valueLists[0], c.valueList) << c.line << " block " << blockSize;
        }
    }
}

// A pending sign belongs to its own field: it is rewritten where that field ends, and a
// blank, a CR or another character at the field's end never makes it negative.
const std::vector<LineCase> OWN_FIELD_SIGN_CASES = {
    // A trailing delimiter, and unformatted fields after a signed one.
    {";", {"@", "+"}, 1, "Brot;2,50;\n", "'Brot',2.50,null"},
    {";", {"@", "+"}, 1, "Milch;-1,20;\n", "'Milch',-1.20,null"},
    {";", {"@", "#"}, 1, "Brot;-2,50;\n", "'Brot',-2.50,null"},
    {";", {"@", "+"}, 1, "Brot;2,50;12\n", "'Brot',2.50,12"},
    {";", {"#"}, 0, "-12,50;4711\n", "-12.50,4711"},
    {";", {"+"}, 0, "12,50-;4711\n", "-12.50,4711"},
    // Blanks and CRs at the field's end are no sign.
    {";", {"+"}, 0, "12,50 \n", "12.50"},
    {";", {"+"}, 0, "-12,50 \n", "-12.50"},
    {";", {"+"}, 0, "12,50\r\r\n", "12.50"},
    {";", {"+"}, 0, "12,50- \r\n", "12.50*(-1)"},
    {";", {"+", "@"}, 1, "12,50 ;x\n", "12.50 ,'x'"},
    {";", {"+", "@"}, 1, "12,50\r;x\n", "12.50 ,'x'"},
    {";", {"+", "@"}, 1, "12,50- ;x\n", "-12.50 ,'x'"},
    // A minus moves to the front past the field's leading blanks.
    {";", {"+", ""}, 1, "  5,00-;1\n", "  -5.00,1"},
    {";", {"+"}, 0, "  5,00-\n", "  5.00*(-1)"},
    // Any other last character stays, for the value check to refuse.
    {";", {"+", ""}, 1, "12,50x;1\n", "12.50x,1"},
    {";", {"+"}, 0, "12,50x\n", "12.50x"},
    {";", {"#"}, 0, "-12,50x\n", "-12.50x"},
    // A plus before a trailing minus is no number.
    {",", {"+"}, 0, "+5-\n", "-+5"},
};

TEST(CsvConvert, ASignBelongsToItsOwnField) {
    for (const LineCase& c : OWN_FIELD_SIGN_CASES) {
        for (int blockSize : BLOCK_SIZES) {
            Converted got = importBytes(c.line, c.formats, c.lastFormatIndex, c.delimiter, blockSize);
            ASSERT_EQ(got.valueLists.size(), 1u) << c.line << " block " << blockSize;
            EXPECT_EQ(got.valueLists[0], c.valueList) << c.line << " block " << blockSize;
        }
    }
}

// The decimal comma of a "#" or "+" field is a point with every delimiter but the comma,
// where an unquoted comma ends the field. Other fields keep their commas.
const std::vector<LineCase> DECIMAL_COMMA_CASES = {
    {"\t", {"@", "#"}, 1, "Milch\t1,19\n", "'Milch',1.19"},
    {"\t", {"@", "+"}, 1, "Milch\t2,25-\n", "'Milch',2.25*(-1)"},
    {"|", {"#", "+", "@", ""}, 3, "1 234,5|0,5+|a,b|7,5\n", "1234.5,0.5 ,'a,b',7,5"},
    {" ", {"+", "+"}, 1, "1,5- 2,5\n", "-1.5,2.5"},
    {"", {"#"}, 0, "3,5\n", "3.5"},
    {",", {"#", ""}, 1, "1,5\n", "1,5"},
};

TEST(CsvConvert, DecimalCommaOfNumberFieldsWithEveryDelimiter) {
    for (const LineCase& c : DECIMAL_COMMA_CASES) {
        for (int blockSize : BLOCK_SIZES) {
            Converted got = importBytes(c.line, c.formats, c.lastFormatIndex, c.delimiter, blockSize);
            ASSERT_EQ(got.valueLists.size(), 1u) << c.line << " block " << blockSize;
            EXPECT_EQ(got.valueLists[0], c.valueList) << c.line << " block " << blockSize;
        }
    }
}

// Which lines the value check lets through, by what the converter knows of their values:
// a number field's value must be a number, and "*(-1)" is a number only where the sign
// rewrite wrote it.
TEST(CsvConvert, NumberFieldsGiveNumbersOrTheLineIsRefused) {
    struct Case {
        const char* delimiter;
        std::vector<std::string> formats;
        std::string line;
        std::int32_t result;  // 1: inserted; 0: refused by the value check
    };
    const std::vector<Case> cases = {
        {";", {"#"}, "\"2.647,74\"\n", 0},
        {";", {"@", "#"}, "x;\"2.647,74\"\n", 0},
        {";", {"#"}, "\"1 234,50\"\n", 1},
        {";", {"#"}, "\"-0,5\"\n", 1},
        {";", {"+"}, "\"12,50-\"\n", 0},
        {";", {"#"}, "'5'\n", 1},
        {";", {"#"}, "'abc'\n", 0},
        {";", {"@"}, "\"2.647,74\"\n", 1},
        {";", {""}, "\"2.647,74\"\n", 1},
        // The factor in the file: refused in every column; the rewrite's own is taken.
        {";", {""}, "12*(-1)\n", 0},
        {";", {"", ""}, "12*(-1);1\n", 0},
        {";", {"#"}, "12*(-1)\n", 0},
        {";", {"+"}, "12*(-1)\n", 0},
        {";", {"+", ""}, "5-;12*(-1)\n", 0},
        {";", {"+"}, "12,00-\n", 1},
        {";", {"", "+"}, "1;12,00-\n", 1},
    };
    for (const Case& c : cases) {
        for (int blockSize : {BLOCK_SIZE, 1}) {
            const Converted got =
                importBytes(c.line, c.formats, static_cast<std::int32_t>(c.formats.size()) - 1, c.delimiter, blockSize);
            EXPECT_EQ(got.result, c.result) << c.line << " block " << blockSize;
        }
    }
}

TEST(CsvConvert, BothMinusSignsRefuseTheLine) {
    for (const char* line : {"a;-12,50-\n", "a;-12,50-;x\n"}) {
        const Converted got = importBytes(line, {"@", "#", "@"}, 2, ";", BLOCK_SIZE);
        EXPECT_EQ(got.result, 0) << line;
    }
}

// Dates and times that do not stand where their pattern wants them: no value and the
// notice of an invalid date or time, never a shifted value; the next field is its own.
struct MisalignedCase {
    std::vector<std::string> formats;  // column 0 first, all with formats
    std::string line;                  // the input line
    std::string valueList;             // what the INSERT carries
    std::vector<std::string> notices;  // the notices of the line
};

TEST(CsvDateTime, MisalignedFieldsGiveANoticeAndNoValue) {
    const std::string noDate = "0@F@Kein g\xFC"
                               "ltiges Datumsformat ";
    const std::string noTime = "0@F@Keine g\xFC"
                               "ltige Zeitformat";
    const std::string wrong = "0@F@Format-Zeichen ist Falsch";
    const std::vector<MisalignedCase> cases = {
        {{"", "DD.MM.YYYY"}, "3;1.5.2025\n", "3,null", {noDate + "('01.02.0025')"}},
        {{"", "DD.MM.YYYY", "@"}, "3;1.5.2025;x\n", "3,null,'x'", {noDate + "('01.02.0025')"}},
        {{"", "HH:mm", "@"}, "1;8:15;x\n", "1,null,'x'", {noTime}},
        {{"", "HH:mm"}, "1;8:15\n", "1,null", {noTime}},
        {{"DD.MM.YYYY", "@"}, "01.5.2025;x\n", "null,'x'", {noDate + "('01.05.0025')"}},
        // Blanks before a group's first digit are leading zeros.
        {{"DD.MM.YYYY", "HH:mm"}, " 1. 5.2025; 8:15\n", "'01.05.2025','08:15:00'", {}},
        // A short field ends at the delimiter; what it holds decides.
        {{"HH:mm:ss", "@"}, "08:15;x\n", "'08:15:00','x'", {}},
        {{"DD.MM.YYYY", "@"}, "01.02.;x\n", "'01.02.2000','x'", {}},
        // A delimiter that the pattern holds at its place is part of the field (";" names
        // nothing in a pattern, so each of its groups has its notice).
        {{"DD;MM;YYYY", "@"}, "01;02;2003;x\n", "'01.02.2003','x'", {wrong, wrong}},
    };
    for (const MisalignedCase& c : cases) {
        for (int blockSize : BLOCK_SIZES) {
            const Converted got =
                importBytes(c.line, c.formats, static_cast<std::int32_t>(c.formats.size()) - 1, ";", blockSize);
            ASSERT_EQ(got.valueLists.size(), 1u) << c.line << " block " << blockSize;
            EXPECT_EQ(got.valueLists[0], c.valueList) << c.line << " block " << blockSize;
            EXPECT_EQ(got.notices, c.notices) << c.line << " block " << blockSize;
        }
    }
}

TEST(CsvConvert, LastLineWithoutLineFeedConvertsAsWithOne) {
    for (const LineCase& c : LINE_CASES) {
        if (c.line.size() >= 2 && c.line[c.line.size() - 2] == '\r') continue;  // a CR at the end stays a character
        const std::string line = c.line.substr(0, c.line.size() - 1);
        for (int blockSize : BLOCK_SIZES) {
            Converted got = importBytes(line, c.formats, c.lastFormatIndex, c.delimiter, blockSize);
            ASSERT_EQ(got.valueLists.size(), 1u) << line << " block " << blockSize;
            EXPECT_EQ(got.valueLists[0], c.valueList) << line << " block " << blockSize;
        }
    }
}

TEST(CsvConvert, LinesSpanningManyBlocksConvertAsInOne) {
    // Lines of 60 groups of every column kind, three of them longer than one real block.
    std::string line;
    std::string expected;
    std::vector<std::string> formats;
    for (int i = 0; i < 60; ++i) {
        line += "\"a\"\"b\";1 2,5;7-;x;01.02.03;";
        expected += "'a''b',12.5,-7,'x','01.02.2003',";
        for (const char* f : {"@", "#", "+", "@", "DD.MM.YY"}) formats.push_back(f);
    }
    line += "9\n";
    expected += "9";
    for (int blockSize : BLOCK_SIZES) {
        Converted got =
            importBytes(line + line + line, formats, static_cast<std::int32_t>(formats.size() - 1), ";", blockSize);
        EXPECT_EQ(got.valueLists, std::vector<std::string>(3, expected)) << blockSize;
        EXPECT_EQ(got.result, 1) << blockSize;
    }
    // A line of over 4096 bytes whose value list is short: blanks dropped by a "#" column.
    const std::string wide = std::string(5000, ' ') + "1" + std::string(5000, ' ') + ",2\n";
    for (int blockSize : BLOCK_SIZES) {
        EXPECT_EQ(importBytes(wide, {"#"}, 0, ",", blockSize).valueLists, std::vector<std::string>{"1,2"}) << blockSize;
    }
}

TEST(CsvConvert, QuoteAtTheEndOfABlockLooksIntoTheNextBlock) {
    // The quote after "ab" is the last byte of the first 4-byte block; the character after
    // it, in the next block, decides that the string goes on.
    for (int blockSize : {4, 4096}) {
        EXPECT_EQ(importBytes("\"ab\"x'y\"\n", {"@"}, 0, ",", blockSize).valueLists,
                  std::vector<std::string>{"'ab'x''y'"});
        EXPECT_EQ(importBytes("\"ab\"x,y\"\n", {"@", "@"}, 1, ",", blockSize).valueLists,
                  std::vector<std::string>{"'ab'x,y'"});
        EXPECT_EQ(importBytes("\"ab\",1\n", {"@", ""}, 1, ",", blockSize).valueLists,
                  std::vector<std::string>{"'ab',1"});
    }
}

TEST(CsvConvert, EmptyDelimiterMakesTheNulByteTheDelimiter) {
    EXPECT_EQ(importBytes("1,2;3\n", {"@"}, 0, "", BLOCK_SIZE).valueLists, std::vector<std::string>{"'1,2;3'"});
    EXPECT_EQ(importBytes(std::string("1\0"
                                      "2\n",
                                      4),
                          {"@", "@"}, 1, "", BLOCK_SIZE)
                  .valueLists,
              std::vector<std::string>{"'1','2'"});
}

TEST(CsvConvert, FormatTextIsCutToItsRoom) {
    // 63 pattern characters are used; the 64th (a day letter) and beyond are not.
    const std::string pattern = "DD.MM.YYYY" + std::string(53, '.') + "DD";
    const std::string field = "01.02.2003" + std::string(53, '.');
    Converted got = importBytes(field + "\n", {pattern}, 0, ",", BLOCK_SIZE);
    EXPECT_EQ(got.valueLists, std::vector<std::string>{"'01.02.2003'"});
    EXPECT_TRUE(got.notices.empty());
}

struct DateCase {
    const char* pattern;               // the column's format
    std::string field;                 // the field, alone on its line
    std::string appended;              // the value list: the literal, or what the converter adds
    std::vector<std::string> notices;  // notices of the field
};

const char NO_DATE[] = "0@F@Kein g\xFC"
                       "ltiges Datumsformat ";
const char NO_TIME[] = "0@F@Keine g\xFC"
                       "ltige Zeitformat";
const char WRONG_CHARACTER[] = "0@F@Format-Zeichen ist Falsch";
const char NO_FORMAT[] = "0@F@Kein g\xFC"
                         "ltiges Format (Datum/Zeit)";

const std::vector<DateCase> DATE_CASES = {
    {"DD.MM.YYYY", "01.02.2003", "'01.02.2003'", {}},
    {"DD.MM.YY", "01.02.03", "'01.02.2003'", {}},
    {"DD.MM.YY", "01.02.49", "'01.02.2049'", {}},
    {"DD.MM.YY", "01.02.50", "'01.02.1950'", {}},
    {"DD.MM.YY", "01.02.99", "'01.02.1999'", {}},
    {"DD.MM.YYYY", "01.02.0100", "'01.02.0100'", {}},
    {"DDMMYYYY", "01022003", "'01.02.2003'", {}},
    {"YYYY-MM-DD", "2003-02-01", "'01.02.2003'", {}},
    {"D.M.YYYY", "1.2.2003", "'01.02.2003'", {}},
    {"DD.MM.YYYY", "31.13.2003", "'31.13.2003'", {}},
    {"dd/MM/yyyy", "05/06/2007", "'05.06.2007'", {}},
    {"DD.MM.YYYY", "00.05.2003", "", {std::string(NO_DATE) + "('00.05.2003')"}},
    {"DD.MM.YY", "00.05.03", "", {std::string(NO_DATE) + "('00.05.0003')"}},
    {"D.M.YYYY", "01.02.2003", "03", {std::string(NO_DATE) + "('00.00.0220')"}},
    {"HH:mm:ss", "23:59:59", "'23:59:59'", {}},
    {"HH:mm:ss", "24:00:00", "'00:00:00'", {}},
    {"HH:mm:ss", "24:00:01", "", {NO_TIME}},
    {"HH:mm:ss", "12:60:00", "", {NO_TIME}},
    {"hh:mm", "08:15", "'08:15:00'", {}},
    {"mm:ss", "05:30", "", {NO_TIME}},
    // A date and a time in one pattern: the notice of an invalid format and no value.
    {"DD.MM.YYYY-HH:mm", "01.02.2003-08:15", "", {NO_FORMAT}},
    {"HH:mm DD", "08:15 01", "", {WRONG_CHARACTER, NO_FORMAT}},
    {"DD MM YYYY", "01 02 2003", "'01.02.2003'", {WRONG_CHARACTER, WRONG_CHARACTER}},
    {"..", "12", "", {}},
    {"X", "1", "", {WRONG_CHARACTER}},
    // A later group of the same kind replaces the earlier one; case tells M from m only.
    {"DD.MM.YYYY DD", "01.02.2003 09", "'09.02.2003'", {WRONG_CHARACTER}},
    // Digit groups of any length hold at the largest 32-bit value.
    {"DDDDDDDDDDDDDDDDDDDD.MM.YYYY", "99999999999999999999.01.2003", "'2147483647.01.2003'", {}},
    {"HHHHHHHHHHHH", "999999999999", "", {NO_TIME}},
};

TEST(CsvDateTime, FieldsGiveTheirLiteralsAndNoticesAtEveryBlockSize) {
    for (const DateCase& c : DATE_CASES) {
        for (int blockSize : BLOCK_SIZES) {
            Converted got = importBytes(c.field + "\n", {c.pattern}, 0, ",", blockSize);
            const std::string label =
                std::string(c.pattern) + " over " + c.field + " block " + std::to_string(blockSize);
            ASSERT_EQ(got.valueLists.size(), 1u) << label;
            EXPECT_EQ(got.valueLists[0], c.appended) << label;
            EXPECT_EQ(got.notices, c.notices) << label;
        }
    }
}

TEST(CsvDateTime, DateAtTheLineEndLeavesTheNextLineWhole) {
    for (int blockSize : BLOCK_SIZES) {
        Converted got = importBytes("01.02.2003\n04.05.2006\n", {"DD.MM.YYYY"}, 0, ",", blockSize);
        EXPECT_EQ(got.valueLists, (std::vector<std::string>{"'01.02.2003'", "'04.05.2006'"})) << blockSize;
    }
}

TEST(CsvDateTime, ShortFieldAtTheLineEndStopsAtItsLineFeed) {
    // A walk over the line feed would join the next line onto this one and lose it.
    for (int blockSize : BLOCK_SIZES) {
        Converted got = importBytes("5,01.02.3\n6,01.02.2003\n", {"", "DD.MM.YYYY"}, 1, ",", blockSize);
        EXPECT_EQ(got.valueLists, (std::vector<std::string>{"5,'01.02.2003'", "6,'01.02.2003'"})) << blockSize;
        got = importBytes("1,08\n2,09:30:00\n", {"", "HH:mm:ss"}, 1, ",", blockSize);
        EXPECT_EQ(got.valueLists, (std::vector<std::string>{"1,'08:00:00'", "2,'09:30:00'"})) << blockSize;
        // Nor does it take the delimiter: the misaligned date gives no value, the next
        // field keeps its own.
        got = importBytes("1.2.2003,5\n", {"DD.MM.YYYY", ""}, 1, ",", blockSize);
        EXPECT_EQ(got.valueLists, (std::vector<std::string>{"null,5"})) << blockSize;
    }
}

TEST(CsvDateTime, InputEndingInsideTheWalkDecidesOnWhatWasRead) {
    for (int blockSize : BLOCK_SIZES) {
        Converted got = importBytes("01.02.2003\n01.02.03", {"DD.MM.YYYY"}, 0, ",", blockSize);
        ASSERT_EQ(got.valueLists.size(), 2u) << blockSize;
        EXPECT_EQ(got.valueLists[1], "'01.02.2003'") << blockSize;
        got = importBytes("00.02.03", {"DD.MM.YYYY"}, 0, ",", blockSize);
        EXPECT_EQ(got.notices, std::vector<std::string>{std::string(NO_DATE) + "('00.02.0003')"}) << blockSize;
    }
}

// Every line of `path` through the converter, its value list and the notices it posted.
std::vector<std::string> convertAll(const std::string& path, const std::vector<std::string>& formats,
                                    const char* delimiter, int blockSize) {
    FakeHost f;
    const HostHandle array = f.runtime.addStrings(formats);
    TextFile file;
    EXPECT_TRUE(file.open(path.c_str(), TextFile::Mode::Read));
    BlockReader reader(file, blockSize);
    ValueList list;
    std::vector<std::string> out;
    while (convertCSVLine(f.host, reader, list, array, static_cast<std::int32_t>(formats.size()) - 1, WINDOW,
                          delimiter[0]) == 1) {
        out.push_back(list.tooLong() ? "<too long>" : std::string(list.c_str(), static_cast<std::size_t>(list.size())));
        if (list.tooLong()) skipRestOfLine(reader);  // as a check run that goes on past it
        for (const std::string& n : f.ui.notices()) out.back() += " | " + n;
        f.ui.events.clear();
    }
    return out;
}

TEST(CsvConvert, RandomLinesConvertTheSameAtEveryBlockSize) {
    // Lines made of the characters that the rules treat apart, under formats of every kind.
    const std::string alphabet = "\"\"'';;,,--++  0123456789.:/aZ\xFC\r\n\n";
    const std::vector<std::vector<std::string>> formatSets = {
        {}, {"@", "#", "+", ""}, {"DD.MM.YY", "HH:mm", "#"}, {"+", "@", "DDMMYYYY-HHmm", "X.Y"}, {"#", "#", "@"}};
    std::mt19937 random(20240229);
    TempDir dir;
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 3000);
        for (int i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
        if (round % 8 == 0) bytes += std::string(2500, '1');  // a value list too long for its room
        const std::string path = dir.write("random.csv", bytes);
        const std::vector<std::string>& formats = formatSets[static_cast<std::size_t>(round) % formatSets.size()];
        for (const char* delimiter : {",", ";"}) {
            const std::vector<std::string> whole = convertAll(path, formats, delimiter, BLOCK_SIZE);
            for (int blockSize : {1, 2, 3, 7, 64}) {
                EXPECT_EQ(convertAll(path, formats, delimiter, blockSize), whole)
                    << "round " << round << " delimiter " << delimiter << " block " << blockSize;
            }
        }
    }
}

}  // namespace
}  // namespace tabload::delimited
