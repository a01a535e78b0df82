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

// "-" as the input of an import is standard input's descriptor as it stands: a pipe, a
// redirected file from where the shell left it (its first line is not loaded again), read
// through iconv or copied to --rejects as read; a closed standard input or a device is
// refused with the reason, naming the input '-'.
struct StandardInputCase {
    const char* name;
    std::vector<std::string> arguments;  // before "-"; LAYOUT and REJECTS stand for files of the case's folder
    std::string input;                   // the bytes on standard input
    const char* redirect;                // "pipe": fed through a pipe; "file": redirected from a file whose first line
                                         // `read` takes off first; else the shell's redirection as it stands
    int exitCode;
    std::string out;      // the statements printed
    std::string err;      // stderr exactly; empty: not looked at
    std::string rejects;  // what REJECTS holds afterwards; empty: not looked at
};

TEST(CommandInputs, DashIsStandardInputAsItStands) {
    const std::vector<std::string> csv = {"import-csv", "--db", "echo:", "--table", "t", "--formats", "@,#"};
    const std::vector<std::string> fixed = {"import-fixed", "--db", "echo:", "--layout", "LAYOUT"};
    auto with = [](std::vector<std::string> base, const std::vector<std::string>& more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    const std::string xy = "insert into t values (0, 0, 'x',1) \ninsert into t values (0, 1, 'y',2) \n";
    const std::vector<StandardInputCase> cases = {
        {"csv from a pipe", csv, "x,1\ny,2\n", "pipe", 0, xy, "", ""},
        {"csv from a file part-read", csv, "head,0\nx,1\ny,2\n", "file", 0, xy, "", ""},
        {"fixed from a file part-read", fixed, "HEAD\nab\ncd\n", "file", 0,
         "insert into t values (0, 0, 'ab')\ninsert into t values (0, 1, 'cd')\n", "", ""},
        {"csv in cp850 from a file part-read", with(csv, {"--encoding", "cp850"}),
         "h\x81"
         "ad,0\n\x81"
         "ber,1\n",
         "file", 0,
         "insert into t values (0, 0, '\xC3\xBC"
         "ber',1) \n",
         "", ""},
        {"csv with rejects from a file part-read", with(csv, {"--rejects", "REJECTS"}), "q,zz\nx,1\nq,zz\ny,2\n",
         "file", 1, xy, "", "q,zz\n"},
        {"csv, standard input closed", csv, "", "<&-", 1, "",
         "tabload import-csv: cannot open '-': standard input is not open\n", ""},
        {"fixed, standard input closed", fixed, "", "<&-", 1, "",
         "tabload import-fixed: cannot open '-': standard input is not open\n", ""},
        {"csv from a device", csv, "", "< /dev/null", 1, "", "tabload import-csv: '-' is a device, not a file\n", ""},
    };
    for (const StandardInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string layout =
            dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 2 } ]\n");
        const std::string rejects = dir.file("rejects.txt");
        std::vector<std::string> args = {"-c", "", tabloadBinary()};
        for (const std::string& a : c.arguments) args.push_back(a == "LAYOUT" ? layout : a == "REJECTS" ? rejects : a);
        RunOptions options;
        const std::string redirect = c.redirect;
        std::string script = "exec \"$0\" \"$@\" -";
        if (redirect == "pipe") {
            options.stdinBytes = c.input;
        } else if (redirect == "file") {
            script = "{ IFS= read -r first && " + script + "; } < '" + dir.write("in.txt", c.input) + "'";
        } else {
            script = "{ " + script + "; } " + redirect;
        }
        args[1] = script;
        const RunResult r = runProgram("/bin/sh", args, options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        if (!c.rejects.empty()) {
            EXPECT_EQ(TempDir::read(rejects), c.rejects);
        }
    }
}

}  // namespace
}  // namespace tabload::e2e
