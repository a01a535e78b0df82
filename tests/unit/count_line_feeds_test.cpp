// Counting the line feeds of a text file from where reading stands: the text already
// translated, the raw bytes behind it and the rest of the file, up to the first Ctrl-Z.
#include <gtest/gtest.h>
#include <string>

#include "text/text_file.hpp"
#include "unit/temp_dir.hpp"

namespace tabload {
namespace {

using testing::TempDir;

constexpr std::size_t KIB = 1024;

// `size` bytes of `fill` with an LF at every `every`-th position (from every - 1).
std::string withLineFeeds(std::size_t size, std::size_t every, char fill = 'x') {
    std::string s(size, fill);
    for (std::size_t p = every - 1; p < size; p += every) s[p] = '\n';
    return s;
}

TEST(CountLineFeeds, CountsWhatIsLeftAfterReading) {
    struct Case {
        const char* name;
        std::string disk;       // the file
        int readFirst;          // bytes of text read before counting
        std::int64_t expected;  // LFs counted from there
    };
    std::string dense = std::string(3 * 256 * KIB + 17, '\n');
    std::string sparse = withLineFeeds(5 * 256 * KIB + 3, 1000);
    const Case cases[] = {
        {"nothing read", "a\nb\nc", 0, 2},
        {"inside the first line", "abc\ndef\n", 2, 2},
        {"after the first line", "abc\ndef\n", 4, 1},
        {"everything read", "abc\ndef\n", 8, 0},
        {"CR LF pairs", "a\r\nb\r\nc\r\n", 3, 2},
        {"Ctrl-Z in the raw bytes already read", "a\nb\n\x1a\n\n", 1, 2},
        {"Ctrl-Z far behind the first raw block", withLineFeeds(700 * KIB, 7) + "\x1a\n\n", 10,
         static_cast<std::int64_t>(700 * KIB / 7 - 1)},
        {"line feeds only, across the large blocks", dense, 5, static_cast<std::int64_t>(dense.size() - 5)},
        {"a line feed every 1000 bytes", sparse, 0, static_cast<std::int64_t>(sparse.size() / 1000)},
        {"NUL bytes between line feeds", std::string("\0\n\0\n\0", 5), 0, 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.write("in.txt", c.disk);
        TextFile file;
        ASSERT_TRUE(file.open(path.c_str(), TextFile::Mode::Read)) << c.name;
        std::string head(static_cast<std::size_t>(c.readFirst) + 1, '\0');
        if (c.readFirst > 0) {
            ASSERT_EQ(file.read(head.data(), c.readFirst), c.readFirst) << c.name;
        }
        EXPECT_EQ(file.countLineFeeds(), c.expected) << c.name;
        char more;
        EXPECT_EQ(file.read(&more, 1), 0) << c.name << ": the file is left at its end";
    }
}

}  // namespace
}  // namespace tabload
