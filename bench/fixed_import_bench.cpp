// Speed and memory of the fixed-width import:
//   - the core alone, in process, with an SQL client that takes and discards every statement;
//   - `tabload import-fixed` loading 1,000,000 records into a fresh SQLite file, in turns
//     with the sqlite3 shell's `.import` of the same rows as CSV into a fresh file, with the
//     rows/s of each and their ratio;
//   - the peak memory of `tabload import-fixed` for two file sizes.
// The tabload command is the one built beside this benchmark (../tabload); sqlite3 is
// taken from PATH.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "discarding_sql.hpp"
#include "fixedwidth/fixed_import.hpp"
#include "unit/temp_dir.hpp"

#include "native/host/native_host.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t RECORDS = 1000000;  // records of the comparison
const char* const COLUMNS = "fv integer, rec integer, kind text, name text, amount text, day text, qty text";

// One generated input: the fixed-width file, the same rows as CSV, and the layout.
struct Input {
    tabload::testing::TempDir dir;  // holds everything, removed at the end
    std::string fixedPath;          // CR LF lines of 45 characters
    std::string csvPath;            // the rows the import makes, as CSV
    std::string layoutPath;         // the TOML layout of the fixed file
    std::int64_t fixedBytes = 0;    // size of the fixed file
};

// The input of `records` records, made on first use.
Input& input(std::int64_t records) {
    static std::map<std::int64_t, std::unique_ptr<Input>> made;
    std::unique_ptr<Input>& in = made[records];
    if (in) return *in;
    in = std::make_unique<Input>();
    in->fixedPath = in->dir.file("records.txt");
    in->csvPath = in->dir.file("records.csv");
    in->layoutPath = in->dir.file("layout.toml");
    std::FILE* fixed = std::fopen(in->fixedPath.c_str(), "wb");
    std::FILE* csv = std::fopen(in->csvPath.c_str(), "wb");
    for (std::int64_t i = 0; i < records; ++i) {
        const int day = static_cast<int>(i % 28) + 1;
        const int month = static_cast<int>(i / 28 % 12) + 1;
        const int year = 1990 + static_cast<int>(i % 35);
        char name[32];
        std::snprintf(name, sizeof name, "Article %lld", static_cast<long long>(i % 100000));
        char amount[16];
        std::snprintf(amount, sizeof amount, "%07lld.%02lld", static_cast<long long>(i % 9999999),
                      static_cast<long long>(i % 100));
        const long long qty = i % 999999;
        std::fprintf(fixed, "P%-20s%s%02d%02d%04d%06lld\r\n", name, amount, day, month, year, qty);
        std::fprintf(csv, "0,%lld,P,%s,%s,%02d.%02d.%04d,%06lld\n", static_cast<long long>(i), name, amount, day, month,
                     year, qty);
    }
    in->fixedBytes = static_cast<std::int64_t>(std::ftell(fixed));
    std::fclose(fixed);
    std::fclose(csv);
    std::ofstream layout(in->layoutPath);
    layout << "[first]\ntable = \"rows\"\ncolumns = \"" << COLUMNS << "\"\n"
           << "fields = [\n"
              "  { start = 0, length = 1 },\n"
              "  { start = 1, length = 20 },\n"
              "  { start = 21, length = 10 },\n"
              "  { start = 31, length = 8, format = \"DDMMYYYY\" },\n"
              "  { start = 39, length = 6 },\n"
              "]\n";
    return *in;
}

// The tabload command built beside this benchmark.
std::string tabloadBinary() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tabload").string();
}

// What one child process did.
struct ChildRun {
    int status = -1;         // exit status, -1 when it did not exit
    double seconds = 0;      // wall time from start to end
    long peakKilobytes = 0;  // its peak resident memory
};

// Runs `args` (args[0] a program found on PATH or a path) with stdout and stderr discarded.
ChildRun runChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto began = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKilobytes = usage.ru_maxrss;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Rows in table "rows" of the database file; -1 when it cannot be read.
std::int64_t rowCount(const std::string& path) {
    sqlite3* db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from rows", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            count = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

void removeDatabase(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path + suffix);
}

// Rows per second of the two loaders, filled by their benchmarks for the summary.
double tabloadRowsPerSecond = 0;
double shellRowsPerSecond = 0;

// A host window that ignores everything.
class SilentUi final : public tabload::HostUi {
public:
    void sendMessage(tabload::HostWindow, std::uint32_t, std::uint32_t, std::int32_t) override {}
    void messageBox(const char*, const char*) override {}
};

using tabload::bench::DiscardingSql;

void BM_FixedCoreDiscarding(benchmark::State& state) {
    Input& in = input(RECORDS);
    tabload::native::host::MemoryRuntime runtime;
    SilentUi ui;
    DiscardingSql sql;
    tabload::Host host{&runtime, &sql, &ui, nullptr, nullptr};
    host.arraysFixed = state.range(0) != 0;  // 1: the layout is read once, as the native command has it
    const auto tables = runtime.newStringArray({"rows"});
    const auto starts = runtime.newNumberArray({0, 1, 21, 31, 39});
    const auto lengths = runtime.newNumberArray({1, 20, 10, 8, 6});
    const auto formats = runtime.newStringArray({"", "", "", "DDMMYYYY", ""});
    for (auto _ : state) {
        const std::int32_t result = tabload::fixedwidth::importFIXEDTable2(
            host, 1, 0, "discard", tables, in.fixedPath.c_str(), starts, lengths, formats, 5, 0, 0, "", 0, 0);
        if (result != 1) state.SkipWithError("the import failed");
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
    state.SetBytesProcessed(state.iterations() * in.fixedBytes);
}
BENCHMARK(BM_FixedCoreDiscarding)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// One run of each loader into a fresh database file; false when it did not load every row.
bool loadWithTabload(const Input& in, const std::string& db, double& seconds) {
    removeDatabase(db);
    const ChildRun run =
        runChild({tabloadBinary(), "import-fixed", "--db", "sqlite:" + db, "--layout", in.layoutPath, in.fixedPath});
    seconds = run.seconds;
    return run.status == 0 && rowCount(db) == RECORDS;
}

bool loadWithShell(const Input& in, const std::string& db, double& seconds) {
    removeDatabase(db);
    const std::string create = std::string("create table rows (") + COLUMNS + ");";
    const ChildRun run = runChild({"sqlite3", "-cmd", create, db, ".import --csv " + in.csvPath + " rows"});
    seconds = run.seconds;
    return run.status == 0 && rowCount(db) == RECORDS;
}

// The two loaders in turns, the one that goes first changing every iteration, so that a
// change in the machine's load falls on both alike. The time is that of tabload.
void BM_TabloadVsSqlite3ShellImport(benchmark::State& state) {
    Input& in = input(RECORDS);
    const std::string tabloadDb = in.dir.file("tabload.db");
    const std::string shellDb = in.dir.file("shell.db");
    double tabloadSeconds = 0;
    double shellSeconds = 0;
    bool tabloadFirst = true;
    for (auto _ : state) {
        double t = 0;
        double s = 0;
        const bool ok = tabloadFirst ? loadWithTabload(in, tabloadDb, t) && loadWithShell(in, shellDb, s)
                                     : loadWithShell(in, shellDb, s) && loadWithTabload(in, tabloadDb, t);
        if (!ok) {
            state.SkipWithError("a loader did not load every row");
            break;
        }
        tabloadFirst = !tabloadFirst;
        state.SetIterationTime(t);
        tabloadSeconds += t;
        shellSeconds += s;
    }
    removeDatabase(tabloadDb);
    removeDatabase(shellDb);
    if (tabloadSeconds <= 0 || shellSeconds <= 0) return;
    const double rows = static_cast<double>(RECORDS) * static_cast<double>(state.iterations());
    tabloadRowsPerSecond = rows / tabloadSeconds;
    shellRowsPerSecond = rows / shellSeconds;
    state.counters["tabload_rows_per_s"] = tabloadRowsPerSecond;
    state.counters["sqlite3_rows_per_s"] = shellRowsPerSecond;
    state.counters["ratio"] = tabloadRowsPerSecond / shellRowsPerSecond;
}
BENCHMARK(BM_TabloadVsSqlite3ShellImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// Peak resident memory of one `tabload import-fixed` into SQLite, by record count.
void BM_TabloadPeakMemory(benchmark::State& state) {
    Input& in = input(state.range(0));
    const std::string db = in.dir.file("memory.db");
    long peak = 0;
    for (auto _ : state) {
        removeDatabase(db);
        const ChildRun run = runChild(
            {tabloadBinary(), "import-fixed", "--db", "sqlite:" + db, "--layout", in.layoutPath, in.fixedPath});
        if (run.status != 0) {
            state.SkipWithError("tabload import-fixed failed");
            break;
        }
        state.SetIterationTime(run.seconds);
        peak = run.peakKilobytes;
    }
    removeDatabase(db);
    state.counters["file_MB"] = static_cast<double>(in.fixedBytes) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_TabloadPeakMemory)
    ->Arg(100000)
    ->Arg(RECORDS)
    ->Arg(4 * RECORDS)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (tabloadRowsPerSecond > 0 && shellRowsPerSecond > 0) {
        std::printf("\n%lld records into SQLite: tabload import-fixed %.0f rows/s, sqlite3 .import %.0f rows/s, "
                    "ratio %.2f\n",
                    static_cast<long long>(RECORDS), tabloadRowsPerSecond, shellRowsPerSecond,
                    tabloadRowsPerSecond / shellRowsPerSecond);
    }
    benchmark::Shutdown();
    return 0;
}
