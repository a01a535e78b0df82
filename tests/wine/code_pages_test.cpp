// The code page tables of the native face equal what the platform's CharToOemA and
// OemToCharA give, byte for byte, on a system with OEM code page 850.
#include "util/code_pages.hpp"

#include <gtest/gtest.h>

#include "wine_helpers.hpp"

namespace tabload::wine {
namespace {

class CodePageTables : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::GetACP(), 1252u) << "run under LC_ALL=de_DE.UTF-8 (run-wine.sh sets it)";
        ASSERT_EQ(::GetOEMCP(), 850u) << "run under LC_ALL=de_DE.UTF-8 (run-wine.sh sets it)";
    }
};

// What `convert` makes of the one-byte text b.
unsigned char platformByte(BOOL(WINAPI* convert)(LPCSTR, LPSTR), int b) {
    char source[2] = {static_cast<char>(b), 0};
    char destination[2] = {0, 0};
    convert(source, destination);
    return static_cast<unsigned char>(destination[0]);
}

TEST_F(CodePageTables, EveryByteAsThePlatformConvertsIt) {
    EXPECT_EQ(ansiToOemTable[0], 0);
    EXPECT_EQ(oemToAnsiTable[0], 0);
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(ansiToOemTable[b], platformByte(CharToOemA, b)) << "ANSI byte " << b;
        EXPECT_EQ(oemToAnsiTable[b], platformByte(OemToCharA, b)) << "OEM byte " << b;
    }
}

TEST_F(CodePageTables, WholeTextAsThePlatformConvertsIt) {
    std::string source;
    for (int b = 255; b >= 1; --b) source.push_back(static_cast<char>(b));
    struct {
        const char* name;
        std::int32_t (*mine)(const char*, char*);
        BOOL(WINAPI* platform)(LPCSTR, LPSTR);
    } const pairs[] = {{"ANSI to OEM", convertAnsiToOem, CharToOemA}, {"OEM to ANSI", convertOemToAnsi, OemToCharA}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.name);
        std::string mine(source.size() + 2, '\x55'), theirs(source.size() + 2, '\x55');
        EXPECT_EQ(p.mine(source.c_str(), mine.data()), 1);
        p.platform(source.c_str(), theirs.data());
        EXPECT_EQ(mine, theirs);
        std::string inPlace = source;
        p.mine(inPlace.c_str(), inPlace.data());
        EXPECT_EQ(inPlace, theirs.substr(0, source.size()));
    }
}

// The German letters that the imports and the register files carry, named.
TEST_F(CodePageTables, GermanLettersMapBothWays) {
    struct {
        unsigned char ansi, oem;  // the letter in code page 1252 and in 850
    } const letters[] = {{0xE4, 0x84}, {0xF6, 0x94}, {0xFC, 0x81}, {0xC4, 0x8E},
                         {0xD6, 0x99}, {0xDC, 0x9A}, {0xDF, 0xE1}};
    for (const auto& l : letters) {
        EXPECT_EQ(ansiToOemTable[l.ansi], l.oem) << int(l.ansi);
        EXPECT_EQ(oemToAnsiTable[l.oem], l.ansi) << int(l.oem);
    }
}

}  // namespace
}  // namespace tabload::wine
