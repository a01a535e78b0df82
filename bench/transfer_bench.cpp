// What one transfer call costs: composing and writing the script, removing the result
// file and handing the command line to the starter, beside the bare file operations that
// write the same bytes; splitting a command line; and starting a program natively beside
// a bare posix_spawnp.
#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <string>

#include "register/bsc_transfer.hpp"
#include "register/ftp_transfer.hpp"
#include "unit/temp_dir.hpp"

#include "native/host/native_host.hpp"
#include "native/host/posix_starter.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A starter that only counts: the benchmark measures the library's side of the call.
class CountingStarter : public tabload::ProgramStarter {
public:
    std::uint32_t startProgram(const char*, std::int32_t) override {
        ++starts;
        return 33;
    }
    long starts = 0;  // calls so far
};

// Runs the benchmark inside a temporary folder of its own.
class InTempFolder {
public:
    InTempFolder() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
    ~InTempFolder() { fs::current_path(previous_); }

private:
    tabload::testing::TempDir dir_;  // the folder, removed afterwards
    fs::path previous_;              // the current folder before
};

void BM_FtpDownloadCall(benchmark::State& state) {
    InTempFolder folder;
    CountingStarter starter;
    tabload::Host host;
    host.starter = &starter;
    tabload::FtpSettings settings;
    settings.ftpPassword = "secret";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tabload::ftpADS(host, settings, 1, tabload::FTP_AFTER_RENAME, "/ads/out", "DATA.TXT",
                                                 "10.0.0.7", "ftp", "-n"));
    }
    state.counters["starts"] = static_cast<double>(starter.starts);
}
BENCHMARK(BM_FtpDownloadCall);

void BM_BscInboundCall(benchmark::State& state) {
    InTempFolder folder;
    CountingStarter starter;
    tabload::Host host;
    host.starter = &starter;
    for (auto _ : state) {
        char header[] = "open line@speed 9600";
        benchmark::DoNotOptimize(tabload::bscADS(host, 1, 7, 0, header, "IN.DAT", "SEL.TXT", "driver"));
    }
}
BENCHMARK(BM_BscInboundCall);

// The peer of the two calls above: the same script bytes written with stdio, then one
// removal, with nothing composed.
void BM_BareScriptWrite(benchmark::State& state) {
    InTempFolder folder;
    static const char SCRIPT[] =
        "user talvek secret\r\ncd /ads/out \r\nget DATA.TXT\r\nren DATA.TXT DATA.TXT1250315.1007\r\nby\r\n";
    for (auto _ : state) {
        std::FILE* f = std::fopen("ads.tmp", "wb");
        std::fwrite(SCRIPT, 1, sizeof SCRIPT - 1, f);
        std::fclose(f);
        benchmark::DoNotOptimize(std::remove("DATA.TXT"));
    }
}
BENCHMARK(BM_BareScriptWrite);

void BM_SplitCommandLine(benchmark::State& state) {
    const std::string line = "\"C:\\Program Files\\ftp\\ftp.exe\" -n -i \"-x a\\\"b\" -s:ads.tmp 10.0.0.7";
    for (auto _ : state) benchmark::DoNotOptimize(tabload::native::host::splitCommandLine(line));
}
BENCHMARK(BM_SplitCommandLine);

// Starting "true": the native starter returns at once and reaps in the background.
void BM_PosixStarterStart(benchmark::State& state) {
    tabload::native::host::PosixStarter starter;
    for (auto _ : state) benchmark::DoNotOptimize(starter.startProgram("true", tabload::SW_SHOWNORMAL_MODE));
}
BENCHMARK(BM_PosixStarterStart)->Iterations(300);

// Its peer: a bare posix_spawnp of "true" that is waited for.
void BM_BareSpawnAndWait(benchmark::State& state) {
    char name[] = "true";
    char* argv[] = {name, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawnp(&pid, name, nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
}
BENCHMARK(BM_BareSpawnAndWait)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
