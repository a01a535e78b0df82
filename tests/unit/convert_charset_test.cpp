// The register character set against the system's own converter for the German reference
// version of ISO 646: the seven letters of the table must map as it maps them, both ways.
#include <iconv.h>

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

#include "register/convert.hpp"
#include "register/line_filter.hpp"
#include "register/umlaut_table.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::testing::TempDir;

// `input` converted by iconv from `from` to `to`; nothing when iconv refuses a byte.
bool iconvBytes(const char* from, const char* to, const std::string& input, std::string& output) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = input;
    output.assign(input.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = output.data();
    std::size_t outLeft = output.size();
    std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return false;
    output.resize(output.size() - outLeft);
    return true;
}

TEST(ConvertCharset, SevenLettersMatchIso646De) {
    iconv_t probe = iconv_open("ISO646-DE", "CP1252");
    if (probe == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no ISO646-DE here";
    iconv_close(probe);

    for (const tabload::UmlautPair& pair : tabload::umlautTable) {
        const std::string host(1, static_cast<char>(pair.host));
        const std::string reg(1, static_cast<char>(pair.register_));
        std::string viaIconv;
        ASSERT_TRUE(iconvBytes("CP1252", "ISO646-DE", host, viaIconv)) << int(pair.host);
        EXPECT_EQ(viaIconv, reg) << "outbound of 0x" << std::hex << int(pair.host);
        ASSERT_TRUE(iconvBytes("ISO646-DE", "CP1252", reg, viaIconv)) << int(pair.register_);
        EXPECT_EQ(viaIconv, host) << "inbound of 0x" << std::hex << int(pair.register_);
        EXPECT_EQ(tabload::outboundMap[pair.host], pair.register_);
        EXPECT_EQ(tabload::inboundMap[pair.register_], pair.host);
    }
}

// The conversion itself, not only its table: every letter of the table through both
// directions of a file agrees with iconv, and letters and digits pass unchanged.
TEST(ConvertCharset, FilesAgreeWithIso646De) {
    iconv_t probe = iconv_open("ISO646-DE", "CP1252");
    if (probe == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no ISO646-DE here";
    iconv_close(probe);
    tabload::LineFilter saved = tabload::lineFilter;
    tabload::setLineFilter(-1, 0, "");

    std::string host = "Gr\xFC\xDF"
                       "e aus K\xF6ln: \xC4pfel, \xD6l, \xDC"
                       "ber, \xE4"
                       "hnlich 0123456789 AZaz";
    std::string reg;
    ASSERT_TRUE(iconvBytes("CP1252", "ISO646-DE", host, reg));
    TempDir dir;
    std::string hostFile = dir.write("host.txt", host + "\r\n");
    std::string regFile = dir.write("reg.txt", reg + "\r\n");
    std::string out = dir.file("out.txt");
    ASSERT_EQ(tabload::convertADS(hostFile.c_str(), out.c_str(), 0, 0, 0, 0, ""), 1);
    EXPECT_EQ(TempDir::read(out), reg + "\r\n");
    ASSERT_EQ(tabload::convertADS(regFile.c_str(), out.c_str(), 1, 0, 0, 0, ""), 1);
    EXPECT_EQ(TempDir::read(out), host + "\r\n");
    tabload::lineFilter = saved;
}

}  // namespace

namespace {

// Every byte value, at every place within eight-byte words, maps as the table says and no
// other byte changes: outbound the seven letters and NUL (a blank), inbound the seven
// register bytes and NUL (a blank). LF, CR and Ctrl-Z are left out: they are line ends and
// the end of the data.
TEST(ConvertCharset, EveryByteAtEveryPlace) {
    tabload::LineFilter saved = tabload::lineFilter;
    tabload::setLineFilter(-1, 0, "");
    const unsigned char letters[7] = {0xC4, 0xD6, 0xDC, 0xE4, 0xF6, 0xFC, 0xDF};
    const unsigned char registerBytes[7] = {0x5B, 0x5C, 0x5D, 0x7B, 0x7C, 0x7D, 0x7E};
    auto expectedOut = [&](unsigned char c) {
        for (int i = 0; i < 7; ++i) {
            if (c == letters[i]) return registerBytes[i];
        }
        return c == 0 ? static_cast<unsigned char>(' ') : c;
    };
    auto expectedIn = [&](unsigned char c) {
        for (int i = 0; i < 7; ++i) {
            if (c == registerBytes[i]) return letters[i];
        }
        return c == 0 ? static_cast<unsigned char>(' ') : c;
    };

    std::string text, out, in;
    for (int shift = 0; shift < 8; ++shift) {
        for (int b = 0; b < 256; ++b) {
            if (b == '\n' || b == '\r' || b == 0x1A) continue;
            const std::string pad(static_cast<std::size_t>(shift), 'a');
            const std::string run(8, 'k');
            text += pad + static_cast<char>(b) + run + "\r\n";
            out += pad + static_cast<char>(expectedOut(static_cast<unsigned char>(b))) + run + "\r\n";
            in += pad + static_cast<char>(expectedIn(static_cast<unsigned char>(b))) + run + "\r\n";
        }
        // Whole words of one suspect byte each, and words of none.
        for (int b = 0; b < 256; ++b) {
            if (b == '\n' || b == '\r' || b == 0x1A) continue;
            text += std::string(24, static_cast<char>(b)) + "0123456789abcdef" + "\r\n";
            out +=
                std::string(24, static_cast<char>(expectedOut(static_cast<unsigned char>(b)))) + "0123456789abcdef\r\n";
            in +=
                std::string(24, static_cast<char>(expectedIn(static_cast<unsigned char>(b)))) + "0123456789abcdef\r\n";
        }
    }
    TempDir dir;
    std::string file = dir.write("text.txt", text);
    std::string result = dir.file("out.txt");
    ASSERT_EQ(tabload::convertADS(file.c_str(), result.c_str(), 0, 0, 0, 0, ""), 1);
    EXPECT_TRUE(TempDir::read(result) == out) << "outbound";
    ASSERT_EQ(tabload::convertADS(file.c_str(), result.c_str(), 1, 0, 0, 0, ""), 1);
    EXPECT_TRUE(TempDir::read(result) == in) << "inbound";
    tabload::lineFilter = saved;
}

}  // namespace
