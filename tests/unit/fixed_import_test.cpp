// The fixed-width import against the fakes: the database calls and their order, the
// record rules (type by key, skip rule, length test, text values), the rooms of a line
// and a statement, commits, progress and the notices of every failure.
#include "fixedwidth/fixed_import.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "host/db_state.hpp"
#include "unit/fakes.hpp"
#include "unit/import_requests.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::fixedwidth {
namespace {

using import::ImportOutcome;
using testing::FakeHost;
using testing::SqlCall;
using testing::TempDir;

// The expected window of the messages the tests check. Those built on FixedRun pass it unchanged,
// so a message sent to another window shows up in the comparison with the fake's recorded windows.
constexpr HostWindow WINDOW = 0x5150;
// First value of every INSERT made through FixedRun. The expected statements below spell it out as
// "(7, ", so a change here means changing those texts as well.
constexpr std::int32_t FIRST_VALUE = 7;
const std::string CONNECT = "scott/tiger@shop";
// Starts without its record number; the tests put that in front, as in "2" + TOO_SHORT. Notices
// count records from 1, while the second value of an INSERT counts from 0, so the record of
// "2@F@..." would have been written as "(7, 1, ...".
const std::string TOO_SHORT = "@F@Datensatz zu kurz";
// One text for two refusals: a line beyond the line room and a statement beyond the statement
// room. A test that expects it has to pick its lengths so that only the intended limit is passed.
const std::string TOO_LONG = "@F@Datensatz zu lang";

// One layout entry. hostArrays splits the entries into three parallel arrays, so index i of the
// starts, the lengths and the formats belongs to the same field.
struct Field {
    std::int32_t start;   // position in the line
    std::int32_t length;  // characters
    std::string format;   // empty: a text field
};

// What the host passes besides the file: tables, layout entries and the key.
struct Layout {
    std::vector<std::string> tables = {"T"};  // element 0: first type, 1: second type
    std::vector<Field> fields;                // the layout entries, both types
    std::int32_t keyPosition = 0;             // where the key lies
    std::int32_t keyLength = 0;               // key characters compared
    std::string keyText;                      // the key of the first type
    // Splits `fields` by position: entries below this index belong to the first type, the rest to
    // the second. With 1 and four entries, table 0 takes entry 0 and table 1 takes entries 1 to 3.
    std::int32_t firstTypeFieldCount = 0;     // below 1: one record type
    // An explicit count may disagree with `fields`. One test passes 0 although an entry exists,
    // and the random test passes up to three more than the arrays hold.
    std::int32_t fieldCount = -1;             // -1: the number of fields given
};

// One import of `content` with `layout` into the fakes.
class FixedRun {
public:
    // Writes the bytes to a file in this object's own folder and imports that. The default
    // interval of 0 means the import sends no commits.
    std::int32_t run(const std::string& content, const Layout& layout, std::int32_t commitInterval = 0) {
        return runFile(dir.write("input.txt", content), layout, commitInterval);
    }
    std::int32_t runFile(const std::string& path, const Layout& layout, std::int32_t commitInterval = 0) {
        // Has to be a statement of its own before the call: hostArrays fills the handle members
        // passed below. Inside the argument list it could run after the handles were read, because
        // C++ leaves the order of evaluating arguments open, and the import would then get handles
        // of 0.
        const std::int32_t count = hostArrays(layout);
        return importFIXEDTable2(f.host, WINDOW, FIRST_VALUE, CONNECT.c_str(), tables, path.c_str(), startArray,
                                 lengthArray, formatArray, count, layout.keyPosition, layout.keyLength,
                                 layout.keyText.c_str(), layout.firstTypeFieldCount, commitInterval);
    }
    // The same import of the file at `path`, answering with its whole outcome.
    ImportOutcome outcomeOf(const std::string& path, const Layout& layout, std::int32_t commitInterval = 0) {
        const std::int32_t count = hostArrays(layout);
        // Takes the same arguments in the same order as runFile, packed into a request. That makes
        // the counts of the outcome comparable with what the plain entry point does for the same
        // file and layout.
        return runFixedImport(
            f.host, testing::fixedRequest(WINDOW, FIRST_VALUE, CONNECT.c_str(), tables, path.c_str(), startArray,
                                          lengthArray, formatArray, count, layout.keyPosition, layout.keyLength,
                                          layout.keyText.c_str(), layout.firstTypeFieldCount, commitInterval));
    }
    // The statements executed, commits included.
    std::vector<std::string> statements() const { return f.sql.statements(); }

    // Puts the layout into host arrays; returns the field count to pass.
    std::int32_t hostArrays(const Layout& layout) {
        std::vector<std::int32_t> starts, lengths;
        std::vector<std::string> formats;
        for (const Field& fd : layout.fields) {
            starts.push_back(fd.start);
            lengths.push_back(fd.length);
            formats.push_back(fd.format);
        }
        // Each call adds new arrays to the runtime and overwrites the handles, so the layout
        // passed last is the one in force. The fakes' journals are not reset here, which is why
        // the table-driven tests build a new FixedRun for every case.
        tables = f.runtime.addStrings(layout.tables);
        startArray = f.runtime.addNumbers(starts);
        lengthArray = f.runtime.addNumbers(lengths);
        formatArray = f.runtime.addStrings(formats);
        // The test is for 0 or more, not for above 0, because 0 is a count a test may ask for.
        // Only a negative value falls back to the size of `fields`.
        return layout.fieldCount >= 0 ? layout.fieldCount : static_cast<std::int32_t>(layout.fields.size());
    }

    // Collects calls and messages for as long as the object lives; expectations on whole journals
    // therefore hold for one run per object.
    FakeHost f;   // runtime, SQL client and window of the import
    TempDir dir;  // holds the input file
    // Stay 0 until hostArrays has run; a test that calls an import function directly has to make
    // its own arrays.
    HostHandle tables = 0, startArray = 0, lengthArray = 0, formatArray = 0;  // the host arrays passed
};

const std::vector<std::string> START_OPS = {"connect", "setMode", "setParameter"};
// setMode and setParameter appear in START_OPS too. In a run that gets past its set-up, the second
// call of either is the one here, which is how tests make the closing calls fail with
// failAt("setMode", 2, ...).
const std::vector<std::string> END_OPS = {"complete", "setMode", "setParameter", "disconnect"};

// The whole journal of a run that got through connect and cursor set-up, with `middle` as the part
// that depends on the records. Runs that fail earlier skip the closing calls and must list their
// operations themselves.
std::vector<std::string> opsWith(std::vector<std::string> middle) {
    std::vector<std::string> out = START_OPS;
    out.insert(out.end(), middle.begin(), middle.end());
    out.insert(out.end(), END_OPS.begin(), END_OPS.end());
    return out;
}

// The progress values expected after n records. For n = 0 the list is empty, which stands for an
// import that sent no progress message.
std::vector<std::int32_t> oneTo(std::int32_t n) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 1; i <= n; ++i) out.push_back(i);
    return out;
}

TEST(FixedImport, MakesItsDatabaseCallsInOrderWithTheirArguments) {
    FixedRun r;
    Layout layout;
    // The line divides without gaps: 0 to 4 is "K12  ", which loses its two trailing blanks, 5 to
    // 10 holds the quote that becomes a double quote, and 11 to 18 is the date, whose year 05
    // becomes 2005.
    layout.fields = {{0, 5, ""}, {5, 6, ""}, {11, 8, "DD.MM.YY"}};
    ASSERT_EQ(r.run("K12  O'Neil01.02.05\n", layout), 1);

    // Compares operation, text and number of every call. The mode goes to 1 and the parameter to
    // 5000 at the start, and both go back to 0 before the disconnect.
    const std::vector<SqlCall> expected = {
        {"connect", CONNECT, 0},    {"setMode", "", 1},
        {"setParameter", "", 5000}, {"execute", "insert into T values (7, 0, 'K12','O\"Neil','01.02.2005')", 0},
        {"complete", "", 0},        {"setMode", "", 0},
        {"setParameter", "", 0},    {"disconnect", "", 0},
    };
    EXPECT_EQ(r.f.sql.journal, expected);
    // The journal entries do not hold the cursor, so it is compared separately: every call must
    // use the one that the connect supplied.
    for (std::uint32_t c : r.f.sql.cursors) EXPECT_EQ(c, 0xBEEFu);
    // dbCursor and lastReturnCode are variables outside the run, still readable after the import
    // has returned. lastReturnCode holds 0 here because the last call, the disconnect, succeeded.
    EXPECT_EQ(dbCursor, 0xBEEF);
    EXPECT_EQ(lastReturnCode, 0);
    EXPECT_EQ(r.f.ui.progress(), std::vector<std::int32_t>{1});
    EXPECT_TRUE(r.f.ui.notices().empty());
    for (HostWindow w : r.f.ui.windows) EXPECT_EQ(w, WINDOW);
    for (std::uint32_t p : r.f.ui.wParams) EXPECT_EQ(p, 0u);
}

TEST(FixedImport, WithoutCommitIntervalIsTheSameImportWithoutCommits) {
    FixedRun r;
    Layout layout;
    layout.fields = {{0, 2, ""}};
    const std::string path = r.dir.write("in.txt", "AA\nBB\n");
    // FixedRun calls only importFIXEDTable2 and runFixedImport, so the arrays for this entry point
    // are made by hand. They go into r's runtime, and r's fakes still record the calls.
    HostHandle tables = r.f.runtime.addStrings({"T"});
    HostHandle starts = r.f.runtime.addNumbers({0});
    HostHandle lengths = r.f.runtime.addNumbers({2});
    HostHandle formats = r.f.runtime.addStrings({""});
    EXPECT_EQ(
        importFIXEDTable(r.f.host, WINDOW, 3, "db", tables, path.c_str(), starts, lengths, formats, 1, 0, 0, "", 0), 1);
    EXPECT_EQ(r.statements(),
              (std::vector<std::string>{"insert into T values (3, 0, 'AA')", "insert into T values (3, 1, 'BB')"}));
    // The second INSERT directly follows the first and the closing calls follow that, so the
    // shorter entry point behaves like an interval of 0.
    EXPECT_EQ(r.f.sql.ops(), opsWith({"execute", "execute"}));
}

// The expectations are tied together: progressCount counts the records handled, inserted or not,
// and result drops to 0 once a record is refused for its length. A refused date or time leaves the
// record out but keeps the result at 1.
struct RecordCase {
    std::string name;                     // what the case shows
    std::string content;                  // the input file's bytes
    std::vector<Field> fields;            // the layout entries
    std::vector<std::string> statements;  // executed, in order
    std::vector<std::string> notices;     // in the order they are posted
    std::int32_t progressCount;           // progress messages 1 .. n
    std::int32_t result;                  // what the import returns
};

// The line feed counts as a character of the line. With the field 0,3, "AB\n" is just long enough
// and gives 'AB\n', while a last line "CD" has two characters and is too short. Start and length
// are both tested near the 32-bit limit because 2147483647 + 2147483647 would wrap to -2 and slip
// past a simple comparison. A record that is left out still uses up its number, so the next INSERT
// after a refused first record says "(7, 1, ".
TEST(FixedImport, RecordRulesWithOneRecordType) {
    const std::vector<RecordCase> cases = {
        {"empty file", "", {{0, 1, ""}}, {}, {}, 0, 1},
        {"blank line is too short", "\n", {{0, 2, ""}}, {}, {"1" + TOO_SHORT}, 1, 0},
        {"a field ending at the LF takes the LF",
         "AB\nCD",
         {{0, 3, ""}},
         {"insert into T values (7, 0, 'AB\n')"},
         {"2" + TOO_SHORT},
         2,
         0},
        {"blanks only give ''", "   \n", {{0, 3, ""}}, {"insert into T values (7, 0, '')"}, {}, 1, 1},
        {"only trailing blanks go",
         "  A B  x\n",
         {{0, 7, ""}, {7, 1, ""}},
         {"insert into T values (7, 0, '  A B','x')"},
         {},
         1,
         1},
        {"a tab is no blank", "A\t \n", {{0, 3, ""}}, {"insert into T values (7, 0, 'A\t')"}, {}, 1, 1},
        {"quotes become double quotes",
         "O'Ne''l\n",
         {{0, 7, ""}},
         {"insert into T values (7, 0, 'O\"Ne\"\"l')"},
         {},
         1,
         1},
        {"first entry 0,0 gives an empty value",
         "ABC\n",
         {{0, 0, ""}, {0, 2, ""}},
         {"insert into T values (7, 0, '','AB')"},
         {},
         1,
         1},
        {"a later entry 0,0 adds nothing",
         "ABC\n",
         {{0, 2, ""}, {0, 0, ""}, {2, 1, ""}},
         {"insert into T values (7, 0, 'AB','C')"},
         {},
         1,
         1},
        {"a later entry 0,0 is skipped even with a format",
         "ABC\n",
         {{0, 1, ""}, {0, 0, "XX"}},
         {"insert into T values (7, 0, 'A')"},
         {},
         1,
         1},
        {"0,1 is no skip", "ABC\n", {{1, 1, ""}, {0, 1, ""}}, {"insert into T values (7, 0, 'B','A')"}, {}, 1, 1},
        {"too short stops the record and the import goes on",
         "AB\nABCD\n",
         {{0, 2, ""}, {2, 3, ""}},
         {"insert into T values (7, 1, 'AB','CD\n')"},
         {"1" + TOO_SHORT},
         2,
         0},
        {"negative start is too short", "ABCD\n", {{-1, 2, ""}}, {}, {"1" + TOO_SHORT}, 1, 0},
        {"negative length is too short", "ABCD\n", {{0, 1, ""}, {2, -1, ""}}, {}, {"1" + TOO_SHORT}, 1, 0},
        {"start and length near the 32-bit limit",
         "ABCD\n",
         {{2147483647, 2147483647, ""}},
         {},
         {"1" + TOO_SHORT},
         1,
         0},
        {"a NUL first ends the import",
         std::string("AB\n\0\0\nCD\n", 9),
         {{0, 2, ""}},
         {"insert into T values (7, 0, 'AB')"},
         {},
         1,
         1},
        {"a NUL inside a line ends its text: a field over it is too short",
         std::string("K\0x\nAB\n", 7),
         {{0, 3, ""}},
         {"insert into T values (7, 1, 'AB\n')"},
         {"1" + TOO_SHORT},
         2,
         0},
        {"fields before a NUL inside a line pass",
         std::string("AB\0x\n", 5),
         {{0, 2, ""}},
         {"insert into T values (7, 0, 'AB')"},
         {},
         1,
         1},
        {"CR LF is one LF, a lone CR a character",
         "A\rB\r\nC\r\n",
         {{0, 4, ""}},
         {"insert into T values (7, 0, 'A\rB\n')"},
         {"2" + TOO_SHORT},
         2,
         0},
        {"Ctrl-Z ends the data",
         "AB\nCD\n\x1A"
         "EF\n",
         {{0, 2, ""}},
         {"insert into T values (7, 0, 'AB')", "insert into T values (7, 1, 'CD')"},
         {},
         2,
         1},
        {"a bad date leaves the record out, the result stays",
         "00.01.2005\n01.02.2005\n",
         {{0, 10, "DD.MM.YYYY"}},
         {"insert into T values (7, 1, '01.02.2005')"},
         {"1@F@Kein g\xFC"
          "ltiges Datumsformat"},
         2,
         1},
        {"later fields of a bad record are still converted",
         "0100XX\n",
         {{0, 2, "DD"}, {2, 2, "mm"}, {4, 2, ""}},
         {},
         {"1@F@Kein g\xFC"
          "ltiges Datumsformat",
          "1@F@Keine g\xFC"
          "ltige Zeitformat"},
         1,
         1},
        {"a date after a too short field is not looked at",
         "AB\n",
         {{0, 9, ""}, {0, 2, "XX"}},
         {},
         {"1" + TOO_SHORT},
         1,
         0},
        {"null date and time",
         "        1230\n",
         {{0, 8, "DD.MM.YY"}, {8, 4, "HHmm"}},
         {"insert into T values (7, 0, null,'12:30:00')"},
         {},
         1,
         1},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set of fakes for each case; otherwise statements and notices of earlier cases
        // would add up in the comparisons.
        FixedRun r;
        Layout layout;
        layout.fields = c.fields;
        EXPECT_EQ(r.run(c.content, layout), c.result);
        EXPECT_EQ(r.statements(), c.statements);
        EXPECT_EQ(r.f.ui.notices(), c.notices);
        EXPECT_EQ(r.f.ui.progress(), oneTo(c.progressCount));
        // Holds for the empty file and for refused records as well: whatever becomes of the
        // records, a connected import has to end with the disconnect.
        EXPECT_EQ(r.f.sql.ops().back(), "disconnect");
    }
}

// The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int, and
// the minus sign is applied only after the literal has its type.
TEST(FixedImport, FirstValueIsWrittenWithItsSign) {
    for (const auto& [firstValue, head] :
         std::vector<std::pair<std::int32_t, std::string>>{{0, "insert into T values (0, 0, "},
                                                           {-2147483647 - 1, "insert into T values (-2147483648, 0, "},
                                                           {2147483647, "insert into T values (2147483647, 0, "}}) {
        // Built without FixedRun, which always passes FIRST_VALUE.
        FakeHost f;
        TempDir dir;
        const std::string path = dir.write("in.txt", "a\n");
        const HostHandle tables = f.runtime.addStrings({"T"});
        const HostHandle numbers = f.runtime.addNumbers({0});
        const HostHandle lengths = f.runtime.addNumbers({1});
        const HostHandle formats = f.runtime.addStrings({""});
        EXPECT_EQ(importFIXEDTable2(f.host, WINDOW, firstValue, "db", tables, path.c_str(), numbers, lengths, formats,
                                    1, 0, 0, "", 0, 0),
                  1);
        EXPECT_EQ(f.sql.statements(), std::vector<std::string>{head + "'a')"});
    }
}

TEST(FixedImport, NoLayoutEntriesGiveAnEmptyValueList) {
    FixedRun r;
    Layout layout;
    layout.fields = {{0, 1, ""}};
    // Overrides the one entry above. The statement's head already ends in a comma, so the closing
    // bracket follows it directly. The fake accepts that statement, hence the result of 1; the
    // second-type test below lets the database refuse it.
    layout.fieldCount = 0;
    EXPECT_EQ(r.run("A\n", layout), 1);
    EXPECT_EQ(r.statements(), std::vector<std::string>{"insert into T values (7, 0, )"});
}

// Every case uses the same two tables and two fields and has to end with result 1, so the
// statements alone show which type was chosen for each line.
struct KeyCase {
    std::string name;                     // what the case shows
    std::string content;                  // the input file's bytes
    std::int32_t keyPosition;             // where the key lies
    std::int32_t keyLength;               // key characters compared
    std::string keyText;                  // the key of the first type
    std::vector<std::string> statements;  // executed, in order
};

// The key text and the line are both cut to the key length and must then be equal, length
// included. With length 3 and key "K", the line "K1\n" offers "K1\n", which differs and gives P,
// while a last line "K" offers just "K" and gives H. A key position at or past the line's end, or
// a negative one, offers an empty text, which matches only an empty key.
TEST(FixedImport, RecordTypeByKey) {
    // First type: table H, field 0..0; second type: table P, field 1..1.
    const std::vector<KeyCase> cases = {
        {"key at 0", "K12\nP34\n", 0, 1, "K", {"insert into H values (7, 0, 'K')", "insert into P values (7, 1, '3')"}},
        {"key inside the line",
         "K12\nP34\n",
         1,
         2,
         "34",
         {"insert into P values (7, 0, '1')", "insert into H values (7, 1, 'P')"}},
        {"key length 0 is always the first type",
         "K12\nP34\n",
         0,
         0,
         "Z",
         {"insert into H values (7, 0, 'K')", "insert into H values (7, 1, 'P')"}},
        {"negative key length is always the first type",
         "K12\nP34\n",
         0,
         -3,
         "Z",
         {"insert into H values (7, 0, 'K')", "insert into H values (7, 1, 'P')"}},
        {"a key length beyond the key text compares up to both ends",
         "K1\nK",
         0,
         3,
         "K",
         {"insert into P values (7, 0, '1')", "insert into H values (7, 1, 'K')"}},
        {"a line ending before the key position is the second type",
         "K1\n",
         9,
         1,
         "K",
         {"insert into P values (7, 0, '1')"}},
        {"a negative key position compares an empty text", "K12\n", -1, 1, "K", {"insert into P values (7, 0, '1')"}},
        {"an empty key text matches a line ending before the key",
         "K12\n",
         9,
         1,
         "",
         {"insert into H values (7, 0, 'K')"}},
        {"the key position at the line's end compares an empty text",
         "K1\nK1",
         2,
         1,
         "\n",
         {"insert into H values (7, 0, 'K')", "insert into P values (7, 1, '1')"}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixedRun r;
        Layout layout;
        layout.tables = {"H", "P"};
        // The types read different columns, so a statement shows the chosen table and the chosen
        // entries independently: "K12" gives 'K' for H and '1' for P. A mix-up of table and entry
        // range would be visible.
        layout.fields = {{0, 1, ""}, {1, 1, ""}};
        layout.firstTypeFieldCount = 1;
        layout.keyPosition = c.keyPosition;
        layout.keyLength = c.keyLength;
        layout.keyText = c.keyText;
        EXPECT_EQ(r.run(c.content, layout), 1);
        EXPECT_EQ(r.statements(), c.statements);
    }
}

// The exception that a first 0,0 entry gives '' goes by the position within the type's own range,
// not within the whole layout. For "P2" the range is entries 1 to 3: entry 1 gives '', entry 2 is
// skipped and entry 3 gives '2'. Counted from entry 0 of the layout, the '' would be lost and the
// values would no longer match the table's columns.
TEST(FixedImport, SecondTypeRangeStartsAtItsOwnFirstEntry) {
    FixedRun r;
    Layout layout;
    layout.tables = {"H", "P"};
    // The second type's first entry is 0,0: it gives '' and its later 0,0 gives nothing.
    layout.fields = {{0, 1, ""}, {0, 0, ""}, {0, 0, ""}, {1, 1, ""}};
    layout.firstTypeFieldCount = 1;
    layout.keyLength = 1;
    layout.keyText = "K";
    EXPECT_EQ(r.run("K1\nP2\n", layout), 1);
    EXPECT_EQ(r.statements(),
              (std::vector<std::string>{"insert into H values (7, 0, 'K')", "insert into P values (7, 1, '','2')"}));
}

TEST(FixedImport, SecondTypeWithoutEntriesSendsTheBareStatement) {
    FixedRun r;
    Layout layout;
    layout.tables = {"H", "P"};
    layout.fields = {{0, 1, ""}};
    layout.firstTypeFieldCount = 1;
    layout.keyLength = 1;
    layout.keyText = "K";
    // Makes the fake refuse exactly this statement, since it would otherwise accept any text. The
    // refusal ends the import at record 2, so the third line, which would be a good first-type
    // record, is not inserted.
    r.f.sql.failOnText("execute", "insert into P values (7, 1, )", 2300);
    EXPECT_EQ(r.run("K\nP\nK\n", layout), 0);
    EXPECT_EQ(r.statements(),
              (std::vector<std::string>{"insert into H values (7, 0, 'K')", "insert into P values (7, 1, )"}));
    EXPECT_EQ(r.f.ui.notices().size(), 1u);
    // Record 1 alone has a progress message; the record whose INSERT is refused gets a notice
    // instead.
    EXPECT_EQ(r.f.ui.progress(), std::vector<std::int32_t>{1});
}

TEST(FixedImport, DateNoticesCarryTheRecordNumber) {
    FixedRun r;
    Layout layout;
    // Each of the two blanks in the pattern is a wrong character group of its own, giving two
    // notices per record. The second line has blanks at the same places and is refused all the
    // same, because the pattern is judged and not the value.
    layout.fields = {{0, 2, ""}, {2, 10, "DD MM YYYY"}};
    EXPECT_EQ(r.run("AA01.02.2005\nBB01 02 2005\nCC01.02.2005\n", layout), 1);
    const std::string wrong = "Format-Zeichen ist Falsch";
    EXPECT_EQ(r.f.ui.notices(), (std::vector<std::string>{"1@F@" + wrong, "1@F@" + wrong, "2@F@" + wrong,
                                                          "2@F@" + wrong, "3@F@" + wrong, "3@F@" + wrong}));
    EXPECT_TRUE(r.statements().empty());
    // Every notice comes before the progress message of its record.
    std::vector<std::string> kinds;
    // notices() and progress() give each kind by itself; only the common event list shows how the
    // two interleave.
    for (const auto& e : r.f.ui.events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"notice", "notice", "progress", "notice", "notice", "progress", "notice",
                                               "notice", "progress"}));
}

// One interval and the sequence it should produce for the same five-record file.
struct CommitCase {
    std::int32_t interval;              // the commit interval
    std::vector<std::string> executed;  // I<record> for an INSERT, C for "commit"
};

// The interval counts successful INSERTs, not records read. With 2, the second commit comes after
// record 5, the fourth insert; counted by record number it would come after record 4. With 3, it
// comes after record 4. A negative interval commits after every insert, and inserts short of a
// full interval get no commit of their own, as I5 shows for 3.
TEST(FixedImport, CommitsFollowSuccessfulInserts) {
    // Records 1 to 5; record 3 has a bad date and is not inserted.
    const std::string content = "1 01.01.2005\n2 01.01.2005\n3 00.01.2005\n4 01.01.2005\n5 01.01.2005\n";
    const std::vector<CommitCase> cases = {
        {0, {"I1", "I2", "I4", "I5"}},
        {2, {"I1", "I2", "C", "I4", "I5", "C"}},
        {3, {"I1", "I2", "I4", "C", "I5"}},
        {-1, {"I1", "C", "I2", "C", "I4", "C", "I5", "C"}},
        {-7, {"I1", "C", "I2", "C", "I4", "C", "I5", "C"}},
        {-2147483647 - 1, {"I1", "C", "I2", "C", "I4", "C", "I5", "C"}},
        {2147483647, {"I1", "I2", "I4", "I5"}},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.interval);
        FixedRun r;
        Layout layout;
        layout.fields = {{0, 1, ""}, {2, 10, "DD.MM.YYYY"}};
        EXPECT_EQ(r.run(content, layout, c.interval), 1);
        std::vector<std::string> executed;
        for (const std::string& s : r.statements()) {
            // Cuts the first character of the first value, which is the record's digit in the
            // file. The fixed offset works because all second values here have one digit; from the
            // eleventh record on, it would hit the quote instead.
            executed.push_back(s == "commit" ? "C" : "I" + s.substr(std::strlen("insert into T values (7, 0, '"), 1));
        }
        EXPECT_EQ(executed, c.executed);
        // The record with the bad date is reported as progress too, even though it is never
        // inserted and does not move the commit count.
        EXPECT_EQ(r.f.ui.progress(), oneTo(5));
    }
}

// A failed commit has lost the rows since the last one: the import ends there, as at a
// failed INSERT, with the database's reason and the record after which it came.
TEST(FixedImport, FailedCommitEndsTheImport) {
    FixedRun r;
    Layout layout;
    layout.fields = {{0, 1, ""}};
    r.f.sql.failAt("execute", 4, 3114);  // the commit after record 2 (interval 1)
    // What the fake answers when asked for the reason after the failure. The notice is built from
    // this text, not from the code 3114 that the call itself returned.
    r.f.sql.errorCode = 28;
    r.f.sql.errorText = "database or disk is full";
    EXPECT_EQ(r.run("a\nb\nc\nd\n", layout, 1), 0);
    // The error code and text are fetched directly after the failing commit, before the closing
    // calls, and those still run in full.
    EXPECT_EQ(r.f.sql.ops(), opsWith({"execute", "execute", "execute", "execute", "errorCode", "errorText"}));
    EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"2@W@Commit nicht erfolgreich - database or disk is full."});
    // The progress message of a record comes after its commit. Record 2 was inserted, but its
    // commit failed, so it has none.
    EXPECT_EQ(r.f.ui.progress(), std::vector<std::int32_t>{1});
}

TEST(FixedImport, FailedInsertEndsTheImport) {
    FixedRun r;
    Layout layout;
    layout.fields = {{0, 2, ""}};
    std::string content;
    // Pads to two digits so that every line fits the field 0,2 with the line feed left outside it.
    for (int i = 1; i <= 10; ++i) content += (i < 10 ? "0" : "") + std::to_string(i) + "\n";
    // With interval 2, the execute calls are I1, I2, commit, I3, I4, commit, I5, so the INSERT of
    // record 5 is the seventh.
    r.f.sql.failAt("execute", 7, 904);  // the INSERT of record 5, after two commits
    r.f.sql.errorCode = 12345;
    EXPECT_EQ(r.run(content, layout, 2), 0);

    std::vector<std::string> middle = {"execute", "execute", "execute",   "execute",  "execute",
                                       "execute", "execute", "errorCode", "errorText"};
    EXPECT_EQ(r.f.sql.ops(), opsWith(middle));
    // Inserts of records 1 to 4 with a commit after 2 and 4, then the failing one.
    const std::vector<std::string> statements = r.statements();
    EXPECT_EQ(statements[2], "commit");
    EXPECT_EQ(statements[5], "commit");
    EXPECT_EQ(statements[6], "insert into T values (7, 4, '05')");
    // Index 11 follows from three opening calls (0 to 2), seven executes (3 to 9) and errorCode
    // (10). The text is requested for 12345, the code that errorCode answered, and not for the 904
    // returned by the failing call.
    EXPECT_EQ(r.f.sql.journal[11], (SqlCall{"errorText", "", 12345}));
    EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"5@W@Insert nicht erfolgreich - ORA-00904: invalid column "
                                                         "(insert into T values (7, 4, '05'))."});
    // The import ends at record 5 without a progress message for it, and records 6 to 10 are not
    // tried.
    EXPECT_EQ(r.f.ui.progress(), oneTo(4));
}

// The three codes are not zero as 32-bit numbers, but their low sixteen bits are, negative one
// included: -0x10000 is 0xFFFF0000. Connect, INSERT and disconnect must therefore all pass as
// successful, and a test of the full number for zero would fail here.
TEST(FixedImport, OnlyTheLowSixteenBitsOfACodeCount) {
    FixedRun r;
    Layout layout;
    layout.fields = {{0, 1, ""}};
    r.f.sql.failAt("connect", 1, 0x10000);
    r.f.sql.failAt("execute", 1, 0x20000);
    r.f.sql.failAt("disconnect", 1, -0x10000);
    EXPECT_EQ(r.run("a\nb\n", layout), 1);
    EXPECT_EQ(r.f.sql.ops(), opsWith({"execute", "execute"}));
}

// Holds the whole journal because a failed set-up leaves out the closing calls that opsWith would
// add.
struct StartFailureCase {
    std::string op;                // the operation that fails
    int n;                         // which call of op fails
    std::vector<std::string> ops;  // the whole journal
};

TEST(FixedImport, FailedCursorSetUpDisconnectsWithoutNotice) {
    const std::vector<StartFailureCase> cases = {
        {"setMode", 1, {"connect", "setMode", "disconnect"}},
        {"setParameter", 1, {"connect", "setMode", "setParameter", "disconnect"}},
    };
    for (const StartFailureCase& c : cases) {
        SCOPED_TRACE(c.op);
        FixedRun r;
        Layout layout;
        layout.fields = {{0, 1, ""}};
        // The low sixteen bits of -1 are all set, so this counts as a failure.
        r.f.sql.failAt(c.op, c.n, -1);
        r.f.sql.failAt("disconnect", 1, 77);  // its result is not looked at here
        EXPECT_EQ(r.run("a\n", layout), 0);
        EXPECT_EQ(r.f.sql.ops(), c.ops);
        // Neither the failed set-up nor the failed disconnect after it reaches the window: no
        // notice, no box, no progress. The caller learns of it from the result 0 alone.
        EXPECT_TRUE(r.f.ui.events.empty());
    }
}

// The notice takes the connect string only as far as the slash, so what follows it is not shown.
// Without a slash the whole string appears, and with a leading one the name is empty. The record
// number is 0 because no record has been read.
TEST(FixedImport, FailedConnectNamesTheConnectStringUpToItsSlash) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"scott/tiger@shop", "0@F@scott: Fehler beim Connect zur Datenbank"},
        {"shop", "0@F@shop: Fehler beim Connect zur Datenbank"},
        {"/x", "0@F@: Fehler beim Connect zur Datenbank"},
    };
    for (const auto& [connect, notice] : cases) {
        FakeHost f;
        TempDir dir;
        const std::string path = dir.write("in.txt", "a\n");
        f.sql.failAt("connect", 1, -401);
        // One string array stands in for all handles, the numeric ones included. That works
        // because a failed connect ends the import before any record is handled.
        HostHandle arr = f.runtime.addStrings({"T"});
        EXPECT_EQ(
            importFIXEDTable2(f.host, WINDOW, 0, connect.c_str(), arr, path.c_str(), arr, arr, arr, 1, 0, 0, "", 0, 0),
            0);
        // The journal has the full connect string and nothing after it: without a connection there
        // is no disconnect either.
        EXPECT_EQ(f.sql.journal, (std::vector<SqlCall>{{"connect", connect, 0}}));
        EXPECT_EQ(f.ui.notices(), std::vector<std::string>{notice});
        // Keeps the complete code with its sign, although success is decided on the low sixteen
        // bits.
        EXPECT_EQ(lastReturnCode, -401);
    }
}

TEST(FixedImport, FileThatCannotBeOpenedIsReported) {
    FixedRun r;
    Layout layout;
    layout.fields = {{0, 1, ""}};
    // A folder counts as a file that cannot be opened, and both paths must give the same notice.
    // `r` only supplies the paths; the imports run in `one`.
    const std::vector<std::string> paths = {r.dir.file("missing.txt"), r.dir.path().string()};
    for (const std::string& path : paths) {
        FixedRun one;
        EXPECT_EQ(one.runFile(path, layout), 0);
        // The file is opened before the database is touched, so a wrong path costs no connection
        // and needs no disconnect.
        EXPECT_TRUE(one.f.sql.journal.empty());
        EXPECT_EQ(one.f.ui.notices(), std::vector<std::string>{"0@F@" + path + ": FIXED-File nicht gefunden"});
    }
}

TEST(FixedImport, LongFileNameKeepsTheWholeSuffix) {
    FixedRun r;
    Layout layout;
    // Longer than a whole notice may be, so something has to be cut. The checks below require it
    // to be the end of the path: the first 17 characters, the record prefix with the start of the
    // path, and the 27 of the message text must both survive.
    const std::string path = "/nonexistent/" + std::string(5000, 'n');
    EXPECT_EQ(r.runFile(path, layout), 0);
    const std::string notice = r.f.ui.notices().at(0);
    EXPECT_LE(notice.size(), 4095u);
    EXPECT_EQ(notice.substr(0, 17), "0@F@/nonexistent/");
    EXPECT_EQ(notice.substr(notice.size() - 27), ": FIXED-File nicht gefunden");
}

TEST(FixedImport, FailedDisconnectShowsABoxAndANotice) {
    FixedRun r;
    Layout layout;
    layout.fields = {{0, 1, ""}};
    r.f.sql.failAt("disconnect", 1, 401);
    // The closing calls fail as well, to show that only the disconnect is reported.
    r.f.sql.failAt("complete", 1, 5);
    r.f.sql.failAt("setMode", 2, 5);
    r.f.sql.failAt("setParameter", 2, 5);
    // All four records are inserted, the third as a lone line feed that fits the one-character
    // field, yet the failed disconnect alone turns the result to 0.
    EXPECT_EQ(r.run("a\nb\n\nc\n", layout), 0);
    // The last two events, which must be the box first and then the notice; the progress messages
    // come before them. The notice carries 4, the number of the last record read.
    const std::vector<testing::UiEvent> tail(r.f.ui.events.end() - 2, r.f.ui.events.end());
    EXPECT_EQ(tail, (std::vector<testing::UiEvent>{{"box", 0, "Fehler beim Disconnect (401)", "Import DBASE"},
                                                   {"notice", 0, "4@W@Fehler beim Disconnect", ""}}));
    EXPECT_EQ(lastReturnCode, 401);
}

TEST(FixedImport, FailuresAtTheEndAreIgnored) {
    FixedRun r;
    Layout layout;
    layout.fields = {{0, 1, ""}};
    r.f.sql.failAt("complete", 1, 5);
    r.f.sql.failAt("setMode", 2, 5);
    r.f.sql.failAt("setParameter", 2, 5);
    EXPECT_EQ(r.run("a\n", layout), 1);
    // Each closing call is made even though the one before it failed, so the import still reaches
    // its disconnect.
    EXPECT_EQ(r.f.sql.ops(), opsWith({"execute"}));
    EXPECT_TRUE(r.f.ui.notices().empty());
}

struct LineRoomCase {
    std::string name;  // what the case shows
    int length;        // characters before the line's end
    bool lineFeed;     // the line ends with LF
    bool fits;         // the line fits the line buffer
};

// The room is 4095 characters, line feed included: 4094 and a line feed fill it, 4095 and a line
// feed pass it by one. A line that is too long must be used up to its end and counted once. In the
// last case, 12285 characters are exactly three times 4095, leaving the line feed alone after
// them; it must not turn into a blank record.
TEST(FixedImport, LineThatDoesNotFitItsRoomIsOneRefusedRecord) {
    const std::vector<LineRoomCase> cases = {
        {"4094 and LF fit", 4094, true, true},
        {"4095 without LF at the end fit", 4095, false, true},
        {"4095 and LF do not fit", 4095, true, false},
        {"5000 and LF do not fit", 5000, true, false},
        {"9000 without LF at the end do not fit", 9000, false, false},
        {"12285 and LF span three buffers", 4095 * 3, true, false},
    };
    for (const LineRoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixedRun r;
        Layout layout;
        // The first and the last character of the long line.
        layout.fields = {{0, 1, ""}, {c.length - 1, 1, ""}};
        // One x, length - 2 dashes and one y make exactly `length` characters, so the last field,
        // at length - 1, hits the y.
        std::string content = "x" + std::string(static_cast<std::size_t>(c.length - 2), '-') + "y";
        // After a line with LF comes a short one, read as a record of its own.
        if (c.lineFeed) content += "\nab\n";
        const std::int32_t result = r.run(content, layout);

        std::vector<std::string> statements, notices;
        if (c.fits) statements.push_back("insert into T values (7, 0, 'x','y')");
        if (!c.fits) notices.push_back("1" + TOO_LONG);
        if (c.lineFeed) notices.push_back("2" + TOO_SHORT);  // "ab" is shorter than the long layout
        // The only success is the fitting line without a line feed. In the other fitting case the
        // long line goes in, but the short line after it is refused and brings the result down to
        // 0.
        EXPECT_EQ(result, c.fits && !c.lineFeed ? 1 : 0);
        EXPECT_EQ(r.statements(), statements);
        EXPECT_EQ(r.f.ui.notices(), notices);
        EXPECT_EQ(r.f.ui.progress(), oneTo(c.lineFeed ? 2 : 1));
    }
}

TEST(FixedImport, RecordAfterALongLineKeepsItsNumber) {
    FixedRun r;
    Layout layout;
    layout.fields = {{0, 2, ""}};
    // The long line is record 1 and uses up the number 0, so "ab" is inserted as "(7, 1, " and not
    // as if it were the first record.
    EXPECT_EQ(r.run(std::string(5000, 'q') + "\nab\n", layout), 0);
    EXPECT_EQ(r.statements(), std::vector<std::string>{"insert into T values (7, 1, 'ab')"});
    EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"1" + TOO_LONG});
    EXPECT_EQ(r.f.ui.progress(), oneTo(2));
}

TEST(FixedImport, StatementThatDoesNotFitItsRoomIsRefused) {
    const std::string head = "insert into T values (7, 0, ";
    // head, the quoted value and ")" make exactly 2047 characters.
    const int fitting = 2047 - static_cast<int>(head.size()) - 3;
    // The head has 28 characters, so `fitting` is 2016: 28 + 1 + 2016 + 1 + 1 = 2047. The values
    // tried have 2016, 2017 and 2516 characters. Even the longest is well within the line room of
    // 4095, so the refusal comes from the statement and not from the line.
    for (int extra : {0, 1, 500}) {
        SCOPED_TRACE(extra);
        FixedRun r;
        Layout layout;
        const int length = fitting + extra;
        layout.fields = {{0, length, ""}};
        const std::string value(static_cast<std::size_t>(length), 'v');
        const std::int32_t result = r.run(value + "\nab\n", layout);
        if (extra == 0) {
            EXPECT_EQ(result, 0);  // only the short second line fails
            ASSERT_EQ(r.statements().size(), 1u);
            EXPECT_EQ(r.statements()[0], head + "'" + value + "')");
            EXPECT_EQ(r.statements()[0].size(), 2047u);
            EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"2" + TOO_SHORT});
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(r.statements().empty());
            // A refused statement is not sent and does not end the import: the second line is
            // still read and judged on its own.
            EXPECT_EQ(r.f.ui.notices(), (std::vector<std::string>{"1" + TOO_LONG, "2" + TOO_SHORT}));
        }
        EXPECT_EQ(r.f.ui.progress(), oneTo(2));
    }
}

TEST(FixedImport, LongTableNameIsATooLongStatement) {
    FixedRun r;
    Layout layout;
    // The name alone passes the statement's room, whatever the one-character value adds. The
    // record is refused with the notice for a long line, and no cut statement reaches the
    // database.
    layout.tables = {std::string(3000, 't')};
    layout.fields = {{0, 1, ""}};
    EXPECT_EQ(r.run("a\n", layout), 0);
    EXPECT_TRUE(r.statements().empty());
    EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"1" + TOO_LONG});
}

// A host window that changes the layout once the first record's progress arrives.
class ChangingUi : public testing::FakeUi {
public:
    // The runtime goes to the base class and is kept here as well, since this class changes its
    // arrays. It is held by reference and must outlive this object.
    ChangingUi(testing::FakeRuntime& runtime, HostHandle lengths, HostHandle formats)
        : FakeUi(runtime), changed_(runtime), lengths_(lengths), formats_(formats) {}
    void sendMessage(HostWindow window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) override {
        // The message is recorded first, so the fake's journal is the same as without the change
        // of layout.
        FakeUi::sendMessage(window, message, wParam, lParam);
        // lParam is the record number of a progress message. Number 1 marks the point after the
        // first record is finished and before the second is read.
        if (message == MSG_IMPORT_PROGRESS && lParam == 1) {
            // Replaces the contents under the same handle. The handles the import was given stay
            // valid, and only a new read of the arrays shows the difference.
            changed_.numberArrays[lengths_] = {4};
            changed_.stringArrays[formats_] = {"DDMM"};
        }
    }

private:
    testing::FakeRuntime& changed_;  // the runtime whose arrays change
    HostHandle lengths_, formats_;   // the arrays that change
};

TEST(FixedImport, LayoutIsReadAnewForEveryRecord) {
    testing::FakeRuntime runtime;
    testing::FakeSql sql;
    TempDir dir;
    const HostHandle tables = runtime.addStrings({"T"});
    const HostHandle starts = runtime.addNumbers({0});
    const HostHandle lengths = runtime.addNumbers({2});
    const HostHandle formats = runtime.addStrings({""});
    ChangingUi ui(runtime, lengths, formats);
    // Put together by hand because the window has to be the ChangingUi above, working on the same
    // runtime that holds the arrays.
    const Host host{&runtime, &sql, &ui, nullptr, nullptr};
    const std::string path = dir.write("in.txt", "0102\n0304\n0506\n");
    EXPECT_EQ(
        importFIXEDTable2(host, WINDOW, 1, "db", tables, path.c_str(), starts, lengths, formats, 1, 0, 0, "", 0, 0), 1);
    // Record 1 uses length 2 without a format and gives the text '01'. The later ones use length 4
    // with "DDMM": "0304" gives day 03 and month 04, and without a year group the year is 2000. A
    // layout kept from the first record would give '03' and '05'.
    EXPECT_EQ(sql.statements(), (std::vector<std::string>{"insert into T values (1, 0, '01')",
                                                          "insert into T values (1, 1, '03.04.2000')",
                                                          "insert into T values (1, 2, '05.06.2000')"}));
    // One start, one length and one format per entry and record, one table name per record.
    EXPECT_EQ(runtime.arrayNumberReads, 6);
    // Three formats and three table names. Reading them once and keeping them would lower this
    // count and the one above, and would miss changes the host makes during the import.
    EXPECT_EQ(runtime.arrayStringReads, 6);
}

// The outcome in one line: what a command reports from.
std::string describe(const import::ImportOutcome& o) {
    // Parts that do not apply are left out of the text. A comparison with the expected line
    // therefore also proves that, for example, no refused INSERT and no failed disconnect was
    // recorded.
    std::string out = "result=" + std::to_string(o.result());
    out += o.fileOpened() ? " opened" : std::string(" not-opened: ") + fileErrorText(o.fileError);
    if (o.connected()) out += " connected";
    if (o.cursorSetUp()) out += " cursor";
    out += " read=" + std::to_string(o.recordsRead) + " inserted=" + std::to_string(o.recordsInserted);
    // Adds the two kinds of "too long" together, as their common notice does; the cases tell them
    // apart by their input only.
    out += " short=" + std::to_string(o.refusedFor(LineProblem::FieldBeyondLine)) + " long=" +
           std::to_string((o.refusedFor(LineProblem::LineTooLong) + o.refusedFor(LineProblem::StatementTooLong)));
    out += " leftOut=" + std::to_string(o.recordsLeftOut);
    if (o.refusedByDatabase) out += " refused=" + std::to_string(o.refusedRecord);
    if (o.status == import::ImportStatus::DisconnectFailed) out += " disconnect-failed";
    return out;
}

// One file and the failures set for it, compared through describe(). Besides "<missing>", the
// content "<folder>" is a marker too: the path passed is then the temporary folder itself.
struct OutcomeCase {
    std::string name;
    std::string content;            // the input file; "<missing>": no file at all
    std::string table;              // the table of every record
    std::vector<std::string> fail;  // SQL operations whose first call fails
    std::string outcome;            // describe() of the outcome
};

TEST(FixedImport, OutcomeTellsWhatBecameOfEveryRecord) {
    const std::string good = "1 01.01.2005\n";
    const std::string all = " opened connected cursor";
    // The kinds of outcome add up to the records read. In the third case, two good records, one
    // too short, one with day 00 and one of 5000 characters give read=5. Where the database
    // refuses an INSERT, that record is read but in none of the other counts: one left out and one
    // refused make read=2, and the third line is not reached.
    const std::vector<OutcomeCase> cases = {
        {"every record taken", good + good, "T", {}, "result=1" + all + " read=2 inserted=2 short=0 long=0 leftOut=0"},
        {"an empty file", "", "T", {}, "result=1" + all + " read=0 inserted=0 short=0 long=0 leftOut=0"},
        {"each kind of record that is not inserted",
         good + "2\n" + "3 00.01.2005\n" + std::string(5000, 'q') + "\n" + good,
         "T",
         {},
         "result=0" + all + " read=5 inserted=2 short=1 long=1 leftOut=1"},
        {"a statement beyond its room",
         good,
         std::string(2100, 't'),
         {},
         "result=0" + all + " read=1 inserted=0 short=0 long=1 leftOut=0"},
        {"a refused INSERT ends the import at its record",
         "1 00.01.2005\n" + good + good,
         "T",
         {"execute"},
         "result=0" + all + " read=2 inserted=0 short=0 long=0 leftOut=1 refused=2"},
        {"a failed disconnect",
         good,
         "T",
         {"disconnect"},
         "result=0" + all + " read=1 inserted=1 short=0 long=0 leftOut=0 disconnect-failed"},
        {"a failed connect", good, "T", {"connect"}, "result=0 opened read=0 inserted=0 short=0 long=0 leftOut=0"},
        {"a failed cursor set-up",
         good,
         "T",
         {"setParameter"},
         "result=0 opened connected read=0 inserted=0 short=0 long=0 leftOut=0"},
        {"a missing file",
         "<missing>",
         "T",
         {},
         "result=0 not-opened: not found read=0 inserted=0 short=0 long=0 leftOut=0"},
        {"a folder",
         "<folder>",
         "T",
         {},
         "result=0 not-opened: is a directory read=0 inserted=0 short=0 long=0 leftOut=0"},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixedRun r;
        Layout layout;
        layout.tables = {c.table};
        layout.fields = {{0, 1, ""}, {2, 10, "DD.MM.YYYY"}};
        // Only the first call of each operation fails. For setParameter that is the one in the
        // cursor set-up, so the outcome says connected but has no cursor.
        for (const std::string& op : c.fail) r.f.sql.failAt(op, 1, 3);
        const std::string path = c.content == "<missing>"  ? r.dir.file("missing.txt")
                                 : c.content == "<folder>" ? r.dir.path().string()
                                                           : r.dir.write("in.txt", c.content);
        const import::ImportOutcome outcome = r.outcomeOf(path, layout);
        EXPECT_EQ(describe(outcome), c.outcome);
        // The counts agree with what the window and the database saw.
        std::int64_t taken = static_cast<std::int64_t>(r.statements().size()) - (outcome.refusedByDatabase ? 1 : 0);
        // A refused INSERT is among the recorded statements but added no row, so `taken` leaves it
        // out. No commits need subtracting, as outcomeOf runs with interval 0 here.
        EXPECT_EQ(outcome.recordsInserted, taken);
        // The refused record was read but has no progress message, which the added 1 makes up for.
        // If the import ended before its first record, both sides are 0.
        EXPECT_EQ(outcome.recordsRead,
                  static_cast<std::int64_t>(r.f.ui.progress().size()) + (outcome.refusedByDatabase ? 1 : 0));
    }
}

}  // namespace
}  // namespace tabload::fixedwidth

namespace tabload::fixedwidth {
namespace {

// Random files and layouts, negative and huge numbers included: nothing is read outside
// the line (checked by the sanitizer build), no statement outgrows its room, and every
// record that is not the failing one gets its progress message in order.
TEST(FixedImport, RandomFilesAndLayoutsKeepTheRules) {
    // The fixed seed makes a failing round repeatable with the same standard library. All values
    // come from this one sequence, so adding, removing or moving a pick() changes every value
    // drawn after it.
    std::mt19937 random(20261222);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    // The pick(0, 6) below has to match these seven entries. The empty format is listed twice so
    // that text fields come up more often; the rest cover a date, a time, a wrong character, a
    // year group that overflows 32 bits and a pattern without any group.
    const std::vector<std::string> formats = {"", "", "DD.MM.YYYY", "HHmm", "XX", "YYYYYYYYYYYYYYYYYYYYYYYY", "-"};
    for (int round = 0; round < 300; ++round) {
        std::string content;
        const int lines = pick(0, 12);
        for (int l = 0; l < lines; ++l) {
            // About one line in four is long, with lengths on both sides of the 4095-character
            // room.
            const int length = pick(0, 3) == 0 ? pick(4000, 9000) : pick(0, 40);
            // Leaves out only the NUL. Line feeds, carriage returns and Ctrl-Z can turn up inside
            // a line and split it or end the data early, so the number of records is not known
            // beforehand and the checks below do not assume one.
            for (int i = 0; i < length; ++i)
                content += static_cast<char>(pick(0, 3) == 0 ? pick(1, 255) : pick('0', '9'));
            // About one line in six gets no line feed and runs into the next one.
            if (pick(0, 5) != 0) content += '\n';
        }
        Layout layout;
        // In about a third of the rounds the first table's name is already longer than the 2047
        // characters of a statement.
        layout.tables = {std::string(static_cast<std::size_t>(pick(1, 3) == 1 ? 2100 : 3), 't'), "p"};
        const int fields = pick(0, 8);
        for (int i = 0; i < fields; ++i) {
            // Mixes in negative starts and the largest 32-bit number, to which adding almost any
            // length would overflow.
            const std::int32_t start = pick(0, 9) == 0 ? -pick(1, 5) : (pick(0, 9) == 0 ? 2147483647 : pick(0, 50));
            const std::int32_t length = pick(0, 9) == 0 ? -pick(1, 5) : pick(0, pick(0, 4) == 0 ? 3000 : 12);
            layout.fields.push_back({start, length, formats[static_cast<std::size_t>(pick(0, 6))]});
        }
        // Runs from -1, a single record type, up to `fields`, where the second type is left
        // without entries.
        layout.firstTypeFieldCount = pick(-1, fields);
        // In about one round in five the count exceeds the entries in the arrays by one to three,
        // so the import asks for entries that were never given.
        layout.fieldCount = pick(0, 4) == 0 ? fields + pick(1, 3) : fields;
        layout.keyPosition = pick(-3, 45);
        layout.keyLength = pick(-2, 6);
        layout.keyText = pick(0, 1) == 0 ? "" : "12";
        FixedRun r;
        // The chosen execute call may never come, for instance in an empty file; the round then
        // runs through to its normal end.
        if (pick(0, 5) == 0) r.f.sql.failAt("execute", pick(1, 4), 99);
        // Intervals from -2 to 3 cover commits after every insert, none at all and after a few.
        const std::int32_t result = r.run(content, layout, pick(-2, 3));
        EXPECT_TRUE(result == 0 || result == 1);
        for (const std::string& s : r.statements()) EXPECT_LE(s.size(), 2047u);
        const std::vector<std::int32_t> progress = r.f.ui.progress();
        // Asserts rather than expects, so that one missing or repeated number does not fail again
        // for each record after it.
        for (std::size_t i = 0; i < progress.size(); ++i) ASSERT_EQ(progress[i], static_cast<std::int32_t>(i + 1));
        // The file exists and connect is never made to fail, so the journal cannot be empty and
        // back() has an element. A failed execute must end in the disconnect as well.
        EXPECT_EQ(r.f.sql.ops().back(), "disconnect");
    }
}

}  // namespace
}  // namespace tabload::fixedwidth
