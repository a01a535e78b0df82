// Every stored fuzz input, replayed through its harness: an input that once broke a parser
// keeps it fixed, and the seed inputs keep each harness's checks running in the ordinary
// suite (and in the sanitizer build).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.hpp"
#include "register/line_filter.hpp"

namespace {

struct FuzzTarget {
    const char* name;                                  // folder of its corpus
    int (*harness)(const std::uint8_t*, std::size_t);  // the harness function
};

const FuzzTarget TARGETS[] = {
    {"csv_import", tabload::fuzz::fuzzCsvImport},   {"csv_standard", tabload::fuzz::fuzzCsvStandard},
    {"value_check", tabload::fuzz::fuzzValueCheck}, {"fixed_import", tabload::fuzz::fuzzFixedImport},
    {"convert", tabload::fuzz::fuzzConvert},        {"insert_parser", tabload::fuzz::fuzzInsertParser},
};

// Names the target in test reports.
void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

std::vector<std::string> brokenInvariants;  // what the harness reported for the current input

void recordFailure(const std::string& what) { brokenInvariants.push_back(what); }

// Reports broken invariants to the test while it lives, and leaves the process-wide line
// filter as it found it.
class ReplayScope {
public:
    ReplayScope() : previous_(tabload::fuzz::setFailureHandler(recordFailure)), filter_(tabload::lineFilter) {}
    ~ReplayScope() {
        tabload::fuzz::setFailureHandler(previous_);
        tabload::lineFilter = filter_;
    }

private:
    tabload::fuzz::FailureHandler previous_;  // the handler before
    tabload::LineFilter filter_;              // the filter before
};

class FuzzCorpus : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzCorpus, EveryStoredInputKeepsTheInvariants) {
    const std::filesystem::path folder =
        std::filesystem::path(TABLOAD_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / GetParam().name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no stored inputs in " << folder;

    ReplayScope scope;
    for (const std::filesystem::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        brokenInvariants.clear();
        GetParam().harness(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        for (const std::string& what : brokenInvariants) ADD_FAILURE() << input.filename().string() << ": " << what;
    }
}

INSTANTIATE_TEST_SUITE_P(AllHarnesses, FuzzCorpus, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<FuzzTarget>& target) {
                             return std::string(target.param.name);
                         });

}  // namespace
