// The delimited import exports of the real TABLOAD.dll against the stand-ins: the database
// calls in order with their arguments, the commit interval, notices and progress counts
// seen by a real window, the connection's boxes, and a failure injected at every step.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "wine_helpers.hpp"

namespace tabload::wine {
namespace {

using ImportCsvDelim = std::int32_t(__stdcall*)(std::uint32_t, std::int32_t, const char*, const char*, const char*,
                                                std::uint32_t, std::int32_t, const char*, std::int32_t);
using ImportCsv = std::int32_t(__stdcall*)(std::uint32_t, std::int32_t, const char*, const char*, const char*,
                                           std::uint32_t, std::int32_t);

const char* const CONNECT = "shop/secret@db";
constexpr std::uint32_t CURSOR = TLS_FIRST_CURSOR;

// A journal line as the tests expect it.
struct Call {
    int op;
    std::string text;    // statement or connect string; empty when none
    std::int32_t value;  // the trailing 0 of connect and execute
    bool operator==(const Call&) const = default;
};

std::vector<Call> calls() {
    std::vector<Call> out;
    for (const SqlCall& c : sqlJournal()) out.push_back({c.op, c.text, c.value});
    return out;
}

Call insert(int line, const std::string& values) {
    return {TLS_EXECUTE, "insert into T values (7, " + std::to_string(line) + ", " + values + ") ", 0};
}
const Call CONNECT_CALL = {TLS_CONNECT, CONNECT, 0};
const Call COMMIT = {TLS_EXECUTE, "commit", 0};
const Call DISCONNECT = {TLS_DISCONNECT, "", 0};

std::vector<std::int32_t> oneTo(std::int32_t n) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 1; i <= n; ++i) out.push_back(i);
    return out;
}

// Lines "1" to "count", each ending in CR LF.
std::string numberedLines(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) bytes += std::to_string(i) + "\r\n";
    return bytes;
}

class CsvExports : public ::testing::Test {
protected:
    void SetUp() override {
        resetStandIns();
        importDelim = tabloadExport<ImportCsvDelim>("importCSVTableDelim");
        importPlain = tabloadExport<ImportCsv>("importCSVTable");
        ASSERT_NE(importDelim, nullptr);
        ASSERT_NE(importPlain, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(hrtMisuseCount(), 0) << hrtLastMisuse();
        EXPECT_EQ(tlsMisuseCount(), 0) << tlsLastMisuse();
        EXPECT_EQ(hrtBuffersIntact(), 1);
    }

    void useFormats(const std::vector<const char*>& list) {
        formats = hrtNewStringArray(list.data(), static_cast<std::int32_t>(list.size()));
        lastFormatIndex = static_cast<std::int32_t>(list.size()) - 1;
    }

    std::int32_t run(const std::string& content, const char* delimiter = ",", std::int32_t commitInterval = 0) {
        writeFileBytes(path, content);
        return importDelim(window.arg(), 7, CONNECT, "T", path.c_str(), formats, lastFormatIndex, delimiter,
                           commitInterval);
    }

    ImportCsvDelim importDelim = nullptr;
    ImportCsv importPlain = nullptr;
    TempFolder folder;
    std::string path = folder.file("in.csv");
    HostWindow window;
    std::uint32_t formats = 0;
    std::int32_t lastFormatIndex = -1;
};

TEST_F(CsvExports, CallsTheDatabaseInOrderWithItsArguments) {
    useFormats({"@", "#", "+", "DD.MM.YY"});
    ASSERT_EQ(run("M\xFCller;1 234,50;12,00-;01.02.03;9\r\nO'Neil;0,5;3+;31.12.49;2\r\n", ";"), 1);
    EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, insert(0, "'M\xFCller',1234.50,-12.00,'01.02.2003',9"),
                                          insert(1, "'O\"Neil',0.5,3 ,'31.12.2049',2"), DISCONNECT}));
    const std::vector<SqlCall> journal = sqlJournal();
    for (std::size_t i = 0; i < journal.size(); ++i) EXPECT_EQ(journal[i].cursor, CURSOR) << i;
    EXPECT_EQ(window.progress(), oneTo(2));
    EXPECT_TRUE(window.notices().empty());
    for (const HostMessage& m : window.messages()) EXPECT_EQ(m.wParam, 0u);
    // Every formatted field of every line fetched its format.
    EXPECT_EQ(hrtCallCount(901), 8);
}

TEST_F(CsvExports, CommitsFollowEveryMultipleOfTheInterval) {
    for (std::int32_t interval : {3, -3, 0}) {
        resetStandIns();
        window.clear();
        ASSERT_EQ(run(numberedLines(7), ",", interval), 1);
        std::vector<Call> expected = {CONNECT_CALL};
        for (int line = 1; line <= 7; ++line) {
            expected.push_back(insert(line - 1, std::to_string(line)));
            if (interval != 0 && line % 3 == 0) expected.push_back(COMMIT);
        }
        expected.push_back(DISCONNECT);
        EXPECT_EQ(calls(), expected) << "interval " << interval;
        EXPECT_EQ(window.progress(), oneTo(7)) << "interval " << interval;
    }
}

TEST_F(CsvExports, ImportCSVTableSplitsAtCommasAndNeverCommits) {
    useFormats({"@", "@"});
    writeFileBytes(path, "a;b,c\r\nd,e\r\n");
    ASSERT_EQ(importPlain(window.arg(), 7, CONNECT, "T", path.c_str(), formats, lastFormatIndex), 1);
    EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, insert(0, "'a;b','c'"), insert(1, "'d','e'"), DISCONNECT}));
    EXPECT_EQ(window.progress(), oneTo(2));
}

TEST_F(CsvExports, RefusedInsertPostsItsStatementThenItsProgressAndEndsTheImport) {
    const std::string fifth = insert(4, "5").text;
    tlsFailOnText(TLS_EXECUTE, fifth.c_str(), -904);
    EXPECT_EQ(run(numberedLines(7), ",", 5), 0);
    std::vector<Call> expected = {CONNECT_CALL};
    for (int line = 1; line <= 5; ++line) expected.push_back(insert(line - 1, std::to_string(line)));
    expected.push_back(COMMIT);
    expected.push_back(DISCONNECT);
    EXPECT_EQ(calls(), expected);
    const std::vector<HostMessage>& messages = window.messages();
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[4].message, MSG_IMPORT_NOTICE);
    EXPECT_EQ(messages[4].text, "0@F@" + fifth);
    EXPECT_EQ(messages[5].message, MSG_IMPORT_PROGRESS);
    EXPECT_EQ(messages[5].lParam, 5);
}

TEST_F(CsvExports, InsertCodesCountByTheirLow16Bits) {
    tlsFailAt(TLS_EXECUTE, 1, 0x30000);  // low 16 bits 0: accepted
    tlsFailAt(TLS_EXECUTE, 3, 0x10004B5);
    EXPECT_EQ(run(numberedLines(4)), 0);
    EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, insert(0, "1"), insert(1, "2"), insert(2, "3"), DISCONNECT}));
    EXPECT_EQ(window.notices(), std::vector<std::string>{"0@F@" + insert(2, "3").text});
    EXPECT_EQ(window.progress(), oneTo(3));
}

TEST_F(CsvExports, LineThatIsNotPlainIsRefusedWithoutADatabaseCall) {
    EXPECT_EQ(run("1\r\n01.02.2003\r\n3\r\n"), 0);
    EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, insert(0, "1"), DISCONNECT}));
    EXPECT_EQ(window.notices(), std::vector<std::string>{"0@F@" + insert(1, "01.02.2003").text});
    EXPECT_EQ(window.progress(), oneTo(2));
}

TEST_F(CsvExports, DateAndTimeNoticesReachTheWindowAndTheLineGoesIn) {
    useFormats({"DD.MM.YYYY", "HH:mm", "DD MM YY"});
    EXPECT_EQ(run("00.01.2003,25:00,01 02 03\r\n"), 1);
    EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, insert(0, "null,null,'01.02.2003'"), DISCONNECT}));
    EXPECT_EQ(window.notices(),
              (std::vector<std::string>{"0@F@Kein g\xFC"
                                        "ltiges Datumsformat ('00.01.2003')",
                                        "0@F@Keine g\xFC"
                                        "ltige Zeitformat",
                                        "0@F@Format-Zeichen ist Falsch", "0@F@Format-Zeichen ist Falsch"}));
}

// Leading minus signs and "+" fields without a sign character keep every digit, in the
// middle of a line and at its end; minus signs at both ends refuse the line.
TEST_F(CsvExports, SignsKeepEveryDigit) {
    struct Case {
        std::vector<const char*> formats;
        std::string line;
        std::string values;  // the INSERT's values; empty: the line is refused
    };
    const std::vector<Case> cases = {
        {{"@", "#"}, "a;-89,05", "'a',-89.05"},
        {{"@", "+"}, "a;-89,05", "'a',-89.05"},
        {{"@", "#", "@"}, "a;-89,05;x", "'a',-89.05,'x'"},
        {{"@", "+", ""}, "a;14,55;7", "'a',14.55,7"},
        {{"@", "+"}, "a;14,55", "'a',14.55"},
        {{"@", "+", "#"}, "a;12,50-;3,00-", "'a',-12.50,3.00*(-1)"},
        {{"@", "#"}, "a;-12,50-", ""},
    };
    for (const Case& c : cases) {
        resetStandIns();
        window.clear();
        useFormats(c.formats);
        const std::int32_t result = run(c.line + "\r\n", ";");
        if (c.values.empty()) {
            EXPECT_EQ(result, 0) << c.line;
            EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, DISCONNECT})) << c.line;
            EXPECT_EQ(window.notices().size(), 1u) << c.line;
        } else {
            EXPECT_EQ(result, 1) << c.line;
            EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, insert(0, c.values), DISCONNECT})) << c.line;
            EXPECT_TRUE(window.notices().empty()) << c.line;
        }
    }
}

// Each value comes from its own field: a sign is rewritten where its field ends, blanks
// and CRs at a field's end are no sign, the decimal comma of a number field is a point
// with every delimiter, a quoted number field must hold a number, and a field of the file
// that holds "*(-1)" is no number.
TEST_F(CsvExports, EachValueComesFromItsOwnField) {
    struct Case {
        std::vector<const char*> formats;
        const char* delimiter;
        std::string line;     // without its CR LF
        std::string values;   // the INSERT's values; empty: the line is refused with its statement
        std::string refused;  // the refused statement's values
    };
    const std::vector<Case> cases = {
        {{"@", "+"}, ";", "Brot;2,50;", "'Brot',2.50,null", ""},
        {{"@", "+"}, ";", "Milch;-1,20;", "'Milch',-1.20,null", ""},
        {{"@", "#"}, ";", "Brot;-2,50;", "'Brot',-2.50,null", ""},
        {{"@", "+"}, ";", "Brot;2,50;12", "'Brot',2.50,12", ""},
        {{"#"}, ";", "-12,50;4711", "-12.50,4711", ""},
        {{"+"}, ";", "12,50 ", "12.50", ""},
        {{"+"}, ";", "-12,50 ", "-12.50", ""},
        {{"+"}, ";", "12,50\r", "12.50", ""},
        {{"@", "#"}, "\t", "Milch\t1,19", "'Milch',1.19", ""},
        {{"@", "+"}, "\t", "Milch\t2,25-", "'Milch',2.25*(-1)", ""},
        {{"@", "#", "+"}, "|", "x|3,5|9,99-", "'x',3.5,9.99*(-1)", ""},
        {{"#"}, ";", "\"2.647,74\"", "", "'2.647.74'"},
        {{"#"}, ";", "\"2647,74\"", "'2647.74'", ""},
        {{""}, ";", "12*(-1)", "", "12*(-1)"},
        {{"+"}, ";", "12,00-", "12.00*(-1)", ""},
    };
    for (const Case& c : cases) {
        resetStandIns();
        window.clear();
        useFormats(c.formats);
        const std::int32_t result = run(c.line + "\r\n", c.delimiter);
        if (c.values.empty()) {
            EXPECT_EQ(result, 0) << c.line;
            EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, DISCONNECT})) << c.line;
            EXPECT_EQ(window.notices(), std::vector<std::string>{"0@F@" + insert(0, c.refused).text}) << c.line;
        } else {
            EXPECT_EQ(result, 1) << c.line;
            EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, insert(0, c.values), DISCONNECT})) << c.line;
            EXPECT_TRUE(window.notices().empty()) << c.line;
        }
    }
}

// A date or time whose characters do not stand where the pattern wants them gives the
// notice of an invalid value and null; the next field keeps its own value.
TEST_F(CsvExports, MisalignedDatesAndTimesGiveTheirNoticeAndNull) {
    struct Case {
        std::vector<const char*> formats;
        std::string line;
        std::string values;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {{"", "DD.MM.YYYY"},
         "3;1.5.2025",
         "3,null",
         "0@F@Kein g\xFC"
         "ltiges Datumsformat ('01.02.0025')"},
        {{"", "DD.MM.YYYY", "@"},
         "3;1.5.2025;x",
         "3,null,'x'",
         "0@F@Kein g\xFC"
         "ltiges Datumsformat ('01.02.0025')"},
        {{"", "HH:mm", "@"},
         "1;8:15;x",
         "1,null,'x'",
         "0@F@Keine g\xFC"
         "ltige Zeitformat"},
        // A date and a time in one pattern: the notice of an invalid format, no value.
        {{"DD.MM.YYYY-HH:mm", "@"},
         "01.02.2003-08:15;x",
         "null,'x'",
         "0@F@Kein g\xFC"
         "ltiges Format (Datum/Zeit)"},
    };
    for (const Case& c : cases) {
        resetStandIns();
        window.clear();
        useFormats(c.formats);
        EXPECT_EQ(run(c.line + "\r\n", ";"), 1) << c.line;
        EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, insert(0, c.values), DISCONNECT})) << c.line;
        EXPECT_EQ(window.notices(), std::vector<std::string>{c.notice}) << c.line;
    }
}

TEST_F(CsvExports, FailedConnectShowsItsBoxAndStops) {
    tlsFailAt(TLS_CONNECT, 1, 0x2FFFB);  // low 16 bits: -5
    std::int32_t result = -1;
    std::vector<SeenBox> boxes;
    {
        BoxWatcher watcher("CSV-Import");
        result = run(numberedLines(2));
        boxes = watcher.boxes();
    }
    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fehler beim Connect! (-5)");
    EXPECT_EQ(boxes[0].caption, "CSV-Import");
    EXPECT_EQ(sqlOps(), std::vector<int>{TLS_CONNECT});
    EXPECT_TRUE(window.messages().empty());
}

// A failed commit has lost the rows since the last one: the import ends there with the
// database's reason, numbered with the line after which the commit came.
TEST_F(CsvExports, FailedCommitEndsTheImport) {
    tlsSetError(28, "disk full");
    tlsFailOnText(TLS_EXECUTE, "commit", 55);
    EXPECT_EQ(run(numberedLines(4), ",", 2), 0);
    EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL,
                                          insert(0, "1"),
                                          insert(1, "2"),
                                          COMMIT,
                                          {TLS_GET_ERROR_CODE, "", 28},
                                          {TLS_GET_ERROR_TEXT, "disk full", 28},
                                          DISCONNECT}));
    EXPECT_EQ(window.notices(), std::vector<std::string>{"2@F@Commit nicht erfolgreich - disk full."});
    EXPECT_EQ(window.progress(), oneTo(2));
}

TEST_F(CsvExports, FailedDisconnectShowsItsBoxAndFailsTheImport) {
    tlsFailAt(TLS_DISCONNECT, 1, 401);
    std::int32_t result = -1;
    std::vector<SeenBox> boxes;
    {
        BoxWatcher watcher("Import DBASE");
        result = run(numberedLines(3));
        boxes = watcher.boxes();
    }
    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fehler beim Disconnect (401)");
    EXPECT_EQ(boxes[0].caption, "Import DBASE");
    EXPECT_EQ(calls(), (std::vector<Call>{CONNECT_CALL, insert(0, "1"), insert(1, "2"), insert(2, "3"), DISCONNECT}));
    EXPECT_TRUE(window.notices().empty());
    EXPECT_EQ(window.progress(), oneTo(3));
}

TEST_F(CsvExports, MissingFileMakesNoCallAtAll) {
    EXPECT_EQ(importDelim(window.arg(), 7, CONNECT, "T", folder.file("none.csv").c_str(), 0, -1, ",", 0), 0);
    EXPECT_TRUE(sqlJournal().empty());
    EXPECT_TRUE(window.messages().empty());
}

}  // namespace
}  // namespace tabload::wine
