// Register file conversion speed on a file of 100 MB (or another size), both directions,
// beside its peers in the same run: the iconv command converting the same text between
// CP1252 and ISO646-DE, and the machine's limit for the job, a minimal block copy (1 MiB
// blocks read, mapped through a 256-entry table, written) twice: once as a plain copy that
// leaves its output in the page cache (the goal is stated against this one), once leaving
// its output on the medium as the conversion does (fsync, then the new file takes the name,
// the folder's entry synced too). Every benchmark writes a file of its own and removes it
// with the clock stopped, before each iteration and after its last, so that no job pays for
// dropping another's pages and the run needs room for the inputs and one output only; the
// folder goes when the process ends. Prints the machine's load at the start and at the end, MB/s
// (10^6 bytes of input a second, the median of five repetitions, the repetitions of all
// benchmarks interleaved at random so that a drift of the machine's speed falls on all
// alike) of each, the ratio of each conversion's time and CPU time to both block copies and
// iconv's speed relative to it, the goal of the framed conversion (at most 1.25 times the
// plain copy's time, both ways), and the peak resident memory of the process.
//
//     build/native/bench/convert_bench [--benchmark_filter=...]
//     TABLOAD_CONVERT_BENCH_MB=20 build/native/bench/convert_bench   # a smaller file
//     TABLOAD_CONVERT_BENCH_MB=1100 TABLOAD_CONVERT_BENCH_LINES=short build/native/bench/convert_bench
//         # about 30 million short lines (10 to 60 characters), where the cost of a line shows
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "register/convert.hpp"
#include "register/line_filter.hpp"
#include "register/umlaut_table.hpp"
#include "unit/temp_dir.hpp"

extern char** environ;

namespace {

// The files of the run: host text, its register forms, and the outputs.
struct Files {
    tabload::testing::TempDir dir;
    std::string host = dir.file("host.txt");      // CP1252 text, CR LF
    std::string reg = dir.file("reg.txt");        // the same text in ISO646-DE, unframed
    std::string framed = dir.file("framed.txt");  // framed register file
    std::uint64_t hostBytes = 0;                  // size of host.txt
    std::uint64_t regBytes = 0;                   // size of reg.txt
    std::uint64_t framedBytes = 0;                // size of framed.txt
};

// Text that both converters take: letters, digits, punctuation without the characters that
// the 7-bit German set gives other meanings (@ [ \ ] { | } ~ ^ `), and the seven letters.
// Lines of 20 to 120 characters, or of 10 to 60 with `shortLines`.
void writeHostText(const std::string& path, std::uint64_t bytes, bool shortLines) {
    const std::string plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,;:!?'\"()+-*/=%&#$<>_";
    const std::string umlauts = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF";
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> lineLength(shortLines ? 10 : 20, shortLines ? 60 : 120);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> pickPlain(0, plain.size() - 1);
    std::uniform_int_distribution<std::size_t> pickUmlaut(0, umlauts.size() - 1);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string line;
    std::uint64_t written = 0;
    while (written < bytes) {
        line.clear();
        int n = lineLength(rng);
        for (int i = 0; i < n; ++i) line.push_back(percent(rng) < 3 ? umlauts[pickUmlaut(rng)] : plain[pickPlain(rng)]);
        line += "\r\n";
        out << line;
        written += line.size();
    }
}

// Runs `program args...` with stdin from `in` and stdout to `out`; its exit status.
int runWithFiles(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files of the run, made at the first call; the folder goes when the process ends,
// also after a failure to make them.
Files& files() {
    static Files made;
    static const bool prepared = [] {
        const char* mb = std::getenv("TABLOAD_CONVERT_BENCH_MB");
        std::uint64_t bytes = static_cast<std::uint64_t>(mb != nullptr ? std::atoll(mb) : 100) * 1000000u;
        const char* lines = std::getenv("TABLOAD_CONVERT_BENCH_LINES");
        writeHostText(made.host, bytes, lines != nullptr && std::string(lines) == "short");
        tabload::setLineFilter(-1, 0, "");
        if (tabload::convertADS(made.host.c_str(), made.reg.c_str(), 0, 0, 0, 2048, "") != 1 ||
            tabload::convertADS(made.host.c_str(), made.framed.c_str(), 0, 1, 7, 2048, "") != 1) {
            std::fprintf(stderr, "convert_bench: cannot prepare the files\n");
            std::exit(1);
        }
        made.hostBytes = std::filesystem::file_size(made.host);
        made.regBytes = std::filesystem::file_size(made.reg);
        made.framedBytes = std::filesystem::file_size(made.framed);
        return true;
    }();
    static_cast<void>(prepared);
    return made;
}

// The output of the benchmark `name`: a file of its own, so that removing the one written
// by its iteration before drops only its own pages.
std::string outputOf(const char* name) { return files().dir.file(std::string(name) + ".out"); }

// Removes `path` with the clock stopped: every job writes a new file, and a run leaves no
// output behind (the outputs of all benchmarks would take many times the input's room).
void removeUntimed(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
}

void convertLoop(benchmark::State& state, const char* name, const std::string& in, std::uint64_t bytes,
                 int fromRegister, int framed) {
    const std::string out = outputOf(name);
    for (auto _ : state) {
        removeUntimed(state, out);
        if (tabload::convertADS(in.c_str(), out.c_str(), fromRegister, framed, 7, 2048, "") != 1) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void iconvLoop(benchmark::State& state, const char* name, const std::string& in, std::uint64_t bytes, const char* from,
               const char* to) {
    const std::string out = outputOf(name);
    for (auto _ : state) {
        removeUntimed(state, out);
        if (runWithFiles({"iconv", "-f", from, "-t", to}, in, out) != 0) {
            state.SkipWithError("iconv failed");
            return;
        }
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// How a block copy leaves its output.
enum class Leaves {
    InCache,     // written and closed: the page cache holds it, the medium gets it later
    OnTheMedium  // as the conversion leaves a file: synced, then it takes the name
};

// The limit: reads `in` in 1 MiB blocks, maps every byte through `map`, writes the block to
// `out`. OnTheMedium, it writes a new file that is handed to the medium (fsync) and then
// takes the name, the folder's entry handed to the medium too.
bool blockCopy(const std::string& in, const std::string& out, const tabload::ByteMap& map, Leaves leaves) {
    constexpr std::size_t BLOCK = std::size_t{1} << 20;
    std::unique_ptr<unsigned char[]> block(new unsigned char[BLOCK]);
    const bool synced = leaves == Leaves::OnTheMedium;
    const std::string fresh = synced ? out + ".new" : out;
    std::FILE* from = std::fopen(in.c_str(), "rb");
    std::FILE* to = std::fopen(fresh.c_str(), "wb");
    bool ok = from != nullptr && to != nullptr;
    if (ok) {
        std::setvbuf(from, nullptr, _IONBF, 0);
        std::setvbuf(to, nullptr, _IONBF, 0);
        for (;;) {
            std::size_t got = std::fread(block.get(), 1, BLOCK, from);
            if (got == 0) break;
            for (std::size_t i = 0; i < got; ++i) block[i] = map[block[i]];
            if (std::fwrite(block.get(), 1, got, to) != got) ok = false;
        }
    }
    if (from != nullptr) std::fclose(from);
    if (to != nullptr && ((synced && fsync(fileno(to)) != 0) || std::fclose(to) != 0)) ok = false;
    if (!synced) return ok;
    if (ok && std::rename(fresh.c_str(), out.c_str()) != 0) ok = false;
    const int folder = open(std::filesystem::path(out).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return ok;
}

void copyLoop(benchmark::State& state, const char* name, const std::string& in, std::uint64_t bytes,
              const tabload::ByteMap& map, Leaves leaves) {
    const std::string out = outputOf(name);
    for (auto _ : state) {
        removeUntimed(state, out);
        if (!blockCopy(in, out, map, leaves)) {
            state.SkipWithError("block copy failed");
            return;
        }
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

using tabload::inboundMap;
using tabload::outboundMap;
void BM_CopyOutbound(benchmark::State& s) {
    copyLoop(s, __func__, files().host, files().hostBytes, outboundMap, Leaves::InCache);
}
void BM_SyncedCopyOutbound(benchmark::State& s) {
    copyLoop(s, __func__, files().host, files().hostBytes, outboundMap, Leaves::OnTheMedium);
}
void BM_CopyInbound(benchmark::State& s) {
    copyLoop(s, __func__, files().reg, files().regBytes, inboundMap, Leaves::InCache);
}
void BM_SyncedCopyInbound(benchmark::State& s) {
    copyLoop(s, __func__, files().reg, files().regBytes, inboundMap, Leaves::OnTheMedium);
}
void BM_CopyInboundFramed(benchmark::State& s) {
    copyLoop(s, __func__, files().framed, files().framedBytes, inboundMap, Leaves::InCache);
}
void BM_SyncedCopyInboundFramed(benchmark::State& s) {
    copyLoop(s, __func__, files().framed, files().framedBytes, inboundMap, Leaves::OnTheMedium);
}
void BM_OutboundUnframed(benchmark::State& s) { convertLoop(s, __func__, files().host, files().hostBytes, 0, 0); }
void BM_OutboundFramed(benchmark::State& s) { convertLoop(s, __func__, files().host, files().hostBytes, 0, 1); }
void BM_IconvOutbound(benchmark::State& s) {
    iconvLoop(s, __func__, files().host, files().hostBytes, "CP1252", "ISO646-DE");
}
void BM_InboundUnframed(benchmark::State& s) { convertLoop(s, __func__, files().reg, files().regBytes, 1, 0); }
void BM_InboundFramed(benchmark::State& s) { convertLoop(s, __func__, files().framed, files().framedBytes, 1, 1); }
void BM_IconvInbound(benchmark::State& s) {
    iconvLoop(s, __func__, files().reg, files().regBytes, "ISO646-DE", "CP1252");
}

// Each benchmark two iterations a repetition, five repetitions, in milliseconds of the wall
// clock, the CPU time of the whole process beside it.
#define CONVERT_BENCHMARK(name)         \
    BENCHMARK(name)                     \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()                 \
        ->MeasureProcessCPUTime()       \
        ->Iterations(2)                 \
        ->Repetitions(5)                \
        ->ReportAggregatesOnly(true)

CONVERT_BENCHMARK(BM_CopyOutbound);
CONVERT_BENCHMARK(BM_SyncedCopyOutbound);
CONVERT_BENCHMARK(BM_CopyInbound);
CONVERT_BENCHMARK(BM_SyncedCopyInbound);
CONVERT_BENCHMARK(BM_CopyInboundFramed);
CONVERT_BENCHMARK(BM_SyncedCopyInboundFramed);
CONVERT_BENCHMARK(BM_OutboundUnframed);
CONVERT_BENCHMARK(BM_OutboundFramed);
CONVERT_BENCHMARK(BM_IconvOutbound);
CONVERT_BENCHMARK(BM_InboundUnframed);
CONVERT_BENCHMARK(BM_InboundFramed);
CONVERT_BENCHMARK(BM_IconvInbound);

// The console report, and the input MB/s of every benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            double seconds = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto bytes = run.counters.find("bytes_per_second");
            if (bytes == run.counters.end() || seconds <= 0) continue;
            mbPerSecond[run.benchmark_name()] = bytes->second.value / 1e6;
            cpuSeconds[run.benchmark_name()] =
                run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    std::map<std::string, double> mbPerSecond;  // by benchmark name
    std::map<std::string, double> cpuSeconds;   // by benchmark name: this process's CPU time an iteration
};

// The machine's load averages over 1, 5 and 15 minutes, as the other benchmarks print them.
void printLoad(const char* when) {
    double load[3] = {};
    if (getloadavg(load, 3) == 3) {
        std::printf("machine load at the %s (1, 5, 15 minutes): %.2f, %.2f, %.2f\n", when, load[0], load[1], load[2]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The repetitions interleaved at random unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    printLoad("start");
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // A figure of the benchmark `name`; 0 when it did not run.
    auto figure = [](const std::map<std::string, double>& figures, const std::string& name) {
        for (const auto& [key, value] : figures) {
            if (key.rfind(name + "/", 0) == 0) return value;
        }
        return 0.0;
    };
    auto rate = [&](const std::string& name) { return figure(reporter.mbPerSecond, name); };
    auto cpu = [&](const std::string& name) { return figure(reporter.cpuSeconds, name); };
    // The ratio of `a` to `b`, printed; "-" when either is missing.
    auto ratio = [](double a, double b) {
        if (a > 0 && b > 0) {
            std::printf(" %9.2f", a / b);
        } else {
            std::printf(" %9s", "-");
        }
    };
    std::printf("\ninput %.1f MB host text, %.1f MB register text, %.1f MB framed\n", files().hostBytes / 1e6,
                files().regBytes / 1e6, files().framedBytes / 1e6);
    // Each job against the block copies of its own input: the framed inbound conversion
    // reads the framed file, which is larger than the unframed one. "copy": the plain copy,
    // "synced": the one that leaves its output on the medium. The CPU time of this process
    // (its reads and writes in the kernel included, and the threads that write a file back,
    // not the waits for the medium) is steadier than the wall clock on a busy machine; iconv
    // runs in a child, so it has no CPU figures.
    std::printf("%-28s %9s %9s %9s %9s %9s %9s\n", "", "MB/s", "x copy", "x synced", "cpu/copy", "cpu/synced",
                "x iconv");
    const struct {
        const char* label;
        const char* name;
        const char* copy;   // the plain block copy of the same input
        const char* iconv;  // iconv in the same direction
    } rows[] = {
        {"block copy outbound", "BM_CopyOutbound", "CopyOutbound", "BM_IconvOutbound"},
        {"block copy outbound, synced", "BM_SyncedCopyOutbound", "CopyOutbound", "BM_IconvOutbound"},
        {"outbound unframed", "BM_OutboundUnframed", "CopyOutbound", "BM_IconvOutbound"},
        {"outbound framed", "BM_OutboundFramed", "CopyOutbound", "BM_IconvOutbound"},
        {"iconv outbound", "BM_IconvOutbound", "CopyOutbound", "BM_IconvOutbound"},
        {"block copy inbound", "BM_CopyInbound", "CopyInbound", "BM_IconvInbound"},
        {"block copy inbound, synced", "BM_SyncedCopyInbound", "CopyInbound", "BM_IconvInbound"},
        {"inbound unframed", "BM_InboundUnframed", "CopyInbound", "BM_IconvInbound"},
        {"block copy framed", "BM_CopyInboundFramed", "CopyInboundFramed", "BM_IconvInbound"},
        {"block copy framed, synced", "BM_SyncedCopyInboundFramed", "CopyInboundFramed", "BM_IconvInbound"},
        {"inbound framed", "BM_InboundFramed", "CopyInboundFramed", "BM_IconvInbound"},
        {"iconv inbound", "BM_IconvInbound", "CopyInbound", "BM_IconvInbound"},
    };
    for (const auto& row : rows) {
        const double r = rate(row.name);
        if (r <= 0) continue;
        const std::string copy = std::string("BM_") + row.copy;
        const std::string synced = std::string("BM_Synced") + row.copy;
        const bool inProcess = std::string(row.name).rfind("BM_Iconv", 0) != 0;
        std::printf("%-28s %9.1f", row.label, r);
        ratio(rate(copy), r);
        ratio(rate(synced), r);
        ratio(inProcess ? cpu(row.name) : 0.0, cpu(copy));
        ratio(inProcess ? cpu(row.name) : 0.0, cpu(synced));
        ratio(r, rate(row.iconv));
        std::printf("\n");
    }
    // The goal: the framed conversion within 1.25 times the plain copy's time, both ways.
    for (const bool outbound : {true, false}) {
        const char* name = outbound ? "BM_OutboundFramed" : "BM_InboundFramed";
        const double r = rate(name);
        const double copy = rate(outbound ? "BM_CopyOutbound" : "BM_CopyInboundFramed");
        const double synced = rate(outbound ? "BM_SyncedCopyOutbound" : "BM_SyncedCopyInboundFramed");
        if (r <= 0 || copy <= 0) continue;
        std::printf("framed %s: %.2f times the time of a block copy that does not sync (goal: at most 1.25): %s",
                    outbound ? "outbound" : "inbound", copy / r, copy / r <= 1.25 ? "met" : "NOT met");
        if (synced > 0) std::printf("; %.2f times that of one that syncs and renames", synced / r);
        std::printf("\n");
    }
    printLoad("end");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory of this process: %ld KiB\n", usage.ru_maxrss);
    benchmark::Shutdown();
    return 0;
}
