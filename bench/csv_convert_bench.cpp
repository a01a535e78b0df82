// Speed of the delimited import's core, in process: a generated file of 1,000,000 lines
// through the block reader, the line converter, the value check and the statement, into
// an SQL client that takes and discards every statement. Reports bytes/s of input and
// lines/s.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "delimited/csv_import.hpp"
#include "discarding_sql.hpp"
#include "unit/import_requests.hpp"
#include "unit/temp_dir.hpp"

#include "native/host/native_host.hpp"

namespace {

constexpr std::int64_t LINES = 1000000;  // lines of each generated file

using tabload::bench::DiscardingSql;

// A host window that counts what it receives.
class CountingUi final : public tabload::HostUi {
public:
    void sendMessage(tabload::HostWindow, std::uint32_t message, std::uint32_t, std::int32_t) override {
        if (message == tabload::MSG_IMPORT_NOTICE) ++notices;
    }
    void messageBox(const char*, const char*) override { ++boxes; }
    int notices = 0;  // notices received
    int boxes = 0;    // boxes shown
};

// One generated input file and the formats of its columns.
struct Input {
    tabload::testing::TempDir dir;     // holds the file
    std::string path;                  // the file
    std::int64_t bytes = 0;            // its size
    std::vector<std::string> formats;  // column 0 first
    const char* delimiter = ",";       // its delimiter
};

// Every column kind, semicolon-delimited, CR LF lines:
// text, quoted text with the delimiter, decimal comma, trailing sign, date, time, unchanged.
Input& allKinds() {
    static std::unique_ptr<Input> in;
    if (in) return *in;
    in = std::make_unique<Input>();
    in->path = in->dir.file("kinds.csv");
    in->formats = {"@", "@", "#", "+", "DD.MM.YYYY", "HH:mm", ""};
    in->delimiter = ";";
    std::FILE* f = std::fopen(in->path.c_str(), "wb");
    for (std::int64_t i = 0; i < LINES; ++i) {
        std::fprintf(
            f,
            "M\xFCller %lld;\"Brot; hell %lld\";%lld %03lld,%02lld;%lld,%02lld%c;%02lld.%02lld.%04lld;%02lld:%02lld;%lld\r\n",
            static_cast<long long>(i % 100000), static_cast<long long>(i % 977), static_cast<long long>(i % 99),
            static_cast<long long>(i % 1000), static_cast<long long>(i % 100), static_cast<long long>(i % 5000),
            static_cast<long long>(i % 100), i % 2 == 0 ? '-' : '+', static_cast<long long>(i % 28 + 1),
            static_cast<long long>(i % 12 + 1), static_cast<long long>(1990 + i % 35), static_cast<long long>(i % 24),
            static_cast<long long>(i % 60), static_cast<long long>(i));
    }
    in->bytes = std::ftell(f);
    std::fclose(f);
    return *in;
}

// Text, integer and decimal-point columns, comma-delimited: the file of the comparison
// with the sqlite3 shell.
Input& plainColumns() {
    static std::unique_ptr<Input> in;
    if (in) return *in;
    in = std::make_unique<Input>();
    in->path = in->dir.file("plain.csv");
    in->formats = {"@"};
    std::FILE* f = std::fopen(in->path.c_str(), "wb");
    for (std::int64_t i = 0; i < LINES; ++i) {
        std::fprintf(f, "Article %lld,%lld,%lld.%02lld\n", static_cast<long long>(i % 100000),
                     static_cast<long long>(i), static_cast<long long>(i % 99999), static_cast<long long>(i % 100));
    }
    in->bytes = std::ftell(f);
    std::fclose(f);
    return *in;
}

// The register journal of the samples, 1,000,000 lines of it: Windows-1252, semicolons,
// CR LF, a date, a time, text, a quantity and an amount with its trailing sign.
Input& journal() {
    static std::unique_ptr<Input> in;
    if (in) return *in;
    in = std::make_unique<Input>();
    in->path = in->dir.file("journal.csv");
    in->formats = {"", "DD.MM.YYYY", "HH:mm:ss", "@", "", "+", ""};
    in->delimiter = ";";
    static const char* const ARTICLES[] = {"Pfand", "Kaffee gro\xDF",
                                           "Wei\xDF"
                                           "bier",
                                           "Milch 1,5%", "Br\xF6tchen"};
    std::FILE* f = std::fopen(in->path.c_str(), "wb");
    for (std::int64_t i = 0; i < LINES; ++i) {
        std::fprintf(f, "%lld;%02lld.%02lld.%04lld;%02lld:%02lld:%02lld;%s;%lld;%lld,%02lld%c;%d\r\n",
                     static_cast<long long>(1001 + i), static_cast<long long>(i % 28 + 1),
                     static_cast<long long>(i % 12 + 1), static_cast<long long>(2000 + i % 26),
                     static_cast<long long>(i % 24), static_cast<long long>(i % 60), static_cast<long long>(i % 59),
                     ARTICLES[i % 5], static_cast<long long>(i % 9 + 1), static_cast<long long>(i % 40),
                     static_cast<long long>(i % 100), i % 3 == 0 ? '-' : '+', i % 2 == 0 ? 7 : 19);
    }
    in->bytes = std::ftell(f);
    std::fclose(f);
    return *in;
}

void runImport(benchmark::State& state, Input& in) {
    tabload::native::host::MemoryRuntime runtime;
    DiscardingSql sql;
    CountingUi ui;
    const tabload::Host host{&runtime, &sql, &ui, nullptr, nullptr};
    const tabload::HostHandle formats = runtime.newStringArray(in.formats);
    const auto lastFormatIndex = static_cast<std::int32_t>(in.formats.size()) - 1;
    for (auto _ : state) {
        const tabload::import::ImportOutcome outcome = tabload::delimited::runCsvImport(
            host, tabload::testing::csvRequest(1, 0, "discard", "T", in.path.c_str(), formats, lastFormatIndex,
                                               in.delimiter, 0));
        if (outcome.result() != 1 || outcome.recordsInserted != LINES) {
            state.SkipWithError("the import did not take every line");
            break;
        }
    }
    if (ui.notices != 0) state.SkipWithError("the import posted notices");
    state.SetBytesProcessed(state.iterations() * in.bytes);
    state.SetItemsProcessed(state.iterations() * LINES);
    state.counters["file_MB"] = static_cast<double>(in.bytes) / 1e6;
    state.counters["statement_bytes_per_line"] =
        static_cast<double>(sql.bytes) / static_cast<double>(sql.statements > 0 ? sql.statements : 1);
}

// The journal through the host's reading and through the standard reading, alternately in
// each iteration; the time is the standard reading's, the counter "standard_over_host" the
// ratio of the two in this run (at most 1: the standard reading is not the slower one).
void BM_JournalStandardVsHostReading(benchmark::State& state) {
    Input& in = journal();
    tabload::native::host::MemoryRuntime runtime;
    DiscardingSql sql;
    CountingUi ui;
    const tabload::Host host{&runtime, &sql, &ui, nullptr, nullptr};
    const tabload::HostHandle formats = runtime.newStringArray(in.formats);
    const auto lastFormatIndex = static_cast<std::int32_t>(in.formats.size()) - 1;
    tabload::delimited::StandardCsvImport standard;
    standard.reading.delimiter = ';';
    standard.formats = in.formats;
    double hostSeconds = 0;
    double standardSeconds = 0;
    std::uint64_t hostBytes = 0;
    std::uint64_t standardBytes = 0;
    for (auto _ : state) {
        for (const bool host_reading : {true, false}) {
            const std::uint64_t before = sql.bytes;
            const auto began = std::chrono::steady_clock::now();
            tabload::delimited::CsvImportRequest request = tabload::testing::csvRequest(
                1, 0, "discard", "T", in.path.c_str(), formats, lastFormatIndex, in.delimiter, 0);
            request.standard = host_reading ? nullptr : &standard;
            const tabload::import::ImportOutcome outcome = tabload::delimited::runCsvImport(host, request);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            if (outcome.result() != 1 || outcome.recordsInserted != LINES) {
                state.SkipWithError("the import did not take every line");
                return;
            }
            (host_reading ? hostSeconds : standardSeconds) += seconds;
            (host_reading ? hostBytes : standardBytes) += sql.bytes - before;
            if (!host_reading) state.SetIterationTime(seconds);
        }
    }
    if (ui.notices != 0) state.SkipWithError("the import posted notices");
    // The host writes a blank where a trailing plus stood; otherwise the statements are alike.
    state.counters["statement_bytes_host_minus_standard"] =
        static_cast<double>(hostBytes - standardBytes) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * in.bytes);
    state.SetItemsProcessed(state.iterations() * LINES);
    state.counters["host_ms"] = hostSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["standard_ms"] = standardSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["standard_over_host"] = standardSeconds / hostSeconds;
}

void BM_CsvImportAllColumnKinds(benchmark::State& state) { runImport(state, allKinds()); }
void BM_CsvImportTextIntegerDecimal(benchmark::State& state) { runImport(state, plainColumns()); }

BENCHMARK(BM_CsvImportAllColumnKinds)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CsvImportTextIntegerDecimal)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JournalStandardVsHostReading)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
