// The standard CSV reading: the field splitter, the conversion of one field by its format,
// and whole records into value lists, at the real block size and at block sizes so small
// that every rule meets a block boundary.
#include "delimited/csv_standard.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "delimited/csv_field_value.hpp"
#include "delimited/csv_fields.hpp"
#include "delimited/value_check.hpp"
#include "text/text_file.hpp"
#include "unit/fakes.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::delimited {
namespace {

using testing::FakeHost;
using testing::TempDir;

// At size 1 a boundary falls between any two bytes, so pairs such as CR LF or a doubled quote are
// always torn apart; the sizes 2, 3 and 7 move the boundary through the records.
const int BLOCK_SIZES[] = {BLOCK_SIZE, 1, 2, 3, 7};

constexpr HostWindow WINDOW = 0x1234;

// One record as the splitter gave it: each field's text, "Q:" in front of a quoted one.
using Fields = std::vector<std::string>;

// The records of `bytes`, "BLANK" for a blank line and "OPEN" for a quote left open, and
// the line on which each begins.
struct Split {
    // Both vectors grow together in `splitAll`, so an index names the same record in each.
    std::vector<Fields> records;
    std::vector<std::int64_t> firstLines;
};

// Runs a file through the same chain as an import, from `TextFile` over `BlockReader` to
// `CsvSplitter`, and turns each record into comparable strings.
Split splitAll(const std::string& bytes, char delimiter, int blockSize) {
    TempDir dir;
    const std::string path = dir.write("in.csv", bytes);
    TextFile file;
    EXPECT_TRUE(file.open(path.c_str(), TextFile::Mode::Read));
    BlockReader reader(file, blockSize);
    CsvSplitter splitter(delimiter);
    // One record is used for all reads, and it lives on the heap rather than the stack. Its fields
    // must therefore be copied into strings before the next read overwrites them.
    auto record = std::make_unique<CsvRecord>();
    Split out;
    for (;;) {
        // Taken before the read, because the read moves `lines()` on past the whole record,
        // including line breaks inside quotes.
        const std::int64_t line = splitter.lines() + 1;
        const RecordEnd end = splitter.read(reader, *record);
        // `Ended` comes after the last record and carries no fields of its own; an open quote is
        // reported earlier, together with its record.
        if (end == RecordEnd::Ended) break;
        Fields fields;
        for (int i = 0; i < record->fieldCount(); ++i) {
            fields.push_back((record->quoted(i) ? "Q:" : "") + std::string(record->text(i)));
        }
        // A blank line gets a marker in place of its fields, so it can't be confused with a record
        // of one empty field.
        if (end == RecordEnd::Blank) fields = {"BLANK"};
        // The marker goes behind the fields read so far, which shows that the text after the open
        // quote is still delivered.
        if (end == RecordEnd::OpenQuote) fields.push_back("OPEN");
        out.records.push_back(fields);
        out.firstLines.push_back(line);
    }
    return out;
}

// `bytes` is a std::string, so a case can hold a NUL byte if it gives the length itself.
struct SplitCase {
    const char* name;
    char delimiter;
    std::string bytes;
    std::vector<Fields> records;
};

// A quote opens a quoted field only as the field's very first character; after a blank or other
// text it is data. Inside quotes, delimiters, CR and LF are data, and two quotes stand for one.
// Text after the closing quote is added as unquoted: from "ab"cd"e" come ab, then cd"e" with its
// quotes, and the field still counts as quoted. Outside quotes, CR LF, CR CR LF, a lone CR and a
// lone LF each end one record. The line feed at the end of the input opens no further record.
const std::vector<SplitCase> SPLIT_CASES = {
    {"plain fields", ',', "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
    {"empty fields", ',', ",,\n", {{"", "", ""}}},
    {"delimiter at the end of the input", ',', "a,", {{"a", ""}}},
    {"last line without line end", ';', "a;b\nc;d", {{"a", "b"}, {"c", "d"}}},
    {"quoted delimiter", ';', "\"a;b\";c\n", {{"Q:a;b", "c"}}},
    {"doubled quote", ',', "\"say \"\"hi\"\"\",x\n", {{"Q:say \"hi\"", "x"}}},
    {"empty quoted field", ',', "\"\",\"\"\n", {{"Q:", "Q:"}}},
    {"line feed inside quotes", ';', "\"Miete\nLaden\";-2\nnext;1\n", {{"Q:Miete\nLaden", "-2"}, {"next", "1"}}},
    {"quote inside an unquoted field is data", ';', "Pizza 12\" gross;O'Brien\n", {{"Pizza 12\" gross", "O'Brien"}}},
    {"text after a closing quote goes on unquoted", ',', "\"ab\"cd\"e\",x\n", {{"Q:abcd\"e\"", "x"}}},
    {"blank before a quote keeps it as data", ',', " \"a\",b\n", {{" \"a\"", "b"}}},
    {"CR LF line ends", ',', "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
    {"a doubled CR before the line feed", ',', "a,b\r\r\nc\n", {{"a", "b"}, {"c"}}},
    {"a lone CR ends a record", ',', "a\rb\n", {{"a"}, {"b"}}},
    {"CR inside quotes is data", ',', "\"a\rb\",c\n", {{"Q:a\rb", "c"}}},
    {"blank lines", ',', "a\n\nb\n\n", {{"a"}, {"BLANK"}, {"b"}, {"BLANK"}}},
    {"quote left open at the end", ',', "a,\"bc\nd", {{"a", "Q:bc\nd", "OPEN"}}},
    {"tab delimiter", '\t', "a\tb,c\n", {{"a", "b,c"}}},
    {"NUL delimiter", '\0', std::string("a\0b\n", 4), {{"a", "b"}}},
};

TEST(CsvSplitter, SplitsRecordsIntoFieldsAtEveryBlockSize) {
    for (const SplitCase& c : SPLIT_CASES) {
        // The result must not depend on where blocks end, so the same records are expected at each
        // size.
        for (int blockSize : BLOCK_SIZES) {
            SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(blockSize));
            EXPECT_EQ(splitAll(c.bytes, c.delimiter, blockSize).records, c.records);
        }
    }
}

TEST(CsvSplitter, NamesEachRecordByItsFirstLine) {
    const Split split = splitAll("h1;h2\n\"a\nb\nc\";1\n\nx;\"y\"\n", ';', 3);
    ASSERT_EQ(split.records.size(), 4u);
    EXPECT_EQ(split.firstLines, (std::vector<std::int64_t>{1, 2, 5, 6}));
}

TEST(CsvSplitter, ReadsARecordBeyondItsRoomToItsEnd) {
    // Ten characters past the room, so the quoted field overflows before its closing quote.
    const std::string longText(CsvRecord::ROOM + 10, 'x');
    TempDir dir;
    // Behind the long text the quoted field still holds a line feed and a comma. If the splitter
    // lost track of the quotes once the room was full, it would end the record there and "next"
    // would not be the second record.
    const std::string path = dir.write("in.csv", "\"" + longText + "\n,\",1\nnext\n");
    TextFile file;
    ASSERT_TRUE(file.open(path.c_str(), TextFile::Mode::Read));
    BlockReader reader(file);
    CsvSplitter splitter(',');
    auto record = std::make_unique<CsvRecord>();
    ASSERT_EQ(splitter.read(reader, *record), RecordEnd::Record);
    // Overflow is no `RecordEnd` of its own: the read returns `Record`, and a caller must ask
    // `tooLong` before using the texts. The field count is still right, and the next read clears
    // the flag.
    EXPECT_TRUE(record->tooLong());
    EXPECT_EQ(record->fieldCount(), 2);
    ASSERT_EQ(splitter.read(reader, *record), RecordEnd::Record);
    EXPECT_FALSE(record->tooLong());
    EXPECT_EQ(record->text(0), "next");
    EXPECT_EQ(splitter.lines(), 3);
}

// ---- one field --------------------------------------------------------------------------

struct NumberCase {
    // The field's text as the splitter would hand it over, blanks included; `thousands` is '\0'
    // where no separator was named.
    std::string text;
    char thousands;
    std::string literal;  // the number written, or empty when refused
    LineProblem problem;
};

// Without a named separator, a single point or comma is the decimal sign, and both together are
// refused as ambiguous. With one, the same text can change its value: "1.234" is 1234 under '.',
// whereas "12.50" without a separator is 12.50. Groups must have three digits, so "1.23" and
// "1234.567" are refused under '.'. A blank between groups is accepted unnamed, as in "1 234", but
// not mixed with another separator. A sign may stand at either end, not both, and is written in
// front: "12,50-" becomes -12.50.
const std::vector<NumberCase> NUMBER_CASES = {
    {"12,50", '\0', "12.50", LineProblem::None},
    {"12.50", '\0', "12.50", LineProblem::None},
    {"-12,50", '\0', "-12.50", LineProblem::None},
    {"12,50-", '\0', "-12.50", LineProblem::None},
    {"12,50+", '\0', "12.50", LineProblem::None},
    {"+12,50", '\0', "12.50", LineProblem::None},
    {" 18,24- ", '\0', "-18.24", LineProblem::None},
    {"0,73", '\0', "0.73", LineProblem::None},
    {",5", '\0', ".5", LineProblem::None},
    {"4711", '\0', "4711", LineProblem::None},
    {"-", '\0', "", LineProblem::NotANumber},
    {"-12,50-", '\0', "", LineProblem::SignAtBothEnds},
    {"+12-", '\0', "", LineProblem::SignAtBothEnds},
    {"1.234,56", '\0', "", LineProblem::PointAndComma},
    {"1,234.56", '\0', "", LineProblem::PointAndComma},
    {"1.234.567", '\0', "", LineProblem::NotANumber},
    {"12,50 EUR", '\0', "", LineProblem::NotANumber},
    {"- 12", '\0', "", LineProblem::NotANumber},
    {"1 234", '\0', "1234", LineProblem::None},
    {"1 234 567,5", '.', "1234567.5", LineProblem::None},
    {"12 34", '\0', "", LineProblem::BadThousands},
    {"1 234.567,5", '.', "", LineProblem::NotANumber},
    {"1e5", '\0', "", LineProblem::NotANumber},
    // Thousands separators stand every three digits of the whole part and are dropped.
    {"1.234,56", '.', "1234.56", LineProblem::None},
    {"-2.150,00", '.', "-2150.00", LineProblem::None},
    {"1.234", '.', "1234", LineProblem::None},
    {"12.345.678,9-", '.', "-12345678.9", LineProblem::None},
    {"234,5", '.', "234.5", LineProblem::None},
    {"1.23", '.', "", LineProblem::BadThousands},
    {"1234.567", '.', "", LineProblem::BadThousands},
    {".234", '.', "", LineProblem::BadThousands},
    {"1,234.5", '.', "", LineProblem::BadThousands},
    {"1 234,50", ' ', "1234.50", LineProblem::None},
    {"1'234.50", '\'', "1234.50", LineProblem::None},
    {"1'234,50", '\'', "1234.50", LineProblem::None},
    {"1'234.567,8", '\'', "", LineProblem::PointAndComma},
    {"1,234.56", ',', "1234.56", LineProblem::None},
    {"1,234,56", '.', "", LineProblem::NotANumber},
};

TEST(CsvFieldValue, ReadsNumbersWithSignsAtEitherEndDecimalCommasAndThousands) {
    for (const NumberCase& c : NUMBER_CASES) {
        SCOPED_TRACE("'" + c.text + "' thousands '" + std::string(1, c.thousands) + "'");
        char out[64];
        // The -1 is no possible length, so a successful read that forgot to set it would show.
        int length = -1;
        EXPECT_EQ(readNumberField(c.text, c.thousands, out, length), c.problem);
        // After a refusal neither `out` nor `length` is relied on: a length of 0 yields the empty
        // string the table holds for refused numbers.
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.problem == LineProblem::None ? length : 0)), c.literal);
    }
}

// The stricter test for a number that is taken as written: one leading sign, one point and blanks
// around it are allowed. A decimal comma or a trailing sign, which `readNumberField` would
// convert, is not plain.
TEST(CsvFieldValue, TellsPlainNumbers) {
    for (const char* yes : {"1", "-1", "+1", " 12.5 ", ".5", "5."}) EXPECT_TRUE(isPlainNumber(yes)) << yes;
    for (const char* no : {"", " ", "-", "1,5", "1.2.3", "1e5", "12 3", "EUR", "1-"}) {
        EXPECT_FALSE(isPlainNumber(no)) << no;
    }
}

struct DateCase {
    // `pattern` is kept as a string and handed over through `c_str()`, since `readDateTimeField`
    // takes it NUL-terminated; the field's text goes in as it is.
    std::string pattern;
    std::string text;
    import::DateStyle dates;
    std::string literal;  // empty when no value
    LineProblem problem;
};

const std::vector<DateCase> DATE_CASES = {
    {"DD.MM.YYYY", "01.02.2003", import::DateStyle::German, "'01.02.2003'", LineProblem::None},
    {"DD.MM.YY", "05.12.25", import::DateStyle::German, "'05.12.2025'", LineProblem::None},
    {"DD.MM.YY", "01.02.50", import::DateStyle::German, "'01.02.1950'", LineProblem::None},
    {"YYYY-MM-DD", "2003-02-01", import::DateStyle::Iso, "'2003-02-01'", LineProblem::None},
    {"DD.MM.YYYY", " 01.02.2003 ", import::DateStyle::German, "'01.02.2003'", LineProblem::None},
    {"HH:mm:ss", "09:07:13", import::DateStyle::German, "'09:07:13'", LineProblem::None},
    {"HH:mm", "00:15", import::DateStyle::German, "'00:15:00'", LineProblem::None},
    {"HH:mm:ss", "24:00:00", import::DateStyle::German, "'00:00:00'", LineProblem::None},
    // Date and time letters in one pattern give a timestamp.
    {"DD.MM.YYYY HH:mm", "01.04.2025 08:12", import::DateStyle::German, "'01.04.2025 08:12:00'", LineProblem::None},
    {"DD.MM.YYYY-HH:mm", "01.02.2003-08:15", import::DateStyle::Iso, "'2003-02-01 08:15:00'", LineProblem::None},
    {"YYYY-MM-DDTHH:mm:ss", "2025-03-31T23:59:59", import::DateStyle::Iso, "'2025-03-31 23:59:59'", LineProblem::None},
    {"DD.MM.YYYY HH:mm", "01.04.2025 24:00", import::DateStyle::German, "", LineProblem::NoValidTime},
    // A field that does not fit its pattern gives no value.
    {"DD.MM.YYYY", "1.2.2003", import::DateStyle::German, "", LineProblem::DoesNotFitPattern},
    {"DD.MM.YY", "01.02.2003", import::DateStyle::German, "", LineProblem::DoesNotFitPattern},
    {"DD.MM.YYYY", "01.02.03", import::DateStyle::German, "", LineProblem::DoesNotFitPattern},
    {"DD.MM.YYYY", "01.02.2O03", import::DateStyle::German, "", LineProblem::DoesNotFitPattern},
    {"HH:mm", "0815", import::DateStyle::German, "", LineProblem::DoesNotFitPattern},
    {"DD.MM.YYYY", "00.05.2003", import::DateStyle::German, "", LineProblem::NoValidDate},
    {"DD.MM.YYYY", "31.02.2003", import::DateStyle::Iso, "", LineProblem::NoValidDate},
    {"DD.MM.YYYY", "31.02.2003", import::DateStyle::German, "'31.02.2003'", LineProblem::None},
    {"HH:mm:ss", "24:00:01", import::DateStyle::German, "", LineProblem::NoValidTime},
    {"mm:ss", "05:30", import::DateStyle::German, "", LineProblem::NoValidTime},
    {"..", "..", import::DateStyle::German, "", LineProblem::WrongPatternChar},
};

TEST(CsvFieldValue, ReadsDatesTimesAndTimestampsByTheirPattern) {
    for (const DateCase& c : DATE_CASES) {
        SCOPED_TRACE(c.pattern + " over '" + c.text + "'");
        const DateTimeRead read = readDateTimeField(c.text, c.pattern.c_str(), c.dates);
        EXPECT_EQ(read.problem, c.problem);
        // Where a problem is reported the length must be 0, so the empty literal in the table
        // checks that no half-written value is left.
        EXPECT_EQ(std::string(read.literal, static_cast<std::size_t>(read.length)), c.literal);
    }
}

// The letters q and z between the groups name no part of a date. Each is counted, but the value is
// still read, so a caller can report the pattern without losing the date.
TEST(CsvFieldValue, CountsPatternGroupsThatNameNothing) {
    const DateTimeRead read = readDateTimeField("01q02z2003", "DDqMMzYYYY", import::DateStyle::German);
    EXPECT_EQ(read.wrongGroups, 2);
    // Built without a length, so this also needs the literal to end with a NUL.
    EXPECT_EQ(std::string(read.literal), "'01.02.2003'");
}

// ---- whole records ----------------------------------------------------------------------

// What the reading of a file gave: per record its value list, or "REFUSED <problem> <item>
// <line>"; and the notices.
struct Read {
    // One entry per record in file order, refused ones included; `refusals` holds just the refused
    // ones, so its indexes differ from these.
    std::vector<std::string> records;
    std::vector<std::string> notices;
    std::vector<LineReport> refusals;  // the reports of refused records (texts not kept)
};

// Where the reader told the values stand, they stand where the value check reads them:
// same kinds, places and flags, and the list passes.
void expectToldAsChecked(ValueList& list, const CsvRecordOutcome& o, const std::vector<SqlLiteral>& told,
                         std::int32_t fields) {
    // Positions are compared only where the reader vouches for them; otherwise `told` may hold
    // leftovers from an earlier record.
    if (!o.literalsKnown) return;
    std::vector<SqlLiteral> checked(CsvRecord::MAX_FIELDS);
    // An independent second reading of the finished list. If the reader's own positions drifted
    // from it, code that trusts them instead of checking would cut values at the wrong places.
    const ValueCheckOutcome check = checkValueList(list.data(), list.size(), list.marks(), checked.data());
    // A failed ASSERT leaves this helper, not the calling test. It needs a void function, and it
    // keeps the loop below from comparing entries that were not filled.
    ASSERT_EQ(check.problem, LineProblem::None) << list.c_str();
    ASSERT_EQ(check.valueCount, fields) << list.c_str();
    // Both vectors have room for `MAX_FIELDS`, but just the first `fields` entries belong to this
    // record.
    for (std::int32_t i = 0; i < fields; ++i) {
        const SqlLiteral& a = told[static_cast<std::size_t>(i)];
        const SqlLiteral& b = checked[static_cast<std::size_t>(i)];
        EXPECT_TRUE(a.kind == b.kind && a.start == b.start && a.length == b.length && a.negated == b.negated &&
                    a.doubledQuotes == b.doubledQuotes)
            << list.c_str() << " value " << i + 1;
    }
}

// Reads a whole file record by record and goes on after a refusal, unlike the import, which ends
// there. That lets one case hold several bad records.
Read readAll(const std::string& bytes, const std::vector<std::string>& formats, const CsvReading& reading,
             int blockSize) {
    TempDir dir;
    const std::string path = dir.write("in.csv", bytes);
    TextFile file;
    EXPECT_TRUE(file.open(path.c_str(), TextFile::Mode::Read));
    BlockReader reader(file, blockSize);
    FakeHost f;
    auto records = std::make_unique<CsvRecordReader>(reading, formats);
    ValueList list;
    // Reused for each record like `list`, so both must be looked at before the next call of
    // `next`.
    std::vector<SqlLiteral> told(CsvRecord::MAX_FIELDS);
    Read out;
    for (;;) {
        const CsvRecordOutcome o = records->next(f.host, WINDOW, reader, list, told.data());
        if (o.status == CsvRecordStatus::Ended) break;
        if (o.status == CsvRecordStatus::Read) {
            out.records.push_back(list.c_str());
            expectToldAsChecked(list, o, told, records->fieldsRead());
        } else {
            // The problem is written as its enum number, the item counts fields from 1, and 0
            // stands for the record as a whole. `refused` builds the same text, so the two must
            // change together.
            out.records.push_back("REFUSED " + std::to_string(static_cast<int>(o.report.problem)) + " " +
                                  std::to_string(o.report.item) + " line " + std::to_string(o.fileLine));
            // The copy outlives the reader and the list, so its three texts are emptied before it
            // is stored.
            LineReport r = o.report;
            r.itemText = {};
            r.pattern = {};
            r.lineText = {};
            out.refusals.push_back(r);
        }
    }
    // Fetched at the end, since the fake host lives only in this function.
    out.notices = f.ui.notices();
    return out;
}

std::string refused(LineProblem problem, int item, int line) {
    return "REFUSED " + std::to_string(static_cast<int>(problem)) + " " + std::to_string(item) + " line " +
           std::to_string(line);
}

// Changes only the delimiter, the thousands separator and the null markers; the other settings
// keep their defaults. Cases with CsvReading{} split at commas.
CsvReading semicolon(char thousands = '\0', std::vector<std::string> nulls = {}) {
    CsvReading r;
    r.delimiter = ';';
    r.thousands = thousands;
    r.nullMarkers = std::move(nulls);
    return r;
}

struct RecordCase {
    const char* name;
    // One format per column, in file order; an empty string stands for a column whose number is
    // taken as written.
    std::vector<std::string> formats;
    CsvReading reading;
    std::string bytes;
    std::vector<std::string> records;
};

// "@" gives quoted text, "#" and "+" convert numbers, and an empty format takes only plain
// numbers, so "2,5" is refused there though "#" would make it 2.5. An empty field is null in any
// column; a quoted empty one is '' for "@" and null for a number. Null markers match with blanks
// around them, as " ." does. "@*" covers one or more columns: "2,a,b,c" passes, while "3" lacks a
// field and is refused. Blank lines give no record but still count as lines in a refusal.
const std::vector<RecordCase> RECORD_CASES = {
    {"commas in text stay commas",
     {"@", "#"},
     semicolon(),
     "Grundpreis 9,90- EUR;9,90-\nFielmann, Praemie;1\n",
     {"'Grundpreis 9,90- EUR',-9.90", "'Fielmann, Praemie',1"}},
    {"quotes are kept, single ones doubled",
     {"@", "@", "@"},
     CsvReading{},
     "O'Brien,\"say \"\"hi\"\"\",Pizza 12\" gross\n",
     {"'O''Brien','say \"hi\"','Pizza 12\" gross'"}},
    {"a line break inside quotes belongs to the field",
     {"@", "#"},
     semicolon('.'),
     "\"Miete April\nLaden\";\"-2.150,00\"\n",
     {"'Miete April\nLaden',-2150.00"}},
    {"empty fields: null, and '' for a quoted empty text",
     {"@", "@", "#", "", "DD.MM.YYYY"},
     semicolon(),
     ";\"\";\"\";;\n",
     {"null,'',null,null,null"}},
    {"a sign belongs to its own field",
     {"@", "+", "", ""},
     semicolon(),
     "Brot;2,50;12;-3\nMilch;-1,20;;4\n",
     {"'Brot',2.50,12,-3", "'Milch',-1.20,null,4"}},
    {"a quoted number and a quoted date are read by their content",
     {"#", "DD.MM.YY", ""},
     semicolon('.'),
     "\"2.647,74\";\"05.12.25\";\"7\"\n",
     {"2647.74,'05.12.2025',7"}},
    {"null markers in any column",
     {"@", "#", "DD.MM.YYYY"},
     semicolon('\0', {".", "-", "x"}),
     ".;-;x\n- ;x; .\nab;1;-\n",
     {"null,null,null", "null,null,null", "'ab',1,null"}},
    {"a repeated last format",
     {"#", "@*"},
     CsvReading{},
     "1,a\n2,a,b,c\n3\n",
     {"1,'a'", "2,'a','b','c'", refused(LineProblem::FieldCount, 0, 3)}},
    {"no formats: numbers as written, any count", {}, CsvReading{}, "1,2.5,-3\n4\n", {"1,2.5,-3", "4"}},
    {"blank lines hold no record, at the end as in between", {"#"}, CsvReading{}, "1\n\n2\n\r\n", {"1", "2"}},
    {"a field count other than the formats name",
     {"@", "#", "#"},
     semicolon(),
     "a;1;2\na;1\na;1;2;3\n",
     {"'a',1,2", refused(LineProblem::FieldCount, 0, 2), refused(LineProblem::FieldCount, 0, 3)}},
    {"a number as written, else refused",
     {"", ""},
     semicolon(),
     "1;-2.5\n2,5;1\n01.02.2003;1\n",
     {"1,-2.5", refused(LineProblem::NotANumber, 1, 2), refused(LineProblem::NotANumber, 1, 3)}},
    {"point and comma without a thousands separator",
     {"@", "#"},
     semicolon(),
     "a;1.234,56\n",
     {refused(LineProblem::PointAndComma, 2, 1)}},
    {"the refusal names the record's first line",
     {"@", "#"},
     semicolon(),
     "a;1\n\"b\nc\";2\nd;e\n",
     {"'a',1", "'b\nc',2", refused(LineProblem::NotANumber, 2, 4)}},
    {"a quote left open at the end",
     {"@", "@"},
     semicolon(),
     "a;b\nc;\"d\ne\n",
     {"'a','b'", refused(LineProblem::QuoteOpenAtEnd, 2, 2)}},
    {"a NUL byte in a text field",
     {"@"},
     CsvReading{},
     std::string("a\0b\n", 4),
     {refused(LineProblem::HoldsNul, 1, 1)}},
    {"signs at both ends", {"+"}, CsvReading{}, "-1-\n", {refused(LineProblem::SignAtBothEnds, 1, 1)}},
    {"thousands out of place", {"#"}, semicolon('.'), "1.23\n", {refused(LineProblem::BadThousands, 1, 1)}},
};

// No field may influence its neighbour, and no block boundary may influence either, so each case
// runs at every block size; `readAll` also checks the told positions on the way.
TEST(CsvRecordReader, ConvertsEachFieldByItsFormatAlone) {
    for (const RecordCase& c : RECORD_CASES) {
        for (int blockSize : BLOCK_SIZES) {
            SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(blockSize));
            EXPECT_EQ(readAll(c.bytes, c.formats, c.reading, blockSize).records, c.records);
        }
    }
}

// Records of two and six fields against seven formats are both refused, so missing fields are
// reported whether one or five are lacking.
TEST(CsvRecordReader, TellsTheFieldCountAndTheFormatsNamed) {
    const Read read = readAll("a,1\na,1,2,3,4,5\n", {"@", "#", "#", "#", "#", "#", "#"}, CsvReading{}, BLOCK_SIZE);
    ASSERT_EQ(read.refusals.size(), 2u);
    // The second report must hold the second record's numbers, not those left from the first.
    EXPECT_EQ(read.refusals[1].fieldCount, 6);
    EXPECT_EQ(read.refusals[1].formatCount, 7);
    EXPECT_FALSE(read.refusals[1].formatsRepeat);
    EXPECT_EQ(read.refusals[1].fileLine, 2);
    EXPECT_TRUE(read.refusals[1].refused);
    // The repeated format counts as one, giving 3, and `formatsRepeat` tells that more fields
    // would also be accepted. The single field is too few.
    const Read repeated = readAll("1\n", {"#", "@", "@*"}, CsvReading{}, BLOCK_SIZE);
    ASSERT_EQ(repeated.refusals.size(), 1u);
    EXPECT_EQ(repeated.refusals[0].formatCount, 3);
    EXPECT_TRUE(repeated.refusals[0].formatsRepeat);
}

// Dates without a value don't refuse the record: each becomes null with a notice, in field order.
// "1.2.2003" is reported as '01.02.0003', which is what the pattern's places give: "1." for the
// day, ".2" for the month and "03" for the year. The last field shows that blanks in the pattern
// still lead to a date with points.
TEST(CsvRecordReader, ADateThatGivesNoValueIsNullWithTheHostsNotice) {
    const Read read = readAll("00.05.2003;24:00:01;1.2.2003;01 02 2003\n",
                              {"DD.MM.YYYY", "HH:mm:ss", "DD.MM.YYYY", "DD MM YYYY"}, semicolon(), BLOCK_SIZE);
    EXPECT_EQ(read.records, (std::vector<std::string>{"null,null,null,'01.02.2003'"}));
    EXPECT_EQ(read.notices, (std::vector<std::string>{"0@F@Kein g\xFC"
                                                      "ltiges Datumsformat ('00.05.2003')",
                                                      "0@F@Keine g\xFC"
                                                      "ltige Zeitformat",
                                                      "0@F@Kein g\xFC"
                                                      "ltiges Datumsformat ('01.02.0003')"}));
}

TEST(CsvRecordReader, ReadsTheHeaderAsNames) {
    TempDir dir;
    // The file begins with a blank line, which must not be taken for the header. The quoted names
    // hold a bracket and the delimiter itself.
    const std::string path = dir.write("in.csv", "\n\"Betrag (EUR)\";Bon;\"a;b\"\n1;2;3\n");
    TextFile file;
    ASSERT_TRUE(file.open(path.c_str(), TextFile::Mode::Read));
    BlockReader reader(file);
    CsvRecordReader records(semicolon(), {});
    std::vector<std::string> names;
    ASSERT_TRUE(records.readNames(reader, names));
    EXPECT_EQ(names, (std::vector<std::string>{"Betrag (EUR)", "Bon", "a;b"}));
    FakeHost f;
    ValueList list;
    // The same reader goes on where the header ended, without room for value positions this time.
    const CsvRecordOutcome o = records.next(f.host, WINDOW, reader, list);
    EXPECT_EQ(o.fileLine, 3);
    EXPECT_EQ(std::string(list.c_str()), "1,2,3");
    // At the end of the input there is no record left to take names from, which is reported as
    // false.
    EXPECT_FALSE(records.readNames(reader, names));
}

}  // namespace
}  // namespace tabload::delimited
