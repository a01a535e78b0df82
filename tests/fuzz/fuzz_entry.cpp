// The libFuzzer entry of one harness; the build names the harness in TABLOAD_FUZZ_TARGET.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tabload::fuzz::TABLOAD_FUZZ_TARGET(data, size);
}
