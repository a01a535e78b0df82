// `tabload import-fixed` over files as they come: records of a fixed length without line
// ends, records whose trailing blanks were cut, and lines that hold more than one record
// of the layout. Real SQLite databases read back, and dry runs where the statements tell.
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::e2e {
namespace {

using tabload::testing::TempDir;

// A bank record of 128 bytes: account (8), name (20), amount (10), day (8, DDMMYYYY), then
// blanks up to the record's end, and a mark in its last byte so that a record read from
// the wrong place shows.
std::string bankRecord(const std::string& account, const std::string& name, const std::string& amount,
                       const std::string& day) {
    auto padded = [](std::string text, std::size_t width) {
        text.resize(width, ' ');
        return text;
    };
    std::string record = padded(account, 8) + padded(name, 20) + padded(amount, 10) + padded(day, 8);
    record = padded(record, 127) + "#";
    return record;
}

const std::string BANK_LAYOUT = "record_length = 128\n"
                                "[first]\n"
                                "table = \"bank\"\n"
                                "columns = \"fv integer, rec integer, account text, name text, amount text, "
                                "day text, mark text\"\n"
                                "fields = [ { start = 0, length = 8 }, { start = 8, length = 20 },\n"
                                "           { start = 28, length = 10 }, { start = 38, length = 8, format = "
                                "\"DDMMYYYY\" },\n"
                                "           { start = 127, length = 1 } ]\n";

const std::string BANK_FILE = bankRecord("10000001", "M\xFCller GmbH", "1234,56", "01022026") +
                              bankRecord("10000002", "O'Brien", "-12,00", "02022026") +
                              bankRecord("10000003", "Schmidt", "0,99", "03022026") +
                              bankRecord("10000004", "Zahn", "100,00", "04022026");

TEST(FixedRecordsE2e, RecordsOf128BytesWithoutLineBreaksLoadEveryRecord) {
    TempDir dir;
    const std::string layout = dir.write("bank.toml", BANK_LAYOUT);
    ASSERT_EQ(BANK_FILE.size(), 512u);
    const std::string input = dir.write("bank.dat", BANK_FILE);
    const std::string db = dir.file("bank.db");
    const RunResult r = runTabload({"import-fixed", "--db", db, "--layout", layout, input});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("4 records inserted"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_EQ(sqliteRows(db, "select rec, account, name, amount, day, mark from bank order by rec"),
              (std::vector<std::string>{
                  "0|10000001|M\xC3\xBCller GmbH|1234,56|01.02.2026|#", "1|10000002|O\"Brien|-12,00|02.02.2026|#",
                  "2|10000003|Schmidt|0,99|03.02.2026|#", "3|10000004|Zahn|100,00|04.02.2026|#"}));
}

struct RecordCase {
    std::string name;
    std::string head;                // layout keys before [first]
    std::string input;               // the file
    std::vector<std::string> extra;  // options before FILE
    int exitCode;
    std::string out;  // the statements
    std::string err;  // a part of stderr; empty: nothing said about a record
};

TEST(FixedRecordsE2e, RecordLengthCountsRecordsForSkipLineAndNotices) {
    // Records of 8: a code of 2 and a day of 6.
    const std::string body = "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 2 }, "
                             "{ start = 2, length = 6, format = \"DDMMYY\" } ]\n";
    const std::vector<RecordCase> cases = {
        {"every record, the number of each before it as LINE",
         "record_length = 8\n",
         "AA010126BB010226CC010326",
         {},
         0,
         "insert into t values (0, 0, 'AA','01.01.2026')\ninsert into t values (0, 1, 'BB','01.02.2026')\n"
         "insert into t values (0, 2, 'CC','01.03.2026')\n",
         ""},
        {"--skip skips records",
         "record_length = 8\n",
         "AA010126BB010226CC010326",
         {"--skip", "2"},
         0,
         "insert into t values (0, 0, 'CC','01.03.2026')\n",
         ""},
        {"a bad day is told with its record's number",
         "record_length = 8\n",
         "AA010126BB000226CC010326",
         {},
         1,
         "insert into t values (0, 0, 'AA','01.01.2026')\ninsert into t values (0, 2, 'CC','01.03.2026')\n",
         "tabload: line 2: error: Kein g\xC3\xBCltiges Datumsformat\n"},
        {"a line end after the last record is no record",
         "record_length = 8\n",
         "AA010126BB010226\r\n",
         {},
         0,
         "insert into t values (0, 0, 'AA','01.01.2026')\ninsert into t values (0, 1, 'BB','01.02.2026')\n",
         ""},
        {"a short last record is too short",
         "record_length = 8\n",
         "AA010126BB0102",
         {},
         1,
         "insert into t values (0, 0, 'AA','01.01.2026')\n",
         "tabload: line 2: error: Datensatz zu kurz\n"},
        {"a short last record padded",
         "record_length = 8\nshort_records = \"pad\"\n",
         "AA010126BB",
         {},
         0,
         "insert into t values (0, 0, 'AA','01.01.2026')\ninsert into t values (0, 1, 'BB',null)\n",
         ""},
        // Records with a line end after each: the line end is a byte of the record.
        {"records of 8 and a line end each",
         "record_length = 9\n",
         "AA010126\nBB010226\nCC010326\n",
         {},
         0,
         "insert into t values (0, 0, 'AA','01.01.2026')\ninsert into t values (0, 1, 'BB','01.02.2026')\n"
         "insert into t values (0, 2, 'CC','01.03.2026')\n",
         ""},
        {"a UTF-8 byte order mark is not a byte of the first record",
         "record_length = 8\n",
         "\xEF\xBB\xBF"
         "AA010126BB010226",
         {"--encoding", "utf-8"},
         0,
         "insert into t values (0, 0, 'AA','01.01.2026')\ninsert into t values (0, 1, 'BB','01.02.2026')\n",
         ""},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string layout = dir.write("l.toml", c.head + body);
        const std::string input = dir.write("in.dat", c.input);
        std::vector<std::string> args = {"import-fixed", "--db", "echo:", "--layout", layout};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(input);
        const RunResult r = runTabload(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.err.find("line "), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
}

TEST(FixedRecordsE2e, PaddedShortRecordsOfATrimmedFileLoadAsTheUntrimmedFile) {
    TempDir dir;
    // Head records (key "H ") and positions ("P"); fields that end in blanks, a date and
    // a head whose fields are all blank, so that its trimmed line is the key's first letter.
    const std::string layout = dir.write(
        "l.toml", "short_records = \"pad\"\n"
                  "[key]\nposition = 0\nlength = 2\ntext = \"H \"\n"
                  "[first]\ntable = \"head\"\ncolumns = \"fv integer, rec integer, k text, shop text, day text\"\n"
                  "fields = [ { start = 0, length = 2 }, { start = 2, length = 6 },\n"
                  "           { start = 8, length = 8, format = \"DDMMYYYY\" } ]\n"
                  "[second]\ntable = \"pos\"\ncolumns = \"fv integer, rec integer, k text, article text, n text\"\n"
                  "fields = [ { start = 0, length = 1 }, { start = 1, length = 9 }, { start = 10, length = 4 } ]\n");
    const std::string untrimmed = "H Shop1 24122026\r\n"
                                  "PMilch    2   \r\n"
                                  "PBrot         \r\n"
                                  "H               \r\n"
                                  "PTee      10  ";
    // The same lines with their trailing blanks cut.
    const std::string cut = "H Shop1 24122026\r\nPMilch    2\r\nPBrot\r\nH\r\nPTee      10";
    const std::string wholeDb = dir.file("whole.db");
    const std::string cutDb = dir.file("cut.db");
    const RunResult whole =
        runTabload({"import-fixed", "--db", wholeDb, "--layout", layout, dir.write("w.txt", untrimmed)});
    const RunResult fromCut = runTabload({"import-fixed", "--db", cutDb, "--layout", layout, dir.write("c.txt", cut)});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_EQ(fromCut.exitCode, 0) << fromCut.err;
    EXPECT_NE(fromCut.err.find("5 records inserted"), std::string::npos) << fromCut.err;
    const std::vector<std::string> heads = {"0|H|Shop1|24.12.2026", "3|H||NULL"};
    const std::vector<std::string> positions = {"1|P|Milch|2", "2|P|Brot|", "4|P|Tee|10"};
    for (const std::string& db : {wholeDb, cutDb}) {
        SCOPED_TRACE(db);
        EXPECT_EQ(sqliteRows(db, "select rec, k, shop, day from head order by rec"), heads);
        EXPECT_EQ(sqliteRows(db, "select rec, k, article, n from pos order by rec"), positions);
    }

    // Without short_records the trimmed file refuses its short records, as before.
    std::string layoutText;
    {
        std::ifstream in(layout, std::ios::binary);
        layoutText.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string refusing = dir.write("r.toml", layoutText.substr(layoutText.find('\n') + 1));
    const RunResult refused = runTabload({"import-fixed", "--db", "echo:", "--layout", refusing, dir.file("c.txt")});
    EXPECT_EQ(refused.exitCode, 1);
    for (const char* line : {"line 2", "line 3", "line 4", "line 5"}) {
        EXPECT_NE(refused.err.find(std::string("tabload: ") + line + ": error: Datensatz zu kurz"), std::string::npos)
            << line << "\n"
            << refused.err;
    }
    const std::string onlyInsert = "commit\ninsert into head values (0, 0, 'H','Shop1','24.12.2026')\n";
    ASSERT_GE(refused.out.size(), onlyInsert.size()) << refused.out;
    EXPECT_EQ(refused.out.substr(refused.out.size() - onlyInsert.size()), onlyInsert);
}

TEST(FixedRecordsE2e, ALineThatHoldsAnotherWholeRecordIsWarnedAboutOnce) {
    // The fields end at 8: a line of 16 characters or more could hold a second record.
    const std::string layoutText =
        "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 4 }, { start = 4, length = 4 } ]\n";
    const std::string warning = "tabload: line 2: warning: line of 16 characters, twice or more the 8 that the "
                                "layout's fields reach: only its first record is read";
    struct Case {
        std::string name;
        std::string input;
        std::vector<std::string> extra;
        int exitCode;
        std::string warning;  // empty: none
    };
    const std::vector<Case> cases = {
        {"one character short of two records", "AAAAaaaa\nBBBBbbbbCCCCccc\n", {}, 0, ""},
        {"two records and more, twice", "AAAAaaaa\nBBBBbbbbCCCCcccc\nDDDDddddEEEEeeeeFFFF\n", {}, 0, warning},
        {"without a line end at the end", "AAAAaaaa\nBBBBbbbbCCCCcccc", {}, 0, warning},
        // A check run counts the warned record among those with warnings.
        {"in a check run", "AAAAaaaa\nBBBBbbbbCCCCcccc\n", {"--check"}, 1, warning},
        {"UTF-8 counts characters",
         "AAAAaaaa\nB\xC3\x9C"
         "BBbbbbCCCCccc\n",
         {"--encoding", "utf-8"},
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string layout = dir.write("l.toml", layoutText);
        std::vector<std::string> args = {"import-fixed", "--db", "echo:", "--layout", layout};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(dir.write("in.txt", c.input));
        const RunResult r = runTabload(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.warning.empty()) {
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
            continue;
        }
        const std::size_t at = r.err.find(c.warning);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("warning: line of", at + c.warning.size()), std::string::npos) << "told twice:\n" << r.err;
        if (c.extra.empty()) {
            // The long lines still load their first record, and the summary counts the warning.
            EXPECT_NE(r.out.find("insert into t values (0, 1, 'BBBB','bbbb')\n"), std::string::npos) << r.out;
            EXPECT_NE(r.err.find("1 with warnings"), std::string::npos) << r.err;
        }
    }

    // With record_length the same bytes are records, and nothing is warned about.
    TempDir dir;
    const std::string layout = dir.write("l.toml", "record_length = 8\n" + layoutText);
    const RunResult r = runTabload(
        {"import-fixed", "--db", "echo:", "--layout", layout, dir.write("in.txt", "AAAAaaaaBBBBbbbbCCCCcccc")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "insert into t values (0, 0, 'AAAA','aaaa')\ninsert into t values (0, 1, 'BBBB','bbbb')\n"
                     "insert into t values (0, 2, 'CCCC','cccc')\n");
}

TEST(FixedRecordsE2e, ARecordFileBeyondTheLineRoomIsRefusedWithAWordOnRecordLength) {
    // 40 bank records, 5120 bytes without a line break: more than one line can hold.
    TempDir dir;
    std::string records;
    for (int i = 0; i < 10; ++i) records += BANK_FILE;
    const std::string lines = dir.write("l.toml", BANK_LAYOUT.substr(BANK_LAYOUT.find('\n') + 1));
    const RunResult r = runTabload({"import-fixed", "--db", "echo:", "--layout", lines, dir.write("in.dat", records)});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.find("insert"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("tabload: line 1: warning: line of more than 4095 characters, many times the 128 that the "
                         "layout's fields reach: a file of records without line ends needs record_length"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tabload: line 1: error: Datensatz zu lang"), std::string::npos) << r.err;

    // With record_length every one of them loads.
    const std::string layout = dir.write("r.toml", BANK_LAYOUT);
    const RunResult loaded = runTabload({"import-fixed", "--db", "echo:", "--layout", layout, dir.file("in.dat")});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("insert into bank values (0, 39, '10000004','Zahn','100,00','04.02.2026','#')\n"),
              std::string::npos)
        << loaded.out.substr(0, 300);
}

TEST(FixedRecordsE2e, ARecordLengthTheLayoutCannotUseIsAUsageError) {
    struct Case {
        std::string name;
        std::string layout;
        std::vector<std::string> extra;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"shorter than the widest field",
         "\nrecord_length = 100\n[first]\ntable = \"t\"\nfields = [ { start = 90, length = 20 } ]\n",
         {},
         "layout l.toml line 2, key record_length: 100 is shorter than the records: field first.fields[0] ends at 110"},
        {"with a character set read through iconv",
         "record_length = 4\n[first]\ntable = \"t\"\nfields = [ { start = 0, length = 4 } ]\n",
         {"--encoding", "cp850"},
         "record_length goes only with --encoding windows-1252 or utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("l.toml", c.layout);
        std::vector<std::string> args = {"import-fixed", "--db", "echo:", "--layout", "l.toml"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(dir.write("in.txt", "AAAA"));
        RunOptions options;
        options.workDir = dir.file("");
        const RunResult r = runTabload(args, options);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace tabload::e2e
