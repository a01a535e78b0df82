// `tabload import-fixed` end to end: real layout files and input files, a real SQLite
// database read back after the import, the statements of a dry run byte for byte, and
// what the command says and returns when a record, the layout or the command line is bad.
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::e2e {
namespace {

using tabload::testing::TempDir;

namespace fs = std::filesystem;

// Every row of a query, each column as text ("NULL" for null), columns joined by "|".
std::vector<std::string> rows(const std::string& database, const std::string& query) {
    return tabload::e2e::sqliteRows(database, query);
}

// The first test runs the command inside a temporary directory, so the sample paths are built from
// the source tree's location and not from a name relative to the working directory.
const std::string SAMPLE_LAYOUT = std::string(TABLOAD_SOURCE_DIR) + "/examples/fixed_layout.toml";
const std::string SAMPLE_FILE = std::string(TABLOAD_SOURCE_DIR) + "/examples/fixed_sample.txt";

TEST(FixedE2e, SampleLoadsTwoRecordTypesIntoTwoTables) {
    TempDir dir;
    RunOptions options;
    // No --db is passed in this test, so the command falls back to tabload.db in its working
    // directory. Pointing that at the temporary directory is what lets the queries below find the
    // file.
    options.workDir = dir.path().string();
    const RunResult r =
        runTabload({"import-fixed", "--layout", SAMPLE_LAYOUT, "--first-value", "42", SAMPLE_FILE}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The six are the two receipt_head rows and the four receipt_pos rows checked below; the total
    // covers both tables.
    EXPECT_NE(r.err.find("6 records inserted"), std::string::npos) << r.err;

    const std::string db = dir.file("tabload.db");  // the default database
    // One record counter runs through the whole file, whichever table a record goes to: the heads
    // get rec 0 and 4, the positions 1, 2, 3 and 5. The value of --first-value, 42, fills the fv
    // column of each row.
    EXPECT_EQ(rows(db, "select fv, rec, kind, receipt, day, at from receipt_head order by rec"),
              (std::vector<std::string>{"42|0|K|000042|24.12.2026|18:30:00", "42|4|K|000043|24.12.2026|18:45:00"}));
    // Quantity and cents keep their leading zeros, as in 0002 and 0119, because fields arrive as
    // text and are not turned into numbers. The umlaut is read back as UTF-8.
    EXPECT_EQ(rows(db, "select fv, rec, kind, article, name, quantity, cents from receipt_pos order by rec"),
              (std::vector<std::string>{
                  "42|1|P|4006381333|Milch 1,5%|0002|0119", "42|2|P|4001686301|M\xC3\xBCsli Nuss|0001|0349",
                  "42|3|P|4311501628|O\"Brien Tee|0003|0229", "42|5|P|4006381333|Milch 1,5%|0001|0119"}));
    // A single row from distinct proves that all four positions share these types: fv and rec are
    // stored as integers, while article stays text although it consists of digits.
    EXPECT_EQ(rows(db, "select distinct typeof(fv), typeof(rec), typeof(article) from receipt_pos"),
              std::vector<std::string>{"integer|integer|text"});

    // A second run adds to the tables that the first created.
    const RunResult again = runTabload({"import-fixed", "--layout", SAMPLE_LAYOUT, SAMPLE_FILE}, options);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // The second run leaves out --first-value, so its rows carry fv 0. SQLite yields 1 or 0 for a
    // comparison, so sum(fv = 0) counts the rows of that run: 4 new ones beside the 4 with 42, 8
    // in all.
    EXPECT_EQ(rows(db, "select count(*), sum(fv = 0) from receipt_pos"), std::vector<std::string>{"8|4"});
}

TEST(FixedE2e, DryRunPrintsEachStatementByteForByte) {
    TempDir dir;
    // Starts count from 0 and the fields adjoin: columns 0-4, 5-10 and 11-18. A line therefore has
    // 19 characters before its line end, and the padding in the input below has to keep to that.
    const std::string layout =
        dir.write("layout.toml", "[first]\n"
                                 "table = \"T\"\n"
                                 "fields = [ { start = 0, length = 5 }, { start = 5, length = 6 },\n"
                                 "           { start = 11, length = 8, format = \"DD.MM.YY\" } ]\n");
    const std::string input = dir.write("in.txt", "K12  O'Neil01.02.05\r\nK13  Smith         \r\n");
    // The command line mixes both option forms, "--first-value=7" and a value as a separate
    // argument, and -1 must be taken as the value of --commit-every, not as another option. With
    // -1 a commit follows each insert.
    const RunResult r = runTabload(
        {"import-fixed", "--db", "echo:", "--layout", layout, "--first-value=7", "--commit-every", "-1", input});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The expected text pins several conversions at once: padding is cut from 'K12' and 'Smith',
    // an apostrophe inside a value becomes a double quote so that it cannot end the SQL literal,
    // year 05 becomes 2005, and a blank date becomes an unquoted null.
    EXPECT_EQ(r.out, "insert into T values (7, 0, 'K12','O\"Neil','01.02.2005')\n"
                     "commit\n"
                     "insert into T values (7, 1, 'K13','Smith',null)\n"
                     "commit\n");
}

// The first character of result decides how a case is checked. A leading apostrophe, or the word
// null, means a statement is expected; anything else is read as notice texts separated by "|", in
// the order they must appear.
struct DateTimeCase {
    std::string pattern;
    std::string field;   // the field's characters in the line
    std::string result;  // the value in the statement, or the notices' texts (UTF-8) after "error: "
};

TEST(FixedE2e, DateAndTimeFieldsThroughADryRun) {
    const std::string noDate = "Kein g\xC3\xBCltiges Datumsformat";
    const std::string noTime = "Keine g\xC3\xBCltige Zeitformat";
    const std::string mixed = "Kein g\xC3\xBCltiges Format (Datum/Zeit)";
    const std::string wrong = "Format-Zeichen ist Falsch";
    // Years below 100 get a century by their value, not by their number of digits: 49 gives 2049,
    // 50 gives 1950, 0005 gives 2005 and a blank year counts as 0 and gives 2000, while 0100 stays
    // as it is. A date that is entirely blank or zero is null, but day 00 with a real month is
    // refused. Blank times are refused too, unlike blank dates. Characters of the field beyond the
    // pattern are ignored, as in 010205XYZ.
    const std::vector<DateTimeCase> cases = {
        {"DD.MM.YYYY", "01.02.2005", "'01.02.2005'"},
        {"YYYY-MM-DD", "2005-02-01", "'01.02.2005'"},
        {"DD.MM.YY", "31.12.49", "'31.12.2049'"},
        {"DD.MM.YY", "01.01.50", "'01.01.1950'"},
        {"DDMMYYYY", "01020005", "'01.02.2005'"},
        {"DDMMYYYY", "01020100", "'01.02.0100'"},
        {"DD.MM.YYYY", "01.02     ", "'01.02.2000'"},
        {"DD.MM.YYYY", "          ", "null"},
        {"DD.MM.YYYY", "00.00.0000", "null"},
        {"DD.MM.YYYY", "00.05.2005", noDate},
        {"DD", "1", noDate},
        {"DD.MM.YYYY", "45.13.2005", "'45.13.2005'"},
        {"DD.MM", "01902", noDate},
        {"DDMMYY", "010205XYZ", "'01.02.2005'"},
        {"DD.MM.YYYYX", "01.02.2005", "'01.02.2005'"},
        {"HH:mm:ss", "08:30:00", "'08:30:00'"},
        {"HH:mm:ss", "24:00:00", "'24:00:00'"},
        {"HH:mm:ss", "00:30:00", "'00:30:00'"},
        {"HHmm", "0015", "'00:15:00'"},
        {"HH:mm:ss", "        ", noTime},
        {"HHmm", "1230", "'12:30:00'"},
        {"HH:mm", "0830", noTime},
        {"HH", "08", "'08:00:00'"},
        {"mm:ss", "30:00", noTime},
        {"DD MM YYYY", "01 02 2005", wrong + "|" + wrong},
        {"DD.MM.YYYY HH:mm", "01.02.2005 08:30", wrong + "|" + mixed},
        {"--", "12", mixed},
        {"XX", "  ", wrong + "|" + mixed},
    };
    for (const DateTimeCase& c : cases) {
        // All cases run through the same assertions, so the trace is what tells a failure's
        // pattern and field.
        SCOPED_TRACE(c.pattern + " over '" + c.field + "'");
        TempDir dir;
        // The second field is exactly as long as the case's text, so the record is never too short
        // for the layout. For "0015" it starts at 1 with length 4 in a line of 5 characters; the
        // leading x fills the first field.
        const std::string layout = dir.write(
            "layout.toml", "[first]\ntable = \"T\"\nfields = [ { start = 0, length = 1 }, { start = 1, length = " +
                               std::to_string(c.field.size()) + ", format = \"" + c.pattern + "\" } ]\n");
        const std::string input = dir.write("in.txt", "x" + c.field + "\r\n");
        const RunResult r = runTabload({"import-fixed", "--db", "echo:", "--layout", layout, input});
        // A record left out for its date or time is refused: exit status 1.
        EXPECT_EQ(r.exitCode, c.result[0] == '\'' || c.result == "null" ? 0 : 1) << r.err;
        // Both branches also check standard output: an accepted record prints one insert with fv
        // and rec 0, a refused one prints nothing at all.
        if (c.result[0] == '\'' || c.result == "null") {
            EXPECT_EQ(r.out, "insert into T values (0, 0, 'x'," + c.result + ")\n");
        } else {
            EXPECT_EQ(r.out, "");
            // Each notice in order, each followed by its reason and the line.
            std::size_t from = 0;
            std::size_t at = 0;
            for (;;) {
                // For "Format-Zeichen ist Falsch|..." the first pass finds the bar at 25, takes
                // characters 0 to 24 and moves from to 26. In the last pass bar is npos, and
                // substr cuts the oversized length down to the rest of the string.
                const std::size_t bar = c.result.find('|', from);
                const std::string expected = "tabload: line 1: error: " + c.result.substr(from, bar - from) + "\n";
                // Searching on from the end of the previous hit enforces the order, and it makes a
                // text listed twice, as for "DD MM YYYY", match two separate notices instead of
                // the same one again.
                at = r.err.find(expected, at);
                // This has to be an ASSERT: with at left at npos, the compare below would work on
                // a meaningless position. A miss ends the whole test, including the cases still to
                // come.
                ASSERT_NE(at, std::string::npos) << expected << r.err;
                EXPECT_EQ(r.err.compare(at + expected.size(), 24, "tabload: line 1: refused"), 0) << r.err;
                at += expected.size();
                if (bar == std::string::npos) break;
                from = bar + 1;
            }
        }
    }
}

TEST(FixedE2e, RefusedRecordsAreReportedWithTheirNumbersAndTheRestIsKept) {
    TempDir dir;
    // Both fields together need 12 characters, which is why "BB" fails on length before its date
    // matters. The unique constraint in columns is what makes the database itself refuse the
    // second AA.
    const std::string layout =
        dir.write("layout.toml", "[first]\n"
                                 "table = \"codes\"\n"
                                 "columns = \"fv integer, rec integer, code text unique, day text\"\n"
                                 "fields = [ { start = 0, length = 2 },\n"
                                 "           { start = 2, length = 10, format = \"DD.MM.YYYY\" } ]\n");
    // 2 is too short, 3 has day 0, 5 repeats a unique code: its INSERT fails and ends the import.
    const std::string input = dir.write("in.txt", "AA01.02.2005\nBB\nCC00.02.2005\nDD02.02.2005\nAA03.02.2005\n"
                                                  "EE04.02.2005\n");
    const std::string db = dir.file("codes.db");
    const RunResult r =
        runTabload({"import-fixed", "--db", "sqlite:" + db, "--layout", layout, "--commit-every", "1", input});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("tabload: line 2: error: Datensatz zu kurz\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabload: line 3: error: Kein g\xC3\xBCltiges Datumsformat\n"), std::string::npos) << r.err;
    // The refused INSERT refuses its record: an error, with the database's reason.
    EXPECT_NE(r.err.find("tabload: line 5: error: Insert nicht erfolgreich - "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabload: line 5: refused: the database refused the INSERT: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabload:   AA03.02.2005\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(insert into codes values (0, 4, 'AA','03.02.2005')).\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("line 6"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 records inserted"), std::string::npos) << r.err;
    EXPECT_EQ(rows(db, "select rec, code, day from codes order by rec"),
              (std::vector<std::string>{"0|AA|01.02.2005", "3|DD|02.02.2005"}));
}

// In contrast to a failed INSERT, a field that does not fit its pattern costs just that record,
// and the import carries on with the next line.
TEST(FixedE2e, BadDateRefusesItsRecordAndTheRestIsKept) {
    TempDir dir;
    const std::string layout = dir.write("layout.toml", "[first]\ntable = \"t\"\ncolumns = \"fv, rec, d\"\n"
                                                        "fields = [ { start = 0, length = 4, format = \"HHmm\" } ]\n");
    const std::string input = dir.write("in.txt", "0x30\n1200\n");
    const std::string db = dir.file("t.db");
    // Here --db is a bare path without the "sqlite:" prefix, which must open a SQLite file as
    // well.
    const RunResult r = runTabload({"import-fixed", "--db", db, "--layout", layout, input});
    // The record left out is refused: exit status 1, with the reason and the line.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // One search string spans all three lines, so they must follow each other directly: notice,
    // reason, then the input line. The reason counts fields from 1, while the layout errors tested
    // further down count them from 0.
    EXPECT_NE(r.err.find("tabload: line 1: error: Keine g\xC3\xBCltige Zeitformat\n"
                         "tabload: line 1: refused: field 1 '0x30' does not fit the pattern HHmm\n"
                         "tabload:   0x30\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(rows(db, "select rec, d from t"), std::vector<std::string>{"1|12:00:00"});
}

TEST(FixedE2e, KeyAndTextsOfTheLayoutAreWindows1252) {
    TempDir dir;
    // The key text A umlaut (UTF-8 in the layout) matches the byte 0xC4 of the input.
    const std::string layout =
        dir.write("layout.toml", "[key]\nposition = 1\nlength = 1\ntext = \"\xC3\x84\"\n"
                                 "[first]\ntable = \"a\"\nfields = [ { start = 2, length = 3 } ]\n"
                                 "[second]\ntable = \"b\"\nfields = [ { start = 0, length = 2 } ]\n");
    // The literal is split after \xFC because a hex escape takes in every hex digit that follows,
    // and b and c are such digits. The first line holds the key byte at position 1 and goes to
    // table a; the second has a plain A there and goes to table b.
    const std::string input = dir.write("in.txt", "x\xC4\xFC"
                                                  "bc\n"
                                                  "xAcd\n");
    const RunResult r = runTabload({"import-fixed", "--db", "echo:", "--layout", layout, input});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Output is UTF-8 again: the single input byte 0xFC leaves as the two bytes C3 BC. The split
    // literal has the same reason as above.
    EXPECT_EQ(r.out, "insert into a values (0, 0, '\xC3\xBC"
                     "bc')\n"
                     "insert into b values (0, 1, 'xA')\n");
}

TEST(FixedE2e, FailedConnectIsReported) {
    TempDir dir;
    const std::string layout =
        dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1 } ]\n");
    const std::string input = dir.write("in.txt", "a\n");
    // SQLite can create a missing database file but not the folders above it, so this path makes
    // the connect fail reliably.
    const RunResult r =
        runTabload({"import-fixed", "--db", "sqlite:" + dir.file("no/such/folder/x.db"), "--layout", layout, input});
    EXPECT_EQ(r.exitCode, 1);
    // The notice shows the connect string up to its first '/'; the command adds the reason.
    EXPECT_NE(r.err.find("tabload: error: sqlite:: Fehler beim Connect zur Datenbank\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabload import-fixed: cannot connect to sqlite:" + dir.file("no/such/folder/x.db")),
              std::string::npos)
        << r.err;
}

TEST(FixedE2e, MissingInputIsReported) {
    TempDir dir;
    const std::string layout =
        dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1 } ]\n");
    // The echo: target needs no database file, so the missing input is the one thing that can fail
    // here.
    const RunResult r = runTabload({"import-fixed", "--db", "echo:", "--layout", layout, dir.file("none.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(dir.file("none.txt") + ": FIXED-File nicht gefunden"), std::string::npos) << r.err;
    // The words of import-csv for the same failure: the name in quotes.
    EXPECT_NE(r.err.find("cannot open '" + dir.file("none.txt") + "': not found"), std::string::npos) << r.err;
}

TEST(FixedE2e, PipeAsInputIsReadToItsEnd) {
    // The import only reads its input, so a pipe ends when its writer is done.
    TempDir dir;
    const std::string layout =
        dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1 } ]\n");
    RunOptions options;
    options.stdinBytes = "a\nb\n";
    // An import that waited forever on the pipe would be reported through timedOut instead of
    // blocking the test run.
    options.timeoutSeconds = 20;
    const RunResult r = runTabload({"import-fixed", "--db", "echo:", "--layout", layout, "/dev/stdin"}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "insert into t values (0, 0, 'a')\ninsert into t values (0, 1, 'b')\n");
}

struct UsageCase {
    // More than a label: the loop compares it with "no layout option" to decide whether to add
    // --layout. Renaming that case without changing the loop would hand it a layout and its
    // expected message would not come.
    std::string name;
    std::string layout;                // the layout file's text; empty: the file is not written
    std::vector<std::string> options;  // before FILE
    std::string message;               // part of the one-line reason
};

TEST(FixedE2e, UsageErrorsNameTheLineAndTheKey) {
    const std::string fine = "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1 } ]\n";
    const std::vector<UsageCase> cases = {
        {"not TOML", "[first\n", {}, "line 1: not valid TOML"},
        {"no [first]", "# nothing\n", {}, "key first: missing"},
        {"an unknown key", fine + "x = 1\n", {}, "line 4, key first.x: unknown key"},
        {"no table", "[first]\nfields = [ { start = 0, length = 1 } ]\n", {}, "key first.table: missing"},
        {"no fields", "\n[first]\ntable = \"t\"\n", {}, "line 2, key first.fields: missing"},
        {"a misspelt field key",
         "[first]\ntable = \"t\"\nfields = [\n  { start = 0, lenght = 1 },\n]\n",
         {},
         "line 4, key first.fields[0].lenght: unknown key"},
        {"a negative start",
         "[first]\ntable = \"t\"\nfields = [\n  { start = 0, length = 1 },\n  { start = -2, length = 1 },\n]\n",
         {},
         "line 5, key first.fields[1].start: needs a whole number"},
        {"a length as text",
         "[first]\ntable = \"t\"\nfields = [ { start = 0, length = \"1\" } ]\n",
         {},
         "line 3, key first.fields[0].length: needs a whole number"},
        {"[second] without [key]",
         fine + "[second]\ntable = \"u\"\nfields = [ { start = 0, length = 1 } ]\n",
         {},
         "line 4, key key: missing"},
        {"[key] without [second]",
         fine + "[key]\nposition = 0\nlength = 1\ntext = \"K\"\n",
         {},
         "line 4, key key: goes only with a [second]"},
        {"a key without text",
         fine + "[key]\nposition = 0\nlength = 1\n[second]\ntable = \"u\"\n"
                "fields = [ { start = 0, length = 1 } ]\n",
         {},
         "line 4, key key.text: missing"},
        {"a table outside Windows-1252",
         "[first]\ntable = \"\xE2\x98\x83\"\nfields = [ { start = 0, length = 1 } ]\n",
         {},
         "line 2, key first.table: cannot be written in Windows-1252"},
        {"no layout option", fine, {"--db", "echo:"}, "--layout FILE is needed"},
        {"a layout that is not there", "", {"--layout", "missing.toml"}, "cannot be read"},
        {"a first value that is no number", fine, {"--first-value", "x1"}, "--first-value needs a whole number"},
        {"a commit interval beyond 32 bits",
         fine,
         {"--commit-every", "2147483648"},
         "--commit-every needs a whole number"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!c.layout.empty()) dir.write("layout.toml", c.layout);
        const std::string input = dir.write("in.txt", "a\n");
        std::vector<std::string> args = {"import-fixed"};
        bool layoutGiven = false;
        // Matches the separate form of the option exactly; a case written as "--layout=FILE" would
        // not be noticed and would get a second --layout.
        for (const std::string& o : c.options) layoutGiven = layoutGiven || o == "--layout";
        if (!layoutGiven && c.name != "no layout option") {
            args.push_back("--layout");
            args.push_back("layout.toml");
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        RunOptions options;
        // The relative name layout.toml resolves because the command runs in the directory where
        // the file was written.
        options.workDir = dir.path().string();
        const RunResult r = runTabload(args, options);
        // Status 2 marks a bad command line or layout, apart from the 1 that the tests above
        // expect for refused records, a failed connect or a missing input.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Apart from the case that passes echo:, no case names a database, so an early connect
        // would leave the default file in the working directory. Its absence shows that options
        // and layout are checked first.
        EXPECT_FALSE(fs::exists(dir.file("tabload.db")));  // nothing was connected to
    }
}

}  // namespace
}  // namespace tabload::e2e
