// The register conversion reads its input in blocks and applies the text-mode rules
// itself: the case tables re-run with blocks of a few bytes, so every record letter, line
// end, CR LF pair and Ctrl-Z falls on a block boundary somewhere, and random files give
// the same bytes and the same counts at every block size. Below them, the whole-block maps
// and line-feed counts against a byte-by-byte reading.
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "register/convert.hpp"
#include "register/convert_lanes.hpp"
#include "register/convert_maps.hpp"
#include "register/line_filter.hpp"
#include "register/umlaut_table.hpp"
#include "unit/convert_bytes.hpp"
#include "unit/convert_cases.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::ConvertOutcome;
using tabload::ConvertRequest;
using tabload::testing::sameBytes;
using tabload::testing::TempDir;
using namespace tabload::testing::convert_cases;
using namespace std::string_literals;

const std::size_t SMALL_BLOCKS[] = {1, 2, 3, 5, 8, 17};

// Keeps the process-wide filter of the other tests out of each test.
class ConvertBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = tabload::lineFilter;
        tabload::setLineFilter(-1, 0, "");
    }
    void TearDown() override { tabload::lineFilter = saved_; }

    // Converts `input` with `blockSize`; the outcome, and the bytes written in `written`.
    ConvertOutcome convert(const std::string& input, int fromRegister, bool framed, int registerNumber,
                           int maxRecordLength, const char* suffix, std::size_t blockSize, std::string& written) {
        std::string in = dir_.write("in.txt", input);
        std::string out = dir_.file("out.txt");
        ConvertRequest request;
        request.inputFile = in.c_str();
        request.outputFile = out.c_str();
        request.fromRegister = fromRegister;
        request.framed = framed ? 1 : 0;
        request.registerNumber = registerNumber;
        request.maxRecordLength = maxRecordLength;
        request.recordSuffix = suffix;
        request.blockSize = blockSize;
        ConvertOutcome outcome = tabload::convertRegisterFile(request);
        written = TempDir::read(out);
        return outcome;
    }

    TempDir dir_;

private:
    tabload::LineFilter saved_;
};

TEST_F(ConvertBlocks, FileCasesAtSmallBlockSizes) {
    for (const FileCase& c : FILE_CASES) {
        for (std::size_t blockSize : SMALL_BLOCKS) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(blockSize));
            std::string written;
            ConvertOutcome outcome = convert(c.input, c.direction == FROM_REG ? 1 : 0, c.framed, c.registerNumber,
                                             c.maxRecordLength, c.suffix, blockSize, written);
            EXPECT_EQ(outcome.status, tabload::ConvertStatus::Done);
            EXPECT_TRUE(sameBytes(written, c.expected));
        }
    }
}

TEST_F(ConvertBlocks, FilterCasesAtSmallBlockSizes) {
    for (const FilterCase& c : FILTER_CASES) {
        for (std::size_t blockSize : SMALL_BLOCKS) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(blockSize));
            tabload::setLineFilter(c.position, c.length, c.text);
            std::string written;
            EXPECT_EQ(convert(c.input, 1, c.framed, 0, 0, "", blockSize, written).result(), 1);
            EXPECT_TRUE(sameBytes(written, c.expected));
        }
    }
}

// The filter field far into long lines, with the second reading of the input: blocks
// smaller than the part of a line held in memory.
TEST_F(ConvertBlocks, LongFilterFieldAtSmallBlockSizes) {
    const LongFilterFixture fixture = longFilterFixture();
    for (bool framed : {true, false}) {
        std::string reg;
        tabload::setLineFilter(-1, 0, "");
        ASSERT_EQ(convert(fixture.host, 0, framed, 7, fixture.maxRecordLength, "", 0, reg).result(), 1);
        for (std::size_t blockSize : {std::size_t{7}, std::size_t{1000}, std::size_t{4099}}) {
            SCOPED_TRACE(std::string(framed ? "framed" : "unframed") + ", blocks of " + std::to_string(blockSize));
            tabload::setLineFilter(fixture.position, fixture.length, fixture.text);
            std::string written;
            EXPECT_EQ(convert(reg, 1, framed, 0, 0, "", blockSize, written).result(), 1);
            EXPECT_TRUE(sameBytes(written, fixture.expected));
        }
    }
}

// Bytes that make the text-mode rules and the records work: line ends of both kinds, lone
// CRs, record letters, NUL, Ctrl-Z, the register bytes and 8-bit letters.
std::string randomFile(std::mt19937& rng, std::size_t size, bool withCtrlZ) {
    const std::string alphabet = "\r\n\r\n\r\nEePpD07 [\\]{|}~\0\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xE9\x80xyz"s;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string file;
    for (std::size_t i = 0; i < size; ++i) {
        if (withCtrlZ && percent(rng) == 0 && std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
            file.push_back('\x1A');
        } else {
            file.push_back(percent(rng) < 40 ? static_cast<char>('a' + percent(rng) % 26) : alphabet[pick(rng)]);
        }
    }
    return file;
}

TEST_F(ConvertBlocks, RandomFilesGiveTheSameBytesAtEveryBlockSize) {
    const unsigned seed = 4711;
    std::mt19937 rng(seed);
    for (int round = 0; round < 120; ++round) {
        const std::string input =
            randomFile(rng, std::uniform_int_distribution<std::size_t>(0, 600)(rng), round % 3 == 0);
        const int fromRegister = round % 2;
        const bool framed = round % 4 < 2;
        const int maxRecordLength = std::uniform_int_distribution<int>(6, 30)(rng);
        const char* suffix = round % 5 == 0 ? "S" : "";
        if (fromRegister != 0 && round % 3 == 1) {
            tabload::setLineFilter(std::uniform_int_distribution<int>(0, 6)(rng), 1, "x");
        } else {
            tabload::setLineFilter(-1, 0, "");
        }
        std::string expected;
        const ConvertOutcome whole = convert(input, fromRegister, framed, 7, maxRecordLength, suffix, 0, expected);
        ASSERT_EQ(whole.result(), 1);
        for (std::size_t blockSize : SMALL_BLOCKS) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", blocks of " +
                         std::to_string(blockSize));
            std::string written;
            const ConvertOutcome outcome =
                convert(input, fromRegister, framed, 7, maxRecordLength, suffix, blockSize, written);
            ASSERT_TRUE(sameBytes(written, expected));
            EXPECT_EQ(outcome.bytesRead, whole.bytesRead);
            EXPECT_EQ(outcome.bytesWritten, written.size());
            EXPECT_EQ(outcome.linesRead, whole.linesRead);
            EXPECT_EQ(outcome.linesWritten, whole.linesWritten);
            EXPECT_EQ(outcome.unheld, whole.unheld);
            EXPECT_EQ(outcome.firstUnheldLine, whole.firstUnheldLine);
        }
    }
}

// Host text whose lines fall at the edges of the one-record ways: lengths around a load of
// 16 bytes, around the data room of one record (`room`) and around the longest line taken
// whole, with 8-bit letters, unheld bytes, NUL, lone CRs and both kinds of line end.
std::string edgeLines(std::mt19937& rng, std::size_t lines, std::size_t room) {
    const std::string alphabet = "abcXYZ09 [\\]{|}~\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xE9\x80\r\0"s;
    const std::size_t lengths[] = {0,  1,        3,    14,       15,       16,   17,   31,   32,
                                   33, room - 1, room, room + 1, 2 * room, 2047, 2048, 2049, 4100};
    std::uniform_int_distribution<std::size_t> pickLength(0, std::size(lengths) + 3);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    for (std::size_t l = 0; l < lines; ++l) {
        const std::size_t which = pickLength(rng);
        const std::size_t length = which < std::size(lengths) ? lengths[which] : std::size_t(percent(rng));
        for (std::size_t c = 0; c < length; ++c) {
            text.push_back(percent(rng) < 70 ? static_cast<char>('a' + percent(rng) % 26) : alphabet[pick(rng)]);
        }
        text += percent(rng) < 80 ? "\r\n" : "\n";
    }
    return text;
}

// The one-record ways (a line or a record taken whole from a large block) against the
// record-by-record way alone, which is all that blocks of fewer than 15 bytes let run (the
// one-record ways load 16 bytes at once): the same bytes and the same counts, both ways,
// with and without a suffix and a filter.
TEST_F(ConvertBlocks, OneRecordWaysGiveWhatRecordByRecordGives) {
    const unsigned seed = 1848;
    const std::size_t RECORD_BY_RECORD = 14;  // block size
    std::mt19937 rng(seed);
    const struct {
        int maxRecordLength;
        const char* suffix;
    } records[] = {{2048, ""}, {40, ""}, {21, "S"}, {8, "x\n"}, {2048, "1234567"}};
    for (int round = 0; round < 10; ++round) {
        for (const auto& r : records) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", records of " +
                         std::to_string(r.maxRecordLength));
            const std::size_t room = static_cast<std::size_t>(r.maxRecordLength) - 4 - std::strlen(r.suffix);
            const std::string host = edgeLines(rng, 60, room);
            tabload::setLineFilter(-1, 0, "");
            std::string reg;
            const ConvertOutcome out = convert(host, 0, true, 7, r.maxRecordLength, r.suffix, 0, reg);
            std::string regByBytes;
            const ConvertOutcome outByBytes =
                convert(host, 0, true, 7, r.maxRecordLength, r.suffix, RECORD_BY_RECORD, regByBytes);
            ASSERT_EQ(out.status, tabload::ConvertStatus::Done);
            ASSERT_TRUE(sameBytes(reg, regByBytes));
            EXPECT_EQ(out.linesRead, outByBytes.linesRead);
            EXPECT_EQ(out.linesWritten, outByBytes.linesWritten);
            EXPECT_EQ(out.unheld, outByBytes.unheld);
            EXPECT_EQ(out.firstUnheldLine, outByBytes.firstUnheldLine);

            // Back, with records the outbound way does not write among them (continued, short,
            // lower case, a CR in the number) and the end record before the last of them.
            const std::string odd[] = {"p007ab\r\n", "D0\r\n", "d007\r\n", "X0\r7tail\r\n", "\r\n"};
            std::string framed = reg.substr(0, reg.rfind('E'));
            for (const std::string& o : odd) framed.insert(framed.size() / 2, o);
            framed += reg.substr(reg.rfind('E')) + "\r\nD007after the end\r\n";
            const struct {
                int position;
                int length;
                const char* text;
            } filters[] = {{-1, 0, ""}, {0, 1, "a"}, {3, 2, "bc"}, {14, 1, "\xE4"}, {2040, 1, "a"}};
            for (const auto& f : filters) {
                SCOPED_TRACE("filter " + std::to_string(f.position) + ":" + std::to_string(f.length));
                tabload::setLineFilter(f.position, f.length, f.text);
                std::string back;
                const ConvertOutcome in = convert(framed, 1, true, 0, 0, "", 0, back);
                std::string backByBytes;
                const ConvertOutcome inByBytes = convert(framed, 1, true, 0, 0, "", RECORD_BY_RECORD, backByBytes);
                ASSERT_EQ(in.status, tabload::ConvertStatus::Done);
                ASSERT_TRUE(sameBytes(back, backByBytes));
                EXPECT_EQ(in.bytesRead, inByBytes.bytesRead);
                EXPECT_EQ(in.linesRead, inByBytes.linesRead);
                EXPECT_EQ(in.linesWritten, inByBytes.linesWritten);
            }
        }
    }
}

// Every byte value at every position of a vector and in the tail maps as the table says;
// the count of what the register set cannot hold is the 8-bit bytes outside the table.
TEST(ConvertMaps, WholeBlocksMapAsTheTable) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::size_t unheldInAll = 0;
    for (int b = 0x80; b < 256; ++b) {
        bool inTable = false;
        for (const tabload::UmlautPair& pair : tabload::umlautTable) inTable = inTable || pair.host == b;
        unheldInAll += inTable ? 0 : 1;
    }
    EXPECT_EQ(unheldInAll, 128u - 7u);
    for (std::size_t shift = 0; shift < 17; ++shift) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        const std::string input = all.substr(shift) + all.substr(0, shift) + all.substr(0, shift);
        std::string out = input;
        std::string in = input;
        const std::size_t unheld = tabload::mapOutboundBlock(out.data(), out.size());
        tabload::mapInboundBlock(in.data(), in.size());
        std::size_t expectedUnheld = 0;
        std::size_t firstHigh = input.size();
        for (std::size_t i = 0; i < input.size(); ++i) {
            const auto c = static_cast<unsigned char>(input[i]);
            ASSERT_EQ(static_cast<unsigned char>(out[i]), tabload::outboundMap[c]) << "outbound of byte " << int(c);
            ASSERT_EQ(static_cast<unsigned char>(in[i]), tabload::inboundMap[c]) << "inbound of byte " << int(c);
            if (tabload::outboundMap[c] >= 0x80) {
                ++expectedUnheld;
                if (firstHigh == input.size()) firstHigh = i;
            }
        }
        EXPECT_EQ(unheld, expectedUnheld);
        EXPECT_EQ(tabload::firstUnheld(out.data(), out.size()), firstHigh);
    }
}

#if defined(__GNUC__) && defined(__SSE2__)
// The sixteen-byte maps of the one-record ways: every byte value in every lane as the table
// says, the line feed found at every lane, and the bytes before it told apart from those after.
TEST(ConvertMaps, SixteenBytesAtOnceMapAsTheTable) {
    static const tabload::lanes::LaneMap<tabload::lanes::outboundChanges> outbound;
    static const tabload::lanes::LaneMap<tabload::lanes::inboundChanges> inbound;
    for (int b = 0; b < 256; ++b) {
        for (std::size_t lane = 0; lane < 16; ++lane) {
            char bytes[16];
            for (std::size_t k = 0; k < 16; ++k) bytes[k] = static_cast<char>((b + 37 * k) & 0xFF);
            bytes[lane] = static_cast<char>(b);
            char out[16];
            char in[16];
            tabload::lanes::store(out, outbound(tabload::lanes::load(bytes)));
            tabload::lanes::store(in, inbound(tabload::lanes::load(bytes)));
            for (std::size_t k = 0; k < 16; ++k) {
                const auto c = static_cast<unsigned char>(bytes[k]);
                ASSERT_EQ(static_cast<unsigned char>(out[k]), tabload::outboundMap[c]) << "outbound of byte " << int(c);
                ASSERT_EQ(static_cast<unsigned char>(in[k]), tabload::inboundMap[c]) << "inbound of byte " << int(c);
            }
        }
    }
    // A line feed at each offset of a line: found there, and a high byte after it not counted.
    for (std::size_t at = 0; at < 40; ++at) {
        std::string line(64, 'a');
        line[at] = '\n';
        line[at + 1] = '\xE9';
        std::string copy(80, '\0');
        bool highs = true;
        EXPECT_EQ(tabload::lanes::copyLine(line.data(), line.size(), 64, copy.data(), outbound, highs), at);
        EXPECT_FALSE(highs) << at;
        EXPECT_EQ(copy.substr(0, at), line.substr(0, at));
        if (at == 0) continue;
        line[at / 2] = '\xE9';  // before the line feed
        EXPECT_EQ(tabload::lanes::copyLine(line.data(), line.size(), 64, copy.data(), outbound, highs), at);
        EXPECT_TRUE(highs) << at;
    }
    // Beyond reach: fewer than sixteen bytes left before the line feed, or more than the limit.
    const std::string longLine = std::string(40, 'a') + "\n" + std::string(20, 'b');
    std::string copy(80, '\0');
    bool highs = false;
    EXPECT_EQ(tabload::lanes::copyLine(longLine.data(), 47, 64, copy.data(), outbound, highs),
              tabload::lanes::NO_LINE_FEED);
    EXPECT_EQ(tabload::lanes::copyLine(longLine.data(), longLine.size(), 31, copy.data(), outbound, highs),
              tabload::lanes::NO_LINE_FEED);
    EXPECT_EQ(tabload::lanes::copyLine(longLine.data(), longLine.size(), 32, copy.data(), outbound, highs), 40u);
}
#endif

// More than 255 rounds of unheld bytes in every lane: the lane sums must not wrap.
TEST(ConvertMaps, LongRunsOfUnheldBytesAreCountedWhole) {
    std::string text(16 * 300 + 5, '\xE9');
    EXPECT_EQ(tabload::mapOutboundBlock(text.data(), text.size()), text.size());
    EXPECT_EQ(tabload::firstUnheld(text.data(), text.size()), 0u);
    std::string letters(16 * 300 + 5, '\xFC');
    EXPECT_EQ(tabload::mapOutboundBlock(letters.data(), letters.size()), 0u);
    EXPECT_EQ(letters, std::string(letters.size(), '}'));
}

TEST(ConvertMaps, LineFeedCountsOverLongRuns) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> pick(0, 3);
    for (std::size_t size : {0u, 1u, 2u, 15u, 16u, 17u, 33u, 4095u, 10000u}) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text.push_back("\r\nab"[pick(rng)]);
        std::uint64_t all = 0;
        std::uint64_t bare = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\n') continue;
            ++all;
            if (i == 0 || text[i - 1] != '\r') ++bare;
        }
        const tabload::LineFeeds feeds = tabload::countLineFeeds(text.data(), text.size());
        EXPECT_EQ(feeds.all, all) << size;
        EXPECT_EQ(feeds.bare, bare) << size;
    }
    // More than 255 rounds of LFs in every lane.
    const std::string lfs(16 * 300 + 5, '\n');
    EXPECT_EQ(tabload::countLineFeeds(lfs.data(), lfs.size()).all, lfs.size());
    EXPECT_EQ(tabload::countLineFeeds(lfs.data(), lfs.size()).bare, lfs.size());
}

}  // namespace

namespace {

// Records every report of the progress hook.
class RecordedProgress final : public tabload::ConvertProgress {
public:
    void advanced(std::uint64_t bytesRead) override { reports.push_back(bytesRead); }
    std::vector<std::uint64_t> reports;  // bytes read at each report, in order
};

// The hook hears after every block, always more, and last of all the whole input.
TEST_F(ConvertBlocks, ProgressReportsTheBytesReadAfterEveryBlock) {
    const std::string text = std::string(1000, 'a') + "\r\n" + std::string(999, 'b') + "\r\n";
    const std::string in = dir_.write("in.txt", text);
    const std::string out = dir_.file("out.txt");
    RecordedProgress progress;
    ConvertRequest request;
    request.inputFile = in.c_str();
    request.outputFile = out.c_str();
    request.blockSize = 256;
    request.progress = &progress;
    const ConvertOutcome outcome = tabload::convertRegisterFile(request);
    ASSERT_EQ(outcome.status, tabload::ConvertStatus::Done);
    EXPECT_EQ(outcome.bytesRead, text.size());
    ASSERT_EQ(progress.reports.size(), (text.size() + 255) / 256 + 1);  // the last read finds nothing
    for (std::size_t i = 1; i < progress.reports.size(); ++i) {
        EXPECT_GE(progress.reports[i], progress.reports[i - 1]);
    }
    EXPECT_EQ(progress.reports.front(), 256u);
    EXPECT_EQ(progress.reports.back(), text.size());
}

}  // namespace

namespace {

// A second reading is needed only inbound, for a filter whose field ends past the 4096
// characters of a line held in memory.
TEST(ConvertSecondReading, OnlyForAFilterFieldBeyondTheHeldPart) {
    const struct {
        int fromRegister;
        int position;
        int length;
        bool twice;
    } cases[] = {
        {1, 4093, 3, false}, {1, 4094, 3, true},   {1, 0, 4097, true},
        {0, 5000, 3, false}, {1, -1, 5000, false}, {1, 5000, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tabload::readsInputTwice(c.fromRegister, c.position, c.length), c.twice)
            << c.fromRegister << " " << c.position << ":" << c.length;
    }
}

}  // namespace
