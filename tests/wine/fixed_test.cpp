// The fixed-width import exports of the real TABLOAD.dll against the stand-ins: the
// database calls in order with their arguments, commits, notices and progress seen by a
// real window, host numbers read through the runtime, and a failure at every step.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "wine_helpers.hpp"

namespace tabload::wine {
namespace {

using ImportFixed2 = std::int32_t(__stdcall*)(std::uint32_t, std::int32_t, const char*, std::uint32_t, const char*,
                                              std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::int32_t,
                                              std::int32_t, const char*, std::int32_t, std::int32_t);
using ImportFixed = std::int32_t(__stdcall*)(std::uint32_t, std::int32_t, const char*, std::uint32_t, const char*,
                                             std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::int32_t,
                                             std::int32_t, const char*, std::int32_t);

// A failed connect reports only the part before the slash, as in "shop: Fehler beim Connect zur
// Datenbank".
const char* const CONNECT = "shop/secret@db";
// Each run connects once, so the first cursor handed out is the one expected throughout.
constexpr std::uint32_t CURSOR = TLS_FIRST_CURSOR;

// A journal line as the tests expect it.
struct Call {
    int op;
    std::string text;    // statement or connect string; empty when none
    std::int32_t value;  // see TlsCall
    // Lets whole journals be compared with one EXPECT_EQ, order and length included.
    bool operator==(const Call&) const = default;
};

// Reduces the journal to what the tests compare and leaves out the cursors, which
// CallsTheDatabaseInOrderWithItsArguments checks separately.
std::vector<Call> calls() {
    std::vector<Call> out;
    for (const SqlCall& c : sqlJournal()) {
        out.push_back({c.op, c.op == TLS_GET_ERROR_TEXT ? std::string() : c.text, c.value});
    }
    return out;
}

// The set-up of a working import: connect, mode 1, parameter 5000. Both settings are put back to 0
// at the end.
std::vector<Call> startCalls() {
    return {{TLS_CONNECT, CONNECT, 0}, {TLS_SET_MODE, "", 1}, {TLS_SET_PARAMETER, "", 5000}};
}

// Wraps the calls made for the records in the set-up and closing calls. The closing calls are
// expected after a failed INSERT or commit too; only a failure during set-up ends differently.
std::vector<Call> withStartAndEnd(const std::vector<Call>& middle) {
    std::vector<Call> out = startCalls();
    out.insert(out.end(), middle.begin(), middle.end());
    const std::vector<Call> end = {
        {TLS_COMPLETE, "", 0}, {TLS_SET_MODE, "", 0}, {TLS_SET_PARAMETER, "", 0}, {TLS_DISCONNECT, "", 0}};
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

Call insert(const std::string& statement) { return {TLS_EXECUTE, statement, 0}; }
// Uses the same operation as an INSERT, so a rule that fails the n-th TLS_EXECUTE counts commits
// as well.
const Call COMMIT = {TLS_EXECUTE, "commit", 0};

// Expected progress: oneTo(3) is 1, 2, 3, and oneTo(0) is empty.
std::vector<std::int32_t> oneTo(std::int32_t n) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 1; i <= n; ++i) out.push_back(i);
    return out;
}

// Holds the arguments of an import as members, so a test sets only what it cares about before
// calling run. The defaults describe a single record type without a key.
class FixedExports : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts every test with an empty journal, no planned failures and fresh call counts.
        resetStandIns();
        import2 = tabloadExport<ImportFixed2>("importFIXEDTable2");
        import1 = tabloadExport<ImportFixed>("importFIXEDTable");
        ASSERT_NE(import2, nullptr);
        ASSERT_NE(import1, nullptr);
    }
    // Checks after each test that the import used the host runtime and the SQL client properly and
    // left the runtime's buffers intact, whatever the test itself looked at.
    void TearDown() override {
        EXPECT_EQ(hrtMisuseCount(), 0) << hrtLastMisuse();
        EXPECT_EQ(tlsMisuseCount(), 0) << tlsLastMisuse();
        EXPECT_EQ(hrtBuffersIntact(), 1);
    }

    // The layout of one record type: fields of text unless a format is given.
    void oneType(const char* table, const std::vector<std::int32_t>& starts, const std::vector<std::int32_t>& lengths,
                 const std::vector<const char*>& formats) {
        // One table name goes with one record type; the key members keep their zero defaults.
        const char* tables[] = {table};
        tableNames = hrtNewStringArray(tables, 1);
        fieldStarts = hrtNewNumberArray(starts.data(), static_cast<std::int32_t>(starts.size()));
        fieldLengths = hrtNewNumberArray(lengths.data(), static_cast<std::int32_t>(lengths.size()));
        fieldFormats = hrtNewStringArray(formats.data(), static_cast<std::int32_t>(formats.size()));
        // Taken from the starts alone, so starts, lengths and formats must have equally many
        // entries.
        fieldCount = static_cast<std::int32_t>(starts.size());
    }

    // Writes the content to the file and imports it from there. firstValue becomes the first value
    // of each INSERT, hence the 7 in the expected statements; a commitInterval of 0 means no
    // commits.
    std::int32_t run(const std::string& content, std::int32_t commitInterval = 0, std::int32_t firstValue = 7) {
        writeFileBytes(path, content);
        return import2(window.arg(), firstValue, CONNECT, tableNames, path.c_str(), fieldStarts, fieldLengths,
                       fieldFormats, fieldCount, keyPosition, keyLength, keyText.c_str(), firstTypeFieldCount,
                       commitInterval);
    }

    ImportFixed2 import2 = nullptr;
    ImportFixed import1 = nullptr;
    TempFolder folder;
    // Built from folder, so it must stay declared below it: members are initialized in the order
    // of declaration.
    std::string path = folder.file("records.txt");
    HostWindow window;
    std::uint32_t tableNames = 0, fieldStarts = 0, fieldLengths = 0, fieldFormats = 0;
    // With a keyLength of 0 no key is set and all fields belong to the one type; two types need
    // the key and firstTypeFieldCount.
    std::int32_t fieldCount = 0, keyPosition = 0, keyLength = 0, firstTypeFieldCount = 0;
    std::string keyText;
};

TEST_F(FixedExports, CallsTheDatabaseInOrderWithItsArguments) {
    // Offsets 0, 5 and 11 cut "K12  O'Neil01.02.05" into "K12  ", "O'Neil" and "01.02.05".
    // Trailing blanks are dropped, the apostrophe, which would end the SQL literal, becomes a
    // double quote, and year 05 becomes 2005.
    oneType("T", {0, 5, 11}, {5, 6, 8}, {"", "", "DD.MM.YY"});
    ASSERT_EQ(run("K12  O'Neil01.02.05\r\nK13  Smith 31.12.49\r\n"), 1);
    EXPECT_EQ(calls(), withStartAndEnd({insert("insert into T values (7, 0, 'K12','O\"Neil','01.02.2005')"),
                                        insert("insert into T values (7, 1, 'K13','Smith','31.12.2049')")}));
    const std::vector<SqlCall> journal = sqlJournal();
    EXPECT_EQ(journal[0].cursor, CURSOR);  // the cursor that the connect stored
    for (std::size_t i = 1; i < journal.size(); ++i) EXPECT_EQ(journal[i].cursor, CURSOR) << i;
    // Progress counts records from 1, while the second value of each INSERT counts from 0.
    EXPECT_EQ(window.progress(), oneTo(2));
    EXPECT_TRUE(window.notices().empty());
    for (const HostMessage& m : window.messages()) EXPECT_EQ(m.wParam, 0u);
}

TEST_F(FixedExports, ImportFixedTableIsTheSameImportWithoutCommits) {
    oneType("T", {0}, {2}, {""});
    writeFileBytes(path, "aa\nbb\ncc\n");
    // This export has no commit interval as last argument. The file uses bare line feeds and the
    // first value is negative; both must work.
    ASSERT_EQ(import1(window.arg(), -3, CONNECT, tableNames, path.c_str(), fieldStarts, fieldLengths, fieldFormats, 1,
                      0, 0, "", 0),
              1);
    EXPECT_EQ(calls(), withStartAndEnd({insert("insert into T values (-3, 0, 'aa')"),
                                        insert("insert into T values (-3, 1, 'bb')"),
                                        insert("insert into T values (-3, 2, 'cc')")}));
    EXPECT_EQ(window.progress(), oneTo(3));
}

TEST_F(FixedExports, TwoRecordTypesWithHostNumbersReadThroughTheRuntime) {
    const char* tables[] = {"head", "pos"};
    tableNames = hrtNewStringArray(tables, 2);
    // Host numbers with fractions: the runtime's conversion cuts them toward zero.
    const double starts[] = {0.0, 1.9, 0.0, 1.0};
    // Cut toward zero, the starts are 0, 1, 0, 1 and the lengths 1, 6, 1, 4. Rounding would turn
    // 1.9 into 2 and 4.99 into 5 and shift or lengthen the fields.
    const double lengths[] = {1.0, 6.2, 1.0, 4.99};
    const char* formats[] = {"", "YYMMDD", "", ""};
    fieldStarts = hrtNewNumberArrayOfDoubles(starts, 4);
    fieldLengths = hrtNewNumberArrayOfDoubles(lengths, 4);
    fieldFormats = hrtNewStringArray(formats, 4);
    fieldCount = 4;
    // The first two entries describe "head", the remaining two describe "pos".
    firstTypeFieldCount = 2;
    keyLength = 1;
    // One character at position 0 is compared. "K050201" matches and goes to the first table; the
    // records starting with P go to the second.
    keyText = "K";
    ASSERT_EQ(run("K050201\nPab'c\nPdefg\n"), 1);
    EXPECT_EQ(calls(), withStartAndEnd({insert("insert into head values (7, 0, 'K','01.02.2005')"),
                                        insert("insert into pos values (7, 1, 'P','ab\"c')"),
                                        insert("insert into pos values (7, 2, 'P','defg')")}));
    // Start and length of every entry of the record's type, read anew for each record.
    EXPECT_EQ(hrtCallCount(HRT_ARRAY_GET_NUMBER), 12);
    // Three records with two fields each, a start and a length per field: 3 * 2 * 2 = 12.
    EXPECT_EQ(hrtCallCount(HRT_NUMBER_TO_INT), 12);
}

TEST_F(FixedExports, DateAndTimeFields) {
    // A notice reads record number, kind, text, joined by '@'. The umlaut is the single byte 0xFC,
    // since notices are compared byte by byte and a UTF-8 umlaut would not match.
    const std::string noDate = "1@F@Kein g\xFC"
                               "ltiges Datumsformat";
    const std::string noTime = "1@F@Keine g\xFC"
                               "ltige Zeitformat";
    const std::string mixed = "1@F@Kein g\xFC"
                              "ltiges Format (Datum/Zeit)";
    const std::string wrong = "1@F@Format-Zeichen ist Falsch";
    struct Case {
        const char* pattern;
        std::string field;                 // the field's characters in the line
        std::string literal;               // in the statement; empty when refused
        std::vector<std::string> notices;  // when refused
    };
    // Two-digit years up to 49 fall in 20xx and 50 falls in 1950, while four digits stay as they
    // are, even 0100. A date with no year gets 2000, and a year too large for 32 bits stops at
    // 2147483647. A blank date becomes null, but a blank time is refused. Characters beyond the
    // format are ignored, as in "010205XYZ". One record can bring two notices, so whole lists are
    // compared.
    const std::vector<Case> cases = {
        {"DD.MM.YYYY", "01.02.2005", "'01.02.2005'", {}},
        {"YYYY-MM-DD", "2005-02-01", "'01.02.2005'", {}},
        {"DD.MM.YY", "31.12.49", "'31.12.2049'", {}},
        {"DD.MM.YY", "01.01.50", "'01.01.1950'", {}},
        {"DDMMYYYY", "01020100", "'01.02.0100'", {}},
        {"DD.MM.YYYY", "01.02     ", "'01.02.2000'", {}},
        {"DD.MM.YYYY", "          ", "null", {}},
        {"DD.MM.YYYY", "00.05.2005", "", {noDate}},
        // A digit under a separator: misaligned, no date.
        {"DD.MM", "01902", "", {noDate}},
        {"DD.MM.YYYY", "1.5.2025  ", "", {noDate}},
        {"DD.MM.YYYY", " 1. 5.2025", "'01.05.2025'", {}},
        {"DDMMYY", "010205XYZ", "'01.02.2005'", {}},
        {"HH:mm:ss", "24:00:00", "'24:00:00'", {}},
        // The first hour of a day is a time.
        {"HH:mm:ss", "00:30:00", "'00:30:00'", {}},
        {"HHmm", "0015", "'00:15:00'", {}},
        {"HHmm", "    ", "", {noTime}},
        // The 3 under the colon: misaligned, no time.
        {"HH:mm", "0830", "", {noTime}},
        {"HH:mm", "8:15", "", {noTime}},
        {"mm:ss", "30:00", "", {noTime}},
        {"DD MM YYYY", "01 02 2005", "", {wrong, wrong}},
        {"DD.MM.YYYY HH:mm", "01.02.2005 08:30", "", {wrong, mixed}},
        {"XX", "  ", "", {wrong, mixed}},
        {"DD.MM.YYYYYYYYYYYY", "01.02.999999999999", "'01.02.2147483647'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " over '" + c.field + "'");
        // Without this the journal would still hold the calls of the cases before. The arrays are
        // made anew after it.
        resetStandIns();
        window.clear();
        // The field spans the whole line, so a field longer or shorter than its pattern reaches
        // the import uncut.
        oneType("T", {0}, {static_cast<std::int32_t>(c.field.size())}, {c.pattern});
        // A refused field costs its record, not the import: the result is 1 in both kinds of case.
        EXPECT_EQ(run(c.field + "\r\n"), 1);
        EXPECT_EQ(window.notices(), c.notices);
        if (c.literal.empty()) {
            // The database is still connected and closed in order; only the INSERT is absent.
            EXPECT_EQ(calls(), withStartAndEnd({}));
        } else {
            EXPECT_EQ(calls(), withStartAndEnd({insert("insert into T values (7, 0, " + c.literal + ")")}));
        }
    }
}

TEST_F(FixedExports, CommitsFollowSuccessfulInserts) {
    // Records 1 to 5; record 3 has a bad date and is left out.
    const std::string content = "1 01.01.2005\n2 01.01.2005\n3 00.01.2005\n4 01.01.2005\n5 01.01.2005\n";
    // The number in the statement is that of the record in the file, counted from 0. Skipped
    // records count too, so rec(4) carries 3 although it is the third INSERT.
    auto rec = [](int n) {
        return insert("insert into T values (7, " + std::to_string(n - 1) + ", '" + std::to_string(n) +
                      "','01.01.2005')");
    };
    // With interval 2 the second commit follows record 5, the fourth successful INSERT; counting
    // records instead would put it after record 4. An interval of -1 commits after every INSERT.
    const std::vector<std::pair<std::int32_t, std::vector<Call>>> cases = {
        {2, {rec(1), rec(2), COMMIT, rec(4), rec(5), COMMIT}},
        {-1, {rec(1), COMMIT, rec(2), COMMIT, rec(4), COMMIT, rec(5), COMMIT}},
        {0, {rec(1), rec(2), rec(4), rec(5)}},
    };
    for (const auto& [interval, middle] : cases) {
        SCOPED_TRACE(interval);
        resetStandIns();
        window.clear();
        oneType("T", {0, 2}, {1, 10}, {"", "DD.MM.YYYY"});
        EXPECT_EQ(run(content, interval), 1);
        EXPECT_EQ(calls(), withStartAndEnd(middle));
        EXPECT_EQ(window.notices(), std::vector<std::string>{"3@F@Kein g\xFC"
                                                             "ltiges Datumsformat"});
        // The refused record 3 reports progress like the others.
        EXPECT_EQ(window.progress(), oneTo(5));
    }
}

TEST_F(FixedExports, NoticesCarryRecordNumbersAndKinds) {
    // Each good line has 14 characters: 2 of text, 8 of date, 4 of time. "cd" ends before the
    // second field begins.
    oneType("T", {0, 2, 10}, {2, 8, 4}, {"", "DD.MM.YY", "HHmm"});
    // 1 inserted; 2 too short; 3 no time; 4 day 0; 5 too long; 6 its INSERT fails; 7 not read.
    const std::string content = "ab01.02.051230\ncd\nef00.00.000x30\ngh00.02.051230\n" + std::string(5000, 'x') +
                                "\nkl05.06.071200\nmn05.06.071200\n";
    // Record 6 carries the number 5; 05.06.07 becomes 05.06.2007 and 1200 becomes 12:00:00.
    const std::string sixth = "insert into T values (7, 5, 'kl','05.06.2007','12:00:00')";
    tlsSetError(-904, "invalid column");
    // Tied to the exact statement, so the INSERT of record 1 still succeeds.
    tlsFailOnText(TLS_EXECUTE, sixth.c_str(), -904);
    EXPECT_EQ(run(content), 0);
    // Record 3 brings a single notice, for its time, though its date reads 00.00.00. Refused
    // records are fatal for themselves only (F); the failed INSERT is a warning (W), yet it is the
    // one that stops the import.
    EXPECT_EQ(window.notices(),
              (std::vector<std::string>{"2@F@Datensatz zu kurz",
                                        "3@F@Keine g\xFC"
                                        "ltige Zeitformat",
                                        "4@F@Kein g\xFC"
                                        "ltiges Datumsformat",
                                        "5@F@Datensatz zu lang",
                                        "6@W@Insert nicht erfolgreich - invalid column (" + sixth + ")."}));
    // Refused records count as progress, but the record whose INSERT failed does not.
    EXPECT_EQ(window.progress(), oneTo(5));
    // The error code is fetched first and then passed on to fetch its text, before the closing
    // calls.
    EXPECT_EQ(calls(), withStartAndEnd({insert("insert into T values (7, 0, 'ab','01.02.2005','12:30:00')"),
                                        insert(sixth),
                                        {TLS_GET_ERROR_CODE, "", -904},
                                        {TLS_GET_ERROR_TEXT, "", -904}}));
}

TEST_F(FixedExports, FailedInsertIsAWarningAndEndsTheImport) {
    oneType("T", {0}, {2}, {""});
    tlsSetError(1205, "table T is locked");
    // The low 16 bits of 0x10004B5 are 0x04B5, that is 1205. They are not zero, so the call counts
    // as failed despite the extra high bits.
    tlsFailAt(TLS_EXECUTE, 3, 0x10004B5);  // the third INSERT; only the low 16 bits count
    EXPECT_EQ(run("01\n02\n03\n04\n05\n", 0), 0);
    // Records 4 and 5 are never sent, and the closing calls still follow the error lookup.
    std::vector<Call> middle = {insert("insert into T values (7, 0, '01')"),
                                insert("insert into T values (7, 1, '02')"),
                                insert("insert into T values (7, 2, '03')"),
                                {TLS_GET_ERROR_CODE, "", 1205},
                                {TLS_GET_ERROR_TEXT, "", 1205}};
    EXPECT_EQ(calls(), withStartAndEnd(middle));
    // The warning quotes the database's text and then the complete statement in parentheses.
    EXPECT_EQ(window.notices(), std::vector<std::string>{"3@W@Insert nicht erfolgreich - table T is locked "
                                                         "(insert into T values (7, 2, '03'))."});
    EXPECT_EQ(window.progress(), oneTo(2));
}

// A failed commit ends the import as a failed INSERT does, with its own warning.
TEST_F(FixedExports, FailedCommitIsAWarningAndEndsTheImport) {
    oneType("T", {0}, {2}, {""});
    tlsSetError(28, "disk full");
    // Interval 1 gives INSERT, commit, INSERT, commit, so the fourth execute is the second commit.
    // Its return code 55 differs from the stored error 28 on purpose: the journal shows that the
    // code comes from the error query.
    tlsFailAt(TLS_EXECUTE, 4, 55);  // the commit after the second INSERT
    EXPECT_EQ(run("01\n02\n03\n04\n", 1), 0);
    std::vector<Call> middle = {insert("insert into T values (7, 0, '01')"),
                                COMMIT,
                                insert("insert into T values (7, 1, '02')"),
                                COMMIT,
                                {TLS_GET_ERROR_CODE, "", 28},
                                {TLS_GET_ERROR_TEXT, "", 28}};
    EXPECT_EQ(calls(), withStartAndEnd(middle));
    // Unlike the INSERT warning, this one quotes no statement.
    EXPECT_EQ(window.notices(), std::vector<std::string>{"2@W@Commit nicht erfolgreich - disk full."});
    // Record 2 was inserted, but its progress is not reported because its commit failed.
    EXPECT_EQ(window.progress(), oneTo(1));
}

struct StartFailure {
    int op;                   // the operation that fails
    // Compared without withStartAndEnd, since a broken set-up leaves out part of the closing
    // calls.
    std::vector<Call> calls;  // the whole journal
    std::vector<std::string> notices;
};

TEST_F(FixedExports, FailureAtConnectOrCursorSetUp) {
    // A failed connect leaves nothing to disconnect. Once connected, a failed setting leads
    // straight to the disconnect, without completing or resetting anything. Only the connect
    // failure sends a notice; its record number is 0 because no record was read.
    const std::vector<StartFailure> cases = {
        {TLS_CONNECT, {{TLS_CONNECT, CONNECT, 0}}, {"0@F@shop: Fehler beim Connect zur Datenbank"}},
        {TLS_SET_MODE, {{TLS_CONNECT, CONNECT, 0}, {TLS_SET_MODE, "", 1}, {TLS_DISCONNECT, "", 0}}, {}},
        {TLS_SET_PARAMETER,
         {{TLS_CONNECT, CONNECT, 0}, {TLS_SET_MODE, "", 1}, {TLS_SET_PARAMETER, "", 5000}, {TLS_DISCONNECT, "", 0}},
         {}},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.op);
        resetStandIns();
        window.clear();
        oneType("T", {0}, {1}, {""});
        tlsFailAt(c.op, 1, -1);
        EXPECT_EQ(run("a\nb\n"), 0);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(window.notices(), c.notices);
        // The file has two records, but none is processed before the set-up has succeeded.
        EXPECT_TRUE(window.progress().empty());
    }
}

TEST_F(FixedExports, FailedDisconnectShowsABoxThenAWarning) {
    oneType("T", {0}, {1}, {""});
    tlsFailAt(TLS_DISCONNECT, 1, 401);
    std::int32_t result = -1;
    std::vector<SeenBox> boxes;
    {
        // A message box holds up the import until it is closed, so the watcher must exist before
        // run starts. The boxes are copied out before it goes out of scope.
        BoxWatcher watcher("Import DBASE");
        result = run("a\nb\nc\n");
        boxes = watcher.boxes();
    }
    // The result is 0 although all three records were inserted: a failed disconnect alone makes
    // the import unsuccessful.
    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fehler beim Disconnect (401)");
    EXPECT_EQ(boxes[0].caption, "Import DBASE");
    // The warning carries the number of the last record read, here 3; the return code 401 appears
    // only in the box.
    EXPECT_EQ(window.notices(), std::vector<std::string>{"3@W@Fehler beim Disconnect"});
    EXPECT_EQ(calls(),
              withStartAndEnd({insert("insert into T values (7, 0, 'a')"), insert("insert into T values (7, 1, 'b')"),
                               insert("insert into T values (7, 2, 'c')")}));
}

TEST_F(FixedExports, MissingFileMakesNoDatabaseCall) {
    oneType("T", {0}, {1}, {""});
    const std::string missing = folder.file("none.txt");
    // Called directly, because run would write a file first.
    EXPECT_EQ(import2(window.arg(), 0, CONNECT, tableNames, missing.c_str(), fieldStarts, fieldLengths, fieldFormats, 1,
                      0, 0, "", 0, 0),
              0);
    // The file is checked before the connect, so a wrong path costs no database session.
    EXPECT_TRUE(sqlJournal().empty());
    EXPECT_EQ(window.notices(), std::vector<std::string>{"0@F@" + missing + ": FIXED-File nicht gefunden"});
}

}  // namespace
}  // namespace tabload::wine
