// Speed of countRecsASCII in process on a 256 MB CR LF file in the page cache, in bytes
// per second; bench/count_vs_wc.sh sets `tabload count` beside `wc -l` on a 1 GB file.
#include <benchmark/benchmark.h>
#include <fstream>
#include <string>

#include "unit/temp_dir.hpp"
#include "util/utilities.hpp"

namespace {

constexpr std::size_t FILE_BYTES = 256u << 20;

// The file, made on first use: 60-byte CR LF lines of import-like text.
const std::string& inputFile(std::int64_t& lines, std::int64_t& bytes) {
    static tabload::testing::TempDir dir;
    static std::string path;
    static std::int64_t count = 0;
    static std::int64_t size = 0;
    if (path.empty()) {
        const std::string line = "4711;Mustermann;Hauptstrasse 12;12345;Musterstadt;12,50-;x\r\n";
        std::string block;
        while (block.size() + line.size() <= (1u << 20)) block += line;
        path = dir.file("count.txt");
        std::ofstream out(path, std::ios::binary);
        for (std::size_t written = 0; written < FILE_BYTES; written += block.size()) {
            out << block;
            size += static_cast<std::int64_t>(block.size());
            count += static_cast<std::int64_t>(block.size() / line.size());
        }
    }
    lines = count;
    bytes = size;
    return path;
}

void BM_CountRecsASCII(benchmark::State& state) {
    std::int64_t lines = 0, fileBytes = 0;
    const std::string& path = inputFile(lines, fileBytes);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::int32_t counted = tabload::countRecsASCII(path.c_str());
        if (counted != lines) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(counted);
        bytes += fileBytes;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CountRecsASCII)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
