// `tabload import-csv` as a user runs it: files into a real SQLite database read back row
// by row, dry runs through echo:, refused lines, failures and usage errors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::runTabload;
using tabload::testing::TempDir;

// Every row of a query as text, values joined by "|" and each followed by its type.
std::vector<std::string> rowsOf(const std::string& dbPath, const std::string& query) {
    // Passing true as the last argument gives the ":integer", ":real" or ":text" suffix the
    // expectations rely on, so a number stored as text fails the comparison even when its digits
    // are right.
    return tabload::e2e::sqliteRows(dbPath, query, "", true);
}

// TABLOAD_SOURCE_DIR has to come from the build as a string; with it the sample is found whatever
// folder the tests run in.
const std::string SAMPLE = std::string(TABLOAD_SOURCE_DIR) + "/examples/sample.csv";
// The first two columns take the first value and the line index that the import puts before the
// five fields. The declared types matter: through the real column a whole amount reads back as
// 100.0:real.
const std::string SALES_COLUMNS = "source integer, line integer, name text, amount real, delta real, day text, at text";

TEST(CsvE2e, SampleLoadsIntoSqliteAndARerunAppends) {
    TempDir dir;
    const std::string db = dir.file("tabload.db");
    // The same arguments serve both runs, so the second one meets --create with a table that
    // already exists. The formats go by position, one per field, and are separated by commas even
    // though the file's delimiter is a semicolon.
    const std::vector<std::string> args = {
        "import-csv", "--dialect",   "host",     "--db",        "sqlite:" + db,
        "--table",    "sales",       "--create", SALES_COLUMNS, "--first-value",
        "42",         "--delimiter", ";",        "--formats",   "@,#,+,DD.MM.YYYY,HH:mm",
        SAMPLE};
    auto r = runTabload(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the echo: dry run and --help put text on stdout in these tests; the summary of a real
    // import goes to stderr.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("tabload import-csv: 6 lines inserted in "), std::string::npos) << r.err;
    // The line column counts from 0, and ordering by it fixes the row order. Some literals are
    // split after a hex escape because the next letter (the c of "ckerei", the e of "e & Co") is
    // itself a hex digit and would be read into the escape.
    EXPECT_EQ(rowsOf(db, "select * from sales order by line"),
              (std::vector<std::string>{
                  "42:integer|0:integer|M\xC3\xBCller:text|1234.5:real|-12.0:real|01.02.2003:text|08:15:00:text",
                  "42:integer|1:integer|B\xC3\xA4"
                  "ckerei Sch\xC3\xB6n:text|15.99:real|3.5:real|28.02.2024:text|"
                  "17:45:00:text",
                  "42:integer|2:integer|Brot; hell:text|2.4:real|-0.4:real|01.03.2024:text|06:30:00:text",
                  "42:integer|3:integer|Gr\xC3\xB6\xC3\x9F"
                  "e & Co:text|-7.25:real|1.0:real|15.07.2025:text|"
                  "12:00:00:text",
                  "42:integer|4:integer|Wei\xC3\x9F:text|0.99:real|0.0:real|31.12.2025:text|23:59:00:text",
                  "42:integer|5:integer|Caf\xC3\xA9 \xC3\x96lm\xC3\xBChle:text|100.0:real|-5.0:real|01.01.2026:text|"
                  "00:00:00:text",
              }));
    r = runTabload(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Twelve rows with six distinct line values show both halves: the rerun neither failed on nor
    // emptied the existing table, and its line index started at 0 again.
    EXPECT_EQ(rowsOf(db, "select count(*), count(distinct line) from sales"),
              std::vector<std::string>{"12:integer|6:integer"});
}

TEST(CsvE2e, DefaultDatabaseIsTabloadDbInTheWorkingFolder) {
    TempDir dir;
    const std::string file = dir.write("in.csv", "1,2\n3,4\n");
    tabload::e2e::RunOptions options;
    // Without --db the database file lands in the working folder, so that folder has to be the
    // temporary one; otherwise the run would leave tabload.db wherever the tests were started.
    options.workDir = dir.path().string();
    // No --first-value is given, so the first column gets 0. The columns have no declared type,
    // which lets SQLite keep the numbers as integers.
    auto r = runTabload({"import-csv", "--dialect", "host", "--table", "t", "--create", "a, b, c, d", file}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(rowsOf(dir.file("tabload.db"), "select * from t"),
              (std::vector<std::string>{"0:integer|0:integer|1:integer|2:integer",
                                        "0:integer|1:integer|3:integer|4:integer"}));
}

TEST(CsvE2e, RefusedLineKeepsTheRowsBeforeItAndNamesItsLine) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    struct Case {
        std::string line3;   // the third line of five
        std::string notice;  // what stderr says about it
    };
    const Case cases[] = {
        // The value check refuses an unquoted text.
        {"abc", "tabload: line 3: error: insert into t values (0, 2, abc) \n"},
        // The database refuses a value list that does not fit the table.
        {"1,2", "tabload: line 3: error: insert into t values (0, 2, 1,2) \n"},
        // An empty line is refused too.
        {"", "tabload: line 3: error: insert into t values (0, 2, ) \n"},
    };
    for (const Case& c : cases) {
        const std::string file = dir.write("in.csv", "10\n11\n" + c.line3 + "\n13\n14\n");
        auto r = runTabload(
            {"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", "--create", "a, b, c", file});
        EXPECT_EQ(r.exitCode, 1) << c.line3;
        EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("2 lines inserted"), std::string::npos) << r.err;
        // The two rows before the refused line must be in the file although the exit status is 1,
        // so ending on an error still commits what was already inserted.
        EXPECT_EQ(rowsOf(db, "select b, c from t"),
                  (std::vector<std::string>{"0:integer|10:integer", "1:integer|11:integer"}))
            << c.line3;
        // All cases share one database file, and --create leaves an existing table and its rows
        // alone. Emptying the table here lets the next case expect exactly two rows again instead
        // of four.
        sqlite3* handle = nullptr;
        sqlite3_open(db.c_str(), &handle);
        sqlite3_exec(handle, "delete from t", nullptr, nullptr, nullptr);
        sqlite3_close(handle);
    }
}

// A reader that holds the database keeps each commit waiting for its lock: a wait past a
// second is told on the terminal, once, and the import goes on when the lock is free.
TEST(CsvE2e, WaitForALockIsToldOnce) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &reader), SQLITE_OK);
    // The reader creates the table itself, so the import runs without --create, and the one seeded
    // row makes the final count differ from the number of imported lines.
    ASSERT_EQ(
        sqlite3_exec(reader, "create table t (a, b, c); insert into t values (0, 0, 0)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    // A plain begin takes no lock yet; the select is what acquires the shared lock, and the open
    // transaction keeps it. SQLite lets another connection insert meanwhile but not finish its
    // commit, so the wait falls on the commit.
    ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from t", nullptr, nullptr, nullptr), SQLITE_OK);
    // The thread must be running before runTabload is called, since that call returns only when
    // the import has ended. 2.5 seconds lies past the one second after which the wait is told and
    // well short of the 5 second limit. Until the join below, no ASSERT may be added: it would
    // return early and destroy a joinable thread, which terminates the whole test program.
    std::thread release([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        sqlite3_exec(reader, "commit", nullptr, nullptr, nullptr);
    });
    const std::string file = dir.write("in.csv", "1\n2\n3\n4\n");
    // Four lines at two per commit make two commits. The first one meets the lock; by the second
    // the reader has let go.
    auto r = runTabload(
        {"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", "--commit-every", "2", file});
    // The thread still uses the reader's handle, so it has to be finished before the handle is
    // closed.
    release.join();
    sqlite3_close(reader);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string told = "is locked by another connection; waiting up to 5 s\n";
    const std::size_t first = r.err.find(told);
    EXPECT_NE(first, std::string::npos) << r.err;
    // Searching from one past the first hit proves there is no second. If the first search found
    // nothing, npos + 1 wraps to 0 and this check passes, but the one before it has already
    // failed.
    EXPECT_EQ(r.err.find(told, first + 1), std::string::npos) << r.err;
    // One seeded row plus the four imported lines.
    EXPECT_EQ(rowsOf(db, "select count(*) from t"), (std::vector<std::string>{"5:integer"}));
}

// A reader that holds the database through the whole import: the first commit fails on
// the lock, the import ends there and says that none of its rows was kept.
TEST(CsvE2e, CommitThatCannotGetTheLockEndsTheImport) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(reader, "create table t (a, b, c); insert into t values (0, 0, 0)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    // This time nothing releases the lock while the import runs, so the test takes as long as the
    // import is willing to wait for it.
    ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from t", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string file = dir.write("in.csv", "1\n2\n3\n4\n");
    auto r = runTabload(
        {"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", "--commit-every", "2", file});
    // The reader may let go only after runTabload has returned; an earlier commit would let the
    // import succeed.
    sqlite3_exec(reader, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tabload: line 2: error: Commit nicht erfolgreich - database is locked."), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tabload import-csv: 0 of 2 lines kept; commit after line 2 failed: database is locked\n"),
              std::string::npos)
        << r.err;
    // Only the reader's own seeded row is left, which confirms the "0 of 2 lines kept" message
    // against the table itself.
    EXPECT_EQ(rowsOf(db, "select count(*) from t"), (std::vector<std::string>{"1:integer"}));
}

TEST(CsvE2e, EchoPrintsEveryStatementAndCommitOnStdout) {
    TempDir dir;
    // The last line has no line end and must still be imported.
    const std::string file = dir.write("in.csv", "1\n2\n3\n4\n5\n6\n7");
    // A negative interval must act like its positive counterpart: with seven lines, both commit
    // after the third and the sixth.
    for (const char* interval : {"--commit-every=3", "--commit-every=-3"}) {
        auto r = runTabload(
            {"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", interval, "--first-value=-1", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // No "commit" is echoed after the seventh insert, because the echo shows only the commits
        // that the interval asks for.
        EXPECT_EQ(
            r.out,
            "insert into t values (-1, 0, 1) \ninsert into t values (-1, 1, 2) \ninsert into t values (-1, 2, 3) \n"
            "commit\ninsert into t values (-1, 3, 4) \ninsert into t values (-1, 4, 5) \n"
            "insert into t values (-1, 5, 6) \ncommit\ninsert into t values (-1, 6, 7) \n");
    }
}

// Amounts as exports write them, stored in SQLite: each column holds what its own field
// says, or the line is refused with its reason and nothing is stored.
TEST(CsvE2e, EachColumnHoldsWhatItsOwnFieldSays) {
    // An empty stored value doubles as the mark for a refused line and selects the branch of
    // checks at the end of the loop.
    struct Case {
        std::string delimiter;
        std::string formats;
        std::string line;    // with its line end
        std::string stored;  // the row's value columns, "|" between them; empty: refused
        std::string reason;  // the reason printed for a refused line
    };
    // The decimal comma becomes a point and a trailing minus moves to the front, so 2,25- is
    // stored as -2.25. The same replacement turns the quoted 2.647,74 into 2.647.74, which has two
    // points and is refused. An expression such as 12*(-1) coming from the file is refused as
    // well, though the tool may write that form itself for a trailing minus.
    const std::vector<Case> cases = {
        {";", "@,+", "Brot;2,50;\n", "Brot:text|2.5:real|NULL:null", ""},
        {";", "@,+", "Milch;-1,20;\n", "Milch:text|-1.2:real|NULL:null", ""},
        {";", "@,#", "Brot;-2,50;\n", "Brot:text|-2.5:real|NULL:null", ""},
        {";", "@,+", "Brot;2,50;12\n", "Brot:text|2.5:real|12:integer", ""},
        {";", "#", "-12,50;4711\n", "-12.5:real|4711:integer", ""},
        {";", "+", "12,50 \n", "12.5:real", ""},
        {";", "+", "-12,50 \n", "-12.5:real", ""},
        {";", "+", "12,50\r\r\n", "12.5:real", ""},
        {"tab", "@,#", "Milch\t1,19\n", "Milch:text|1.19:real", ""},
        {"tab", "@,+", "Milch\t2,25-\n", "Milch:text|-2.25:real", ""},
        {";", "#", "\"2.647,74\"\n", "", "value 1 '2.647.74' is not a number"},
        {";", "", "12*(-1)\n", "", "value 1 '12*(-1)' is not a number"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string db = dir.file("t.db");
        // Each case needs its own number of columns, so the database is removed and the table
        // built anew; the path stays the same.
        std::remove(db.c_str());
        // The expected text gives the width: "Brot:text|2.5:real|NULL:null" has two bars, so the
        // table gets v0, v1 and v2. A refused case has no bar and gets v0 alone.
        const std::size_t columns = 1 + static_cast<std::size_t>(std::count(c.stored.begin(), c.stored.end(), '|'));
        std::string create = "create table t (first integer, line integer";
        for (std::size_t i = 0; i < std::max<std::size_t>(columns, 1); ++i) create += ", v" + std::to_string(i);
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
        const std::string file = dir.write("in.csv", c.line);
        // The formats are joined to the option with "=", so a case without formats still passes
        // one complete argument.
        auto r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", "--delimiter",
                             c.delimiter, "--formats=" + c.formats, file});
        std::string select = "select v0";
        for (std::size_t i = 1; i < columns; ++i) select += ", v" + std::to_string(i);
        // The third argument is the text shown for a null, which makes an empty field read back as
        // "NULL:null" and keeps it apart from a stored empty text.
        const std::vector<std::string> rows = tabload::e2e::sqliteRows(db, select + " from t", "NULL", true);
        if (c.stored.empty()) {
            EXPECT_EQ(r.exitCode, 1) << c.line << r.err;
            EXPECT_TRUE(rows.empty()) << c.line;
            EXPECT_NE(r.err.find("tabload: line 1: refused: " + c.reason + "\n"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 0) << c.line << r.err;
            EXPECT_EQ(rows, std::vector<std::string>{c.stored}) << c.line;
        }
    }
}

// The value lists of single lines through a dry run, the formats given on the command line.
TEST(CsvE2e, FormatsFromTheCommandLineGiveTheirValueLists) {
    struct Case {
        std::vector<std::string> options;  // formats and delimiter
        std::string line;                  // the input line (UTF-8 where it says so: converted below)
        std::string values;                // the value list printed
    };
    // Position matters as well as format. An empty text field in the middle gives '', but at the
    // end of the line it gives null; 12,00- becomes 12.00*(-1) as the last field and -12.00 when
    // another field follows. An apostrophe in unquoted text turns into a double quote, while in
    // quoted text it is doubled. Repeated --format options add one field each, so "", "@" and ""
    // equal the list ",@,". The file holds single bytes such as \xFC, while arguments and output
    // are UTF-8.
    const Case cases[] = {
        {{}, "1,,3", "1,null,3"},
        {{}, "1,2,", "1,2,null"},
        {{"--delimiter", ";"}, "1;2,5;3", "1,2.5,3"},
        {{"--delimiter=;", "--formats", "@,#,+"}, "abc;1 234,50;12,00-", "'abc',1234.50,12.00*(-1)"},
        {{"--delimiter", ";", "--formats=@,#,+,@"}, "abc;1 234,50;12,00-;x", "'abc',1234.50,-12.00,'x'"},
        {{"--formats", "+"}, "5+", "5 "},
        {{"--formats", "@"}, "O'Neil", "'O\"Neil'"},
        {{"--formats", "@"}, "\"O'Neil\"", "'O''Neil'"},
        {{"--formats", "@"}, "\"a,b\"", "'a,b'"},
        {{"--formats", ",@,"}, "1,,3", "1,'',3"},
        {{"--format=", "--format", "@", "--format", ""}, "1,,3", "1,'',3"},
        {{"--formats", ",@"}, "1,", "1,null"},
        {{"--delimiter", ";", "--formats", "@"}, "a,b", "'a.b'"},
        // The pattern's walk ends at the delimiter: the next field keeps its digit.
        {{"--formats", "@", "--format", "DD.MM.YYYY"}, "x,01.02.03,5", "'x','01.02.2003',5"},
        {{"--format", "HH:mm"}, "24:00", "'00:00:00'"},
        {{"--delimiter", "\xC2\xA7", "--formats", "@,@"},
         "a\xA7"
         "b",
         "'a','b'"},
        {{"--formats", "@"}, "M\xFCller", "'M\xC3\xBCller'"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The vectors leave out the line end, which is added here, so the last field is always
        // followed by one.
        const std::string file = dir.write("in.csv", c.line + "\n");
        std::vector<std::string> args = {
            "import-csv", "--dialect", "host", "--db", "echo:", "--table", "T", "--first-value", "7"};
        // The case's options go after the fixed ones and before the file name.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(file);
        auto r = runTabload(args);
        // An accepted line prints its statement on stdout, a refused one prints it in an error on
        // stderr. Joining the two and cutting off the summary lets one comparison check the value
        // list either way; when there is no summary, find gives npos and the whole of stderr is
        // compared.
        EXPECT_EQ(r.out + r.err.substr(0, r.err.find("tabload import-csv:")),
                  r.exitCode == 0 ? "insert into T values (7, 0, " + c.values + ") \n"
                                  : "tabload: line 1: error: insert into T values (7, 0, " + c.values + ") \n")
            << c.line;
    }
}

// The date and time fields through a dry run: the value list and the notices on stderr.
TEST(CsvE2e, DateAndTimePatternsGiveTheirLiteralsOrNotices) {
    // The expected notices are listed in order, and an empty list means that stderr must hold
    // nothing before the summary.
    struct Case {
        const char* pattern;
        const char* field;
        std::string values;                // the value list of "FIELD,1"
        std::vector<std::string> notices;  // their texts on stderr, in UTF-8
    };
    // The native face quotes the field as read in the reason, so the date notice's own copy
    // of the numbers it read is left out.
    const std::string noDate = "Kein g\xC3\xBCltiges Datumsformat";
    const std::string noFormat = "Kein g\xC3\xBCltiges Format (Datum/Zeit)";
    const std::string noTime = "Keine g\xC3\xBCltige Zeitformat";
    const std::string wrong = "Format-Zeichen ist Falsch";
    // Two-digit years turn over between 49 and 50: 49 gives 2049 and 50 gives 1950. 24:00:00
    // becomes 00:00:00, but one second more gives null with a notice. An empty field is null
    // without any notice, and a pattern with two blanks gives two notices yet still delivers the
    // date.
    const Case cases[] = {
        {"DD.MM.YYYY", "01.02.2003", "'01.02.2003',1", {}},
        {"DD.MM.YY", "01.02.03", "'01.02.2003',1", {}},
        {"DD.MM.YY", "01.02.49", "'01.02.2049',1", {}},
        {"DD.MM.YY", "01.02.50", "'01.02.1950',1", {}},
        {"DDMMYYYY", "01022003", "'01.02.2003',1", {}},
        {"YYYY-MM-DD", "2003-02-01", "'01.02.2003',1", {}},
        {"D.M.YYYY", "1.2.2003", "'01.02.2003',1", {}},
        {"DD.MM.YYYY", "31.13.2003", "'31.13.2003',1", {}},
        {"DD.MM.YYYY", "00.05.2003", "null,1", {noDate}},
        {"DD.MM.YY", "00.05.03", "null,1", {noDate}},
        {"HH:mm:ss", "23:59:59", "'23:59:59',1", {}},
        {"HH:mm:ss", "24:00:00", "'00:00:00',1", {}},
        {"HH:mm:ss", "24:00:01", "null,1", {noTime}},
        {"HH:mm", "08:15", "'08:15:00',1", {}},
        {"mm:ss", "05:30", "null,1", {noTime}},
        {"DD.MM.YYYY-HH:mm", "01.02.2003-08:15", "null,1", {noFormat}},
        {"DD MM YYYY", "01 02 2003", "'01.02.2003',1", {wrong, wrong}},
        {"D.M.YYYY", "01.02.2003", "03,1", {noDate}},
        {"DD.MM.YYYY", "", "null,1", {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The extra field 1 shows that the rest of the line is still read after the pattern, even
        // when the date or time itself became null.
        const std::string file = dir.write("in.csv", std::string(c.field) + ",1\n");
        auto r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "T", "--first-value", "7",
                             "--format", c.pattern, file});
        // A field that is no valid date or time is only a warning, so the exit status stays 0 in
        // every case.
        EXPECT_EQ(r.exitCode, 0) << c.pattern << " " << c.field << ": " << r.err;
        EXPECT_EQ(r.out, "insert into T values (7, 0, " + c.values + ") \n") << c.pattern << " " << c.field;
        // Each notice is a warning (the line goes in), followed by its reason naming the field.
        const std::string shown = r.err.substr(0, r.err.find("tabload import-csv:"));
        std::vector<std::string> lines;
        // Cuts the text into lines without their line ends. If the last line has none, lf is npos,
        // substr takes what is left and from moves to the end, which stops the loop.
        for (std::size_t from = 0; from < shown.size();) {
            const std::size_t lf = shown.find('\n', from);
            lines.push_back(shown.substr(from, lf - from));
            from = lf == std::string::npos ? shown.size() : lf + 1;
        }
        // This must be an ASSERT: the loop below indexes c.notices by the number of lines printed
        // and would run past its end if there were more lines than notices.
        ASSERT_EQ(lines.size(), c.notices.size()) << c.pattern << " " << c.field << ": " << shown;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // rfind with position 0 can only match at the very start, so this tests for a prefix;
            // what follows the colon is the reason.
            EXPECT_EQ(lines[i].rfind("tabload: line 1: warning: " + c.notices[i] + ": ", 0), 0u) << lines[i];
            // Only the first four characters of the field are compared, for example "00.0" for
            // 00.05.2003.
            EXPECT_NE(lines[i].find("field 1 '" + std::string(c.field).substr(0, 4)), std::string::npos) << lines[i];
        }
    }
}

TEST(CsvE2e, DateNoticeNamesItsLineAndTheLineIsStillInserted) {
    TempDir dir;
    // Day 00 on the second line is the only fault, so the first line shows that a valid date
    // causes no notice.
    const std::string file = dir.write("in.csv", "01.01.2003,1\n00.01.2003,2\n");
    auto r = runTabload(
        {"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", "--formats", "DD.MM.YYYY", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "insert into t values (0, 0, '01.01.2003',1) \ninsert into t values (0, 1, null,2) \n");
    EXPECT_EQ(r.err.substr(0, r.err.find("tabload import-csv:")),
              "tabload: line 2: warning: Kein g\xC3\xBCltiges Datumsformat: field 1 '00.01.2003' is no "
              "valid date under the pattern DD.MM.YYYY\n");
}

TEST(CsvE2e, FailuresExitWithStatusOneAndSayWhy) {
    TempDir dir;
    const std::string file = dir.write("in.csv", "1\n");
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", dir.file("missing.csv")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot open '" + dir.file("missing.csv") + "'"), std::string::npos) << r.err;

    // SQLite creates a missing database file but not missing folders, so the connection itself
    // fails and no statement is run.
    r = runTabload(
        {"import-csv", "--dialect", "host", "--db", "sqlite:" + dir.file("no/such/folder.db"), "--table", "t", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("tabload: CSV-Import: Fehler beim Connect! ("), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");

    // The open parenthesis makes the create statement invalid, so this run gets a connection and
    // fails only at the table.
    r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + dir.file("t.db"), "--table", "t", "--create",
                    "a b c (", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot create table t"), std::string::npos) << r.err;
}

TEST(CsvE2e, WrongCommandLinesAreUsageErrors) {
    TempDir dir;
    const std::string file = dir.write("in.csv", "1\n");
    // 2147483648 is one more than a signed 32-bit integer can hold. The entries with \xE6\x97\xA5
    // are valid UTF-8, but the character has no place in a single-byte Western character set like
    // the one the input files use. The others lack a table or file, give two files, an empty name,
    // a word for a number or an unknown option.
    const std::vector<std::vector<std::string>> wrong = {
        {"import-csv", "--dialect", "host", file},
        {"import-csv", "--dialect", "host", "--table", "t"},
        {"import-csv", "--dialect", "host", "--table", "t", file, file},
        {"import-csv", "--dialect", "host", "--table", "", file},
        {"import-csv", "--dialect", "host", "--table", "t", "--first-value", "x", file},
        {"import-csv", "--dialect", "host", "--table", "t", "--commit-every", "2147483648", file},
        {"import-csv", "--dialect", "host", "--table", "t", "--formats", "\xE6\x97\xA5", file},
        {"import-csv", "--dialect", "host", "--table", "\xE6\x97\xA5", file},
        {"import-csv", "--dialect", "host", "--table", "t", "--bogus", file},
    };
    for (const std::vector<std::string>& args : wrong) {
        auto r = runTabload(args);
        // Status 2 keeps a wrong command line apart from an import that started and failed, which
        // gives 1.
        EXPECT_EQ(r.exitCode, 2) << args[1] << " " << args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
    // Help needs neither table nor file, and since it was asked for it goes to stdout with status
    // 0.
    auto r = runTabload({"import-csv", "--dialect", "host", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: tabload import-csv"), std::string::npos);
}

}  // namespace

// Every reason a line can be refused for, through the command into a real SQLite database:
// the notice, the reason with the file's line number, the line as read, and exit status 1.
TEST(CsvE2e, RefusedLinesSayWhyWithTheirLine) {
    struct Case {
        std::string formats;  // --formats
        std::string line;     // the second line of the file (the first is good)
        std::string reason;   // after "tabload: line 2: refused: "
    };
    // The reasons quote the value after conversion, not as read: 1O,50- under + becomes -1O.50,
    // and -12,50- under # becomes --12.50 with both signs in front. Checking goes from left to
    // right, so the first case stops at value 2 and does not reach the bad amount in value 6. The
    // 2100 digits are there to exceed the limit of 2047 characters.
    const std::vector<Case> cases = {
        {"", "1007;08.03.2025;15:49:31;Milch 1,5%;2;1O,50-;7", "value 2 '08.03.2025' is not a number"},
        {",,,@,,+,", "1007;8;9;Milch 1,5%;2;1O,50-;7", "value 6 '-1O.50' is not a number"},
        {",#", "1;-12,50-", "value 2 '--12.50' has a minus sign at both ends"},
        {",@", "1;'offen", "value 2 ''offen': quoted text not closed at the end of the line"},
        {",@", "1;'a'b", "value 2 ''a'b' goes on after its closing quote"},
        {",", "1; ", "value 2 is empty"},
        {"", "", "empty line"},
        {"", std::string(2100, '7'), "value list longer than 2047 characters"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string db = dir.file("reasons.db");
        // Starting without a file lets --create build a table that fits this case; an existing one
        // would keep the previous case's columns.
        std::remove(db.c_str());
        // A good first line of as many fields, and a table of as many columns.
        const auto fields = std::count(c.line.begin(), c.line.end(), ';') + 1;
        std::string good = "1";
        std::string columns = "a, b, c0";
        // For a line with six semicolons this gives seven ones and the columns a, b and c0 to c6,
        // so the line's width cannot be what gets it refused.
        for (long i = 1; i < fields; ++i) {
            good += ";1";
            columns += ", c" + std::to_string(i);
        }
        const std::string file = dir.write("in.csv", good + "\n" + c.line + "\n" + good + "\n");
        auto r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", "--create",
                             columns, "--delimiter", ";", "--formats=" + c.formats, file});
        EXPECT_EQ(r.exitCode, 1) << c.line << "\n" << r.err;
        EXPECT_NE(r.err.find("tabload: line 2: error: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("tabload: line 2: refused: " + c.reason + "\n"), std::string::npos) << r.err;
        // The line as read is not looked for when it is empty or very long, which leaves out the
        // empty line and the 2100 digits.
        if (!c.line.empty() && c.line.size() < 100) {
            EXPECT_NE(r.err.find("tabload:   " + c.line + "\n"), std::string::npos) << r.err;
        }
        // The count of one also pins the singular "line" in the summary.
        EXPECT_NE(r.err.find("1 line inserted"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(", 1 refused"), std::string::npos) << r.err;
        EXPECT_EQ(rowsOf(db, "select count(*) from t"), std::vector<std::string>{"1:integer"}) << c.line;
    }
}
