// The decimal writer of the statements: every digit, the sign and the leading zeros, as
// printf writes them, from the smallest 64-bit number to the largest.
#include "text/decimal.hpp"

#include <cinttypes>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tabload {
namespace {

// What printf writes for `value` with at least `minDigits` digits (1 to 20).
std::string printed(std::int64_t value, int minDigits) {
    char text[64];
    const std::uint64_t magnitude =
        value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::snprintf(text, sizeof text, "%s%0*" PRIu64, value < 0 ? "-" : "", minDigits, magnitude);
    return text;
}

TEST(FormatDecimal, WritesWhatPrintfWrites) {
    std::vector<std::int64_t> values = {0,
                                        1,
                                        9,
                                        10,
                                        11,
                                        99,
                                        100,
                                        101,
                                        999,
                                        1000,
                                        -1,
                                        -9,
                                        -10,
                                        -99,
                                        -100,
                                        12345678901234567,
                                        std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::min() + 1};
    std::mt19937_64 random(20);
    for (int i = 0; i < 2000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 18);  // 18 digits fit an int64; its ends are listed above
        std::int64_t v = static_cast<std::int64_t>(random() % 10);
        for (int k = 1; k < digits; ++k) v = v * 10 + static_cast<std::int64_t>(random() % 10);
        values.push_back(random() % 2 == 0 ? v : -v);
    }
    for (std::int64_t v : values) {
        for (int minDigits : {1, 2, 3, 6, 19, 20}) {
            char out[DECIMAL_ROOM];
            const int n = formatDecimal(out, v, minDigits);
            EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), printed(v, minDigits)) << v << " " << minDigits;
        }
    }
    char out[DECIMAL_ROOM];
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(formatDecimal(out, 5, 0))), "5") << "below 1 counts as 1";
    EXPECT_EQ(formatDecimal(out, 5, 99), 20) << "above 20 counts as 20";
}

}  // namespace
}  // namespace tabload
