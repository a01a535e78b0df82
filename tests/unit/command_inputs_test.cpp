// The commands that read an input name the cause when it cannot be opened; here the
// file system refuses the opening, so the case works for every user, root included.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "unit/fakes.hpp"
#include "unit/temp_dir.hpp"

#include "native/cli/commands.hpp"

namespace tabload {
namespace {

using testing::FakeFileSystem;
using testing::TempDir;

// Runs `tabload ARGS...` in this process; its exit status and what it wrote to stderr.
struct Ran {
    int status;       // the exit status
    std::string err;  // stderr
};
Ran runInProcess(std::vector<std::string> args) {
    args.insert(args.begin(), "tabload");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = native::cli::runTabload(static_cast<int>(args.size()), argv.data());
    static_cast<void>(::testing::internal::GetCapturedStdout());
    return {status, ::testing::internal::GetCapturedStderr()};
}

TEST(CommandInputs, AnOpeningThatIsRefusedNamesTheCause) {
    TempDir dir;
    const std::string input = dir.write("in.txt", "ab\r\n");
    const std::string layout =
        dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 2 } ]\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } commands[] = {
        {"count", {"count", input}},
        {"convert", {"convert", "--from-register", input, dir.file("out.txt")}},
        {"import-fixed", {"import-fixed", "--db", "echo:", "--layout", layout, input}},
        {"import-csv", {"import-csv", "--dialect", "host", "--db", "echo:", "--table", "t", "--formats", "@", input}},
    };
    for (const FileError cause : {FileError::PermissionDenied, FileError::InUse}) {
        for (const auto& c : commands) {
            FakeFileSystem files;
            files.failAt("open", 0, cause);
            const Ran r = runInProcess(c.args);
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_GE(files.calls("open"), 1) << c.name << ": the command used the installed file system";
            const std::string message = testing::lineNaming(r.err, std::string("tabload ") + c.name + ": ", input);
            EXPECT_NE(message.find(std::string(": ") + fileErrorText(cause)), std::string::npos)
                << c.name << ": " << r.err;
        }
    }
}

}  // namespace
}  // namespace tabload
