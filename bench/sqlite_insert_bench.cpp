// Rows per second of the native SQL client's dbExecute into a fresh SQLite file, in
// process, for the statements a delimited import sends:
//   - Prepared: the plain INSERTs as they come (cached prepared statements, bound values);
//   - Parsed: the same INSERTs, each compiled by SQLite (a trailing comment keeps them off
//     the prepared path), to show what the prepared path saves;
//   - BoundText: the floor a loader of text fields reaches, one prepared INSERT with every
//     field bound as text (what the sqlite3 shell's .import does).
// All run in one transaction, as an import with commit interval 0 does.
#include <benchmark/benchmark.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "unit/temp_dir.hpp"

#include "native/sql/native_sql.hpp"

namespace {

constexpr int ROWS = 200000;

struct Row {
    std::string name, qty, amount;  // the fields as text
};

const std::vector<Row>& rows() {
    static std::vector<Row> all;
    if (all.empty()) {
        std::mt19937 random(1);
        for (int i = 0; i < ROWS; ++i) {
            char amount[32];
            std::snprintf(amount, sizeof amount, "%u.%02u", static_cast<unsigned>(random() % 10000),
                          static_cast<unsigned>(random() % 100));
            all.push_back({"name" + std::to_string(i), std::to_string(random() % 100000), amount});
        }
    }
    return all;
}

// The import's statements, with `suffix` behind each.
std::vector<std::string> statements(const std::string& suffix) {
    std::vector<std::string> out;
    int line = 0;
    for (const Row& r : rows()) {
        out.push_back("insert into t values (0, " + std::to_string(line++) + ", '" + r.name + "'," + r.qty + "," +
                      r.amount + ") " + suffix);
    }
    return out;
}

void runClient(benchmark::State& state, const std::vector<std::string>& all) {
    std::int64_t done = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tabload::testing::TempDir dir;
        std::string db = dir.file("bench.db");
        std::string error;
        tabload::native::sql::executeOnce(db, "create table t (fv, line, name, qty, amount)", error);
        tabload::native::sql::NativeSqlClient client(nullptr);
        std::uint16_t cursor = 0;
        client.dbConnect(&cursor, db.c_str(), 0);
        state.ResumeTiming();
        for (const std::string& s : all) {
            if (client.dbExecute(cursor, s.c_str(), 0) != 0) {
                state.SkipWithError(client.lastErrorText().c_str());
                break;
            }
        }
        client.dbDisconnect(cursor);
        done += static_cast<std::int64_t>(all.size());
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}

void BM_Prepared(benchmark::State& state) { runClient(state, statements("")); }
BENCHMARK(BM_Prepared)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Parsed(benchmark::State& state) { runClient(state, statements("-- x")); }
BENCHMARK(BM_Parsed)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_BoundText(benchmark::State& state) {
    std::int64_t done = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tabload::testing::TempDir dir;
        std::string db = dir.file("bench.db");
        sqlite3* h = nullptr;
        sqlite3_open(db.c_str(), &h);
        sqlite3_exec(h, "create table t (fv, line, name, qty, amount); begin", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, "insert into t values (?, ?, ?, ?, ?)", -1, &st, nullptr);
        state.ResumeTiming();
        int line = 0;
        for (const Row& r : rows()) {
            std::string lineText = std::to_string(line++);
            sqlite3_bind_text(st, 1, "0", 1, SQLITE_STATIC);
            sqlite3_bind_text(st, 2, lineText.data(), static_cast<int>(lineText.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 3, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 4, r.qty.data(), static_cast<int>(r.qty.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 5, r.amount.data(), static_cast<int>(r.amount.size()), SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(h, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(h);
        done += ROWS;
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoundText)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
