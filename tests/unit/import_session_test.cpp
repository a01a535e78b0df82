// The import session both imports share, against the fakes: the two commit rules, which
// codes it records in lastReturnCode, the disconnect box and the quiet disconnect, and the
// set-up of the cursor that stops at its first failure.
#include "import/import_session.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/db_state.hpp"
#include "unit/fakes.hpp"

namespace tabload {
namespace {

using testing::FakeHost;
using testing::SqlCall;

// One row of the commit table. The length of commitsAt matters as well as its values: it is the
// number of "commit" statements the fake must have received, so {3, 6} expects exactly two.
struct CommitRuleCase {
    import::CommitCount counting;  // the rule
    std::int32_t interval;         // the commit interval
    std::vector<int> commitsAt;    // steps (from 1) after which "commit" runs, of seven steps
};

TEST(ImportSession, EachRuleCommitsAtItsOwnSteps) {
    // The smallest 32-bit value, written as a difference because 2147483648 does not fit an int
    // before the minus is applied. Its absolute value does not fit 32 bits either, which makes it
    // the edge case of the rule for lines.
    const std::int32_t lowest = -2147483647 - 1;
    // An interval of 0 turns commits off under both rules. The two rules part on negative
    // intervals: -3 commits after steps 3 and 6 for lines, but after each step for inserts. The
    // largest interval gives an empty list because seven steps do not reach it.
    const std::vector<CommitRuleCase> cases = {
        {import::CommitCount::Lines, 3, {3, 6}},
        {import::CommitCount::Lines, -3, {3, 6}},  // lines count a negative interval by its absolute value
        {import::CommitCount::Lines, 1, {1, 2, 3, 4, 5, 6, 7}},
        {import::CommitCount::Lines, 0, {}},
        {import::CommitCount::Lines, lowest, {}},
        {import::CommitCount::Inserts, 3, {3, 6}},
        {import::CommitCount::Inserts, -3, {1, 2, 3, 4, 5, 6, 7}},  // inserts commit after each one
        {import::CommitCount::Inserts, 0, {}},
        {import::CommitCount::Inserts, lowest, {1, 2, 3, 4, 5, 6, 7}},
        {import::CommitCount::Inserts, 2147483647, {}},
    };
    for (const CommitRuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.counting == import::CommitCount::Lines ? "lines " : "inserts ") +
                     std::to_string(c.interval));
        // A new host and session for each row, so that neither the step count nor the recorded
        // statements carry over from the row before.
        FakeHost f;
        import::ImportSession session(f.host, c.counting, c.interval);
        ASSERT_EQ(session.connect("db"), 0);
        std::vector<int> commitsAt;
        for (int step = 1; step <= 7; ++step) {
            const import::CommitStep done = session.countStep();
            EXPECT_EQ(done.code, 0);
            if (done.committed) commitsAt.push_back(step);
        }
        EXPECT_EQ(commitsAt, c.commitsAt);
        // Compares the whole list of statements, so a commit too many or some other statement
        // fails the row even when the steps reported by countStep are right.
        EXPECT_EQ(f.sql.statements(), std::vector<std::string>(c.commitsAt.size(), "commit"));
        // 0xBEEF is the cursor that connect yields from the fake, so the commits must run on the
        // session's own cursor.
        for (std::uint32_t cursor : f.sql.cursors) EXPECT_EQ(cursor, 0xBEEFu);
    }
}

TEST(ImportSession, FailedCommitIsAnsweredAndRecordedOnlyWhereInsertsCount) {
    for (import::CommitCount counting : {import::CommitCount::Lines, import::CommitCount::Inserts}) {
        SCOPED_TRACE(counting == import::CommitCount::Lines ? "lines" : "inserts");
        FakeHost f;
        // Only the commit fails; the insert before it still succeeds. 0x10077 has a bit above the
        // low 16, so the expected 0x77 also shows that the code is narrowed.
        f.sql.failOnText("execute", import::COMMIT_STATEMENT, 0x10077);  // low 16 bits: 0x77
        import::ImportSession session(f.host, counting, 1);
        ASSERT_EQ(session.connect("db"), 0);
        ASSERT_EQ(session.insert("insert into T values (1)", 0), 0);
        const import::CommitStep done = session.countStep();
        // committed is true although the commit failed: it says that a commit was due and was
        // sent, and code tells how it went. A caller has to look at both.
        EXPECT_TRUE(done.committed);
        EXPECT_EQ(done.code, 0x77);
        // For lines the 0 is what the successful connect and insert left behind. The failed commit
        // reaches the caller through done.code alone.
        EXPECT_EQ(lastReturnCode, counting == import::CommitCount::Inserts ? 0x77 : 0);
    }
}

TEST(ImportSession, ConnectAndInsertRecordTheLowSixteenBitsOfTheirCodes) {
    FakeHost f;
    import::ImportSession session(f.host, import::CommitCount::Lines, 0);
    // The low 16 bits of 0x1FFFB are 0xFFFB, which is -5 as a signed 16-bit number. The failure is
    // set for the first connect only, so the second one succeeds.
    f.sql.failAt("connect", 1, 0x1FFFB);
    // A value that no call here produces, so the next check can pass only if connect writes the
    // variable.
    lastReturnCode = 99;
    EXPECT_EQ(session.connect(nullptr), -5);
    EXPECT_EQ(lastReturnCode, -5);
    EXPECT_EQ(session.connect("db"), 0);
    EXPECT_EQ(lastReturnCode, 0);
    EXPECT_EQ(dbCursor, 0xBEEF);

    f.sql.failOnText("execute", "bad", 0x20190);
    f.sql.failOnText("execute", "high", 0x10000);  // low 16 bits 0: taken
    // Unlike connect, insert answers the full code and narrows only what it records: 0x20190 is
    // returned, 0x190 is stored.
    EXPECT_EQ(session.insert("bad", 0), 0x20190);  // the client's code as it came
    EXPECT_EQ(lastReturnCode, 0x190);
    EXPECT_EQ(session.insert("high", 1), 0);
    EXPECT_EQ(lastReturnCode, 0);
    // Of the two inserts only "high" counts, since its low 16 bits are 0 and it is therefore a
    // success.
    EXPECT_EQ(session.inserted(), 1);
    // The null connect string appears in the journal as an empty text, and the failed calls are
    // listed like the others.
    EXPECT_EQ(f.sql.journal,
              (std::vector<SqlCall>{
                  {"connect", "", 0}, {"connect", "db", 0}, {"execute", "bad", 0}, {"execute", "high", 0}}));
}

TEST(ImportSession, CursorSetUpStopsAtItsFirstFailure) {
    struct Case {
        const char* failing;           // the operation that fails, or "" for none
        std::int16_t code;             // what setUpCursor answers
        std::vector<std::string> ops;  // the calls after the connect
    };
    const std::vector<Case> cases = {
        {"", 0, {"setMode", "setParameter"}},
        {"setMode", -1, {"setMode"}},
        {"setParameter", 12, {"setMode", "setParameter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        FakeHost f;
        if (*c.failing != '\0') f.sql.failAt(c.failing, 1, c.code);
        import::ImportSession session(f.host, import::CommitCount::Inserts, 0);
        ASSERT_EQ(session.connect("db"), 0);
        EXPECT_EQ(session.setUpCursor(), c.code);
        std::vector<std::string> ops = f.sql.ops();
        // Drops the connect, which comes first, so that the rest can be compared with the row's
        // ops.
        ops.erase(ops.begin());
        EXPECT_EQ(ops, c.ops);
        // Entry 0 of the journal is the connect, so setMode is entry 1. It runs in all three rows,
        // even where it is the call that fails.
        EXPECT_EQ(f.sql.journal[1].value, 1);  // the mode while loading
        // Entry 2 exists only if setMode succeeded; without this condition the row that stops
        // there would read past the end of the journal.
        if (c.ops.size() == 2) {
            EXPECT_EQ(f.sql.journal[2].value, import::CURSOR_PARAMETER);
        }
    }
}

TEST(ImportSession, ReleaseSetsTheCursorBackInItsOrder) {
    FakeHost f;
    // Two of the three calls fail, yet the journal below must still hold all three: release goes
    // on after a failure, where the set-up stops. Mode and parameter both go back to 0.
    f.sql.failAt("complete", 1, 5);
    f.sql.failAt("setMode", 1, 6);
    import::ImportSession session(f.host, import::CommitCount::Inserts, 0);
    ASSERT_EQ(session.connect("db"), 0);
    session.releaseCursor();
    EXPECT_EQ(
        f.sql.journal,
        (std::vector<SqlCall>{{"connect", "db", 0}, {"complete", "", 0}, {"setMode", "", 0}, {"setParameter", "", 0}}));
    EXPECT_TRUE(f.ui.events.empty());
}

TEST(ImportSession, FailedDisconnectShowsItsBoxAndAbandonShowsNothing) {
    {
        FakeHost f;
        f.sql.failAt("disconnect", 1, 401);
        import::ImportSession session(f.host, import::CommitCount::Lines, 0);
        ASSERT_EQ(session.connect("db"), 0);
        // The code is answered, recorded and shown in the box, where the 401 in the text comes
        // from the same code.
        EXPECT_EQ(session.disconnect(), 401);
        EXPECT_EQ(lastReturnCode, 401);
        EXPECT_EQ(f.ui.events,
                  (std::vector<testing::UiEvent>{{"box", 0, "Fehler beim Disconnect (401)", "Import DBASE"}}));
    }
    {
        FakeHost f;
        import::ImportSession session(f.host, import::CommitCount::Lines, 0);
        ASSERT_EQ(session.connect("db"), 0);
        EXPECT_EQ(session.disconnect(), 0);
        EXPECT_TRUE(f.ui.events.empty());
    }
    {
        FakeHost f;
        f.sql.failAt("disconnect", 1, 401);
        import::ImportSession session(f.host, import::CommitCount::Inserts, 0);
        ASSERT_EQ(session.connect("db"), 0);
        session.abandon();
        EXPECT_EQ(f.sql.ops(), (std::vector<std::string>{"connect", "disconnect"}));
        // The 0 was written by the successful connect, so a disconnect that recorded its code
        // would leave 401 here.
        EXPECT_EQ(lastReturnCode, 0);  // the quiet disconnect records nothing
        EXPECT_TRUE(f.ui.events.empty());
    }
}

TEST(ImportSession, ErrorTextIsAskedForTheCursorsOwnCode) {
    FakeHost f;
    f.sql.errorCode = 12345;
    f.sql.errorText = std::string(300, 'e');  // longer than the room: the fake writes 255 and a NUL
    import::ImportSession session(f.host, import::CommitCount::Inserts, 0);
    ASSERT_EQ(session.connect("db"), 0);
    char text[import::ERROR_TEXT_ROOM];
    session.errorText(text);
    EXPECT_EQ(std::string(text), std::string(255, 'e'));
    // Entry 0 is the connect and one more call precedes this one. The value 12345 shows that the
    // text is requested with the code the cursor reported.
    EXPECT_EQ(f.sql.journal[2], (SqlCall{"errorText", "", 12345}));
    EXPECT_EQ(f.sql.cursors.back(), 0xBEEFu);  // the error code is the cursor's
}

}  // namespace
}  // namespace tabload
