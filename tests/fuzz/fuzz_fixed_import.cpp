/*
 * Runs the fixed-width import against a fake host with fuzzed settings, file content and one
 * injected failure, then judges it by the traces it leaves. The input's first bytes become the
 * field tables, key, intervals and failure; the rest is the file to import. Afterwards the journal
 * of database calls is walked in order, and statements, record numbers, notices and the result are
 * compared with what the failure byte allows. The progress messages are last set against the
 * records counted independently in the same body.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "fixedwidth/fixed_import.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/fuzz_targets.hpp"

namespace tabload::fuzz {

namespace {

// Besides usual date and time patterns there are lone letters, a quote and very long runs of one
// letter. Entries are picked by remainder, so adding one changes which format an existing input
// selects.
const char* const FIXED_FORMATS[] = {
    "",
    "",
    "",
    "DD.MM.YY",
    "DD.MM.YYYY",
    "HH:MM:SS",
    "HHMMSS",
    "YYMMDD",
    "DDMMYYYY",
    "hh:mm",
    "YYYY-MM-DD",
    "D",
    "M",
    "Y",
    "H",
    "m",
    "x",
    "'",
    "MMDDYY",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "YYYYYYYYYYYY",
    "HHmmss",
    "dd.mm.yyyy",
    "SSSSSSSSSSSSSSSS",
};
constexpr int FIXED_FORMAT_COUNT = sizeof FIXED_FORMATS / sizeof FIXED_FORMATS[0];

// The key with the byte FC covers a character that is negative where char is signed.
const char* const FIXED_KEYS[] = {"", "A", "K1", "X", "AB", "\xFC", "1234567890"};
constexpr int FIXED_KEY_COUNT = sizeof FIXED_KEYS / sizeof FIXED_KEYS[0];

// Passed to the import and expected again as the first value of each INSERT, so both places have
// to use this constant.
constexpr std::int32_t FIXED_FIRST_VALUE = 7;

// Whether `list` is empty or a plain list of literals.
bool emptyOrPlain(const std::string& list) { return list.empty() || valueCheck(list); }

}  // namespace

int fuzzFixedImport(const std::uint8_t* data, std::size_t size) {
    // The order of these reads gives an input its meaning: a new setting read between them shifts
    // all that follow, and the body is what remains at the end.
    FuzzBytes in(data, size);
    // Runs from -1 to 9 and is drawn apart from the number of entries, so the import may be told
    // of 9 fields while its arrays hold none.
    const std::int32_t fieldCount = static_cast<std::int32_t>(in.byte() % 11) - 1;
    const int entries = in.byte() % 10;
    std::vector<std::int32_t> starts(entries), lengths(entries);
    std::vector<std::string> formats(entries);
    for (int i = 0; i < entries; ++i) {
        starts[i] = pickNumber(in.byte());
        lengths[i] = pickNumber(in.byte());
        formats[i] = FIXED_FORMATS[in.byte() % FIXED_FORMAT_COUNT];
    }
    const std::int32_t keyPosition = pickNumber(in.byte());
    const std::int32_t keyLength = pickNumber(in.byte());
    const char* keyText = FIXED_KEYS[in.byte() % FIXED_KEY_COUNT];
    const std::int32_t firstTypeFieldCount = static_cast<std::int32_t>(in.byte() % 8) - 1;
    // Runs from -3 to 3, so zero and negative intervals are tried as well.
    const std::int32_t commitInterval = static_cast<std::int32_t>(in.byte() % 7) - 3;
    const std::uint8_t tableByte = in.byte();
    const std::uint8_t failure = in.byte();
    const std::string body = in.rest();

    std::vector<std::string> tables = {"A", "B"};
    // Leaves no table, A alone, or A and B.
    tables.resize(tableByte % 3);
    const std::string path = scratchFile("input.fix");
    writeFile(path, body);
    testing::FakeHost fake;
    // Has to come before the import, whose very first database call may be the one to fail.
    injectFailure(fake.sql, failure);
    const HostHandle tableArray = fake.runtime.addStrings(tables);
    const HostHandle startArray = fake.runtime.addNumbers(starts);
    const HostHandle lengthArray = fake.runtime.addNumbers(lengths);
    const HostHandle formatArray = fake.runtime.addStrings(formats);
    const std::int32_t result = fixedwidth::importFIXEDTable2(
        fake.host, 0x4321, FIXED_FIRST_VALUE, "db/secret", tableArray, path.c_str(), startArray, lengthArray,
        formatArray, fieldCount, keyPosition, keyLength, keyText, firstTypeFieldCount, commitInterval);

    check(result == 0 || result == 1, "fixed: result " + std::to_string(result));
    const std::vector<testing::SqlCall>& journal = fake.sql.journal;
    check(!journal.empty() && journal.front().op == "connect", "fixed: the first database call is not the connect");
    const bool connected = (failure & 7) != 3;
    if (connected) {
        check(journal.back().op == "disconnect", "fixed: the last database call is not the disconnect");
    } else {
        // The one call allowed is the failed connect itself; not even a disconnect may follow it.
        check(journal.size() == 1 && result == 0, "fixed: database calls or result 1 after a failed connect");
    }

    // The execute that the database refuses, counted from 1 (0: none); after an INSERT is
    // refused the import sends only its closing calls.
    const int failedExecute = (failure & 7) == 1 ? 1 + (failure >> 3) % 6 : (failure & 7) == 2 ? 1 : 0;
    // Commits and INSERTs share this count. With failure byte 17 the low bits give 1 and the rest
    // gives 2, so the third execute is the refused one, whichever kind it is.
    int executes = 0;
    bool commitFailed = false;
    // Starts below zero so that record 0 passes the test for rising numbers.
    std::int64_t lastRecord = -1;
    std::int64_t inserts = 0;
    for (const testing::SqlCall& call : journal) {
        if (call.op != "execute") continue;
        const std::string& s = call.text;
        check(s.size() <= 2047, "fixed: statement of " + std::to_string(s.size()) + " characters");
        if (s == "commit") {
            // A failed commit ends the import as a refused INSERT does, with its own notice.
            if (++executes == failedExecute || (failure & 7) == 6) {
                // Kept for the progress check at the end, since an import stopped here need not
                // have reported all its records.
                commitFailed = true;
                const std::vector<std::string> notices = fake.ui.notices();
                const std::string expected =
                    std::to_string(lastRecord + 1) + "@W@Commit nicht erfolgreich - " + fake.sql.errorText + ".";
                check(!notices.empty() && notices.back() == expected,
                      "fixed: a failed commit without its notice: " + shown(notices.empty() ? "" : notices.back()));
                check(result == 0, "fixed: result 1 after a failed commit");
                // Exactly six closing calls must follow. The loop takes the calls by reference, so
                // this address lies in the journal; a copy would break the comparison.
                check(&call == &journal.back() - 6, "fixed: the import went on after a failed commit");
            }
            continue;
        }
        ++inserts;
        // Counted before the head is examined, so that a statement skipped below still keeps the
        // count in step.
        const bool refused = ++executes == failedExecute;
        std::string head;
        // The empty name stands for a statement without a table name, which leaves two blanks in a
        // row in the head.
        for (const char* table : {"A", "B", ""}) {
            const std::string h =
                std::string("insert into ") + table + " values (" + std::to_string(FIXED_FIRST_VALUE) + ", ";
            if (startsWith(s, h)) head = h;
        }
        check(!head.empty(), "fixed: statement with an unexpected head: " + shown(s));
        if (head.empty()) continue;
        std::size_t pos = head.size();
        std::int64_t record = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') record = record * 10 + (s[pos++] - '0');
        // Gaps are allowed, repeats and steps back are not.
        check(pos > head.size() && record > lastRecord, "fixed: record numbers do not rise: " + shown(s));
        lastRecord = record;
        if (refused) {
            const std::vector<std::string> notices = fake.ui.notices();
            // Statements number records from 0 and notices from 1: a refused INSERT for record 4
            // is announced as "5@W@".
            const std::string expected =
                std::to_string(record + 1) + "@W@Insert nicht erfolgreich - " + fake.sql.errorText + " (" + s + ").";
            check(!notices.empty() && notices.back() == expected,
                  "fixed: a refused INSERT without its notice: " + shown(notices.empty() ? "" : notices.back()));
            check(result == 0, "fixed: result 1 after a refused INSERT");
            check(&call == &journal.back() - 6, "fixed: the import went on after a refused INSERT");
        }
        check(s.compare(pos, 2, ", ") == 0 && !s.empty() && s.back() == ')',
              "fixed: statement not closed by \")\": " + shown(s));
        if (s.compare(pos, 2, ", ") == 0 && s.back() == ')') {
            // Drops the two characters of the separator and the closing bracket. In "insert into A
            // values (7, 0, 'x')" pos is 26 and the size 32, which leaves the three characters
            // 'x'.
            const std::string list = s.substr(pos + 2, s.size() - pos - 3);
            check(emptyOrPlain(list), "fixed: values that are no plain list of literals: " + shown(list));
        }
    }

    // Records are the lines up to the first that begins with a NUL.
    std::int64_t records = 0;
    for (const std::string& line : linesOf(textModeData(body))) {
        if (!line.empty() && line[0] == '\0') break;
        ++records;
    }
    // An upper bound only, as a record may end without an INSERT.
    check(inserts <= records, "fixed: more INSERTs than records");
    const std::vector<std::int32_t> progress = fake.ui.progress();
    for (std::size_t i = 0; i < progress.size(); ++i) {
        // Messages must count 1, 2, 3 without a gap, even in an import that breaks off.
        check(progress[i] == static_cast<std::int32_t>(i + 1), "fixed: progress count out of order");
    }
    const bool cursorReady = connected && (failure & 7) != 5;
    // The full count is demanded only where nothing stopped the import early; otherwise the
    // messages may end sooner.
    if (cursorReady && !failsExecute(failure) && !commitFailed) {
        check(static_cast<std::int64_t>(progress.size()) == records, "fixed: " + std::to_string(progress.size()) +
                                                                         " progress messages for " +
                                                                         std::to_string(records) + " records");
    }
    return 0;
}

}  // namespace tabload::fuzz
