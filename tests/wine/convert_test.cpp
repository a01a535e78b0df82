// The register conversion exports of the real TABLOAD.dll: the files it writes must hold
// the same bytes as the native face's for the same cases (tests/unit/convert_cases.hpp,
// which the native tests check too), and the line filter of convertADSNew stays in force
// for later calls of convertADS in the same process.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "unit/convert_cases.hpp"
#include "wine_helpers.hpp"

namespace tabload::wine {
namespace {

using namespace tabload::testing::convert_cases;

using ConvertAds = std::int32_t(__stdcall*)(const char*, const char*, std::int32_t, std::int32_t, std::int32_t,
                                            std::int32_t, const char*);
using ConvertAdsNew = std::int32_t(__stdcall*)(const char*, const char*, std::int32_t, std::int32_t, std::int32_t,
                                               std::int32_t, const char*, std::int32_t, std::int32_t, const char*);

class ConvertExports : public ::testing::Test {
protected:
    void SetUp() override {
        convertADS = tabloadExport<ConvertAds>("convertADS");
        convertADSNew = tabloadExport<ConvertAdsNew>("convertADSNew");
        ASSERT_NE(convertADS, nullptr);
        ASSERT_NE(convertADSNew, nullptr);
        passEveryLine();
    }

    // Sets a filter that keeps every line (the call itself fails on a missing input).
    void passEveryLine() {
        ASSERT_EQ(
            convertADSNew(folder.file("none.txt").c_str(), folder.file("none.out").c_str(), 1, 1, 0, 0, "", -1, 0, ""),
            0);
    }

    // Inbound conversion of `bytes` with the filter in force; the bytes written.
    std::string inbound(const std::string& bytes, bool framed) {
        writeFileBytes(folder.file("in.txt"), bytes);
        EXPECT_EQ(
            convertADS(folder.file("in.txt").c_str(), folder.file("out.txt").c_str(), 1, framed ? 1 : 0, 0, 0, ""), 1);
        return readFileBytes(folder.file("out.txt"));
    }

    ConvertAds convertADS = nullptr;
    ConvertAdsNew convertADSNew = nullptr;
    TempFolder folder;
};

TEST_F(ConvertExports, FilesMatchTheNativeCases) {
    for (const FileCase& c : FILE_CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = folder.file("in.txt");
        const std::string out = folder.file("out.txt");
        writeFileBytes(in, c.input);
        ASSERT_EQ(convertADS(in.c_str(), out.c_str(), c.direction == FROM_REG ? 1 : 0, c.framed ? 1 : 0,
                             c.registerNumber, c.maxRecordLength, c.suffix),
                  1);
        EXPECT_EQ(readFileBytes(out), c.expected);
        EXPECT_EQ(readFileBytes(in), c.input);
    }
}

TEST_F(ConvertExports, FilterCasesThroughConvertAdsNew) {
    for (const FilterCase& c : FILTER_CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = folder.file("in.txt");
        const std::string out = folder.file("out.txt");
        writeFileBytes(in, c.input);
        ASSERT_EQ(convertADSNew(in.c_str(), out.c_str(), 1, c.framed ? 1 : 0, 0, 0, "", c.position, c.length, c.text),
                  1);
        EXPECT_EQ(readFileBytes(out), c.expected);
    }
}

// The field lies past what is held in memory: the input is read a second time while open.
TEST_F(ConvertExports, FilterFieldBeyondTheHeldPart) {
    const LongFilterFixture f = longFilterFixture();
    const std::string host = folder.file("host.txt");
    const std::string reg = folder.file("reg.txt");
    const std::string out = folder.file("out.txt");
    writeFileBytes(host, f.host);
    ASSERT_EQ(convertADS(host.c_str(), reg.c_str(), 0, 1, 3, f.maxRecordLength, ""), 1);
    ASSERT_EQ(convertADSNew(reg.c_str(), out.c_str(), 1, 1, 0, 0, "", f.position, f.length, f.text), 1);
    EXPECT_TRUE(readFileBytes(out) == f.expected)
        << "sizes " << readFileBytes(out).size() << " and " << f.expected.size();
}

// A line far longer than a record and a read block, both ways, framed and unframed.
TEST_F(ConvertExports, LongLinesStayWhole) {
    std::string line;
    for (int i = 0; i < 300000; ++i) line.push_back(static_cast<char>('a' + i % 26));
    const std::string host = line + "\r\n" + "Z\xFC\r\n";
    const std::string reg = line + "\r\n" + "Z}\r\n";
    std::string framed;
    std::size_t at = 0;
    while (line.size() - at > 2044) {
        framed += "P042" + line.substr(at, 2044) + "\r\n";
        at += 2044;
    }
    framed += "D042" + line.substr(at) + "\r\nD042Z}\r\nE042";

    const std::string hostFile = folder.file("host.txt");
    const std::string out = folder.file("out.txt");
    const std::string back = folder.file("back.txt");
    writeFileBytes(hostFile, host);
    ASSERT_EQ(convertADS(hostFile.c_str(), out.c_str(), 0, 0, 0, 2048, ""), 1);
    EXPECT_TRUE(readFileBytes(out) == reg);
    ASSERT_EQ(convertADS(out.c_str(), back.c_str(), 1, 0, 0, 0, ""), 1);
    EXPECT_TRUE(readFileBytes(back) == host);
    ASSERT_EQ(convertADS(hostFile.c_str(), out.c_str(), 0, 1, 42, 2048, ""), 1);
    EXPECT_TRUE(readFileBytes(out) == framed);
    ASSERT_EQ(convertADS(out.c_str(), back.c_str(), 1, 1, 0, 0, ""), 1);
    EXPECT_TRUE(readFileBytes(back) == host);
}

TEST_F(ConvertExports, FilterStaysForLaterConvertAds) {
    ASSERT_EQ(
        convertADSNew(folder.file("none.txt").c_str(), folder.file("none.out").c_str(), 1, 1, 0, 0, "", 2, 3, "ABC"),
        0);
    EXPECT_FALSE(::GetFileAttributesA(folder.file("none.out").c_str()) != INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(inbound("D007xxABCyy\r\nD007xxABDyy\r\nD007xxAB\r\n", true), "xxABCyy\r\nxxAB\r\n");
    EXPECT_EQ(inbound("xxABDyy\r\nxxABCzz\r\n", false), "xxABCzz\r\n");

    // Arguments outside their limits leave the filter as it was.
    const std::string in = folder.file("in.txt");
    const std::string refused = folder.file("refused.txt");
    EXPECT_EQ(convertADSNew(in.c_str(), refused.c_str(), 1, 1, 0, 0, "", -2, 0, ""), 0);
    EXPECT_EQ(convertADSNew(in.c_str(), refused.c_str(), 0, 1, 1000, 100, "", -1, 0, ""), 0);
    EXPECT_EQ(convertADSNew(in.c_str(), refused.c_str(), 1, 1, 0, 0, "", 0, 1, std::string(80, 'x').c_str()), 0);
    EXPECT_EQ(::GetFileAttributesA(refused.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(inbound("xxABDyy\r\nxxABCzz\r\n", false), "xxABCzz\r\n");

    // Outbound ignores the filter.
    writeFileBytes(in, "xxABDyy\r\n");
    ASSERT_EQ(convertADS(in.c_str(), folder.file("reg.txt").c_str(), 0, 1, 7, 100, ""), 1);
    EXPECT_EQ(readFileBytes(folder.file("reg.txt")), "D007xxABDyy\r\nE007");

    passEveryLine();
    EXPECT_EQ(inbound("xxABDyy\r\n", false), "xxABDyy\r\n");
}

TEST_F(ConvertExports, UnusableFilesGiveZero) {
    const std::string out = folder.file("out.txt");
    EXPECT_EQ(convertADS(folder.file("missing.txt").c_str(), out.c_str(), 0, 1, 7, 10, ""), 0);
    EXPECT_EQ(::GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);

    const std::string in = folder.file("in.txt");
    writeFileBytes(in, "AB\r\n");
    EXPECT_EQ(convertADS(in.c_str(), folder.file("no\\such\\out.txt").c_str(), 0, 1, 7, 10, ""), 0);
    EXPECT_EQ(convertADS(in.c_str(), nullptr, 0, 1, 7, 10, ""), 0);
    EXPECT_EQ(convertADS(in.c_str(), in.c_str(), 0, 1, 7, 10, ""), 0);
    EXPECT_EQ(convertADS(in.c_str(), folder.file(".\\in.txt").c_str(), 1, 0, 0, 0, ""), 0);
    EXPECT_EQ(readFileBytes(in), "AB\r\n");
}

TEST_F(ConvertExports, ReadOnlyInputGivesZeroAndNoOutput) {
    const std::string out = folder.file("out.txt");
    const std::string readOnly = folder.file("readonly.txt");
    writeFileBytes(readOnly, "D007AB\r\n");
    ASSERT_TRUE(::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    std::FILE* probe = std::fopen(readOnly.c_str(), "r+b");
    if (probe != nullptr) {
        std::fclose(probe);
        ::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this user may write a read-only file here";
    }
    EXPECT_EQ(convertADS(readOnly.c_str(), out.c_str(), 1, 1, 0, 0, ""), 0);
    EXPECT_EQ(::GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);
    ::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ConvertExports, InputHeldAgainstWritingGivesZeroAndNoOutput) {
    // Another program holds the input open without sharing it for writing: "r+t" fails
    // although the file can be read. This holds for every user, root included.
    const std::string out = folder.file("out.txt");
    const std::string in = folder.file("held.txt");
    writeFileBytes(in, "D007AB\r\n");
    HANDLE lock = ::CreateFileA(in.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    for (std::int32_t fromRegister : {1, 0}) {
        EXPECT_EQ(convertADS(in.c_str(), out.c_str(), fromRegister, 1, 7, 100, ""), 0) << fromRegister;
        EXPECT_EQ(::GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES) << fromRegister;
    }
    ::CloseHandle(lock);
    EXPECT_EQ(convertADS(in.c_str(), out.c_str(), 1, 1, 0, 0, ""), 1) << "the same file once the lock is gone";
    EXPECT_EQ(readFileBytes(out), "AB\r\n");
}

// The names in `folder`.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// The output is written beside its name and replaces it only when complete: a conversion
// that cannot put it in place (another program holds the old file) gives 0 and leaves the
// old bytes and no other file; once the old file is free, the new one takes its place.
TEST_F(ConvertExports, TheOutputReplacesThePreviousFileOnlyWhenComplete) {
    const std::string in = folder.file("in.txt");
    const std::string out = folder.file("out.txt");
    writeFileBytes(in, "AB\r\n");
    writeFileBytes(out, "D007yesterday\r\nE007");
    HANDLE held = ::CreateFileA(out.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(convertADS(in.c_str(), out.c_str(), 0, 1, 7, 10, ""), 0);
    ::CloseHandle(held);
    EXPECT_EQ(readFileBytes(out), "D007yesterday\r\nE007");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"in.txt", "out.txt"}));

    EXPECT_EQ(convertADS(in.c_str(), out.c_str(), 0, 1, 7, 10, ""), 1);
    EXPECT_EQ(readFileBytes(out), "D007AB\r\nE007");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"in.txt", "out.txt"}));
}

}  // namespace
}  // namespace tabload::wine
