// The options of both import commands as a user runs them against real SQLite, the rows
// read back: header lines skipped, UTF-8 files, standard input, tab delimiters, column
// lists, all-or-nothing loads, check runs without a database, ISO dates, --quiet.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::RunOptions;
using tabload::e2e::runTabload;
using tabload::testing::TempDir;

// The path ends in a slash, so tests append a bare file name to it. TABLOAD_SOURCE_DIR has to be a
// string literal defined by the build.
const std::string FIXTURES = std::string(TABLOAD_SOURCE_DIR) + "/tests/e2e/fixtures/";

// Every row of a query, values joined by "|", NULL for null.
std::vector<std::string> rowsOf(const std::string& dbPath, const std::string& query) {
    return tabload::e2e::sqliteRows(dbPath, query);
}

// Runs one statement on the database file.
void execute(const std::string& dbPath, const std::string& statement) {
    sqlite3* db = nullptr;
    // SQLite creates the file when it is missing, so tests can use this to prepare a database
    // before the command first opens it.
    sqlite3_open(dbPath.c_str(), &db);
    char* error = nullptr;
    // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper: the
    // calling test reports the failure but goes on.
    ASSERT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
}

// How often `part` occurs in `text`.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character after the last hit, not after its end, so overlapping hits
    // count too: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The bank statement export: a preamble of 4 lines, a blank line and a header, every
// field quoted, ';' between them, UTF-8 with a byte order mark.
const std::vector<std::string> BANK_ARGS = {"--table",
                                            "umsatz",
                                            "--create",
                                            "fv, line, tag, valuta, art, wer, zweck, betrag real",
                                            "--skip",
                                            "6",
                                            "--encoding",
                                            "utf-8",
                                            "--delimiter",
                                            ";",
                                            "--iso-dates",
                                            "--formats",
                                            "\"DD.MM.YYYY\",\"DD.MM.YYYY\",@,@,@,#"};

std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& more) {
    // `head` is a copy, so shared lists such as BANK_ARGS stay as they are for the next test. The
    // order is kept, which lets callers put the input file last by appending it last.
    head.insert(head.end(), more.begin(), more.end());
    return head;
}

TEST(ImportOptionsE2e, BankExportWithPreambleAndBomLoadsWithOneCommandLine) {
    TempDir dir;
    const std::string db = dir.file("bank.db");
    // The inner call appends the file to the shared options, the outer one puts the command and
    // its database in front of them.
    auto r = runTabload(withArgs({"import-csv", "--dialect", "host", "--db", "sqlite:" + db},
                                 withArgs(BANK_ARGS, {FIXTURES + "bank_umsaetze_clean_utf8.csv"})));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The byte order mark at the start of the file must not surface as a warning either.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabload import-csv: 5 lines inserted in "), std::string::npos) << r.err;
    // Six is the preamble of 4 lines plus the blank line and the header.
    EXPECT_NE(r.err.find(", 6 skipped"), std::string::npos) << r.err;
    // The values of `line` start at 0 on the first line after the skipped ones. The first row
    // holds a ';' inside its quotes and the last one the comma of "2,50", both kept as text, while
    // typeof shows that the amounts are stored as numbers. Literals are split after an escape
    // where the next letter is a hex digit: "\xA4c" would be read as one escape.
    EXPECT_EQ(rowsOf(db, "select line, tag, valuta, art, wer, zweck, betrag, typeof(betrag) from umsatz order by line"),
              (std::vector<std::string>{
                  "0|2025-03-31|2025-03-31|Lastschrift|Stadtwerke M\xC3\xBCnchen GmbH|Abschlag M\xC3\xA4rz; Vertrag "
                  "4711|-89.0|real",
                  "1|2025-03-28|2025-03-28|Gutschrift|B\xC3\xA4"
                  "ckerei Sch\xC3\xB6n KG|Rechnung 2025-117|234.56|real",
                  "2|2025-03-27|2025-03-27|Kartenzahlung|Caf\xC3\xA9 \xC3\x96lm\xC3\xBChle|Kartenzahlung "
                  "girocard|-4.2|real",
                  "3|2025-03-24|2025-03-24|Gutschrift|O'Brien Teehandel|Erstattung 'Bio-Tee'|19.99|real",
                  "4|2025-03-21|2025-03-21|Entgelt||Kontof\xC3\xBChrung 03/2025 \xE2\x80\x93 2,50 \xE2\x82\xAC|-2.5|"
                  "real",
              }));
    // ISO dates compare as dates.
    EXPECT_EQ(rowsOf(db, "select count(*) from umsatz where tag between '2025-03-22' and '2025-03-28'"),
              std::vector<std::string>{"3"});
}

TEST(ImportOptionsE2e, CheckListsExactlyTheBadLinesOfTheBankExportAndTouchesNoDatabase) {
    TempDir dir;
    const std::string db = dir.file("never.db");
    // A database is named although --check is given, so that the test can show at its end that the
    // file was not created.
    auto r = runTabload(withArgs({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--check"},
                                 withArgs(BANK_ARGS, {FIXTURES + "bank_umsaetze_utf8.csv"})));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The amount with a thousands point ("1.234,56") is no number; the booking whose text
    // holds a line break: a string never runs past its line, so both of its lines are
    // refused, each with its file line number, its reason and raw text, and no other line
    // is named.
    std::vector<std::string> named;
    // Collects the number out of each message that starts with "tabload: line ". The lines quoting
    // raw text have blanks after the colon instead and do not match.
    for (std::size_t at = r.err.find("tabload: line "); at != std::string::npos;
         at = r.err.find("tabload: line ", at + 1)) {
        named.push_back(r.err.substr(at + 14, r.err.find(':', at + 14) - at - 14));
    }
    // A number appears once for each message about that line, so the list fixes the number of
    // messages as well as the lines: two each for 8 and 10, three for 11.
    EXPECT_EQ(named, (std::vector<std::string>{"8", "8", "10", "10", "11", "11", "11"})) << r.err;
    // Values are numbered from 1 over the fields of the file, without the two leading columns fv
    // and line, so the amount is value 6. The decimal comma has already become a point when the
    // number is checked, hence '1.234.56' for "1.234,56".
    EXPECT_NE(r.err.find("tabload: line 8: refused: value 6 '1.234.56' is not a number\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabload:   \"28.03.2025\";\"28.03.2025\";\"Gutschrift\";"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabload: line 10: error: insert into umsatz values (0, 3, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabload:   \"25.03.2025\";\"26.03.2025\";\"\xC3\x9C"
                         "berweisung\";"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tabload: line 11: error: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tabload:   Laden Hauptstra\xC3\x9F"
                         "e 5\";\"-2.150,00\"\n"),
              std::string::npos)
        << r.err;
    // An import stops at the first refused line and keeps the one line before it.
    EXPECT_NE(r.err.find("tabload import-csv: check: 7 lines read, 6 skipped, 3 refused, 0 with warnings; the "
                         "import would stop at line 8 and keep 1 line\n"),
              std::string::npos)
        << r.err;
    // Neither opening nor creating the database may happen in a check run; SQLite would leave a
    // file behind when it creates a table.
    EXPECT_FALSE(std::filesystem::exists(db));

    // A clean file checks clean.
    r = runTabload(withArgs({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--check"},
                            withArgs(BANK_ARGS, {FIXTURES + "bank_umsaetze_clean_utf8.csv"})));
    // Without a refusal the summary gives the number of lines that would be loaded in place of the
    // point where the import would stop.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("check: 5 lines read, 6 skipped, 5 would be loaded, 0 refused, 0 with warnings"),
              std::string::npos)
        << r.err;
}

// A check run gives each refused line the words the import gives it, and says where the
// import would stop and how many lines it would keep; the import then does just that.
TEST(ImportOptionsE2e, CheckSaysWhatTheImportSaysAndWhereItWouldStop) {
    TempDir dir;
    const std::string file = dir.write("in.csv", "1;2,5\n2;-1,5\n3;2.647,74\n4;0,5\n5;x,1\n");
    const std::vector<std::string> args = {"--dialect", "host",      "--table", "t", "--delimiter",
                                           ";",         "--formats", ",#",      file};
    const std::string refusal = "tabload: line 3: error: insert into t values (0, 2, 3,2.647.74) \n"
                                "tabload: line 3: refused: value 2 '2.647.74' is not a number\n"
                                "tabload:   3;2.647,74\n";
    // Each mode gets a database of its own, so the row count at the end comes from one load only.
    for (const bool atomic : {false, true}) {
        const std::string db = dir.file(atomic ? "atomic.db" : "t.db");
        std::vector<std::string> options = {"--create", "fv, ln, a, b"};
        if (atomic) options.push_back("--atomic");
        // The check and the load below share `options` and `args`, so --check is all that differs
        // between the two runs.
        auto check = runTabload(withArgs(withArgs({"import-csv", "--check", "--db", "sqlite:" + db}, options), args));
        EXPECT_EQ(check.exitCode, 1) << check.err;
        // Position 0 means that nothing, such as a notice or a warning, may come before the
        // refusal.
        EXPECT_EQ(check.err.find(refusal), 0u) << check.err;
        EXPECT_NE(check.err.find("tabload: line 5: refused: value 2 'x.1' is not a number\n"), std::string::npos)
            << check.err;
        EXPECT_NE(check.err.find("check: 5 lines read, 2 refused, 0 with warnings; the import would stop at line 3 "
                                 "and keep " +
                                 std::string(atomic ? "none (--atomic)" : "2 lines") + "\n"),
                  std::string::npos)
            << check.err;

        auto load = runTabload(withArgs(withArgs({"import-csv", "--db", "sqlite:" + db}, options), args));
        EXPECT_EQ(load.exitCode, 1) << load.err;
        EXPECT_EQ(load.err.find(refusal), 0u) << load.err;
        // With --atomic the count is 0 rather than a failed query: the table made by --create
        // outlives the rollback of the rows.
        EXPECT_EQ(rowsOf(db, "select count(*) from t"), std::vector<std::string>{atomic ? "0" : "2"}) << load.err;
    }
}

TEST(ImportOptionsE2e, CheckCountsWarningsAndExitsOneForThem) {
    TempDir dir;
    const std::string file = dir.write("j.csv", "1;02.03.2025\n2;31.02.2025\n3;04.03.2025\n");
    // No --db is given here, so the check has to work out its result without any database to ask.
    auto r = runTabload({"import-csv", "--dialect", "host", "--check", "--table", "j", "--delimiter", ";",
                         "--iso-dates", "--formats", ",DD.MM.YYYY", file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The warning quotes the field as read, not the numbers the notice was filled with.
    EXPECT_NE(r.err.find("tabload: line 2: warning: Kein g\xC3\xBCltiges Datumsformat: field 2 "
                         "'31.02.2025' is no valid date under the pattern DD.MM.YYYY\n"
                         "tabload:   2;31.02.2025\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("check: 3 lines read, 3 would be loaded, 0 refused, 1 with warnings"), std::string::npos)
        << r.err;
}

// The price list of a spreadsheet with the one quoted field whose doubled quote stands
// before a ';': by the import's string rule that quote ends the string.
std::string priceList() {
    // Binary mode keeps the bytes and line ends of the fixture as they are.
    std::ifstream in(FIXTURES + "preisliste_utf8.csv", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string quoteBeforeDelimiter = "\"\"; lose";
    // Takes the ';' out of that field and leaves the rest alone. If the fixture no longer holds
    // this text, find gives npos and replace throws std::out_of_range, so the test fails instead
    // of running on unchanged data.
    bytes.replace(bytes.find(quoteBeforeDelimiter), quoteBeforeDelimiter.size(), "\"\" lose");
    return bytes;
}

TEST(ImportOptionsE2e, Utf8PriceListKeepsEveryCharacter) {
    TempDir dir;
    const std::string db = dir.file("p.db");
    const std::string file = dir.write("preise.csv", priceList());
    // The formats go field by field; the empty one in front belongs to `nr`. Without --iso-dates
    // the dates stay in the form the file has, as in 01.04.2025.
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "preis", "--create",
                         "fv, line, nr, name, vk real, einheit, ab", "--skip", "1", "--encoding", "utf-8",
                         "--delimiter", ";", "--formats", ",@,#,@,DD.MM.YYYY", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The doubled quotes around Earl Grey come back as single ones. `vk` is declared real, which
    // is why a price of 25 reads back as 25.0.
    EXPECT_EQ(rowsOf(db, "select nr, name, vk, einheit, ab from preis order by line"),
              (std::vector<std::string>{
                  // Outside quotes, a comma becomes a point when ';' is the delimiter.
                  "4006381333|Milch 1.5 % Fett|1.19|l|01.04.2025",
                  "4001686301|M\xC3\xBCsli Nuss & Frucht|3.49|Stk|01.04.2025",
                  "4311501628|Tee 'Earl Grey' lose|2.29|100 g|01.04.2025",
                  "4000417025|Cr\xC3\xA8me fra\xC3\xAE"
                  "che 30 %|0.89|Stk|15.04.2025",
                  "4008400401|Geschenkkarte 25 \xE2\x82\xAC|25.0|Stk|01.04.2025",
                  "4012345678|\xC5\x81oso\xC5\x9B w\xC4\x99"
                  "dzony (R\xC3\xA4ucherlachs)|4.99|Stk|01.04.2025",
              }));
}

TEST(ImportOptionsE2e, Utf8FileReadAsWindows1252GetsOneWarningNamingTheOption) {
    TempDir dir;
    // This takes the fixture itself, with the field that priceList() changes, so the exit code is
    // not looked at, only the warning.
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "preis", "--skip", "1",
                         "--delimiter", ";", "--formats", ",@,#,@,DD.MM.YYYY", FIXTURES + "preisliste_utf8.csv"});
    // The warning is for the whole file: it comes once, although several lines hold characters
    // outside ASCII.
    EXPECT_EQ(countOf(r.err, "warning: the file looks like UTF-8"), 1) << r.err;
    EXPECT_NE(r.err.find("--encoding utf-8"), std::string::npos) << r.err;
    // Saying which encoding it is silences the guess, even when it is the default.
    r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "preis", "--skip", "1", "--encoding",
                    "windows-1252", "--delimiter", ";", "--formats", ",@,#,@,DD.MM.YYYY",
                    FIXTURES + "preisliste_utf8.csv"});
    EXPECT_EQ(r.err.find("looks like UTF-8"), std::string::npos) << r.err;
}

TEST(ImportOptionsE2e, InvalidUtf8IsRefusedWithItsLineNumber) {
    TempDir dir;
    const std::string db = dir.file("u.db");
    // The byte FC is an umlaut in Windows-1252 but can stand nowhere in valid UTF-8.
    const std::string file = dir.write("u.csv", "'a'\n'b'\n'M\xFCsli'\n'd'\n");
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", "--create",
                         "a, b, c", "--encoding", "utf-8", file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tabload: line 3: error: not valid UTF-8\n"), std::string::npos) << r.err;
    // Without --atomic the two lines before the bad one stay in the table.
    EXPECT_EQ(rowsOf(db, "select c from t"), (std::vector<std::string>{"a", "b"}));
}

TEST(ImportOptionsE2e, StandardInputAndTabDelimiters) {
    struct Case {
        std::string delimiter;  // as given on the command line
        std::string bytes;      // the input
    };
    // The first three cases name the same delimiter in three ways: the word, a backslash followed
    // by a t, and the tab character itself. The last one feeds the same rows with ';', so all four
    // must give the same result.
    const Case cases[] = {
        {"tab", "'x'\t1\n'y'\t2\n"},
        {"\\t", "'x'\t1\n'y'\t2\n"},
        {"\t", "'x'\t1\n'y'\t2\n"},
        {";", "'x';1\n'y';2\n"},
    };
    for (const Case& c : cases) {
        // A new folder for each case means a new database, so rows of one case cannot turn up in
        // the next.
        TempDir dir;
        const std::string db = dir.file("s.db");
        RunOptions options;
        // The argument "-" makes the command read these bytes instead of a file.
        options.stdinBytes = c.bytes;
        auto r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", "--create",
                             "a, b, c, d", "--delimiter", c.delimiter, "-"},
                            options);
        ASSERT_EQ(r.exitCode, 0) << c.delimiter << ": " << r.err;
        // Column b holds the line value, c the quoted text and d the number; no --formats is
        // needed to tell the two apart.
        EXPECT_EQ(rowsOf(db, "select b, c, d from t order by b"), (std::vector<std::string>{"0|x|1", "1|y|2"}))
            << c.delimiter;
    }
    // A delimiter of more than one character is a usage error, not its first character.
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", "--delimiter", "||", "-"});
    // Exit code 2 stands for a wrong command line; input that fails while it is read or loaded
    // gives 1.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--delimiter must be one character"), std::string::npos) << r.err;
}

TEST(ImportOptionsE2e, ColumnsNameTheColumnsThatTakeTheValues) {
    TempDir dir;
    const std::string db = dir.file("c.db");
    // The columns `id` and `note` are left out of --columns below: SQLite numbers the first by
    // itself as an integer primary key and fills the second from its default.
    execute(db, "create table kasse (id integer primary key, fv integer, line integer, bon integer, betrag real, "
                "note text default 'neu')");
    const std::string file = dir.write("k.csv", "1001;18,24-\n1002;14,55+\n");
    // The format '+' reads a sign that stands behind the number: "18,24-" becomes -18.24 and
    // "14,55+" becomes 14.55.
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "kasse", "--columns",
                         "fv, line, bon, betrag", "--delimiter", ";", "--formats", ",+", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(rowsOf(db, "select id, fv, line, bon, betrag, note from kasse order by id"),
              (std::vector<std::string>{"1|0|0|1001|-18.24|neu", "2|0|1|1002|14.55|neu"}));

    // The list becomes part of a statement, so only names may pass. The three cases are a list
    // that would end the statement and begin another, an empty list, and a list with an empty name
    // between two commas.
    for (const char* bad : {"fv, line); drop table kasse; --", "", "fv,,line"}) {
        r = runTabload(
            {"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "kasse", "--columns", bad, file});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_NE(r.err.find("--columns takes column names"), std::string::npos) << r.err;
    }
    // The table still stands with the two rows of the first run, so none of the refused lists had
    // any effect.
    EXPECT_EQ(rowsOf(db, "select count(*) from kasse"), std::vector<std::string>{"2"});
}

TEST(ImportOptionsE2e, CreateRunsOnlyOnceTheInputIsOpen) {
    TempDir dir;
    const std::string db = dir.file("n.db");
    // With a table already there, the query at the end has something to find and shows that
    // nothing was added to it.
    execute(db, "create table other (x)");
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", "--create",
                         "a, b, c", dir.file("missing.csv")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
    // Table t is absent: the missing file was noticed before the --create statement ran.
    EXPECT_EQ(rowsOf(db, "select name from sqlite_master where type = 'table'"), std::vector<std::string>{"other"});
}

TEST(ImportOptionsE2e, AtomicLoadRefusedAtItsLastLineLeavesTheTableAsItWas) {
    TempDir dir;
    const std::string db = dir.file("a.db");
    execute(db, "create table journal (fv, line, bon, betrag)");
    // This row was there before the load and has to survive the rollback.
    execute(db, "insert into journal values (9, 0, 999, 1.5)");
    const std::string bad = dir.write("bad.csv", "1001;18,24-\n1002;14,55+\n1003;7,38+\n1004;abc\n");
    // Both loads and the refused command line share these options; the file is appended last each
    // time.
    const std::vector<std::string> args = {"import-csv", "--dialect", "host",        "--db", "sqlite:" + db, "--table",
                                           "journal",    "--atomic",  "--delimiter", ";",    "--formats",    ",+"};
    auto r = runTabload(withArgs(args, {bad}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tabload: line 4: error: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("rolled back: none of the 3 lines inserted before the failure was kept"), std::string::npos)
        << r.err;
    EXPECT_EQ(rowsOf(db, "select * from journal"), std::vector<std::string>{"9|0|999|1.5"});

    // The rerun after the fix loads every line once.
    const std::string fixed = dir.write("fixed.csv", "1001;18,24-\n1002;14,55+\n1003;7,38+\n1004;1,00+\n");
    r = runTabload(withArgs(args, {fixed}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Five is the old row plus the four lines of the repaired file. Had the failed run left its
    // three rows behind, the first number would be 8 and the second still 5.
    EXPECT_EQ(rowsOf(db, "select count(*), count(distinct bon) from journal"), std::vector<std::string>{"5|5"});

    // One transaction for everything and a commit after every 2 lines exclude each other, so the
    // pair is refused as a wrong command line.
    r = runTabload(withArgs(args, {"--commit-every", "2", fixed}));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--atomic loads in one transaction and cannot go with --commit-every"), std::string::npos)
        << r.err;
}

TEST(ImportOptionsE2e, SkipCountsFileLinesInMessagesButNotInTheLineValue) {
    TempDir dir;
    const std::string db = dir.file("k.db");
    // Seven formats stand for seven fields, and the empty ones count: bon, menge and, after the
    // last comma, mwst have no format. Dropping that comma would leave the last field out of the
    // list.
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "j", "--create",
                         "fv, line, bon, datum, zeit, artikel, menge, betrag, mwst", "--skip", "1", "--delimiter", ";",
                         "--formats", ",DD.MM.YYYY,HH:mm:ss,@,,+,", FIXTURES + "kassenjournal.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(rowsOf(db, "select count(*), min(line), max(line), sum(betrag < 0) from j"),
              std::vector<std::string>{"20|0|19|6"});
    EXPECT_EQ(rowsOf(db, "select bon, datum, zeit, artikel, betrag from j where line in (0, 19) order by line"),
              (std::vector<std::string>{"1001|02.03.2025|09:07:13|Pfand|-18.24",
                                        "1020|21.03.2025|16:20:20|Milch 1.5%|13.34"}));

    const std::string file = dir.write("h.csv", "a\nb\n1\nabc\n");
    r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", "--skip", "2", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("tabload: line 4: error: insert into t values (0, 1, abc) "), std::string::npos) << r.err;
    // Under echo: a statement that succeeds goes to standard output, while the failed one appears
    // on standard error only.
    EXPECT_NE(r.out.find("insert into t values (0, 0, 1) "), std::string::npos) << r.out;

    // A negative count is a wrong command line, hence 2 and not 1.
    r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", "--skip", "-1", file});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(ImportOptionsE2e, QuietSilencesTheSummaryButNotTheErrors) {
    TempDir dir;
    const std::string file = dir.write("q.csv", "1\nabc\n");
    auto r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", "--quiet", file});
    EXPECT_EQ(r.exitCode, 1);
    // The whole of standard error is compared, so a summary or any other extra line would fail the
    // test.
    EXPECT_EQ(r.err, "tabload: line 2: error: insert into t values (0, 1, abc) \n"
                     "tabload: line 2: refused: value 1 'abc' is not a number\n"
                     "tabload:   abc\n");
    // Never a progress bar when stderr is no terminal.
    std::string many;
    // A long input of 200000 lines gives a progress display every chance to appear.
    for (int i = 0; i < 200000; ++i) many += "1\n";
    const std::string big = dir.write("big.csv", many);
    r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", big});
    EXPECT_EQ(r.exitCode, 0);
    // A carriage return or an escape sequence is what redrawing a line on a terminal would leave
    // in the captured text.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(r.err.find("\033["), std::string::npos);
}

// The fixed-width receipts in UTF-8: K head records and P positions.
const char BONS_LAYOUT[] =
    "[key]\n"
    "position = 0\n"
    "length = 1\n"
    "text = \"K\"\n"
    "[first]\n"
    "table = \"kopf\"\n"
    "columns = \"fv, rec, art, bon, tag, zeit, filiale\"\n"
    "fields = [ { start = 0, length = 1 }, { start = 1, length = 6 }, { start = 8, length = 8, format = \"DDMMYYYY\" },\n"
    "           { start = 17, length = 4, format = \"HHmm\" }, { start = 22, length = 16 } ]\n"
    "[second]\n"
    "table = \"pos\"\n"
    "columns = \"id integer primary key, fv, rec, art, artikel, name, menge, cent\"\n"
    "into = \"fv, rec, art, artikel, name, menge, cent\"\n"
    "fields = [ { start = 0, length = 1 }, { start = 1, length = 10 }, { start = 12, length = 11 },\n"
    "           { start = 24, length = 4 }, { start = 29, length = 8 } ]\n";

TEST(ImportOptionsE2e, FixedWidthUtf8ReceiptsCountCharactersAndFillNamedColumns) {
    TempDir dir;
    const std::string db = dir.file("b.db");
    const std::string layout = dir.write("bons.toml", BONS_LAYOUT);
    // The database is new and no --create is given: the tables come from the `columns` entries of
    // the layout.
    auto r = runTabload({"import-fixed", "--db", "sqlite:" + db, "--layout", layout, "--encoding", "utf-8",
                         "--iso-dates", FIXTURES + "bons_fixed_utf8.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // `rec` counts the records of the file across both tables: heads at 0 and 4, positions at 1
    // and 2. The field `filiale` is 16 characters long, which "Filiale Köln-Süd" fills exactly,
    // though it takes 18 bytes in UTF-8; counting bytes would cut off its end.
    EXPECT_EQ(rowsOf(db, "select rec, bon, tag, zeit, filiale from kopf order by rec limit 2"),
              (std::vector<std::string>{"0|004201|2025-03-25|09:11:00|Filiale K\xC3\xB6ln-S\xC3\xBC"
                                        "d",
                                        "4|004202|2025-03-26|10:22:00|Filiale K\xC3\xB6ln-S\xC3\xBC"
                                        "d"}));
    // The `into` list leaves out `id`, so SQLite numbers the rows. The two-byte umlaut in the name
    // comes before `menge` and `cent`, which would start one place too early if bytes were
    // counted. Fields without a format stay text, with leading zeros and the sign behind.
    EXPECT_EQ(rowsOf(db, "select id, rec, artikel, name, menge, cent from pos order by id limit 2"),
              (std::vector<std::string>{"1|1|4485049761|M\xC3\xBCsli Nuss|0009|0000373+",
                                        "2|2|4778524292|M\xC3\xBCsli Nuss|0001|0000256+"}));
}

TEST(ImportOptionsE2e, FixedWidthSkipCheckAndAtomic) {
    TempDir dir;
    const std::string db = dir.file("f.db");
    // This layout has neither a key nor a second table, so every record goes to t.
    const std::string layout =
        dir.write("l.toml", "[first]\ntable = \"t\"\ncolumns = \"fv, rec, a, d\"\n"
                            "fields = [ { start = 0, length = 3 }, { start = 3, length = 6, format = "
                            "\"DDMMYY\" } ]\n");
    // After the skipped header come two full records of 9 characters and one that ends before its
    // date field starts at position 3.
    const std::string file = dir.write("in.txt", "HEADER LINE\nabc010225\nabd280225\nab\n");
    auto r = runTabload({"import-fixed", "--check", "--db", "sqlite:" + db, "--layout", layout, "--skip", "1", file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tabload: line 4: error: Datensatz zu kurz\ntabload: line 4: refused: field 2 (from position "
                         "3, 6 characters) reaches beyond the end of the line (3 characters)\ntabload:   ab\n"),
              std::string::npos)
        << r.err;
    // Unlike the CSV summary, this one still gives the number that would be loaded when a record
    // is refused.
    EXPECT_NE(r.err.find("check: 3 records read, 1 skipped, 2 would be loaded, 1 refused, 0 with warnings"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(db));

    // The short last record fails the load: with --atomic no row is kept; the table that
    // --create made stands, empty.
    r = runTabload({"import-fixed", "--atomic", "--db", "sqlite:" + db, "--layout", layout, "--skip", "1", file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("rolled back"), std::string::npos) << r.err;
    EXPECT_EQ(rowsOf(db, "select count(*) from t"), std::vector<std::string>{"0"});

    // The same database again, now without --atomic: the two good records stay although the third
    // fails. The exact list of two rows also confirms that the run before left none.
    r = runTabload({"import-fixed", "--db", "sqlite:" + db, "--layout", layout, "--skip", "1", "--iso-dates", file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(rowsOf(db, "select rec, a, d from t order by rec"),
              (std::vector<std::string>{"0|abc|2025-02-01", "1|abd|2025-02-28"}));
}

}  // namespace
