// The delimited and fixed-width imports into a real SQLite database whose connection runs
// on a thread of its own, against the same imports answered statement by statement: the
// rows in the table, everything the host window receives and the result agree, for a
// refusal at the first, a middle and the last line of a window and next to a commit.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "delimited/csv_import.hpp"
#include "fixedwidth/fixed_import.hpp"
#include "sql/native_sql.hpp"
#include "sql/thread_pipeline.hpp"
#include "unit/fakes.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::sql {
namespace {

using tabload::testing::FakeRuntime;
using tabload::testing::FakeUi;
using tabload::testing::TempDir;
using tabload::testing::UiEvent;

constexpr int WINDOW = ThreadPipeline::WINDOW;

// Every row of T in insertion order, one text per row.
std::vector<std::string> rowsOf(const std::string& path) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "select quote(a)||','||quote(b)||','||quote(c) from T order by rowid", -1, &st,
                                 nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// One import into a fresh database whose table refuses the value `refusedValue` of c.
struct Outcome {
    std::int32_t result = -1;        // what the import returned
    std::vector<UiEvent> events;     // what the host window received
    std::vector<std::string> rows;   // the rows of T afterwards
};

enum class Kind { Delimited, FixedWidth };

Outcome importOnce(Kind kind, bool runAhead, const std::string& input, int refusedValue, std::int32_t commitInterval) {
    TempDir dir;
    const std::string db = dir.file("t.db");
    std::string error;
    EXPECT_EQ(executeOnce(db, "create table T (a integer, b integer, c integer check (c <> " +
                                  std::to_string(refusedValue) + "))",
                          error),
              0)
        << error;
    const std::string file = dir.write("in.txt", input);
    FakeRuntime runtime;
    FakeUi ui(runtime);
    NativeSqlClient client;
    client.setRunAhead(runAhead);
    const Host host{&runtime, &client, &ui, nullptr, nullptr};
    Outcome out;
    if (kind == Kind::Delimited) {
        out.result = delimited::importCSVTableDelim(host, 1, 5, db.c_str(), "T", file.c_str(),
                                                    runtime.addStrings({}), -1, ",", commitInterval);
    } else {
        out.result = fixedwidth::importFIXEDTable2(host, 1, 5, db.c_str(), runtime.addStrings({"T"}), file.c_str(),
                                                   runtime.addNumbers({0}), runtime.addNumbers({6}),
                                                   runtime.addStrings({""}), 1, 0, 0, "", 0, commitInterval);
    }
    out.events = ui.events;
    out.rows = rowsOf(db);
    return out;
}

// Lines 1 to `lines`, each holding its own number (six digits for the fixed-width import).
std::string numbers(Kind kind, int lines) {
    std::string bytes;
    char line[16];
    for (int i = 1; i <= lines; ++i) {
        std::snprintf(line, sizeof line, kind == Kind::Delimited ? "%d\n" : "%06d\n", i);
        bytes += line;
    }
    return bytes;
}

TEST(SqliteRunAhead, ImportsGiveTheRowsAndMessagesOfAnImportThatWaits) {
    struct Case {
        int refusedLine;             // the line whose value the table refuses; 0: none
        std::int32_t commitInterval; // commit after every this many lines
    };
    const int lines = 2 * WINDOW + 10;
    const std::vector<Case> cases = {
        {0, 0},          {1, 0},          {2, 0},          {WINDOW - 1, 0},     {WINDOW, 0},
        {WINDOW + 1, 0}, {lines, 0},      {1000, 1000},    {1001, 1000},        {999, 1000},
        {WINDOW, WINDOW}, {WINDOW + 1, WINDOW}, {0, 2000}, {lines - 1, 3000},
    };
    for (Kind kind : {Kind::Delimited, Kind::FixedWidth}) {
        const std::string input = numbers(kind, lines);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind == Kind::Delimited ? "delimited" : "fixed-width") + ", refused line " +
                         std::to_string(c.refusedLine) + ", commit every " + std::to_string(c.commitInterval));
            const Outcome waiting = importOnce(kind, false, input, c.refusedLine, c.commitInterval);
            const Outcome ahead = importOnce(kind, true, input, c.refusedLine, c.commitInterval);
            EXPECT_EQ(ahead.result, waiting.result);
            EXPECT_EQ(ahead.events, waiting.events);
            EXPECT_EQ(ahead.rows, waiting.rows);
            // What both runs agree on is what a refusal must give.
            const std::size_t kept = c.refusedLine == 0 ? lines : c.refusedLine - 1;
            EXPECT_EQ(waiting.rows.size(), kept);
            EXPECT_EQ(waiting.result, c.refusedLine == 0 ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace tabload::sql
