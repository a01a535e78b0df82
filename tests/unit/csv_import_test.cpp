// The delimited import's driver against the fakes: the statements and their order, the
// commit interval, refused lines, the connection's failures, progress and notices.
#include "delimited/csv_import.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/db_state.hpp"
#include "unit/fakes.hpp"
#include "unit/import_requests.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::delimited {
namespace {

using testing::FakeHost;
using testing::SqlCall;
using testing::TempDir;
using testing::UiEvent;

// Handed to the imports of these tests as the owner window; the first test compares it with the
// windows the fake UI recorded, so a handle lost on the way would show.
constexpr HostWindow WINDOW = 0x4711;

// One import with first value 7, connect text "db" and table T.
struct ImportRun {
    // The initialisers lean on each other: the file is written into `dir`, and the formats are
    // registered with `f.runtime`. With the defaults the last format index is -1, so no column has
    // a format and fields reach the value list as they stand.
    explicit ImportRun(const std::string& bytes, std::vector<std::string> formatList = {}, std::int32_t lastIndex = -1)
        : file(dir.write("in.csv", bytes)),
          formats(f.runtime.addStrings(std::move(formatList))),
          lastFormatIndex(lastIndex) {}

    // Returns the import's own result, 1 for success and 0 for failure. The first value 7 and the
    // connect text "db" are fixed here, which is what `insertOf` and the expected connect entry
    // rely on.
    std::int32_t delim(const char* delimiter, std::int32_t commitInterval, const char* table = "T") {
        return importCSVTableDelim(f.host, WINDOW, 7, "db", table, file.c_str(), formats, lastFormatIndex, delimiter,
                                   commitInterval);
    }

    // Members are initialised in the order of declaration, not in that of the constructor's list.
    // `dir` and `f` must stay in front of `file` and `formats`, or these would be built from
    // objects that don't exist yet.
    TempDir dir;
    FakeHost f;
    std::string file;
    HostHandle formats;
    std::int32_t lastFormatIndex;
};

// Builds the exact statement expected, including the blank after the closing bracket. `line`
// counts from 0, so the fifth line of a numbered file, "5", is insertOf(4, "5"): "insert into T
// values (7, 4, 5) ".
std::string insertOf(int line, const std::string& values) {
    return "insert into T values (7, " + std::to_string(line) + ", " + values + ") ";
}

// The file of `count` lines "1" to "count".
std::string numberedLines(int count) {
    std::string bytes;
    // The last line gets its line feed too. The value is one above the line number in the
    // statement, so a mix-up of the two counts shows in the comparison.
    for (int i = 1; i <= count; ++i) bytes += std::to_string(i) + "\n";
    return bytes;
}

// The two lines end differently, one with CR LF and one with LF alone; neither ending may leave a
// trace in the value list.
TEST(CsvImport, OneInsertPerLineBetweenConnectAndDisconnect) {
    ImportRun r("1,2\r\n3,4\n");
    // `lastReturnCode` outlives a single import. Setting it to 99 first makes the 0 expected below
    // proof that this run wrote it.
    lastReturnCode = 99;
    EXPECT_EQ(r.delim(",", 0), 1);
    EXPECT_EQ(r.f.sql.journal, (std::vector<SqlCall>{{"connect", "db", 0},
                                                     {"execute", insertOf(0, "1,2"), 0},
                                                     {"execute", insertOf(1, "3,4"), 0},
                                                     {"disconnect", "", 0}}));
    EXPECT_EQ(r.f.sql.cursors, (std::vector<std::uint32_t>(3, 0xBEEF)));
    EXPECT_EQ(dbCursor, 0xBEEF);
    EXPECT_EQ(lastReturnCode, 0);
    // Progress counts lines from 1, while the statements above number them from 0.
    EXPECT_EQ(r.f.ui.events, (std::vector<UiEvent>{{"progress", 1, "", ""}, {"progress", 2, "", ""}}));
    EXPECT_EQ(r.f.ui.windows, (std::vector<HostWindow>(2, WINDOW)));
    EXPECT_EQ(r.f.ui.wParams, (std::vector<std::uint32_t>(2, 0)));
}

// Calls the import directly, because `ImportRun` fixes the first value at 7. The smallest 32-bit
// value checks that the sign and all ten digits reach the statement; it is written as a
// subtraction since 2147483648 doesn't fit an int.
TEST(CsvImport, FirstValueAndTableStandInEveryStatement) {
    TempDir dir;
    const std::string file = dir.write("in.csv", "1\n");
    FakeHost f;
    EXPECT_EQ(importCSVTableDelim(f.host, WINDOW, -2147483647 - 1, "db", "sales", file.c_str(), 0, -1, ",", 0), 1);
    EXPECT_EQ(f.sql.statements(), std::vector<std::string>{"insert into sales values (-2147483648, 0, 1) "});
}

TEST(CsvImport, CommitsFollowEveryLineWhoseNumberIsAMultipleOfTheInterval) {
    struct Case {
        std::int32_t interval;
        std::vector<int> commitsAfter;  // line numbers from 1
    };
    // The last case is the smallest 32-bit number, whose absolute value has no 32-bit form; the
    // import must get through it and commit nothing in seven lines.
    const Case cases[] = {
        {3, {3, 6}}, {-3, {3, 6}}, {0, {}}, {1, {1, 2, 3, 4, 5, 6, 7}}, {7, {7}}, {8, {}}, {-2147483647 - 1, {}},
    };
    for (const Case& c : cases) {
        ImportRun r(numberedLines(7));
        EXPECT_EQ(r.delim(",", c.interval), 1);
        std::vector<std::string> expected;
        // `next` walks through `commitsAfter` once, so the line numbers in a case must stand in
        // ascending order.
        std::size_t next = 0;
        for (int line = 1; line <= 7; ++line) {
            expected.push_back(insertOf(line - 1, std::to_string(line)));
            if (next < c.commitsAfter.size() && c.commitsAfter[next] == line) {
                expected.push_back("commit");
                ++next;
            }
        }
        EXPECT_EQ(r.f.sql.statements(), expected) << "interval " << c.interval;
        // Commits add no progress of their own: the count stays one event per line whatever the
        // interval.
        EXPECT_EQ(r.f.ui.progress(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
    }
}

// The semicolon in "a;b,c" tells the delimiters apart: it stays inside the first text, so the
// comma did the splitting. The "@" formats put the values in quotes.
TEST(CsvImport, ImportCSVTableIsTheCommaImportWithoutCommits) {
    ImportRun r("a;b,c\nd,e\n", {"@", "@"}, 1);
    EXPECT_EQ(importCSVTable(r.f.host, WINDOW, 7, "db", "T", r.file.c_str(), r.formats, 1), 1);
    EXPECT_EQ(r.f.sql.statements(), (std::vector<std::string>{insertOf(0, "'a;b','c'"), insertOf(1, "'d','e'")}));
}

TEST(CsvImport, RefusedInsertEndsTheImportAfterItsCommitAndProgress) {
    ImportRun r(numberedLines(7));
    r.f.sql.failOnText("execute", insertOf(4, "5"), 0x12345);  // low 16 bits: 0x2345
    EXPECT_EQ(r.delim(",", 5), 0);
    EXPECT_EQ(r.f.sql.ops(), (std::vector<std::string>{"connect", "execute", "execute", "execute", "execute", "execute",
                                                       "execute", "disconnect"}));
    EXPECT_EQ(r.f.sql.statements().back(), "commit");
    // Takes the last two events, which shows that the notice comes before the progress of the same
    // line.
    std::vector<UiEvent> tail(r.f.ui.events.end() - 2, r.f.ui.events.end());
    EXPECT_EQ(tail, (std::vector<UiEvent>{{"notice", 0, "0@F@" + insertOf(4, "5"), ""}, {"progress", 5, "", ""}}));
    EXPECT_EQ(r.f.ui.progress(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    // The disconnect's code is the last one recorded.
    EXPECT_EQ(lastReturnCode, 0);
}

TEST(CsvImport, InsertCodesCountByTheirLow16Bits) {
    ImportRun r(numberedLines(2));
    r.f.sql.failOnText("execute", insertOf(0, "1"), 0x10000);  // low 16 bits 0: success
    EXPECT_EQ(r.delim(",", 0), 1);
    EXPECT_EQ(r.f.sql.statements().size(), 2u);
    EXPECT_TRUE(r.f.ui.notices().empty());
}

TEST(CsvImport, ValueListThatIsNotPlainIsRefusedWithoutADatabaseCall) {
    const std::vector<std::string> refused = {"abc", "01.02.2003", "1,'x", ""};
    for (const std::string& line : refused) {
        ImportRun r("1\n" + line + "\n3\n");
        EXPECT_EQ(r.delim(",", 2), 0) << line;
        EXPECT_EQ(r.f.sql.statements(), (std::vector<std::string>{insertOf(0, "1"), "commit"})) << line;
        // The notice quotes the whole statement that would have been sent, so the user sees the
        // offending values in place.
        EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"0@F@" + insertOf(1, line)}) << line;
        EXPECT_EQ(r.f.ui.progress(), (std::vector<std::int32_t>{1, 2})) << line;
        EXPECT_EQ(r.f.sql.ops().back(), "disconnect");
    }
}

TEST(CsvImport, LinesAndStatementsBeyondTheirRoomsAreRefusedAsTooLong) {
    const std::string TOO_LONG = "0@F@Datensatz zu lang";
    // "insert into T values (7, 0, " and ") " take 30 of the statement's 2047 characters.
    {
        // The longest list that fits: 2017 + 30 = 2047 characters.
        ImportRun r(std::string(2017, '1') + "\n");
        EXPECT_EQ(r.delim(",", 0), 1);
        EXPECT_EQ(r.f.sql.statements(), std::vector<std::string>{insertOf(0, std::string(2017, '1'))});
    }
    {
        // One character more gives 2048 and is refused. The line number 1 has one digit like 0, so
        // the 30 characters around the list still hold.
        ImportRun r("1\n" + std::string(2018, '1') + "\n3\n");
        EXPECT_EQ(r.delim(",", 2), 0);
        EXPECT_EQ(r.f.sql.statements(), (std::vector<std::string>{insertOf(0, "1"), "commit"}));
        EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{TOO_LONG});
        EXPECT_EQ(r.f.ui.progress(), (std::vector<std::int32_t>{1, 2}));
    }
    // A value list past its own room, at every block size: the line is read to its end.
    for (int blockSize : {BLOCK_SIZE, 1, 3}) {
        // Goes through `runCsvImport`, since the block size can be set in its request but not in
        // `importCSVTableDelim`. It also gives the outcome's counts.
        TempDir dir;
        const std::string file = dir.write("in.csv", std::string(3000, '\'') + "\n2\n");
        FakeHost f;
        const HostHandle formats = f.runtime.addStrings({"@"});
        import::ImportOutcome o = runCsvImport(
            f.host, testing::csvRequest(WINDOW, 7, "db", "T", file.c_str(), formats, 0, ",", 0, blockSize));
        EXPECT_EQ(o.result(), 0);
        EXPECT_GT(o.recordsRefused, 0);
        // One record read means that the import stopped after the long line and that its rest was
        // not taken for further lines.
        EXPECT_EQ(o.recordsRead, 1);
        EXPECT_EQ(f.sql.ops(), (std::vector<std::string>{"connect", "disconnect"}));
        EXPECT_EQ(f.ui.notices(), std::vector<std::string>{TOO_LONG});
    }
    // A table name that leaves no room refuses the first line.
    {
        // Here the value list is short and the table name alone, 2100 characters, exceeds the
        // statement's 2047.
        ImportRun r("1\n");
        EXPECT_EQ(r.delim(",", 0, std::string(2100, 't').c_str()), 0);
        EXPECT_EQ(r.f.sql.ops(), (std::vector<std::string>{"connect", "disconnect"}));
        EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{TOO_LONG});
    }
}

TEST(CsvImport, TheInputsEndIsTheLastLinesEnd) {
    struct Case {
        std::string bytes;                // the file
        std::vector<std::string> values;  // the value lists inserted
    };
    // An empty file is a success without rows. The byte 0x1A ends the input: what follows it is
    // ignored, while a "2" in front of it still counts as a line. A comma at the very end opens
    // one more field, which becomes null. The literal with 0x1A is split in two because the digit
    // 2 would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"", {}},
        {"1\n2", {"1", "2"}},
        {"1\n2\n", {"1", "2"}},
        {"1\r\n2\r\n", {"1", "2"}},
        {"1\n\x1A"
         "2\n",
         {"1"}},
        {"1\n2\x1A\n", {"1", "2"}},
        {"1,", {"1,null"}},
        {"\"a", {"'a"}},
    };
    for (const Case& c : cases) {
        ImportRun r(c.bytes);
        const std::int32_t result = r.delim(",", 0);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            expected.push_back(insertOf(static_cast<int>(i), c.values[i]));
        }
        std::vector<std::string> got = r.f.sql.statements();
        // A refused line leaves its statement in a notice rather than the journal; cutting the
        // four characters "0@F@" makes both comparable. Appending the notices last keeps line
        // order because a refusal can only be the final line.
        for (const std::string& n : r.f.ui.notices()) got.push_back(n.substr(4));
        EXPECT_EQ(got, expected) << c.bytes;
        EXPECT_EQ(r.f.ui.progress().size(), c.values.size()) << c.bytes;
        // The open quote is the one case that fails; the other inputs, including the empty one,
        // return 1.
        EXPECT_EQ(result, c.bytes == "\"a" ? 0 : 1) << c.bytes;
    }
}

TEST(CsvImport, EmptyLineIsRefusedAndEndsTheImport) {
    ImportRun r("1\n\n3\n");
    EXPECT_EQ(r.delim(",", 0), 0);
    EXPECT_EQ(r.f.sql.statements(), std::vector<std::string>{insertOf(0, "1")});
    EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"0@F@" + insertOf(1, "")});
}

TEST(CsvImport, ConnectFailureShowsItsBoxAndStopsBeforeAnyLine) {
    ImportRun r("1\n");
    // The low half 0xFFFB is read as a signed 16-bit number, hence -5 in both the box and
    // `lastReturnCode`.
    r.f.sql.failAt("connect", 1, 0x1FFFB);  // low 16 bits: -5
    EXPECT_EQ(r.delim(",", 0), 0);
    // Without a connection there is nothing to close, so no disconnect follows.
    EXPECT_EQ(r.f.sql.ops(), std::vector<std::string>{"connect"});
    EXPECT_EQ(r.f.ui.events, (std::vector<UiEvent>{{"box", 0, "Fehler beim Connect! (-5)", "CSV-Import"}}));
    EXPECT_EQ(lastReturnCode, -5);
}

// Both rows were accepted by the database, yet the result is 0: an import counts as successful
// only once its disconnect has succeeded.
TEST(CsvImport, DisconnectFailureShowsItsBoxAndFailsTheImport) {
    ImportRun r(numberedLines(2));
    r.f.sql.failAt("disconnect", 1, 401);
    EXPECT_EQ(r.delim(",", 0), 0);
    EXPECT_EQ(r.f.sql.statements().size(), 2u);
    EXPECT_EQ(r.f.ui.boxes(), std::vector<std::string>{"Fehler beim Disconnect (401)"});
    EXPECT_EQ(r.f.ui.events.back().caption, "Import DBASE");
    EXPECT_EQ(lastReturnCode, 401);
}

// A failed commit has lost the rows since the last one: the import ends there, as at a
// refused line, with the database's reason and the line after which the commit came.
TEST(CsvImport, FailedCommitEndsTheImportWithTheReason) {
    ImportRun r(numberedLines(6));
    // The fake counts executes, and commits are executes too: inserts 1 and 2, commit 3, inserts 4
    // and 5, commit 6. A changed interval would move the failure to another statement.
    r.f.sql.failAt("execute", 6, 77);  // the second commit: after line 4, interval 2
    r.f.sql.errorCode = 1555;
    r.f.sql.errorText = "database or disk is full";
    EXPECT_EQ(r.delim(",", 2), 0);
    EXPECT_EQ(r.f.sql.statements(), (std::vector<std::string>{insertOf(0, "1"), insertOf(1, "2"), "commit",
                                                              insertOf(2, "3"), insertOf(3, "4"), "commit"}));
    // The number in front of "@F@" is the line after which the commit came, where refused lines
    // have 0. The text comes from the database; the code 1555 doesn't appear.
    EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"4@F@Commit nicht erfolgreich - database or disk is full."});
    EXPECT_EQ(r.f.ui.progress(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.f.sql.journal.back().op, "disconnect");

    // The same failure again through `runCsvImport`, because the 0 returned above hides the counts
    // checked here.
    ImportRun outcomeRun(numberedLines(6));
    outcomeRun.f.sql.failAt("execute", 6, 77);
    outcomeRun.f.sql.errorText = "database or disk is full";
    const import::ImportOutcome outcome = runCsvImport(
        outcomeRun.f.host, testing::csvRequest(WINDOW, 7, "db", "T", outcomeRun.file.c_str(), 0, -1, ",", 2));
    EXPECT_EQ(outcome.status, import::ImportStatus::CommitFailed);
    EXPECT_EQ(outcome.commitFailedAfter, 4);
    // Four inserts were accepted, but the first commit covers two of them, so two rows are known
    // to be kept.
    EXPECT_EQ(outcome.recordsInserted, 4);
    EXPECT_EQ(outcome.recordsCommitted, 2);
    EXPECT_EQ(outcome.recordsKept(), 2);
    EXPECT_STREQ(outcome.databaseReason, "database or disk is full");
}

// The commit due after a refused line is checked too: its failure is told as well.
TEST(CsvImport, FailedCommitAfterARefusedLineIsToldToo) {
    ImportRun r("1\n2\nx\n4\n");
    r.f.sql.failOnText("execute", "commit", 77);
    r.f.sql.errorText = "disk I/O error";
    EXPECT_EQ(r.delim(",", 3), 0);
    EXPECT_EQ(r.f.ui.notices(),
              (std::vector<std::string>{"0@F@" + insertOf(2, "x"), "3@F@Commit nicht erfolgreich - disk I/O error."}));
    EXPECT_EQ(r.f.ui.progress(), (std::vector<std::int32_t>{1, 2, 3}));
}

// Without a commit interval only the disconnect keeps the rows: when it fails, none of
// them is known to be kept.
TEST(CsvImport, FailedDisconnectKeepsOnlyWhatWasCommitted) {
    // Of three rows, interval 0 commits none, interval 2 commits the first two and leaves the
    // third to the disconnect, and interval -1 commits after each line, so all three are kept.
    const struct {
        std::int32_t interval;
        std::int64_t kept;
    } cases[] = {{0, 0}, {2, 2}, {-1, 3}};
    for (const auto& c : cases) {
        ImportRun r(numberedLines(3));
        r.f.sql.failAt("disconnect", 1, 401);
        const import::ImportOutcome outcome =
            runCsvImport(r.f.host, testing::csvRequest(WINDOW, 7, "db", "T", r.file.c_str(), 0, -1, ",", c.interval));
        // The result is 0 even where all rows were committed: it tells of the failed disconnect,
        // while `recordsKept` tells of the rows.
        EXPECT_EQ(outcome.result(), 0) << c.interval;
        EXPECT_EQ(outcome.status, import::ImportStatus::DisconnectFailed);
        EXPECT_EQ(outcome.recordsInserted, 3);
        EXPECT_EQ(outcome.recordsKept(), c.kept) << c.interval;
        EXPECT_EQ(r.f.sql.journal.back().op, "disconnect");
    }
}

// A missing file, a directory and a null path are all found out before the connect, so the
// database sees no call and the user no event.
TEST(CsvImport, MissingFileFailsWithoutAnyCall) {
    TempDir dir;
    FakeHost f;
    EXPECT_EQ(importCSVTableDelim(f.host, WINDOW, 7, "db", "T", dir.file("none.csv").c_str(), 0, -1, ",", 0), 0);
    EXPECT_EQ(importCSVTableDelim(f.host, WINDOW, 7, "db", "T", dir.path().c_str(), 0, -1, ",", 0), 0);
    EXPECT_EQ(importCSVTableDelim(f.host, WINDOW, 7, "db", "T", nullptr, 0, -1, ",", 0), 0);
    EXPECT_TRUE(f.sql.journal.empty());
    EXPECT_TRUE(f.ui.events.empty());
}

// Three lines with two formatted columns make six reads. The third column lies beyond the last
// format index 1: it costs no read and its number is taken as written.
TEST(CsvImport, FormatsAreFetchedForEveryFormattedFieldOfEveryLine) {
    ImportRun r("a,1,7\nb,2,8\nc,3,9\n", {"@", "#"}, 1);
    EXPECT_EQ(r.delim(",", 0), 1);
    EXPECT_EQ(r.f.runtime.arrayStringReads, 6);
    EXPECT_EQ(r.f.sql.statements()[2], insertOf(2, "'c',3,9"));
}

// Where the host keeps its arrays as they are, each column's format is fetched at the first
// line that reaches it, and the import is the same: lines of three, two and four fields,
// the fourth column beyond the array, a sign to rewrite and a date that gives a notice.
TEST(CsvImport, FormatsFetchedOnceWhereTheArraysStayGiveTheSameImport) {
    const std::string bytes = "a,1-,00.02.2001\nb,2\nc,3,01.02.2003,4\n";
    const std::vector<std::string> formats = {"@", "+", "DD.MM.YYYY"};
    ImportRun anew(bytes, formats, 3);
    ImportRun once(bytes, formats, 3);
    // The one difference between the two runs. Each has its own host, so the order in which the
    // compiler evaluates them below doesn't matter.
    once.f.host.arraysFixed = true;
    EXPECT_EQ(once.delim(",", 0), anew.delim(",", 0));
    EXPECT_EQ(once.f.sql.journal, anew.f.sql.journal);
    EXPECT_EQ(once.f.ui.events, anew.f.ui.events);
    ASSERT_EQ(anew.f.sql.statements().size(), 3u);
    EXPECT_EQ(anew.f.ui.notices().size(), 1u);
    EXPECT_EQ(anew.f.sql.statements()[0], insertOf(0, "'a',-1,null"));
    // Fetched anew, the formats cost 3 + 2 + 4 reads for the three lines; the fourth column counts
    // although the array holds three strings. Fetched once, they cost one read for each of the
    // four columns.
    EXPECT_EQ(anew.f.runtime.arrayStringReads, 9);
    EXPECT_EQ(once.f.runtime.arrayStringReads, 4);
}

// A date without a value doesn't refuse the line: it becomes null after a notice, the insert goes
// out and the result stays 1.
TEST(CsvImport, DateNoticesComeBeforeTheLinesInsert) {
    ImportRun r("00.01.2003,1\n", {"DD.MM.YYYY"}, 0);
    EXPECT_EQ(r.delim(",", 0), 1);
    EXPECT_EQ(r.f.sql.statements(), std::vector<std::string>{insertOf(0, "null,1")});
    EXPECT_EQ(r.f.ui.events, (std::vector<UiEvent>{{"notice", 0,
                                                    "0@F@Kein g\xFC"
                                                    "ltiges Datumsformat ('00.01.2003')",
                                                    ""},
                                                   {"progress", 1, "", ""}}));
}

}  // namespace
}  // namespace tabload::delimited
