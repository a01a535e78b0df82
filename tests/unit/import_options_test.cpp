// What the imports do with the options beyond the exports' rules: lines skipped at the
// start, UTF-8 input (byte order mark, refused lines, positions in characters), setup
// statements once the input is open, atomic loads, check runs that go on past refused
// lines, ISO dates, and the raw text of every line for the observer.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "delimited/csv_import.hpp"
#include "fixedwidth/fixed_import.hpp"
#include "text/calendar.hpp"
#include "text/utf8.hpp"
#include "unit/fakes.hpp"
#include "unit/import_requests.hpp"
#include "unit/temp_dir.hpp"

namespace tabload {
namespace {

using import::ImportOutcome;
using testing::FakeHost;
using testing::TempDir;

// What the observer was told.
struct Recorded : import::ImportObserver {
    // One handled line as the observer was told of it. The defaulted comparison covers all four
    // members, so an expectation on a line also pins its file line number, the cut mark and the
    // refusal.
    struct Line {
        std::int64_t fileLine;
        std::string raw;
        bool cut;
        bool refused;
        bool operator==(const Line&) const = default;
    };
    // Counted rather than flagged, so that a test can tell a single warning from a repeated one.
    void inputLooksUtf8() override { ++utf8Warnings; }
    // Copies the text by its length, so the record stays valid after the call returns and does not
    // depend on a terminating zero.
    void lineHandled(std::int64_t fileLine, const char* raw, int rawLength, bool rawCut, bool refused) override {
        lines.push_back({fileLine, std::string(raw, static_cast<std::size_t>(rawLength)), rawCut, refused});
    }
    int utf8Warnings = 0;
    std::vector<Line> lines;
};

// One delimited import of `bytes` into T with first value 7, connect text "db".
struct CsvRun {
    // An empty format list gives a last index of -1, and a single format gives 0. The index
    // therefore names the last entry and is not a count.
    CsvRun(const std::string& bytes, std::vector<std::string> formatList = {})
        : file(dir.write("in.csv", bytes)),
          formats(f.runtime.addStrings(formatList)),
          lastIndex(static_cast<std::int32_t>(formatList.size()) - 1) {}

    // Takes the options by value, so putting in the default observer leaves the caller's copy
    // alone and the same options can serve several runs. A test that brings its own observer finds
    // `seen` empty. The 0 after the delimiter is the commit interval; tests that need commits
    // along the way call runCsvImport themselves.
    ImportOutcome run(import::ImportOptions options, const char* delimiter = ",",
                      int blockSize = delimited::BLOCK_SIZE) {
        if (options.observer == nullptr) options.observer = &seen;
        return delimited::runCsvImport(f.host, testing::csvRequest(1, 7, "db", "T", file.c_str(), formats, lastIndex,
                                                                   delimiter, 0, blockSize, options));
    }

    // The order of these members matters, because they are initialised as declared: `file` is
    // written into `dir`, and `formats` is registered with the runtime inside `f`. Moving either
    // user above what it needs would read an object that is not yet built.
    TempDir dir;
    FakeHost f;
    std::string file;
    HostHandle formats;
    std::int32_t lastIndex;
    Recorded seen;
};

// The statement expected for a delimited line. `line` counts from 0 after any skipped lines, so it
// is not the file line number. The blank at the end belongs to the text, which is compared
// exactly; the fixed-width statements further down have none.
std::string insertOf(int line, const std::string& values) {
    return "insert into T values (7, " + std::to_string(line) + ", " + values + ") ";
}

// complete() has to answer false both for bytes that can never be right and for a sequence that is
// still waiting for its continuation when the input ends.
TEST(Utf8, ValidatorTakesWellFormedSequencesOnly) {
    struct Case {
        std::string bytes;
        bool complete;
    };
    // The refused forms sit at the edges of the encoding: C0 AF and E0 80 AF both spell the slash
    // in more bytes than it needs, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000,
    // one past the last code point.
    const Case cases[] = {
        {"plain ASCII", true},
        {"\xC5\x81oso\xC5\x9B", true},                // two-byte characters
        {"\xE2\x82\xAC and \xF0\x9F\x98\x80", true},  // three and four bytes
        {"\xC5", false},                              // cut at the end
        {"\xFC"
         "ber",
         false},                      // a Windows-1252 byte
        {"\xC0\xAF", false},          // overlong form
        {"\xE0\x80\xAF", false},      // overlong three-byte form
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xC5\x81\x81", false},      // a continuation byte alone
    };
    for (const Case& c : cases) {
        // A new validator for each case, since it carries its state from one feed to the next and
        // a cut sequence would spoil the case after it.
        Utf8Validator v;
        // Fed byte by byte, as the pieces of a line come across blocks.
        for (char b : c.bytes) v.feed(&b, 1);
        EXPECT_EQ(v.complete(), c.complete) << c.bytes;
    }
}

// A guess made from the first bytes of an input. Pure ASCII reads the same either way and so gives
// no sign, while a lead byte at the very end counts in favour, because a block may end in the
// middle of a character.
TEST(Utf8, LooksLikeUtf8NeedsABomOrCharactersBeyondAscii) {
    struct Case {
        std::string bytes;
        bool looks;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "a;b",
         true},
        {"M\xC3\xBCsli;1", true},
        {"M\xC3", true},  // a sequence cut where the block ends
        {"M\xFCsli;1", false},
        {"plain;ascii", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksLikeUtf8(c.bytes.data(), static_cast<int>(c.bytes.size())), c.looks) << c.bytes;
    }
}

// Turns a character position into a byte offset. The characters take 1, 2, 1 and 3 bytes, so they
// begin at 0, 1, 3 and 4. Position 4 is just past the last one and still valid, giving the full
// length of 7, which lets a field end exactly where the text ends. Position 5 and negative
// positions give -1.
TEST(Utf8, ByteOffsetCountsCharacters) {
    // The literal is split before the b because a hex escape takes every hex digit that follows,
    // and b is one. Other literals in these tests are split for the same reason.
    const std::string text = "a\xC5\x81"
                             "b\xE2\x82\xAC";  // a, L with stroke, b, euro sign
    const int n = static_cast<int>(text.size());
    EXPECT_EQ(utf8ByteOffset(text.data(), n, 0), 0);
    EXPECT_EQ(utf8ByteOffset(text.data(), n, 1), 1);
    EXPECT_EQ(utf8ByteOffset(text.data(), n, 2), 3);
    EXPECT_EQ(utf8ByteOffset(text.data(), n, 3), 4);
    EXPECT_EQ(utf8ByteOffset(text.data(), n, 4), 7);
    EXPECT_EQ(utf8ByteOffset(text.data(), n, 5), -1);
    EXPECT_EQ(utf8ByteOffset(text.data(), n, -1), -1);
}

// The century years test both halves of the rule: 2000 is divisible by 400 and has a 29th of
// February, 1900 is divisible by 100 only and has none. Years run from 1 to 9999, and zero is
// refused for day, month and year alike.
TEST(Calendar, LeapYearsAndMonthLengths) {
    struct Case {
        int day, month, year;
        bool exists;
    };
    const Case cases[] = {
        {29, 2, 2024, true},  {29, 2, 2025, false}, {29, 2, 2000, true},  {29, 2, 1900, false},
        {31, 4, 2025, false}, {30, 4, 2025, true},  {31, 12, 9999, true}, {1, 1, 10000, false},
        {0, 5, 2025, false},  {1, 13, 2025, false}, {1, 0, 2025, false},  {1, 1, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isCalendarDate(c.day, c.month, c.year), c.exists) << c.day << "." << c.month << "." << c.year;
    }
}

TEST(CsvImportOptions, SkippedLinesAreReadNotLoadedAndLineNumbersStayFileNumbers) {
    CsvRun r("title\nheader\n1\n2\n");
    import::ImportOptions o;
    o.skipLines = 2;
    const auto outcome = r.run(o);
    EXPECT_EQ(outcome.result(), 1);
    EXPECT_EQ(outcome.linesSkipped, 2);
    EXPECT_EQ(r.f.sql.statements(), (std::vector<std::string>{insertOf(0, "1"), insertOf(1, "2")}));
    EXPECT_EQ(r.seen.lines, (std::vector<Recorded::Line>{{3, "1", false, false}, {4, "2", false, false}}));

    // More lines to skip than the file has: nothing is loaded, and that is no failure.
    CsvRun shorter("a\nb\n");
    // The same options are used again with only the count changed. linesSkipped tells how many
    // lines were really passed over, here 2 of the 5 asked for.
    o.skipLines = 5;
    const auto none = shorter.run(o);
    EXPECT_EQ(none.result(), 1);
    EXPECT_EQ(none.linesSkipped, 2);
    EXPECT_TRUE(shorter.f.sql.statements().empty());
}

// The second line holds the single byte FC, which cannot stand in UTF-8. Without goOnPastRefusal
// the import ends there, so the third line is neither inserted nor shown to the observer, although
// it is well formed.
TEST(CsvImportOptions, Utf8InputDropsTheBomKeepsCharactersAndRefusesBrokenLines) {
    CsvRun r("\xEF\xBB\xBF"
             "'\xC5\x81oso\xC5\x9B'\n'M\xFCsli'\n'x'\n");
    import::ImportOptions o;
    o.utf8 = true;
    const auto outcome = r.run(o);
    EXPECT_EQ(outcome.result(), 0);
    EXPECT_GT(outcome.recordsRefused, 0);
    EXPECT_EQ(r.f.sql.statements(), std::vector<std::string>{insertOf(0, "'\xC5\x81oso\xC5\x9B'")});
    EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"0@F@not valid UTF-8"});
    EXPECT_EQ(r.seen.lines.back(), (Recorded::Line{2, "'M\xFCsli'", false, true}));
}

TEST(CsvImportOptions, AByteOrderMarkStaysWithoutUtf8AndTheObserverIsWarned) {
    struct Case {
        std::string bytes;
        bool utf8;
        int warnings;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "1\n",
         false, 1},
        {"'M\xC3\xBCsli'\n", false, 1},
        {"'M\xFCsli'\n", false, 0},
        {"\xEF\xBB\xBF"
         "1\n",
         true, 0},  // told it is UTF-8: nothing to warn about
    };
    for (const Case& c : cases) {
        CsvRun r(c.bytes);
        import::ImportOptions o;
        o.utf8 = c.utf8;
        o.sniffUtf8 = true;
        // The result is not checked, because a line that starts with an undropped byte order mark
        // is refused; only the number of warnings matters here.
        r.run(o);
        EXPECT_EQ(r.seen.utf8Warnings, c.warnings) << c.bytes;
    }
    // Without the sniff (the exports) nobody is told, and the mark is part of the first
    // value, which the value check refuses.
    CsvRun quiet("\xEF\xBB\xBF"
                 "1\n");
    // With default options the three bytes of the mark stay in front of the 1, which makes the
    // value neither a number nor a quoted text. The notice carries the whole statement that was
    // refused.
    quiet.run(import::ImportOptions{});
    EXPECT_EQ(quiet.seen.utf8Warnings, 0);
    EXPECT_EQ(quiet.f.ui.notices(), std::vector<std::string>{"0@F@" + insertOf(0, "\xEF\xBB\xBF"
                                                                                  "1")});
}

// The tiny blocks put block edges inside the two-byte character, between carriage return and line
// feed, and within the quotes. Even 4096 is less than the long line, so that one crosses an edge
// at every size. The last line has no line end and must still be reported.
TEST(CsvImportOptions, RawLinesReachTheObserverWholeAtEveryBlockSize) {
    const std::string longField(5000, 'x');
    const std::string bytes = "1,'\xC3\xA4'\r\n'" + longField + "'\n,7";
    for (int blockSize : {1, 2, 3, 7, 4096}) {
        CsvRun r(bytes);
        import::ImportOptions o;
        o.utf8 = true;
        o.goOnPastRefusal = true;
        r.run(o, ",", blockSize);
        ASSERT_EQ(r.seen.lines.size(), 3u) << blockSize;
        // The line ending is not part of the raw text: neither the carriage return nor the line
        // feed shows up.
        EXPECT_EQ(r.seen.lines[0], (Recorded::Line{1, "1,'\xC3\xA4'", false, false})) << blockSize;
        // The long line is kept up to the recorder's room and marked as cut.
        EXPECT_EQ(r.seen.lines[1].raw, ("'" + longField).substr(0, delimited::LineRecorder::ROOM)) << blockSize;
        EXPECT_TRUE(r.seen.lines[1].cut);
        EXPECT_TRUE(r.seen.lines[1].refused);  // its value list does not fit
        EXPECT_EQ(r.seen.lines[2], (Recorded::Line{3, ",7", false, false})) << blockSize;
    }
}

// The blank line counts as a record and is refused just as abc is, so 5 read less 2 refused leaves
// 3 inserted.
TEST(CsvImportOptions, GoingOnPastRefusedLinesCountsEachOne) {
    CsvRun r("1\nabc\n2\n\n3\n");
    import::ImportOptions o;
    o.goOnPastRefusal = true;
    const auto outcome = r.run(o);
    EXPECT_EQ(outcome.result(), 0);
    EXPECT_EQ(outcome.recordsRead, 5);
    EXPECT_EQ(outcome.recordsRefused, 2);
    EXPECT_EQ(outcome.recordsInserted, 3);
    std::vector<bool> refused;
    for (const auto& line : r.seen.lines) refused.push_back(line.refused);
    EXPECT_EQ(refused, (std::vector<bool>{false, true, false, true, false}));
}

// Checks the forecast of a check run against a real import of the same bytes. In the third case
// one line is skipped and abc is the third record after it, so the stop is at 3 although the file
// line is 4, with 2 lines inserted before it. The second abc must not move that point.
TEST(CsvImportOptions, GoingOnPastRefusedLinesTellsWhereAnImportWouldStop) {
    struct Case {
        std::string bytes;
        std::int64_t skip;
        std::int64_t stopAt;    // the first refused line after the skipped ones; 0: none
        std::int64_t keptThen;  // the lines inserted before it
    };
    const std::vector<Case> cases = {
        {"1\n2\nabc\n3\n\n4\n", 0, 3, 2},
        {"abc\n1\n", 0, 1, 0},
        {"x\n1\n2\nabc\nabc\n", 1, 3, 2},
        {"1\n2\n", 0, 0, 0},
    };
    for (const Case& c : cases) {
        CsvRun r(c.bytes);
        import::ImportOptions o;
        o.goOnPastRefusal = true;
        o.skipLines = c.skip;
        const auto outcome = r.run(o);
        EXPECT_EQ(outcome.wouldStopAt, c.stopAt) << c.bytes;
        EXPECT_EQ(outcome.insertedBeforeStop, c.keptThen) << c.bytes;
        // An import that does not read on stops there, with the same lines inserted.
        CsvRun real(c.bytes);
        import::ImportOptions stops;
        stops.skipLines = c.skip;
        const auto ended = real.run(stops);
        EXPECT_EQ(ended.refusedRecord, c.stopAt) << c.bytes;
        // Without a refusal there is no stopping point and insertedBeforeStop stays 0 even though
        // lines went in, so the real import is then compared with the total of the check run.
        EXPECT_EQ(ended.recordsInserted, c.stopAt == 0 ? outcome.recordsInserted : c.keptThen) << c.bytes;
    }
}

TEST(CsvImportOptions, SetupRunsAfterTheConnectAndItsFailureEndsTheImport) {
    const char* const setup[] = {"create table if not exists T (a, b, c)", nullptr};
    import::ImportOptions o;
    // Only the pointer is handed over here and the list ends at the null entry, so `setup` has to
    // outlive every run that uses these options.
    o.setupStatements = setup;
    {
        CsvRun r("1\n");
        EXPECT_EQ(r.run(o).result(), 1);
        // The setup is committed before the first line: its tables stand whatever the load does.
        EXPECT_EQ(r.f.sql.ops(), (std::vector<std::string>{"connect", "execute", "execute", "execute", "disconnect"}));
        // The three executes are the setup statement, its commit and the INSERT.
        EXPECT_EQ(r.f.sql.statements(), (std::vector<std::string>{setup[0], "commit", insertOf(0, "1")}));
    }
    {
        CsvRun r("1\n");
        r.f.sql.failOnText("execute", setup[0], 1);
        const auto outcome = r.run(o);
        EXPECT_EQ(outcome.result(), 0);
        EXPECT_EQ(outcome.status, import::ImportStatus::SetupRefused);
        // After the refused setup statement nothing more is executed: no commit and no INSERT.
        EXPECT_EQ(r.f.sql.statements(), std::vector<std::string>{setup[0]});
    }
    {
        // No input, no table: nothing reaches the database.
        FakeHost f;
        const auto outcome = delimited::runCsvImport(
            f.host,
            testing::csvRequest(1, 7, "db", "T", "/nonexistent/in.csv", 0, -1, ",", 0, delimited::BLOCK_SIZE, o));
        // The connect is part of the journal too, so an empty journal shows that the input is
        // opened before the database is approached.
        EXPECT_FALSE(outcome.fileOpened());
        EXPECT_TRUE(f.sql.journal.empty());
    }
}

// A load without refusals sends neither a commit nor a rollback of its own, only the INSERTs. When
// the third INSERT fails, it still appears among the statements, and the rollback has to come
// before the disconnect.
TEST(CsvImportOptions, AtomicLoadRollsBackOnlyWhenALineIsRefused) {
    import::ImportOptions o;
    o.atomic = true;
    {
        CsvRun r("1\n2\n");
        const auto outcome = r.run(o);
        EXPECT_EQ(outcome.result(), 1);
        EXPECT_FALSE(outcome.rolledBack);
        EXPECT_EQ(r.f.sql.statements(), (std::vector<std::string>{insertOf(0, "1"), insertOf(1, "2")}));
    }
    {
        CsvRun r("1\n2\n3\n");
        r.f.sql.failOnText("execute", insertOf(2, "3"), 1);
        const auto outcome = r.run(o);
        EXPECT_EQ(outcome.result(), 0);
        EXPECT_TRUE(outcome.rolledBack);
        EXPECT_EQ(r.f.sql.statements(),
                  (std::vector<std::string>{insertOf(0, "1"), insertOf(1, "2"), insertOf(2, "3"), "rollback"}));
        EXPECT_EQ(r.f.sql.ops().back(), "disconnect");
    }
}

// An observer that asks to stop once `after` lines have been handled, as Ctrl-C does.
struct StopAfter : Recorded {
    explicit StopAfter(std::size_t n) : after(n) {}
    // Looks at the lines recorded through lineHandled, so the answer turns true only once a line
    // is finished. With 3 the third line is still loaded and the fourth is not begun.
    bool stopRequested() override { return lines.size() >= after; }
    std::size_t after;  // lines handled before the stop
};

TEST(CsvImportOptions, AnInterruptEndsAfterItsLineAndRollsBackWhatNoCommitKept) {
    CsvRun r("1\n2\n3\n4\n5\n");
    StopAfter stop(3);
    import::ImportOptions o;
    o.observer = &stop;
    const auto outcome = delimited::runCsvImport(
        r.f.host,
        testing::csvRequest(1, 7, "db", "T", r.file.c_str(), r.formats, r.lastIndex, ",", 2, delimited::BLOCK_SIZE, o));
    EXPECT_EQ(outcome.status, import::ImportStatus::Interrupted);
    EXPECT_EQ(outcome.result(), 0);
    EXPECT_EQ(outcome.recordsRead, 3);
    EXPECT_EQ(outcome.recordsCommitted, 2);
    EXPECT_EQ(outcome.recordsRefused, 0);
    EXPECT_EQ(r.f.sql.statements(),
              (std::vector<std::string>{insertOf(0, "1"), insertOf(1, "2"), "commit", insertOf(2, "3"), "rollback"}));
    EXPECT_EQ(r.f.sql.ops().back(), "disconnect");
    EXPECT_TRUE(r.f.ui.notices().empty());
}

// A date that does not exist becomes null with a notice, and the line is loaded all the same. The
// fixed-width import differs here: it leaves out the whole record.
TEST(CsvImportOptions, IsoDatesHoldTheCalendar) {
    struct Case {
        std::string field;
        std::string values;  // the value list
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"31.03.2025", "'2025-03-31'", {}},
        {"29.02.2024", "'2024-02-29'", {}},
        {"01.02.49", "'2049-02-01'", {}},
        {"29.02.2025", "null", {"0@F@Kein g\xFCltiges Datumsformat ('29.02.2025')"}},
        {"31.13.2003", "null", {"0@F@Kein g\xFCltiges Datumsformat ('31.13.2003')"}},
        {"00.05.2003", "null", {"0@F@Kein g\xFCltiges Datumsformat ('00.05.2003')"}},
    };
    for (const Case& c : cases) {
        // Eight characters, as in 01.02.49, mean a two-digit year; the others have ten. Only the
        // first field gets a format, so the 1 after it is passed on as a plain number.
        const std::string pattern = c.field.size() == 8 ? "DD.MM.YY" : "DD.MM.YYYY";
        CsvRun r(c.field + ",1\n", {pattern});
        import::ImportOptions o;
        o.dates = import::DateStyle::Iso;
        r.run(o);
        EXPECT_EQ(r.f.sql.statements(), std::vector<std::string>{insertOf(0, c.values + ",1")}) << c.field;
        EXPECT_EQ(r.f.ui.notices(), c.notices) << c.field;
    }
    // Times do not change.
    CsvRun time("08:15,1\n", {"HH:mm"});
    import::ImportOptions o;
    o.dates = import::DateStyle::Iso;
    time.run(o);
    EXPECT_EQ(time.f.sql.statements(), std::vector<std::string>{insertOf(0, "'08:15:00',1")});
}

// One fixed-width import of `bytes`: one record type into H, its fields (start, length,
// format) as given.
struct FixedRun {
    // One field of the layout, with its start counted from 0. With utf8 set, start and length are
    // in characters, otherwise in bytes.
    struct Field {
        std::int32_t start, length;
        std::string format;
    };
    // Spreads the fields over the three parallel arrays that the import expects, where entry i of
    // each describes field i. Both table names are always registered, but P is used only by a test
    // that sets a key.
    FixedRun(const std::string& bytes, const std::vector<Field>& fields) : file(dir.write("in.txt", bytes)) {
        std::vector<std::int32_t> starts, lengths;
        std::vector<std::string> formatList;
        for (const Field& fd : fields) {
            starts.push_back(fd.start);
            lengths.push_back(fd.length);
            formatList.push_back(fd.format);
        }
        tables = f.runtime.addStrings({"H", "P"});
        startArray = f.runtime.addNumbers(starts);
        lengthArray = f.runtime.addNumbers(lengths);
        formatArray = f.runtime.addStrings(formatList);
        count = static_cast<std::int32_t>(fields.size());
    }

    // The first `firstTypeCount` fields belong to records that carry the key and go to H; the
    // remaining fields describe the other records, which go to P. Tests that leave the key out
    // expect their rows in H.
    ImportOutcome run(import::ImportOptions options, std::int32_t firstTypeCount = 0, const char* key = "",
                      std::int32_t keyPosition = 0, std::int32_t keyLength = 0) {
        if (options.observer == nullptr) options.observer = &seen;
        return fixedwidth::runFixedImport(
            f.host, testing::fixedRequest(1, 7, "db", tables, file.c_str(), startArray, lengthArray, formatArray, count,
                                          keyPosition, keyLength, key, firstTypeCount, 0, options));
    }

    TempDir dir;
    FakeHost f;
    std::string file;
    HostHandle tables = 0, startArray = 0, lengthArray = 0, formatArray = 0;
    std::int32_t count = 0;
    Recorded seen;
};

// In the second record the text takes six bytes for its five characters, so the amount at
// character 5 begins at byte 6. Counting bytes would cut both values in the wrong place.
TEST(FixedImportOptions, Utf8PositionsCountCharactersAndTheBomIsDropped) {
    // "\u0141oso\u015b" is five characters in eight bytes; the amount follows at character 5.
    FixedRun r("\xEF\xBB\xBF\xC5\x81oso\xC5\x9B"
               "0042\n"
               "M\xC3\xBCsli0007\n",
               {{0, 5, ""}, {5, 4, ""}});
    import::ImportOptions o;
    o.utf8 = true;
    const auto outcome = r.run(o);
    EXPECT_EQ(outcome.result(), 1);
    EXPECT_EQ(outcome.recordsInserted, 2);
    EXPECT_EQ(r.f.sql.statements(),
              (std::vector<std::string>{"insert into H values (7, 0, '\xC5\x81oso\xC5\x9B','0042')",
                                        "insert into H values (7, 1, 'M\xC3\xBCsli','0007')"}));
}

// Unlike the delimited import, this one reads on past refused records without being told to,
// though the result is 0 in the end. The third record is exactly long enough because its line feed
// is the ninth character, and that line feed ends up in the value. It gets number 2, so refused
// records use up a number.
TEST(FixedImportOptions, Utf8RecordsTooShortInCharactersOrBrokenAreRefused) {
    // Nine bytes but eight characters, the line feed counted: a field up to character 9
    // does not fit.
    FixedRun r("\xC5\x81"
               "123456\n"
               "\xFC"
               "12345678\n"
               "12345678\n",
               {{0, 9, ""}});
    import::ImportOptions o;
    o.utf8 = true;
    const auto outcome = r.run(o);
    EXPECT_EQ(outcome.result(), 0);
    EXPECT_EQ(outcome.recordsRefused, 2);
    EXPECT_EQ(r.f.ui.notices(), (std::vector<std::string>{"1@F@Datensatz zu kurz", "2@F@not valid UTF-8"}));
    EXPECT_EQ(r.f.sql.statements(), std::vector<std::string>{"insert into H values (7, 2, '12345678\n')"});
}

TEST(FixedImportOptions, Utf8KeyComparesCharacters) {
    FixedRun r("\xC3\x84"
               "A1\n"
               "PA2\n",
               {{1, 2, ""}, {0, 3, ""}});
    import::ImportOptions o;
    o.utf8 = true;
    // The key is one character but two bytes long. The first record matches and its single field,
    // starting at character 1, yields A1; the second begins with P, so it is read by the other
    // field and goes to P whole.
    r.run(o, 1, "\xC3\x84", 0, 1);
    EXPECT_EQ(r.f.sql.statements(),
              (std::vector<std::string>{"insert into H values (7, 0, 'A1')", "insert into P values (7, 1, 'PA2')"}));
}

TEST(FixedImportOptions, SkipSetupAtomicAndIsoDates) {
    const char* const setup[] = {"create table if not exists H (a, b, c)", nullptr};
    FixedRun r("head line\n010225\n290225\n", {{0, 6, "DDMMYY"}});
    import::ImportOptions o;
    o.skipLines = 1;
    o.setupStatements = setup;
    o.atomic = true;
    o.dates = import::DateStyle::Iso;
    const auto outcome = r.run(o);
    // The 29th of February 2025 is no date: that record is left out, the result stays 1.
    EXPECT_EQ(outcome.result(), 1);
    EXPECT_EQ(outcome.linesSkipped, 1);
    EXPECT_EQ(outcome.recordsRefused, 1);
    EXPECT_FALSE(outcome.rolledBack);
    EXPECT_EQ(r.f.sql.statements(),
              (std::vector<std::string>{setup[0], "commit", "insert into H values (7, 0, '2025-02-01')"}));
    EXPECT_EQ(r.f.ui.notices(), std::vector<std::string>{"2@F@Kein g\xFCltiges Datumsformat"});
    EXPECT_EQ(r.seen.lines, (std::vector<Recorded::Line>{{2, "010225", false, false}, {3, "290225", false, true}}));

    // A failed INSERT rolls the whole load back.
    FixedRun failing("010225\n020225\n", {{0, 6, "DDMMYY"}});
    // This run has no setup statements, so the second execute is the second INSERT.
    failing.f.sql.failAt("execute", 2, 1);
    import::ImportOptions atomic;
    atomic.atomic = true;
    const auto failed = failing.run(atomic);
    EXPECT_EQ(failed.result(), 0);
    EXPECT_TRUE(failed.rolledBack);
    EXPECT_EQ(failing.f.sql.statements().back(), "rollback");
}

// The same course as for delimited input, with a commit after two records and a rollback of the
// third. With the default date style the two-digit year is written out in full, so 010225 becomes
// 01.02.2025.
TEST(FixedImportOptions, AnInterruptEndsAfterItsRecordAndRollsBackWhatNoCommitKept) {
    FixedRun r("010225\n020225\n030225\n040225\n", {{0, 6, "DDMMYY"}});
    StopAfter stop(3);
    import::ImportOptions o;
    o.observer = &stop;
    // Called directly because run() fixes the commit interval at 0, and this test needs 2.
    const auto outcome = fixedwidth::runFixedImport(
        r.f.host, testing::fixedRequest(1, 7, "db", r.tables, r.file.c_str(), r.startArray, r.lengthArray,
                                        r.formatArray, r.count, 0, 0, "", 0, 2, o));
    EXPECT_EQ(outcome.status, import::ImportStatus::Interrupted);
    EXPECT_EQ(outcome.result(), 0);
    EXPECT_EQ(outcome.recordsRead, 3);
    EXPECT_EQ(outcome.recordsCommitted, 2);
    EXPECT_EQ(r.f.sql.statements(),
              (std::vector<std::string>{"insert into H values (7, 0, '01.02.2025')",
                                        "insert into H values (7, 1, '02.02.2025')", "commit",
                                        "insert into H values (7, 2, '03.02.2025')", "rollback"}));
    EXPECT_EQ(r.f.sql.ops().back(), "disconnect");
}

// goOnPastRefusal covers records that the import itself turns down, not an INSERT that the
// database refuses. Both attempts are among the statements, the record c is never sent, and the
// failed one is still reported to the observer as refused.
TEST(FixedImportOptions, AFailedInsertEndsEvenACheckRun) {
    FixedRun r("a\nb\nc\n", {{0, 1, ""}});
    r.f.sql.failAt("execute", 2, 1);
    import::ImportOptions o;
    o.goOnPastRefusal = true;
    const auto outcome = r.run(o);
    EXPECT_EQ(outcome.result(), 0);
    EXPECT_TRUE(outcome.refusedByDatabase);
    EXPECT_EQ(outcome.recordsInserted, 1);
    EXPECT_EQ(outcome.recordsRefused, 1);
    EXPECT_EQ(r.f.sql.statements().size(), 2u);
    EXPECT_EQ(r.seen.lines.back(), (Recorded::Line{2, "b", false, true}));
}

}  // namespace
}  // namespace tabload
