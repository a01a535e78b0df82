// The layout reader of import-fixed: what it takes from a layout, and the one reason it
// gives, with line and key, for each layout it cannot use.
#include "native/cli/layout_reader.hpp"

#include <gtest/gtest.h>
#include <string>

#include "unit/temp_dir.hpp"

namespace tabload::native::cli {
namespace {

const std::string ONE_TYPE = "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1 } ]\n";
const std::string SECOND_TYPE = "[second]\ntable = \"u\"\nfields = [ { start = 0, length = 1 } ]\n";
const std::string KEY = "[key]\nposition = 0\nlength = 1\ntext = \"K\"\n";

// Reads one layout that uses every part of the format, then reads it again for a UTF-8 import. The
// [key] table comes before the record types here and after [first] in other tests, so the order of
// the tables is free.
TEST(LayoutReader, TakesBothRecordTypesAndTheKey) {
    // The key text is given in UTF-8, as TOML requires: K and a two-byte u umlaut. The field list
    // spans several lines and ends in a comma. The field of [second] starts at the largest 32-bit
    // value and has length 0, so start and length sit at the ends of their ranges while their sum
    // still fits 32 bits.
    const std::string text =
        "[key]\nposition = 3\nlength = 2\ntext = \"K\xC3\xBC\"\n"
        "[first]\ntable = \"head\"\ncolumns = \"fv integer, rec integer, d text\"\ninto = \"fv, rec, d\"\n"
        "fields = [\n  { start = 0, length = 1 },\n  { start = 7, length = 8, format = \"DDMMYYYY\" },\n]\n"
        "[second]\ntable = \"s.pos\"\nfields = [ { start = 2147483647, length = 0 } ]\n";
    FixedLayout layout;
    std::string problem;
    ASSERT_TRUE(parseLayout(text, "l.toml", false, layout, problem)) << problem;
    EXPECT_EQ(layout.keyPosition, 3);
    EXPECT_EQ(layout.keyLength, 2);
    // The umlaut has become the single byte 0xFC, so the text is two bytes long, the same as the
    // key's length.
    EXPECT_EQ(layout.keyText, "K\xFC");  // Windows-1252
    EXPECT_EQ(layout.first.table, "head");
    EXPECT_EQ(layout.first.columns, "fv integer, rec integer, d text");
    EXPECT_EQ(layout.first.into, "fv, rec, d");
    ASSERT_EQ(layout.first.fields.size(), 2u);
    EXPECT_EQ(layout.first.fields[1].start, 7);
    EXPECT_EQ(layout.first.fields[1].length, 8);
    EXPECT_EQ(layout.first.fields[1].format, "DDMMYYYY");
    // A format left out is read as an empty text and not refused; the same holds for columns and
    // into.
    EXPECT_EQ(layout.first.fields[0].format, "");
    ASSERT_TRUE(layout.second.has_value());
    EXPECT_EQ(layout.second->table, "s.pos");
    EXPECT_EQ(layout.second->columns, "");
    ASSERT_EQ(layout.second->fields.size(), 1u);
    EXPECT_EQ(layout.second->fields[0].start, 2147483647);

    // For a UTF-8 import the texts keep their UTF-8 bytes.
    FixedLayout utf8;
    ASSERT_TRUE(parseLayout(text, "l.toml", true, utf8, problem)) << problem;
    // Three bytes now, while the layout still says length 2. The reader accepts this, so callers
    // must not take the length of the text to equal keyLength.
    EXPECT_EQ(utf8.keyText, "K\xC3\xBC");
}

TEST(LayoutReader, OneRecordTypeHasNoKey) {
    FixedLayout layout;
    std::string problem;
    ASSERT_TRUE(parseLayout(ONE_TYPE, "l.toml", false, layout, problem)) << problem;
    EXPECT_FALSE(layout.second.has_value());
    // A length of 0 and an empty text stand for "no key"; the layout has no separate flag for it.
    EXPECT_EQ(layout.keyLength, 0);
    EXPECT_EQ(layout.keyText, "");
}

TEST(LayoutReader, ShortRecordsAndRecordLengthAreReadOrLeftAtTheirDefaults) {
    struct Case {
        const char* name;
        // They have to come first: in TOML a key written after a table header belongs to that
        // table, so behind [second] it would be second.record_length.
        std::string head;  // keys before the tables
        bool pad;
        std::int32_t recordLength;
    };
    // Without the keys, short records are not padded and the record length is 0, a value the
    // layout itself may not name. 4095 is the largest length accepted.
    const Case cases[] = {
        {"neither", "", false, 0},
        {"refuse named", "short_records = \"refuse\"\n", false, 0},
        {"pad", "short_records = \"pad\"\n", true, 0},
        // The widest field of either type ends at 12: a record of 12 holds it.
        {"a record length that holds the widest field", "record_length = 12\n", false, 12},
        {"both", "record_length = 4095\nshort_records = \"pad\"\n", true, 4095},
    };
    // The fields end at 0 + 4 = 4 and 2 + 10 = 12. The wider one is in [second], so the limit has
    // to be taken over both types.
    const std::string types = "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 4 } ]\n" + KEY +
                              "[second]\ntable = \"u\"\nfields = [ { start = 2, length = 10 } ]\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedLayout layout;
        std::string problem;
        ASSERT_TRUE(parseLayout(c.head + types, "l.toml", false, layout, problem)) << problem;
        EXPECT_EQ(layout.padShortRecords, c.pad);
        EXPECT_EQ(layout.recordLength, c.recordLength);
    }
}

// Runs broken layouts through parseLayout and compares the complete message. A key is named by its
// path, with list entries counted from 0. A wrong value is reported at its own line, while a
// missing key is reported at the line of the table or field that lacks it.
TEST(LayoutReader, EachUnusableLayoutGetsItsLineKeyAndReason) {
    struct Case {
        const char* name;
        std::string text;
        std::string problem;  // the whole reason (for "not TOML" its start)
    };
    const Case cases[] = {
        {"not TOML", "[first\n", "layout l.toml line 1: not valid TOML: "},
        {"no [first]", "# nothing\n", "layout l.toml line 1, key first: missing: the table [first] is needed"},
        {"[first] a value", "first = 1\n", "layout l.toml line 1, key first: must be a table"},
        {"an unknown top key", "third = 1\n" + ONE_TYPE, "layout l.toml line 1, key third: unknown key"},
        {"an unknown type key", "[first]\ntables = \"t\"\n", "layout l.toml line 2, key first.tables: unknown key"},
        {"no table", "[first]\nfields = [ { start = 0, length = 1 } ]\n",
         "layout l.toml line 1, key first.table: missing"},
        {"a table as number", "[first]\ntable = 5\n", "layout l.toml line 2, key first.table: needs a text in quotes"},
        {"an empty table", "[first]\ntable = \"\"\n", "layout l.toml line 2, key first.table: must not be empty"},
        {"a table with a statement", "[first]\ntable = \"t; drop table t\"\n",
         "layout l.toml line 2, key first.table: must be a table name (NAME, SCHEMA.NAME or \"QUOTED NAME\")"},
        {"a table outside Windows-1252", "[first]\ntable = \"\xE2\x98\x83\"\n",
         "layout l.toml line 2, key first.table: cannot be written in Windows-1252"},
        {"into that is no column list", "[first]\ntable = \"t\"\ninto = \"a b\"\n",
         "layout l.toml line 3, key first.into: takes column names between commas"},
        {"no fields", "\n[first]\ntable = \"t\"\n", "layout l.toml line 2, key first.fields: missing"},
        {"fields empty", "[first]\ntable = \"t\"\nfields = []\n",
         "layout l.toml line 3, key first.fields: needs a list of one field or more"},
        {"fields not a list", "[first]\ntable = \"t\"\nfields = 3\n",
         "layout l.toml line 3, key first.fields: needs a list of one field or more"},
        {"a field that is a number", "[first]\ntable = \"t\"\nfields = [\n  1,\n]\n",
         "layout l.toml line 4, key first.fields[0]: needs { start = N, length = N }"},
        {"a misspelt field key", "[first]\ntable = \"t\"\nfields = [\n  { start = 0, lenght = 1 },\n]\n",
         "layout l.toml line 4, key first.fields[0].lenght: unknown key"},
        {"a field without length", "[first]\ntable = \"t\"\nfields = [\n  { start = 0 },\n]\n",
         "layout l.toml line 4, key first.fields[0].length: missing"},
        {"a negative start",
         "[first]\ntable = \"t\"\nfields = [\n  { start = 0, length = 1 },\n  { start = -2, length = 1 },\n]\n",
         "layout l.toml line 5, key first.fields[1].start: needs a whole number from 0 to 2147483647"},
        {"a length beyond 32 bits", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 2147483648 } ]\n",
         "layout l.toml line 3, key first.fields[0].length: needs a whole number from 0 to 2147483647"},
        {"a length as text", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = \"1\" } ]\n",
         "layout l.toml line 3, key first.fields[0].length: needs a whole number from 0 to 2147483647"},
        {"a format as number", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1, format = 1 } ]\n",
         "layout l.toml line 3, key first.fields[0].format: needs a text in quotes"},
        {"[second] a value", "second = 2\n" + ONE_TYPE, "layout l.toml line 1, key second: must be a table"},
        {"[key] a value", "key = 2\n" + ONE_TYPE, "layout l.toml line 1, key key: must be a table"},
        {"[key] without [second]", ONE_TYPE + KEY,
         "layout l.toml line 4, key key: goes only with a [second] record type"},
        {"[second] without [key]", ONE_TYPE + SECOND_TYPE,
         "layout l.toml line 4, key key: missing: [second] needs a [key]"},
        {"an error in [second]", ONE_TYPE + KEY + "[second]\ntable = \"u\"\n",
         "layout l.toml line 8, key second.fields: missing"},
        {"an unknown key in [key]",
         ONE_TYPE + "[key]\nposition = 0\nlength = 1\ntext = \"K\"\nwidth = 1\n" + SECOND_TYPE,
         "layout l.toml line 8, key key.width: unknown key"},
        {"a key without text", ONE_TYPE + "[key]\nposition = 0\nlength = 1\n" + SECOND_TYPE,
         "layout l.toml line 4, key key.text: missing"},
        {"a key without position", ONE_TYPE + "[key]\nlength = 1\ntext = \"K\"\n" + SECOND_TYPE,
         "layout l.toml line 4, key key.position: missing"},
        {"short_records neither pad nor refuse", "short_records = \"blank\"\n" + ONE_TYPE,
         "layout l.toml line 1, key short_records: takes \"refuse\" or \"pad\""},
        {"short_records as a flag", "short_records = true\n" + ONE_TYPE,
         "layout l.toml line 1, key short_records: takes \"refuse\" or \"pad\""},
        {"a record length of 0", "record_length = 0\n" + ONE_TYPE,
         "layout l.toml line 1, key record_length: needs a whole number from 1 to 4095"},
        {"a record length beyond the line room", "\nrecord_length = 4096\n" + ONE_TYPE,
         "layout l.toml line 2, key record_length: needs a whole number from 1 to 4095"},
        {"a record length as text", "record_length = \"128\"\n" + ONE_TYPE,
         "layout l.toml line 1, key record_length: needs a whole number from 1 to 4095"},
        {"a record shorter than a field of the first type",
         "record_length = 9\n[first]\ntable = \"t\"\nfields = [ { start = 0, length = 2 }, { start = 2, length = 8 } ]\n",
         "layout l.toml line 1, key record_length: 9 is shorter than the records: field first.fields[1] ends at 10"},
        {"a record shorter than a field of the second type",
         "record_length = 1\n" + ONE_TYPE + KEY + "[second]\ntable = \"u\"\nfields = [ { start = 1, length = 1 } ]\n",
         "layout l.toml line 1, key record_length: 1 is shorter than the records: field second.fields[0] ends at 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedLayout layout;
        std::string problem;
        const bool read = parseLayout(c.text, "l.toml", false, layout, problem);
        EXPECT_FALSE(read);
        // The row is picked out by its name, so renaming it in the table would send it to the
        // exact comparison, which its shortened message cannot pass.
        if (std::string(c.name) == "not TOML") {
            EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);  // the parser's own words follow
            // The message must be longer than the given start, so an empty explanation from the
            // parser would be noticed.
            EXPECT_GT(problem.size(), c.problem.size());
        } else {
            EXPECT_EQ(problem, c.problem);
        }
    }
}

TEST(LayoutReader, TheFileMustBeARegularFileOfAtMostOneMebibyte) {
    testing::TempDir dir;
    // A layout of exactly the limit is read; one byte more is refused unread.
    std::string atLimit = ONE_TYPE;
    // Fills the text up with one TOML comment, which leaves the layout's meaning unchanged. The 2
    // taken off are the # and the line break: the existing text, the x characters and these two
    // add up to LAYOUT_LIMIT.
    atLimit += "#" + std::string(LAYOUT_LIMIT - atLimit.size() - 2, 'x') + "\n";
    ASSERT_EQ(atLimit.size(), LAYOUT_LIMIT);
    const std::string fits = dir.write("fits.toml", atLimit);
    // The extra byte is an empty line, so the text is still valid TOML and only its size can be
    // the reason for refusing it.
    const std::string tooLarge = dir.write("large.toml", atLimit + "\n");
    struct Case {
        std::string path;
        // Holds the path but neither line nor key, because these refusals concern the file and not
        // its content.
        std::string problem;  // empty: read
    };
    // The directory must get its own reason and not the one for a path that cannot be read.
    const Case cases[] = {
        {fits, ""},
        {tooLarge, "layout " + tooLarge + ": larger than 1 MiB"},
        {dir.file("missing.toml"), "layout " + dir.file("missing.toml") + ": cannot be read"},
        {dir.path().string(), "layout " + dir.path().string() + ": not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FixedLayout layout;
        std::string problem;
        // The expected answer follows from the row: an empty problem means the file is read. The
        // next check then also requires that a successful read leaves the problem text empty.
        EXPECT_EQ(readLayout(c.path, false, layout, problem), c.problem.empty());
        EXPECT_EQ(problem, c.problem);
    }
}

// `unit` repeated `n` times.
std::string times(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// Texts that nest without bound are refused before the TOML parser, which recurses once
// per level, sees them; texts up to the bounds, and brackets and dots inside strings and
// comments, reach the parser as before.
TEST(LayoutReader, TextsThatNestTooDeepAreRefusedBeforeTheParser) {
    // times("a.", 39999) + "a" makes 40,000 parts, and 31 repeats make the 32 that are still
    // allowed. Inside brackets the parts count towards the nesting: four braces with keys of 11
    // parts each are within bounds taken singly but exceed 32 together, and the 33-part key in a
    // field is refused for nesting, not for its parts. In the last row the quoted key with 100
    // dots is one single part.
    const struct {
        const char* name;
        std::string text;
        // Tells which stage refused the text. The bounds give a line but no key, whereas "unknown
        // key" comes from the checks after parsing, and so proves that the text got through the
        // bounds and the parser.
        std::string problem;
    } cases[] = {
        {"a dotted key of 40,000 parts (80 KB)", times("a.", 39999) + "a = 1\n" + ONE_TYPE,
         "layout l.toml line 1: a key of more than 32 parts"},
        {"a table header of 40,000 parts", ONE_TYPE + "[" + times("a.", 39999) + "a]\n",
         "layout l.toml line 4: a key of more than 32 parts"},
        {"an array header of 40,000 parts", ONE_TYPE + "[[" + times("a.", 39999) + "a]]\n",
         "layout l.toml line 4: a key of more than 32 parts"},
        {"arrays nested 100,000 deep", "x = " + times("[", 100000) + times("]", 100000) + "\n" + ONE_TYPE,
         "layout l.toml line 1: values nested more than 32 deep"},
        {"inline tables nested 100,000 deep", "x = " + times("{a=", 100000) + "1" + times("}", 100000) + "\n",
         "layout l.toml line 1: values nested more than 32 deep"},
        {"dotted keys inside inline tables", "x = " + times("{" + times("a.", 10) + "a=", 4) + "1" + times("}", 4),
         "layout l.toml line 1: values nested more than 32 deep"},
        {"a key of 33 parts in a field", "[first]\ntable = \"t\"\nfields = [ { " + times("a.", 32) + "a = 1 } ]\n",
         "layout l.toml line 3: values nested more than 32 deep"},
        {"a key of 32 parts reaches the parser", times("a.", 31) + "a = 1\n" + ONE_TYPE,
         "layout l.toml line 1, key a: unknown key"},
        {"arrays 31 deep reach the parser", "x = " + times("[", 31) + times("]", 31) + "\n" + ONE_TYPE,
         "layout l.toml line 1, key x: unknown key"},
        {"dots and brackets in strings and comments count for nothing",
         "\"" + times("a.", 100) + "\" = '" + times("[", 100) + "'\n# " + times("{[.", 100) + "\ny = \"\"\"\n" +
             times("[{.", 100) + "\n\"\"\"\n" + ONE_TYPE,
         "layout l.toml line 1, key " + times("a.", 100) + ": unknown key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedLayout layout;
        std::string problem;
        // False in the rows within the bounds too, since each of those has an unknown top-level
        // key. Only the message tells the two kinds of row apart.
        EXPECT_FALSE(parseLayout(c.text, "l.toml", false, layout, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
}  // namespace tabload::native::cli
