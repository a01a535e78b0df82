// Windows text-mode files: what reading gives for the bytes on disk, what writing puts
// on disk, and the opening modes.
#include "text/text_file.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "unit/temp_dir.hpp"
#include "util/utilities.hpp"

namespace tabload {
namespace {

using testing::TempDir;

// Reads the whole file through `read` in pieces of `piece` bytes.
std::string readAll(const std::string& path, int piece) {
    // The failed-open check is an EXPECT because the ASSERT macros return without a value and so
    // can't be used in a function that returns a string.
    TextFile file;
    EXPECT_TRUE(file.open(path.c_str(), TextFile::Mode::Read));
    std::string out;
    std::vector<char> buffer(static_cast<std::size_t>(piece));
    for (;;) {
        // A file whose text is an exact multiple of `piece` ends with one more read, which gives
        // 0.
        int got = file.read(buffer.data(), piece);
        out.append(buffer.data(), static_cast<std::size_t>(got));
        if (got < piece) break;  // fewer bytes only at the end
    }
    return out;
}

struct ReadCase {
    const char* name;
    std::string disk;  // bytes on disk
    std::string text;  // what text mode reads
};

// A hex escape takes in every hex digit after it, so "\x1Acd" must be written as two literals.
// Texts with a NUL pass their length, because otherwise the string would end at the NUL.
const std::vector<ReadCase> READ_CASES = {
    {"crlf_becomes_lf", "a\r\nb\r\n", "a\nb\n"},
    {"lone_cr_stays", "a\rb\r", "a\rb\r"},
    {"cr_before_crlf", "a\r\r\nb", "a\r\nb"},
    {"bare_lf_stays", "a\nb\n", "a\nb\n"},
    {"ctrl_z_ends_data",
     "ab\r\n\x1A"
     "cd\r\n",
     "ab\n"},
    {"ctrl_z_first",
     "\x1A"
     "abc",
     ""},
    {"cr_before_ctrl_z", "ab\r\x1A\n", "ab\r"},
    {"nul_is_data", std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
    {"empty", "", ""},
    {"high_bytes",
     "Gr\xFC\xDF"
     "e\r\n",
     "Gr\xFC\xDF"
     "e\n"},
};

TEST(TextFileRead, TranslatesForEveryPieceSize) {
    TempDir dir;
    for (const ReadCase& c : READ_CASES) {
        std::string path = dir.write(c.name, c.disk);
        // With pieces of 1 byte, a CR must be judged by a byte the caller has no room for yet.
        // 4096 is larger than every case, so there the first read already comes back short.
        for (int piece : {1, 2, 3, 7, 4096}) {
            EXPECT_EQ(readAll(path, piece), c.text) << c.name << " piece " << piece;
        }
    }
}

// The raw buffer is 64 KiB: a CR LF pair split across two raw fills is still one LF.
TEST(TextFileRead, CrLfAcrossRawBufferBoundaries) {
    TempDir dir;
    // With 65535 bytes before it, the CR is the last byte of the first raw fill and its LF the
    // first of the second; 131071 does the same one fill later. 65534 ends the pair exactly at the
    // boundary and 65536 starts it there. The closing CR has nothing after it and must stay.
    for (std::size_t before : {65535u, 65536u, 65534u, 131071u}) {
        std::string disk(before, 'x');
        disk += "\r\nend\r";
        std::string text(before, 'x');
        text += "\nend\r";
        std::string path = dir.write("big", disk);
        EXPECT_EQ(readAll(path, 4096), text) << before;
        // 4096 divides 64 KiB and 5000 does not, so the caller's pieces end on the raw boundary in
        // one run and across it in the other.
        EXPECT_EQ(readAll(path, 5000), text) << before;
    }
}

TEST(TextFileRead, FullBlocksUntilTheEnd) {
    TempDir dir;
    std::string disk;
    for (int i = 0; i < 3000; ++i) disk += "line " + std::to_string(i) + "\r\n";
    std::string path = dir.write("lines", disk);
    TextFile file;
    ASSERT_TRUE(file.open(path.c_str(), TextFile::Mode::Read));
    char buffer[4096];
    std::size_t total = 0;
    int shortReads = 0;
    for (;;) {
        int got = file.read(buffer, 4096);
        total += static_cast<std::size_t>(got);
        if (got < 4096) {
            ++shortReads;
            EXPECT_EQ(file.read(buffer, 4096), 0);  // nothing after the short read
            break;
        }
    }
    EXPECT_EQ(shortReads, 1);
    // Each of the 3000 lines loses its CR. The disk holds 31890 bytes, so the text has 28890:
    // seven full reads of 4096 and a short one of 218.
    EXPECT_EQ(total, disk.size() - 3000);
}

TEST(TextFileReadLine, BehavesAsFgets) {
    TempDir dir;
    std::string path = dir.write("lines", "ab\r\ncdef\r\n\r\ngh");
    TextFile file;
    ASSERT_TRUE(file.open(path.c_str(), TextFile::Mode::ReadUpdate));
    char buffer[4];
    std::vector<std::string> lines;
    for (int n; (n = file.readLine(buffer, sizeof buffer)) > 0;) {
        // The text has no NUL of its own, so equal lengths show that the terminator stands right
        // behind the n characters and isn't counted.
        EXPECT_EQ(std::string(buffer).size(), static_cast<std::size_t>(n));
        lines.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    // At most size - 1 characters a call; the LF belongs to its line.
    EXPECT_EQ(lines, (std::vector<std::string>{"ab\n", "cde", "f\n", "\n", "gh"}));
}

TEST(TextFileWrite, LfGoesOutAsCrLf) {
    TempDir dir;
    std::string path = dir.file("out");
    TextFile file;
    ASSERT_TRUE(file.open(path.c_str(), TextFile::Mode::WriteUpdate));
    EXPECT_TRUE(file.writeText("a\nb\r"));
    // The CR that ended the previous call does not pair up with this LF: the LF still gets its own
    // CR, which puts "\r\r\n" on disk.
    EXPECT_TRUE(file.write("\n\nc", 3));
    // One write larger than 64 KiB, with a single LF in its middle, must grow by exactly one byte.
    std::string big(200000, 'y');
    big[100000] = '\n';
    EXPECT_TRUE(file.write(big.data(), static_cast<int>(big.size())));
    EXPECT_TRUE(file.close());
    std::string expected = "a\r\nb\r\r\n\r\nc" + big.substr(0, 100000) + "\r\n" + big.substr(100001);
    EXPECT_EQ(TempDir::read(path), expected);
}

TEST(TextFileWrite, EmptiesAnExistingFile) {
    TempDir dir;
    std::string path = dir.write("out", "old content\r\n");
    TextFile file;
    // Nothing is written before the close, so the opening mode alone must empty the file.
    ASSERT_TRUE(file.open(path.c_str(), TextFile::Mode::WriteUpdate));
    EXPECT_TRUE(file.close());
    EXPECT_EQ(TempDir::read(path), "");
}

TEST(TextFileOpen, ModesKeepTheirMeaning) {
    TempDir dir;
    std::string missing = dir.file("missing");
    std::string existing = dir.write("there", "x\n");
    TextFile file;
    EXPECT_FALSE(file.open(missing.c_str(), TextFile::Mode::Read));
    EXPECT_FALSE(file.open(missing.c_str(), TextFile::Mode::ReadUpdate));
    // Linux lets a folder be opened for reading, so this refusal takes more than a failing system
    // call.
    EXPECT_FALSE(file.open(dir.path().c_str(), TextFile::Mode::Read));
    EXPECT_FALSE(file.open(dir.path().c_str(), TextFile::Mode::ReadUpdate));
    EXPECT_FALSE(file.open(dir.path().c_str(), TextFile::Mode::WriteUpdate));
    // WriteUpdate creates a missing file but not a missing folder.
    EXPECT_FALSE(file.open((dir.file("no-folder") + "/x").c_str(), TextFile::Mode::WriteUpdate));
    EXPECT_FALSE(file.open(nullptr, TextFile::Mode::Read));
    EXPECT_TRUE(file.open(existing.c_str(), TextFile::Mode::ReadUpdate));
    file.close();
    EXPECT_EQ(TempDir::read(existing), "x\n");  // opened for update, not changed
}

TEST(TextFileOpen, ReadUpdateNeedsAFileOpenToWriting) {
    // The running program's file can be read but not opened for writing, by any user.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // "r+b" asks for write access without emptying the file, so the probe leaves the program
    // intact.
    if (std::FILE* f = std::fopen(self.c_str(), "r+b")) {
        std::fclose(f);
        GTEST_SKIP() << "this system lets a running program be opened for writing";
    }
    TextFile file;
    // Reading succeeds first, so the refusal below can only come from the demand for write access.
    EXPECT_TRUE(file.open(self.c_str(), TextFile::Mode::Read));
    file.close();
    EXPECT_FALSE(file.open(self.c_str(), TextFile::Mode::ReadUpdate));
    EXPECT_FALSE(file.isOpen());
}

TEST(TextFileOpen, PrivateFileIsForItsOwnerOnly) {
    TempDir dir;
    std::string path = dir.write("secret", "old");
    // The file starts open to everybody, so the test shows that the rights of an existing file are
    // narrowed, not just those of a new one.
    std::filesystem::permissions(path, std::filesystem::perms::all);
    TextFile file;
    ASSERT_TRUE(file.open(path.c_str(), TextFile::Mode::WriteUpdate, true));
    EXPECT_TRUE(file.writeText("pw\n"));
    EXPECT_TRUE(file.close());
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(TempDir::read(path), "pw\r\n");
}

struct CountCase {
    const char* name;
    std::string disk;
    std::int32_t count;
};

TEST(CountRecsAscii, CountsLineFeedsBeforeCtrlZ) {
    std::string fullPiece(4096, 'a');
    fullPiece[100] = '\n';
    fullPiece[4095] = '\n';
    // Starting with a NUL, this piece would look empty to C string functions, yet its line feed at
    // index 10 must count.
    std::string nulPiece = std::string(4096, 'b');
    nulPiece[0] = '\0';
    nulPiece[10] = '\n';
    // Line feeds are counted, not lines: "a\r\nb" gives 1. In the boundary case the CR is byte
    // 4095 and its LF byte 4096, the first of the next piece.
    const std::vector<CountCase> cases = {
        {"empty", "", 0},
        {"two_crlf_lines", "a\r\nb\r\n", 2},
        {"last_line_without_lf", "a\r\nb", 1},
        {"lone_cr_is_no_line", "a\rb\r", 0},
        {"ctrl_z_ends",
         "a\n\x1A"
         "b\nc\n",
         1},
        {"exactly_one_piece", fullPiece, 2},
        {"crlf_on_piece_boundary", std::string(4095, 'c') + "\r\n" + "d\n", 2},
        // A NUL does not hide the line feeds behind it.
        {"nul_does_not_hide", nulPiece + "x\n", 2},
        {"nul_mid_line", std::string("a\0b\nc\n", 6), 2},
    };
    TempDir dir;
    for (const CountCase& c : cases) {
        std::string path = dir.write(c.name, c.disk);
        EXPECT_EQ(countRecsASCII(path.c_str()), c.count) << c.name;
    }
}

TEST(CountRecsAscii, BigFilesAcrossRawBlocks) {
    TempDir dir;
    std::string disk;
    // Three lines take 5 + 3 + 3 = 11 bytes, which shares no factor with 64 KiB, so block
    // boundaries fall at changing places within a line. The ninth, at byte 589824, is 4 bytes into
    // a group and splits a CR from its LF.
    for (int i = 0; i < 200000; ++i) disk += (i % 3 == 0) ? "abc\r\n" : "de\n";
    std::string path = dir.write("big", disk);
    EXPECT_EQ(countRecsASCII(path.c_str()), 200000);
    // The Ctrl-Z comes after more than eleven 64 KiB blocks; counting past it would give 400000.
    std::string withZ = disk + "\x1A" + disk;
    path = dir.write("bigz", withZ);
    EXPECT_EQ(countRecsASCII(path.c_str()), 200000);
}

// An empty file gives 0, so -1 lets a caller tell a file that can't be opened from one without
// lines.
TEST(CountRecsAscii, UnopenableFilesGiveMinusOne) {
    TempDir dir;
    EXPECT_EQ(countRecsASCII(dir.file("missing").c_str()), -1);
    EXPECT_EQ(countRecsASCII(dir.path().c_str()), -1);
}

}  // namespace
}  // namespace tabload
