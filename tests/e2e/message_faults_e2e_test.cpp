// The fault suite's rows for the command's own messages: inputs that a hostile or unlucky
// user gives, each with the exit status, the exact words on stderr and what must be left
// on disk. The suite prints its counts.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::e2e {
namespace {

namespace fs = std::filesystem;
using tabload::testing::TempDir;

// A file name that would clear the screen and set the window title if printed raw.
const std::string HOSTILE_NAME = "a\x1b[2J\x1b]0;owned\x07z.txt";
const std::string HOSTILE_SHOWN = "a\\x1b[2J\\x1b]0;owned\\x07z.txt";

struct MessageCase {
    const char* name;
    std::vector<std::string> args;  // "{dir}" stands for the case's folder
    int exitCode;
    std::string err;                                     // stderr exactly, "{dir}" for the folder
    std::function<void(const TempDir&)> setUp;           // what the folder holds before; may be empty
    std::function<bool(const TempDir&)> leftAsItShould;  // what must hold after; may be empty
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// `text` with every "{dir}" replaced by `dir`.
std::string inFolder(std::string text, const std::string& dir) {
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size())) {
        text.replace(at, 5, dir);
    }
    return text;
}

struct Counts {
    int cases = 0;     // rows run
    int messages = 0;  // exit statuses and stderr texts compared
    int leftOver = 0;  // checks of what the folder holds afterwards
};
Counts counts;

const MessageCase CASES[] = {
    {"import-csv --skip with letters",
     {"import-csv", "--db", "echo:", "--table", "t", "--skip", "abc", "{dir}/in.csv"},
     2,
     "tabload import-csv: option --skip needs a whole number, not 'abc' (try 'tabload import-csv --help')\n",
     nullptr,
     nullptr},
    {"import-fixed --skip with letters",
     {"import-fixed", "--db", "echo:", "--layout", "{dir}/layout.toml", "--skip", "1x", "{dir}/in.txt"},
     2,
     "tabload import-fixed: option --skip needs a whole number, not '1x' (try 'tabload import-fixed --help')\n",
     nullptr,
     nullptr},
    {"count of a missing file with escape bytes in its name",
     {"count", "{dir}/" + HOSTILE_NAME},
     1,
     "tabload count: {dir}/" + HOSTILE_SHOWN + ": not found\n",
     nullptr,
     nullptr},
    {"import-csv of a missing file with escape bytes in its name",
     {"import-csv", "--db", "echo:", "--table", "t", "--quiet", "{dir}/" + HOSTILE_NAME},
     1,
     "tabload import-csv: cannot open '{dir}/" + HOSTILE_SHOWN + "': not found\n",
     nullptr,
     nullptr},
    {"convert of a missing file with escape bytes in its name",
     {"convert", "--to-register", "{dir}/" + HOSTILE_NAME, "{dir}/out.txt"},
     1,
     "tabload convert: cannot open '{dir}/" + HOSTILE_SHOWN + "': not found\n",
     nullptr,
     [](const TempDir& dir) { return !fs::exists(dir.file("out.txt")); }},
    {"import-fixed with a layout key of 40,000 parts (80 KB)",
     {"import-fixed", "--db", "echo:", "--layout", "{dir}/deep.toml", "{dir}/in.txt"},
     2,
     "tabload import-fixed: layout {dir}/deep.toml line 1: a key of more than 32 parts (try 'tabload import-fixed "
     "--help')\n",
     [](const TempDir& dir) {
         std::string key;
         for (int i = 0; i < 39999; ++i) key += "a.";
         dir.write("deep.toml", key + "a = 1\n");
     },
     nullptr},
    {"ftp --download whose --file is an empty folder",
     {"ftp", "--download", "--dir", "d", "--file", "{dir}/empty", "--host", "h", "--program", "/bin/true"},
     1,
     "tabload ftp: '{dir}/empty' is a folder; --file names the file the download fills\n",
     [](const TempDir& dir) { fs::create_directory(dir.file("empty")); },
     [](const TempDir& dir) { return fs::is_directory(dir.file("empty")) && !fs::exists(dir.file("ads.tmp")); }},
};

class MessageFaults : public ::testing::TestWithParam<MessageCase> {
public:
    static void TearDownTestSuite() {
        std::printf("message faults: %d cases, %d exit statuses and messages compared, %d leftovers checked\n",
                    counts.cases, counts.messages, counts.leftOver);
    }
};

TEST_P(MessageFaults, EachGetsItsClearLine) {
    const MessageCase& c = GetParam();
    TempDir dir;
    const std::string folder = dir.path().string();
    dir.write("in.csv", "1\n");
    dir.write("in.txt", "1\n");
    dir.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1 } ]\n");
    if (c.setUp) c.setUp(dir);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(inFolder(a, folder));
    RunOptions options;
    options.workDir = folder;
    options.env = {{"TABLOAD_FTP_PASSWORD", "pw"}};
    const RunResult r = runTabload(args, options);
    ++counts.cases;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, inFolder(c.err, folder));
    counts.messages += 2;
    if (c.leftAsItShould) {
        EXPECT_TRUE(c.leftAsItShould(dir)) << "what the folder holds afterwards";
        ++counts.leftOver;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MessageFaults, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<MessageCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
                             }
                             return name;
                         });

// Connect strings whose password libpq reads in a form of its own, or that libpq cannot
// read at all: the password reaches the terminal in no message, and a text that cannot
// be read is named by its scheme alone.
TEST(MessageFaultsConnect, NoPasswordReachesTheTerminal) {
    const struct {
        const char* connect;
        const char* named;  // how the reason names the database
    } cases[] = {
        {"postgresql://u:s3cret@[::1/db", "postgresql://\xE2\x80\xA6"},
        {"postgresql://h/db?user=u&PASSWORD=s3cret", "postgresql://\xE2\x80\xA6"},
        {"pg:host=/nonexistent password = s3cret PASSWORD=s3cret", "pg:\xE2\x80\xA6"},
        {"pg:host=/nonexistent password= s3cret", "pg:host=/nonexistent password= ***"},
    };
    TempDir dir;
    const std::string file = dir.write("in.csv", "1\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connect);
        const RunResult r = runTabload({"import-csv", "--db", c.connect, "--table", "t", "--quiet", file});
        ++counts.cases;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
        // The command's one line for a failed connect: "cannot connect to CONNECT: REASON".
        EXPECT_NE(r.err.find(std::string("tabload import-csv: cannot connect to ") + c.named + ": "), std::string::npos)
            << r.err;
        counts.messages += 3;
    }
}

// The upload removes the old answer file before the client starts; an empty folder of
// that name is no answer file and stays.
TEST(MessageFaultsUpload, AnEmptyFolderNamedAsTheAnswerFileStays) {
    TempDir dir;
    fs::create_directory(dir.file("TALVEK"));
    RunOptions options;
    options.workDir = dir.path().string();
    options.env = {{"TABLOAD_FTP_PASSWORD", "pw"}};
    const RunResult r = runTabload(
        {"ftp", "--upload", "--dir", "d", "--file", "UP.DAT", "--host", "h", "--program", "/bin/true"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(dir.file("TALVEK")));
    ++counts.cases;
    ++counts.leftOver;
}

}  // namespace
}  // namespace tabload::e2e
