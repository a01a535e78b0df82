// Round trip of random host text: out to a register file and back in gives the same bytes,
// framed with random record maxima and register numbers, and unframed.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "register/convert.hpp"
#include "register/line_filter.hpp"
#include "unit/convert_bytes.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::testing::sameBytes;
using tabload::testing::TempDir;

// Every byte that host text may hold and get back unchanged: not NUL, Ctrl-Z, LF, nor the
// seven ASCII characters that come back as umlauts.
std::vector<char> hostAlphabet() {
    std::vector<char> bytes;
    const std::string excluded = std::string(1, '\0') + "\x1A\n[\\]{|}~";
    for (int b = 0; b < 256; ++b) {
        if (excluded.find(static_cast<char>(b)) == std::string::npos) bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

// Random non-empty lines, each with CR LF: mostly short, some around one record, some long.
std::string randomHostText(std::mt19937& rng, const std::vector<char>& alphabet) {
    std::uniform_int_distribution<int> lineCount(0, 25);
    std::uniform_int_distribution<int> shape(0, 9);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    int lines = lineCount(rng);
    for (int l = 0; l < lines; ++l) {
        int length;
        switch (shape(rng)) {
            case 0: length = std::uniform_int_distribution<int>(2030, 2070)(rng); break;
            case 1: length = std::uniform_int_distribution<int>(1, 9000)(rng); break;
            default: length = std::uniform_int_distribution<int>(1, 40)(rng); break;
        }
        for (int i = 0; i < length; ++i) text.push_back(alphabet[pick(rng)]);
        text += "\r\n";
    }
    return text;
}

// Every record of a framed file fits the maximum, and the end record closes it.
::testing::AssertionResult wellFramed(const std::string& file, int maxRecordLength, const std::string& endRecord) {
    std::size_t at = 0;
    for (;;) {
        std::size_t end = file.find("\r\n", at);
        if (end == std::string::npos) break;
        if (end - at > static_cast<std::size_t>(maxRecordLength)) {
            return ::testing::AssertionFailure() << "record at byte " << at << " holds " << end - at << " characters";
        }
        if (file[at] != 'P' && file[at] != 'D') return ::testing::AssertionFailure() << "record letter at byte " << at;
        at = end + 2;
    }
    if (file.compare(at, std::string::npos, endRecord) != 0) {
        return ::testing::AssertionFailure() << "the file does not end with " << endRecord;
    }
    return ::testing::AssertionSuccess();
}

TEST(ConvertRoundTrip, RandomHostTextComesBackByteForByte) {
    tabload::LineFilter saved = tabload::lineFilter;
    tabload::setLineFilter(-1, 0, "");
    const std::vector<char> alphabet = hostAlphabet();
    TempDir dir;
    const std::string host = dir.file("host.txt");
    const std::string reg = dir.file("reg.txt");
    const std::string back = dir.file("back.txt");

    const unsigned seed = 20261222;
    std::mt19937 rng(seed);
    for (int round = 0; round < 250; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        const std::string text = randomHostText(rng, alphabet);
        const int registerNumber = std::uniform_int_distribution<int>(0, 999)(rng);
        const int maxRecordLength = round % 2 == 0 ? std::uniform_int_distribution<int>(5, 24)(rng)
                                                   : std::uniform_int_distribution<int>(5, 2048)(rng);
        dir.write("host.txt", text);

        ASSERT_EQ(tabload::convertADS(host.c_str(), reg.c_str(), 0, 1, registerNumber, maxRecordLength, ""), 1);
        char endRecord[8];
        std::snprintf(endRecord, sizeof endRecord, "E%03d", registerNumber);
        ASSERT_TRUE(wellFramed(TempDir::read(reg), maxRecordLength, endRecord)) << "max " << maxRecordLength;
        ASSERT_EQ(tabload::convertADS(reg.c_str(), back.c_str(), 1, 1, 0, 0, ""), 1);
        ASSERT_TRUE(sameBytes(TempDir::read(back), text)) << "framed, max " << maxRecordLength;

        ASSERT_EQ(tabload::convertADS(host.c_str(), reg.c_str(), 0, 0, registerNumber, maxRecordLength, ""), 1);
        ASSERT_EQ(tabload::convertADS(reg.c_str(), back.c_str(), 1, 0, 0, 0, ""), 1);
        ASSERT_TRUE(sameBytes(TempDir::read(back), text)) << "unframed";
    }
    tabload::lineFilter = saved;
}

}  // namespace
