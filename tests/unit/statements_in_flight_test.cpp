// Both imports against a client that answers later: for every input, the database calls
// and everything the host window receives are exactly those of a run against a client
// that answers each statement at once, wherever in a window the refused line lies and
// however it stands to the commits; so are the outcomes the commands report from.
#include "import/statements_in_flight.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "delimited/csv_import.hpp"
#include "fixedwidth/fixed_import.hpp"
#include "unit/fakes.hpp"
#include "unit/import_requests.hpp"
#include "unit/temp_dir.hpp"

namespace tabload {
namespace {

using testing::FakeRuntime;
using testing::FakeSql;
using testing::FakeUi;
using testing::SqlCall;
using testing::TempDir;
using testing::UiEvent;

constexpr HostWindow WINDOW = 0x0A0B;

// The fake client whose error text names the statement it refused last, so that a notice
// built from a late answer shows whose text it carries. With a window above 0 it answers
// later: the statements handed on run through dbExecute, in order, only at the flush, and
// those after the first refused one never reach the database.
class AnsweringSql : public FakeSql, public SqlPipeline {
public:
    explicit AnsweringSql(std::int32_t window) : window_(window) {}

    SqlPipeline* pipeline(std::uint32_t) override { return window_ > 0 ? this : nullptr; }
    std::int32_t window() const override { return window_; }
    void submit(const char* statement) override {
        ASSERT_LT(static_cast<std::int32_t>(queued_.size()), window_) << "more statements than the window takes";
        queued_.emplace_back(statement);
        largestWindow = std::max(largestWindow, queued_.size());
    }
    std::int32_t flush(std::int32_t* code) override {
        std::vector<std::string> due;
        due.swap(queued_);
        for (std::size_t i = 0; i < due.size(); ++i) {
            const std::int32_t rc = FakeSql::dbExecute(cursorValue, due[i].c_str(), 0);
            if (rc != 0) {
                lastRefused_ = due[i];
                *code = rc;
                return static_cast<std::int32_t>(i);
            }
        }
        return -1;
    }

    std::int32_t dbExecute(std::uint32_t cursor, const char* statement, std::int32_t zero) override {
        noteCall();
        const std::int32_t rc = FakeSql::dbExecute(cursor, statement, zero);
        if (rc != 0) lastRefused_ = statement;
        return rc;
    }
    std::int32_t dbGetErrorText(std::int32_t code, char* buffer) override {
        noteCall();
        errorText = "refused: " + lastRefused_;
        return FakeSql::dbGetErrorText(code, buffer);
    }
    std::int32_t dbGetErrorCode(std::uint32_t cursor, std::int32_t* code) override {
        noteCall();
        return FakeSql::dbGetErrorCode(cursor, code);
    }
    std::int32_t dbDisconnect(std::uint32_t cursor) override {
        noteCall();
        return FakeSql::dbDisconnect(cursor);
    }
    std::int32_t dbComplete(std::uint32_t cursor) override {
        noteCall();
        return FakeSql::dbComplete(cursor);
    }

    std::size_t largestWindow = 0;  // most statements in flight at one flush
    int callsInFlight = 0;          // calls made while statements were in flight (must stay 0)

private:
    void noteCall() { callsInFlight += queued_.empty() ? 0 : 1; }

    std::int32_t window_;              // statements taken between flushes; 0: answers at once
    std::vector<std::string> queued_;  // the statements handed on since the last flush
    std::string lastRefused_;          // the statement refused last
};

// The seams of one run.
struct ImportSeams {
    explicit ImportSeams(std::int32_t window) : sql(window) {}
    FakeRuntime runtime;
    AnsweringSql sql;
    FakeUi ui{runtime};
    Host host{&runtime, &sql, &ui, nullptr, nullptr};
    std::int32_t result = -1;  // what the import returned
    std::string outcome;       // the counts and flags of its outcome, in one line
};

std::string describeCsv(const import::ImportOutcome& o) {
    return "handled " + std::to_string(o.recordsRead) + ", inserted " + std::to_string(o.recordsInserted) +
           (o.recordsRefused > 0 ? ", refused" : "") + (o.refusedByDatabase ? " by the database" : "");
}

std::string describeFixed(const import::ImportOutcome& o) {
    return "read " + std::to_string(o.recordsRead) + ", inserted " + std::to_string(o.recordsInserted) + ", short " +
           std::to_string(o.refusedFor(LineProblem::FieldBeyondLine)) + ", long " +
           std::to_string((o.refusedFor(LineProblem::LineTooLong) + o.refusedFor(LineProblem::StatementTooLong))) +
           ", left out " + std::to_string(o.recordsLeftOut) +
           (o.refusedByDatabase ? ", refused record " + std::to_string(o.refusedRecord) : "");
}

// Everything the two runs must agree on.
void expectSameRun(const ImportSeams& waiting, const ImportSeams& ahead) {
    EXPECT_EQ(ahead.result, waiting.result);
    EXPECT_EQ(ahead.outcome, waiting.outcome);
    EXPECT_EQ(ahead.sql.journal, waiting.sql.journal);
    EXPECT_EQ(ahead.ui.events, waiting.ui.events);
    EXPECT_EQ(ahead.sql.callsInFlight, 0);
}

// One delimited input and how the database treats it.
struct CsvCase {
    int lines;             // lines "i,DATE" for i from 1
    int refusedLine;       // the line (from 1) whose INSERT the database refuses; 0: none
    int uncheckedLine;     // the line (from 1) that fails the value check; 0: none
    int badDateLine;       // the line (from 1) whose date gives notices; 0: none
    bool lastWithoutFeed;  // the last line has no line feed
};

std::string csvInput(const CsvCase& c) {
    std::string bytes;
    for (int i = 1; i <= c.lines; ++i) {
        if (i == c.uncheckedLine) {
            bytes += "x" + std::to_string(i) + ",01.02.2003";
        } else {
            bytes += std::to_string(i) + (i == c.badDateLine ? ",31.02.2003" : ",01.02.2003");
        }
        if (i < c.lines || !c.lastWithoutFeed) bytes += "\n";
    }
    return bytes;
}

void runCsv(ImportSeams& run, const std::string& path, const CsvCase& c, std::int32_t commitInterval) {
    if (c.refusedLine > 0) {
        const std::string refused = "insert into T values (3, " + std::to_string(c.refusedLine - 1) + ", " +
                                    std::to_string(c.refusedLine) + ",'01.02.2003') ";
        run.sql.failOnText("execute", refused, 19);
    }
    const HostHandle formats = run.runtime.addStrings({"", "DD.MM.YYYY"});
    const import::ImportOutcome outcome = delimited::runCsvImport(
        run.host, testing::csvRequest(WINDOW, 3, "db", "T", path.c_str(), formats, 1, ",", commitInterval));
    run.result = outcome.result();
    run.outcome = describeCsv(outcome);
}

TEST(StatementsInFlight, DelimitedImportRunsAheadExactlyAsItWaits) {
    const std::vector<CsvCase> cases = {
        {10, 0, 0, 0, false}, {10, 1, 0, 0, false},  {10, 3, 0, 0, false}, {10, 4, 0, 0, false}, {10, 5, 0, 0, false},
        {10, 9, 0, 0, false}, {10, 10, 0, 0, false}, {10, 10, 0, 0, true}, {10, 0, 6, 0, false}, {10, 5, 6, 0, false},
        {10, 7, 6, 0, false}, {10, 0, 0, 5, false},  {10, 5, 0, 6, false}, {10, 6, 0, 5, false}, {10, 4, 0, 4, false},
        {1, 1, 0, 0, false},  {0, 0, 0, 0, false},
    };
    for (const CsvCase& c : cases) {
        TempDir dir;
        const std::string path = dir.write("in.csv", csvInput(c));
        for (std::int32_t commitInterval : {0, 2, 3, 4, -3}) {
            ImportSeams waiting(0);
            runCsv(waiting, path, c, commitInterval);
            for (std::int32_t window : {1, 3, 4, 10, 64}) {
                SCOPED_TRACE("lines " + std::to_string(c.lines) + ", refused " + std::to_string(c.refusedLine) +
                             ", unchecked " + std::to_string(c.uncheckedLine) + ", bad date " +
                             std::to_string(c.badDateLine) + ", commit every " + std::to_string(commitInterval) +
                             ", window " + std::to_string(window));
                ImportSeams ahead(window);
                runCsv(ahead, path, c, commitInterval);
                expectSameRun(waiting, ahead);
            }
        }
    }
}

TEST(StatementsInFlight, StatementsReallyWaitInTheWindow) {
    TempDir dir;
    const CsvCase c{10, 0, 0, 0, false};
    const std::string path = dir.write("in.csv", csvInput(c));
    ImportSeams ahead(4);
    runCsv(ahead, path, c, 0);
    EXPECT_EQ(ahead.result, 1);
    EXPECT_EQ(ahead.sql.largestWindow, 4u);
    // The late answer of a refusal still names its own line.
    ImportSeams refused(4);
    runCsv(refused, path, CsvCase{10, 2, 0, 0, false}, 0);
    EXPECT_EQ(refused.sql.largestWindow, 4u);
    EXPECT_EQ(refused.ui.progress(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(refused.ui.notices(), (std::vector<std::string>{"0@F@insert into T values (3, 1, 2,'01.02.2003') "}));
}

// One fixed-width input: "NNN YYMMDD" records, a text field and a date field.
struct FixedCase {
    int records;        // records 1 to records
    int refusedRecord;  // the record whose INSERT the database refuses; 0: none
    int shortRecord;    // a record too short for its date field; 0: none
    int badDateRecord;  // a record whose date gives notices; 0: none
};

std::string fixedInput(const FixedCase& c) {
    std::string bytes;
    for (int i = 1; i <= c.records; ++i) {
        std::string number = std::to_string(100 + i);
        if (i == c.shortRecord) {
            bytes += number + "\n";
        } else {
            bytes += number + (i == c.badDateRecord ? " 031399\n" : " 030201\n");
        }
    }
    return bytes;
}

void runFixed(ImportSeams& run, const std::string& path, const FixedCase& c, std::int32_t commitInterval) {
    if (c.refusedRecord > 0) {
        const std::string refused = "insert into T values (3, " + std::to_string(c.refusedRecord - 1) + ", '" +
                                    std::to_string(100 + c.refusedRecord) + "','01.02.2003')";
        run.sql.failOnText("execute", refused, 23);
    }
    const HostHandle tables = run.runtime.addStrings({"T"});
    const HostHandle starts = run.runtime.addNumbers({0, 4});
    const HostHandle lengths = run.runtime.addNumbers({3, 6});
    const HostHandle formats = run.runtime.addStrings({"", "YYMMDD"});
    const import::ImportOutcome outcome =
        fixedwidth::runFixedImport(run.host, testing::fixedRequest(WINDOW, 3, "db", tables, path.c_str(), starts,
                                                                   lengths, formats, 2, 0, 0, "", 0, commitInterval));
    run.result = outcome.result();
    run.outcome = describeFixed(outcome);
}

TEST(StatementsInFlight, FixedWidthImportRunsAheadExactlyAsItWaits) {
    const std::vector<FixedCase> cases = {
        {10, 0, 0, 0}, {10, 1, 0, 0}, {10, 3, 0, 0}, {10, 4, 0, 0}, {10, 5, 0, 0}, {10, 10, 0, 0},
        {10, 0, 5, 0}, {10, 4, 5, 0}, {10, 6, 5, 0}, {10, 0, 0, 5}, {10, 4, 0, 5}, {10, 6, 0, 5},
        {10, 6, 0, 4}, {10, 9, 3, 7}, {1, 1, 0, 0},  {0, 0, 0, 0},
    };
    for (const FixedCase& c : cases) {
        TempDir dir;
        const std::string path = dir.write("in.txt", fixedInput(c));
        for (std::int32_t commitInterval : {0, 2, 3, -1}) {
            ImportSeams waiting(0);
            runFixed(waiting, path, c, commitInterval);
            for (std::int32_t window : {1, 3, 4, 64}) {
                SCOPED_TRACE("records " + std::to_string(c.records) + ", refused " + std::to_string(c.refusedRecord) +
                             ", short " + std::to_string(c.shortRecord) + ", bad date " +
                             std::to_string(c.badDateRecord) + ", commit every " + std::to_string(commitInterval) +
                             ", window " + std::to_string(window));
                ImportSeams ahead(window);
                runFixed(ahead, path, c, commitInterval);
                expectSameRun(waiting, ahead);
            }
        }
    }
}

TEST(StatementsInFlight, LateRefusalCarriesItsOwnStatementAndErrorText) {
    TempDir dir;
    const FixedCase c{10, 2, 0, 0};
    const std::string path = dir.write("in.txt", fixedInput(c));
    ImportSeams ahead(8);
    runFixed(ahead, path, c, 0);
    EXPECT_EQ(ahead.result, 0);
    EXPECT_EQ(ahead.sql.largestWindow, 8u);
    const std::string statement = "insert into T values (3, 1, '102','01.02.2003')";
    EXPECT_EQ(ahead.ui.notices(), (std::vector<std::string>{"2@W@Insert nicht erfolgreich - refused: " + statement +
                                                            " (" + statement + ")."}));
    EXPECT_EQ(ahead.ui.progress(), (std::vector<std::int32_t>{1}));
}

}  // namespace
}  // namespace tabload
