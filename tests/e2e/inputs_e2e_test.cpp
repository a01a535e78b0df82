// The inputs of count, convert, import-fixed and import-csv: each is only read, so a
// file that can be read but not written loads; one that cannot be used is refused with a
// message naming the cause. Every case works for every user: where root would get past
// a file's rights, a file nobody may write stands in, or the case says it is skipped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::e2e {
namespace {

namespace fs = std::filesystem;
using tabload::testing::TempDir;

// One of the commands, run on an input file in a folder of its own.
struct InputCommand {
    const char* name;
    std::vector<std::string> (*arguments)(const TempDir& dir, const std::string& input);
};

const InputCommand COMMANDS[] = {
    {"count",
     [](const TempDir&, const std::string& input) {
         return std::vector<std::string>{"count", input};
     }},
    {"convert",
     [](const TempDir& dir, const std::string& input) {
         return std::vector<std::string>{"convert", "--from-register", input, dir.file("out.txt")};
     }},
    {"import-fixed",
     [](const TempDir& dir, const std::string& input) {
         const std::string layout =
             dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 2 } ]\n");
         return std::vector<std::string>{"import-fixed", "--db", "echo:", "--layout", layout, input};
     }},
    {"import-csv",
     [](const TempDir&, const std::string& input) {
         return std::vector<std::string>{
             "import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", "--formats", "@", input};
     }},
};

// Whether `path` can be opened for writing by this process.
bool writable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TEST(CommandInputs, AReadOnlyFileIsReadAndUsed) {
    TempDir dir;
    const std::string input = dir.write("in.txt", "ab\r\ncd\r\n");
    ASSERT_EQ(::chmod(input.c_str(), 0444), 0);
    for (const InputCommand& c : COMMANDS) {
        const RunResult r = runTabload(c.arguments(dir, input));
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    }
    EXPECT_EQ(runTabload({"count", input}).out, "2\n");
    EXPECT_EQ(TempDir::read(dir.file("out.txt")), "ab\r\ncd\r\n");
    EXPECT_EQ(runTabload(COMMANDS[3].arguments(dir, input)).out.find("insert into t values (0, 0, 'ab') "), 0u);
}

TEST(CommandInputs, AFileNobodyMayWriteIsReadAndUsed) {
    // A kernel setting of one line that cannot be opened for writing, root included.
    const std::string input = "/proc/sys/kernel/version";
    if (!fs::exists(input) || writable(input)) GTEST_SKIP() << input << " is not there or can be written";
    TempDir dir;
    for (const InputCommand& c : COMMANDS) {
        const RunResult r = runTabload(c.arguments(dir, input));
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    }
    EXPECT_EQ(runTabload({"count", input}).out, "1\n");
}

// Runs every command on `input` and expects it refused with `reason` named.
void expectRefusedFor(const TempDir& dir, const std::string& input, const std::string& reason) {
    for (const InputCommand& c : COMMANDS) {
        const RunResult r = runTabload(c.arguments(dir, input));
        const std::string what = std::string(c.name) + " of " + input;
        EXPECT_EQ(r.exitCode, 1) << what << ": " << r.err;
        // The command's own message: its name, the file, the cause at its end.
        const std::string message = tabload::testing::lineNaming(r.err, std::string("tabload ") + c.name + ": ", input);
        ASSERT_GT(message.size(), reason.size() + 2) << what << ": " << r.err;
        EXPECT_EQ(message.substr(message.size() - reason.size() - 2), ": " + reason) << what << ": " << r.err;
    }
}

TEST(CommandInputs, AFileThatCannotBeUsedIsRefusedWithItsCause) {
    TempDir dir;
    expectRefusedFor(dir, dir.file("missing.txt"), "not found");
    expectRefusedFor(dir, dir.file("no-folder/in.txt"), "not found");
    fs::create_directory(dir.file("folder"));
    expectRefusedFor(dir, dir.file("folder"), "is a directory");
}

TEST(CommandInputs, AFileThatMayNotBeReadIsRefusedAsPermissionDenied) {
    TempDir dir;
    std::string input;
    if (::geteuid() != 0) {
        input = dir.write("locked.txt", "ab\r\n");
        ASSERT_EQ(::chmod(input.c_str(), 0), 0);
    } else {
        // Root reads past a file's rights; another process's environment is still closed
        // to it where it lacks the right to trace that process.
        input = "/proc/1/environ";
        const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            GTEST_SKIP() << "this root may read every file here";
        }
    }
    expectRefusedFor(dir, input, "permission denied");
}

}  // namespace
}  // namespace tabload::e2e
