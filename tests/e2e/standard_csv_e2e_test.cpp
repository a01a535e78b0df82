// `tabload import-csv` in its standard reading as a user runs it against real SQLite, the
// rows read back: a corpus of CSV files against what Python's csv module reads from them,
// the sample exports as users bring them, and every reason for a refused record.
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::runTabload;
using tabload::e2e::sqliteRows;
using tabload::testing::TempDir;

// The path ends in a slash, so a file name is appended as it stands. CORPUS is built from FIXTURES
// when the program starts and must stay below it.
const std::string FIXTURES = std::string(TABLOAD_SOURCE_DIR) + "/tests/e2e/fixtures/";
const std::string CORPUS = FIXTURES + "csv_corpus/";

// The records of expected.txt (written by csv_corpus/make_expected.py), by file name: each
// record's fields joined by "|".
std::vector<std::pair<std::string, std::vector<std::string>>> expectedCorpus() {
    // A file that cannot be opened gives an empty list and no error here; the caller's check on
    // the number of files turns that into a failure.
    std::ifstream in(CORPUS + "expected.txt", std::ios::binary);
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    for (std::string line; std::getline(in, line);) {
        // A line "== a.csv" opens the entry a.csv, and the lines after it are its records up to
        // the next such line. A record whose own text began with "== " would be taken for a new
        // file.
        if (line.rfind("== ", 0) == 0) {
            files.emplace_back(line.substr(3), std::vector<std::string>{});
            continue;
        }
        // Undoes the escapes in one pass: a raw tab parts two fields and becomes the bar that
        // sqliteRows puts between cells, while a tab inside a field is written as backslash and t.
        // So a, backslash, t, b, raw tab, c gives the fields "a<tab>b" and "c". A doubled
        // backslash gives one, and a lone backslash at the end of the line stays.
        std::string record;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\t') {
                record += '|';
            } else if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                record += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            } else {
                record += line[i];
            }
        }
        // Needs a "== " line before the first record, since back() on an empty vector is
        // undefined.
        files.back().second.push_back(record);
    }
    return files;
}

// The number of fields of a record as expected.txt writes it.
int fieldsOf(const std::string& record) {
    // Counts the bars and adds one, so "a|b|c" gives 3 and an empty record gives 1. A bar inside a
    // value counts as well, so the record passed in must hold none of its own.
    int fields = 1;
    for (const char c : record) fields += c == '|' ? 1 : 0;
    return fields;
}

TEST(StandardCsvE2e, TheCorpusLoadsValueByValueAsPythonsCsvModuleReadsIt) {
    const auto files = expectedCorpus();
    // Without this floor a missing or cut expected.txt would leave the loop little or nothing to
    // check, and the test would pass.
    ASSERT_GE(files.size(), 14u) << "csv_corpus/expected.txt";
    for (const auto& [name, records] : files) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(records.empty());
        TempDir dir;
        const std::string db = dir.file("t.db");
        // The first record alone sets the width of the table, so it has to be typical of its file.
        const int fields = fieldsOf(records.front());
        // For two fields this gives the columns "fv, line, c1, c2" and the query "select c1, c2".
        // The import fills fv and line itself ahead of the fields of the file; expected.txt knows
        // nothing of them, so the query leaves them out.
        std::string columns = "fv, line";
        std::string select = "select ";
        for (int i = 1; i <= fields; ++i) {
            columns += ", c" + std::to_string(i);
            select += (i > 1 ? ", c" : "c") + std::to_string(i);
        }
        // The last four characters of the name choose the delimiter: .ssv a semicolon, .tsv a tab,
        // anything else a comma. A name shorter than four characters would make substr throw.
        const std::string ending = name.substr(name.size() - 4);
        const std::string delimiter = ending == ".ssv" ? ";" : ending == ".tsv" ? "tab" : ",";
        auto r = runTabload({"import-csv", "--db", "sqlite:" + db, "--table", "t", "--create", columns, "--encoding",
                             "utf-8", "--delimiter", delimiter, "--formats", "@*", CORPUS + name});
        // A failed load ends the whole test at this file, as comparing its rows would add nothing;
        // a difference in the rows below is only noted and the next file follows.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Python tells no null from an empty text: an empty unquoted field is null here.
        EXPECT_EQ(sqliteRows(db, select + " from t order by line", ""), records);
    }
}

TEST(StandardCsvE2e, EmptyFieldsAreNullAndAQuotedEmptyTextIsEmpty) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    auto r = runTabload({"import-csv", "--db", "sqlite:" + db, "--table", "t", "--create", "fv, line, a, b, c",
                         "--formats", "@*", CORPUS + "empty_fields.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Nulls print as NULL here, unlike in the corpus test, so that the two kinds of empty field
    // can be told apart: "||" is three empty texts with two bars between them, "NULL|NULL|NULL"
    // three nulls.
    EXPECT_EQ(sqliteRows(db, "select a, b, c from t order by line", "NULL"),
              (std::vector<std::string>{"NULL|NULL|NULL", "||", "a|NULL|c"}));
}

TEST(StandardCsvE2e, TheBankExportLoadsEveryBookingWithItsAmountFromItsOwnHeader) {
    TempDir dir;
    const std::string db = dir.file("bank.db");
    // Six formats stand for the six fields of a booking. The fv and line columns come on top,
    // which makes the eight names that the table must have below.
    auto r = runTabload({"import-csv", "--db", "sqlite:" + db, "--table", "umsatz", "--skip", "5", "--header",
                         "--create", "auto", "--delimiter", ";", "--thousands", ".", "--iso-dates", "--formats",
                         "DD.MM.YYYY,DD.MM.YYYY,@,@,@,#", FIXTURES + "bank_umsaetze.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A load can succeed and still warn, so the exit status alone would not show it.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_EQ(sqliteRows(db, "select name from pragma_table_info('umsatz') order by cid"),
              (std::vector<std::string>{"fv", "line", "buchungstag", "valuta", "buchungstext",
                                        "auftraggeber_beguenstigter", "verwendungszweck", "betrag_eur"}));
    // SQLite types each value and not the column, so in betrag_eur a whole amount comes back as
    // integer (-89) and the others as real. Row 3 holds a line break inside a field and the next
    // row is still 4: line counts records from 0, not lines of the file. The payee of row 5 is an
    // empty text, as a null would print as NULL. Some literals are split after a \x escape because
    // a following b, c or e would be read as another hex digit.
    EXPECT_EQ(
        sqliteRows(db, "select line, buchungstag, valuta, buchungstext, auftraggeber_beguenstigter, verwendungszweck, "
                       "betrag_eur, typeof(betrag_eur) from umsatz order by line"),
        (std::vector<std::string>{
            "0|2025-03-31|2025-03-31|Lastschrift|Stadtwerke M\xC3\xBCnchen GmbH|Abschlag M\xC3\xA4rz; Vertrag "
            "4711|-89|integer",
            "1|2025-03-28|2025-03-28|Gutschrift|B\xC3\xA4"
            "ckerei Sch\xC3\xB6n KG|Rechnung 2025-117|1234.56|real",
            "2|2025-03-27|2025-03-27|Kartenzahlung|Caf\xC3\xA9 \xC3\x96lm\xC3\xBChle|Kartenzahlung girocard|-4.2|real",
            "3|2025-03-25|2025-03-26|\xC3\x9C"
            "berweisung|Gr\xC3\xBC\xC3\x9F"
            "e & Co. OHG|Miete April\nLaden Hauptstra\xC3\x9F"
            "e 5|-2150|integer",
            "4|2025-03-24|2025-03-24|Gutschrift|O'Brien Teehandel|Erstattung \"Bio-Tee\"|19.99|real",
            "5|2025-03-21|2025-03-21|Entgelt||Kontof\xC3\xBChrung 03/2025 \xE2\x80\x93 2,50 \xE2\x82\xAC|-2.5|real",
        }));
}

TEST(StandardCsvE2e, TheRegisterJournalLoadsEveryLineWithItsSignedAmount) {
    TempDir dir;
    const std::string db = dir.file("kasse.db");
    // The format list has seven entries, and the empty ones (first, fifth and last) belong to bon,
    // menge and mwst, which are read as plain numbers. Without --iso-dates the dates stay as
    // 02.03.2025.
    auto r = runTabload({"import-csv", "--db", "sqlite:" + db, "--table", "journal", "--header", "--create", "auto",
                         "--delimiter", ";", "--thousands", ".", "--formats", ",DD.MM.YYYY,HH:mm:ss,@,,+,",
                         FIXTURES + "kassenjournal.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("20 lines inserted"), std::string::npos) << r.err;
    const auto rows = sqliteRows(db, "select line, bon, datum, uhrzeit, artikel, menge, betrag, mwst from journal "
                                     "order by line");
    // Must be an ASSERT: the lines below index up to rows[19].
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0], "0|1001|02.03.2025|09:07:13|Pfand|3|-18.24|7");
    EXPECT_EQ(rows[1], "1|1002|03.03.2025|10:14:26|Kaffee gro\xC3\x9F|2|14.55|7");
    EXPECT_EQ(rows[6], "6|1007|08.03.2025|15:49:31|Milch 1,5%|2|11.58|7");
    EXPECT_EQ(rows[19], "19|1020|21.03.2025|16:20:20|Milch 1,5%|4|13.34|7");
    // Checks the signs over the whole table, where the samples above show only one negative
    // amount. The sum is rounded to cents because adding binary fractions can leave a tiny
    // remainder.
    EXPECT_EQ(sqliteRows(db, "select round(sum(betrag), 2), count(*) from journal where betrag < 0"),
              (std::vector<std::string>{"-65.87|6"}));
}

TEST(StandardCsvE2e, ThePriceListKeepsEveryCharacterAsUtf8) {
    TempDir dir;
    const std::string db = dir.file("preis.db");
    auto r = runTabload({"import-csv", "--db", "sqlite:" + db, "--table", "preis", "--header", "--create", "auto",
                         "--encoding", "utf-8", "--delimiter", ";", "--thousands", ".", "--formats",
                         ",@,#,@,DD.MM.YYYY", FIXTURES + "preisliste_utf8.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The Polish letters and the euro sign are not in Latin-1, so a detour through that set would
    // show here. The third name holds the delimiter and double quotes as part of its text.
    EXPECT_EQ(sqliteRows(db, "select artikelnr, bezeichnung, vk_preis, einheit, gueltig_ab from preis order by line"),
              (std::vector<std::string>{
                  "4006381333|Milch 1,5 % Fett|1.19|l|01.04.2025",
                  "4001686301|M\xC3\xBCsli Nuss & Frucht|3.49|Stk|01.04.2025",
                  "4311501628|Tee \"Earl Grey\"; lose|2.29|100 g|01.04.2025",
                  "4000417025|Cr\xC3\xA8me fra\xC3\xAE"
                  "che 30 %|0.89|Stk|15.04.2025",
                  "4008400401|Geschenkkarte 25 \xE2\x82\xAC|25|Stk|01.04.2025",
                  "4012345678|\xC5\x81oso\xC5\x9B w\xC4\x99"
                  "dzony (R\xC3\xA4ucherlachs)|4.99|Stk|01.04.2025",
              }));
}

TEST(StandardCsvE2e, NullMarkersOfStatisticsTablesAreNull) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    // The point has two roles here: inside 1.234 it separates thousands and gives 1234, while a
    // field that is nothing but a point is a null marker. A marker therefore has to match the
    // whole field.
    const std::string file = dir.write("stat.csv", "Kreis;2023;2024\nA-Stadt;1.234;.\nB-Land;-;x\nC-Dorf;12;7\n");
    auto r = runTabload({"import-csv",  "--db", "sqlite:" + db, "--table", "t",      "--header", "--create", "auto",
                         "--delimiter", ";",    "--thousands",  ".",       "--null", ".",        "--null",   "-",
                         "--null",      "x",    "--formats",    "@,#*",    file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The headings 2023 and 2024 become the columns c2023 and c2024, and Kreis is put in lower
    // case.
    EXPECT_EQ(sqliteRows(db, "select kreis, c2023, c2024 from t order by line"),
              (std::vector<std::string>{"A-Stadt|1234|NULL", "B-Land|NULL|NULL", "C-Dorf|12|7"}));
}

TEST(StandardCsvE2e, TheHostDialectKeepsTheHostsCharacterRules) {
    TempDir dir;
    const std::string file = dir.write("t.csv", "O'Brien;9,90-\n");
    // Both runs read the same line and differ in two places: the host dialect turns the apostrophe
    // into a double quote and writes the trailing minus as a factor, 9.90*(-1), while the standard
    // reading doubles the apostrophe and writes -9.90. The blank before the line end belongs to
    // the echoed statement.
    auto host = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "T", "--delimiter", ";",
                            "--formats", "@,+", file});
    EXPECT_EQ(host.out, "insert into T values (0, 0, 'O\"Brien',9.90*(-1)) \n");
    auto standard =
        runTabload({"import-csv", "--db", "echo:", "--table", "T", "--delimiter", ";", "--formats", "@,+", file});
    EXPECT_EQ(standard.out, "insert into T values (0, 0, 'O''Brien',-9.90) \n");
}

// One reason for a refused record: the file, the options after the table, what standard
// error must hold.
struct ReasonCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    // Looked for as a part of stderr, so other text may stand around it.
    std::string message;
};

std::string journalWithShortLine22() {
    std::string bytes;
    for (int i = 1; i <= 21; ++i) bytes += std::to_string(i) + ";a;b;c;d;e;f\n";
    return bytes + "22;a;b;c;d;e\n";
}

const std::vector<ReasonCase> REASON_CASES = {
    {"a line one field short",
     journalWithShortLine22(),
     {"--delimiter", ";", "--formats", ",@,@,@,@,@,@"},
     "tabload: error: line 22 has 6 fields, the formats name 7\n"},
    {"a line with a field too many",
     "1,2,3\n",
     {"--formats", "#,#"},
     "tabload: error: line 1 has 3 fields, the formats name 2\n"},
    {"fewer fields than a repeated last format needs",
     "1\n",
     {"--formats", "#,@*"},
     "tabload: error: line 1 has 1 field, the formats name at least 2\n"},
    {"a point and a comma without --thousands",
     "a;1.234,56\n",
     {"--delimiter", ";", "--formats", "@,#"},
     "tabload: line 1: error: field 2 '1.234,56' has a point and a comma: name the thousands separator with "
     "--thousands . (or ' ', ')\n"},
    {"a thousands separator out of place",
     "a;1.23\n",
     {"--delimiter", ";", "--thousands", ".", "--formats", "@,#"},
     "tabload: line 1: error: field 2 '1.23' has a thousands separator that does not stand every three digits\n"},
    {"an unformatted field that is no number",
     "1;EUR\n",
     {"--delimiter", ";", "--formats", "#,"},
     "tabload: line 1: error: field 2 'EUR' is not a number\n"},
    {"a sign at both ends",
     "-12,50-\n",
     {"--delimiter", ";", "--formats", "+"},
     "tabload: line 1: error: field 1 '-12,50-' has a sign at both ends\n"},
    {"a quote that the end of the file leaves open",
     "a,b\nc,\"d\ne\n",
     {"--formats", "@,@"},
     "tabload: line 2: error: field 2 'd\\x0ae\\x0a': quoted field not closed at the end of the input\n"},
    {"a refusal after a record of several lines names its own first line",
     "\"a\nb\";1\n\"c\nd\";x\n",
     {"--delimiter", ";", "--formats", "@,#"},
     "tabload: line 3: error: field 2 'x' is not a number\n"},
};

TEST(StandardCsvE2e, EveryReasonForARefusedRecordIsToldWithItsLine) {
    for (const ReasonCase& c : REASON_CASES) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The target echo: prints the statements to stdout, so these cases need no database. The
        // file goes last, after the options of the case.
        std::vector<std::string> args = {"import-csv", "--db", "echo:", "--table", "t"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir.write("in.csv", c.bytes));
        auto r = runTabload(args);
        // A refused record ends with status 1; options that cannot be used end with 2, as the host
        // dialect test below expects.
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(StandardCsvE2e, ABlankLastLineIsNoError) {
    TempDir dir;
    // The last line holds only a line end. Counted as a record it would have too few fields for
    // the two formats; it must give neither an error nor a statement.
    auto r = runTabload(
        {"import-csv", "--db", "echo:", "--table", "t", "--formats", "#,@", dir.write("in.csv", "1,a\r\n2,b\r\n\r\n")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "insert into t values (0, 0, 1,'a') \ninsert into t values (0, 1, 2,'b') \n");
}

TEST(StandardCsvE2e, OptionsOfTheStandardReadingAreRefusedWithTheHostDialect) {
    TempDir dir;
    const std::string file = dir.write("in.csv", "1\n");
    // Each entry is an option together with its value, if it takes one, so that the refusal is
    // about the dialect and not about a missing value.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--header"}, {"--thousands", "."}, {"--null", "-"}, {"--create", "auto"}}) {
        std::vector<std::string> args = {"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        auto r = runTabload(args);
        EXPECT_EQ(r.exitCode, 2) << extra[0];
        EXPECT_NE(r.err.find("needs --dialect csv"), std::string::npos) << r.err;
    }
    // No dialect is named here, so the standard reading applies and --thousands itself is allowed;
    // only its value x is refused.
    auto r = runTabload({"import-csv", "--db", "echo:", "--table", "t", "--thousands", "x", file});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--thousands takes"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// One import of a file in code page 850 ("M\x81sli", "Gr\x94\xE1" "e"), by each command.
struct CharsetCase {
    const char* command;
    // {DIR} is filled in when the case runs, because its temporary folder does not exist before.
    std::vector<std::string> args;  // the options before the file, the layout's folder as {DIR}
    std::string bytes;              // the file
    std::string query;              // what reads the loaded text back
};

TEST(StandardCsvE2e, AnyCharacterSetThatIconvKnowsReachesTheDatabaseAsText) {
    // Both cases load the same two words. In the fixed layout each word takes 5 bytes of code page
    // 850 and the price starts at 6. In UTF-8 the words are 6 and 7 bytes long, so cutting the
    // fields by UTF-8 bytes would miss both the ends and the price.
    const std::vector<CharsetCase> cases = {
        {"import-csv",
         {"--table", "t", "--create", "fv, line, name, price", "--delimiter", ";", "--formats", "@,#"},
         "M\x81sli;3,49\nGr\x94\xE1"
         "e;1,00\n",
         "select name, price from t order by line"},
        {"import-fixed",
         {"--layout", "{DIR}/layout.toml"},
         "M\x81sli 349\nGr\x94\xE1"
         "e 100\n",
         "select name, price from t order by rec"},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.command);
        TempDir dir;
        // Written for both commands, though only import-fixed is given its path. Its record number
        // column is called rec, hence the other sort order in that case's query.
        dir.write("layout.toml", "[first]\ntable = \"t\"\ncolumns = \"fv, rec, name, price\"\n"
                                 "fields = [ { start = 0, length = 5 }, { start = 6, length = 3 } ]\n");
        const std::string db = dir.file("t.db");
        std::vector<std::string> args = {c.command, "--db", "sqlite:" + db, "--encoding", "cp850"};
        for (std::string arg : c.args) {
            // Works on a copy, as the case is const. The 5 is the length of "{DIR}", and only the
            // first one in an argument is replaced.
            if (const std::size_t at = arg.find("{DIR}"); at != std::string::npos) arg.replace(at, 5, dir.file(""));
            args.push_back(arg);
        }
        args.push_back(dir.write("in.txt", c.bytes));
        auto r = runTabload(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto rows = sqliteRows(db, c.query);
        ASSERT_EQ(rows.size(), 2u);
        // Only the cell before the first bar is compared: the prices differ between the two
        // commands, 3,49 in one file and 349 in the other.
        EXPECT_EQ(rows[0].substr(0, rows[0].find('|')), "M\xC3\xBCsli");
        EXPECT_EQ(rows[1].substr(0, rows[1].find('|')), "Gr\xC3\xB6\xC3\x9F"
                                                        "e");
    }
}

TEST(StandardCsvE2e, AByteThatTheCharacterSetDoesNotDefineRefusesItsLine) {
    TempDir dir;
    auto r = runTabload({"import-csv", "--db", "echo:", "--table", "t", "--encoding", "ascii", "--delimiter", ";",
                         "--formats", "@,#", dir.write("in.csv", "a;1\nb\xE4;2\nc;3\n")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "insert into t values (0, 0, 'a',1) \n");
    EXPECT_NE(r.err.find("tabload: line 2: refused: the line holds a byte that ascii does not define\n"),
              std::string::npos)
        << r.err;
    // The test makes neither the layout x nor the file in, so the message expected here also shows
    // that the character set is judged before they are needed.
    r = runTabload({"import-fixed", "--db", "echo:", "--encoding", "no-such-set", "--layout", "x", "in"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("a character set that iconv knows"), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST(StandardCsvE2e, ImportFixedMakesItsTablesFromTheLayoutsFieldNames) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    // A line with K at position 0 goes to head, the other one to pos. In "K000042 24122026 1830"
    // the fields are characters 1 to 6, 8 to 15 and 17 to 20: 000042, 24122026 and 1830. From
    // "P4711" the four characters after the P are taken.
    const std::string layout = dir.write(
        "layout.toml",
        "[key]\nposition = 0\nlength = 1\ntext = \"K\"\n"
        "[first]\ntable = \"head\"\nfields = [ { start = 1, length = 6, name = \"Bon-Nr.\" },\n"
        "  { start = 8, length = 8, format = \"DDMMYYYY\", name = \"Tag\" }, { start = 17, length = 4, format = "
        "\"HHmm\" } ]\n"
        "[second]\ntable = \"pos\"\ncolumns = \"fv, rec, article\"\nfields = [ { start = 1, length = 4 } ]\n");
    auto r = runTabload({"import-fixed", "--db", "sqlite:" + db, "--layout", layout, "--create", "auto",
                         dir.write("in.txt", "K000042 24122026 1830\nP4711\n")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // "Bon-Nr." becomes bon_nr, and the third field, which has no name, is called c3 after its
    // place. The types follow the formats; a field without one is text, which keeps the leading
    // zeros of 000042.
    EXPECT_EQ(sqliteRows(db, "select name, lower(type) from pragma_table_info('head') order by cid"),
              (std::vector<std::string>{"fv|integer", "line|integer", "bon_nr|text", "tag|date", "c3|time"}));
    EXPECT_EQ(sqliteRows(db, "select * from head"), (std::vector<std::string>{"0|0|000042|24.12.2026|18:30:00"}));
    // A record type whose layout names its columns keeps them.
    EXPECT_EQ(sqliteRows(db, "select name from pragma_table_info('pos') order by cid"),
              (std::vector<std::string>{"fv", "rec", "article"}));
    // Unlike import-csv, import-fixed takes no column list after --create: a layout can fill
    // several tables, and one list could not say which it means.
    r = runTabload({"import-fixed", "--db", "echo:", "--layout", layout, "--create", "fv int", dir.file("in.txt")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--create takes auto"), std::string::npos) << r.err;
}

}  // namespace
