// The native program start: how a command line becomes argv, what the start returns, that
// it does not wait for the program, and that a finished program leaves no zombie.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "unit/temp_dir.hpp"

#include "native/host/native_host.hpp"
#include "native/host/posix_starter.hpp"

namespace tabload::native::host {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Args args;
};

const SplitCase SPLIT_CASES[] = {
    {"prog a b", {"prog", "a", "b"}},
    {"  prog\t a\t\tb  ", {"prog", "a", "b"}},
    {"", {}},
    {" \t ", {}},
    {"\"\"", {""}},
    // The program name: quotes group and vanish, backslashes are plain.
    {"\"C:\\Program Files\\ftp.exe\" -s:ads.tmp", {"C:\\Program Files\\ftp.exe", "-s:ads.tmp"}},
    {"C:\\bin\\\"x y\" z", {"C:\\bin\\x y", "z"}},
    {"pro\"g x\"y z", {"prog xy", "z"}},
    // Quotes group inside an argument and may stay open to the end.
    {"p \"a b\" c", {"p", "a b", "c"}},
    {"p a\"b c\"d", {"p", "ab cd"}},
    {"p \"a b", {"p", "a b"}},
    {"p \"\" x", {"p", "", "x"}},
    // Backslashes count only before a quote.
    {"p a\\\\b a\\b", {"p", "a\\\\b", "a\\b"}},
    {"p a\\\\", {"p", "a\\\\"}},
    {"p \\\"a", {"p", "\"a"}},
    {"p \\\\\"a b\"", {"p", "\\a b"}},
    {"p \\\\\\\"a b", {"p", "\\\"a", "b"}},
    {"p a\\\\\\\\\"b c\"", {"p", "a\\\\b c"}},
    {"p \"a\\\"b\"", {"p", "a\"b"}},
    // Inside a group "" is one quote and the group stays open.
    {"p \"a\"\"b c\"", {"p", "a\"b c"}},
    {"p \"\"\"", {"p", "\""}},
    {"p \"\"\"\" x", {"p", "\"", "x"}},
};

TEST(SplitCommandLine, FollowsTheArgvRulesOfTheWindowsRuntime) {
    for (const SplitCase& c : SPLIT_CASES) {
        EXPECT_EQ(splitCommandLine(c.line), c.args) << "command line: [" << c.line << "]";
    }
}

// A process of this one's children: its id and state letter from /proc.
struct Child {
    pid_t pid;         // its process id
    char state;        // R, S, Z ...
    std::string name;  // its command name
};

std::vector<Child> childrenOfThisProcess() {
    std::vector<Child> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string stat;
        std::ifstream in(entry.path() / "stat");
        if (!in || !std::getline(in, stat)) continue;
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        char state = stat[close + 2];
        long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (ppid != ::getpid()) continue;
        children.push_back({static_cast<pid_t>(std::strtol(stat.c_str(), nullptr, 10)), state,
                            stat.substr(open + 1, close - open - 1)});
    }
    return children;
}

// Waits up to ten seconds for `done`; true when it came.
template <class Condition>
bool eventually(Condition done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

bool noZombieChild() {
    for (const Child& c : childrenOfThisProcess()) {
        if (c.state == 'Z') return false;
    }
    return true;
}

class StarterTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    tabload::testing::TempDir dir_;  // the working folder of the test
    fs::path previous_;              // the current folder before the test
    PosixStarter starter_;           // the starter under test
};

TEST_F(StarterTest, StartsTheProgramWithSplitArgumentsAndNoShell) {
    // A shell would expand $NOSHELL and take the quotes itself.
    EXPECT_GT(starter_.startProgram("touch \"with blank\" $NOSHELL a\\\"b", SW_SHOWNORMAL_MODE), 32u);
    EXPECT_TRUE(eventually([] { return fs::exists("with blank") && fs::exists("$NOSHELL") && fs::exists("a\"b"); }));
    EXPECT_TRUE(eventually(noZombieChild));
}

TEST_F(StarterTest, FailedStartsGiveCodesOfAtMost32) {
    const struct {
        const char* line;
        std::uint32_t code;
    } cases[] = {
        {"", 2},
        {"   ", 2},
        {"\"\" x", 2},
        {"tabload-no-such-program-here arg", 2},
        {"/no/such/folder/prog", 2},
        {"./plain.txt", 5},  // a file without the right to run it
    };
    std::ofstream("plain.txt") << "not a program\n";
    for (const auto& c : cases) {
        EXPECT_EQ(starter_.startProgram(c.line, SW_HIDE_MODE), c.code) << c.line;
    }
    EXPECT_TRUE(childrenOfThisProcess().empty());
}

TEST_F(StarterTest, FindsProgramsAsTheStartLooksThemUp) {
    std::ofstream("plain.txt") << "not a program\n";
    fs::create_directory("folder");
    const struct {
        const char* line;
        bool found;
    } cases[] = {
        {"sh -c x", true},          // in PATH
        {"/bin/sh", true},          // a path
        {"\"/bin/sh\" arg", true},  // quoted program name
        {"tabload-no-such-program-here", false},
        {"/no/such/folder/prog", false},
        {"./plain.txt", false},  // not executable
        {"./folder", false},     // a folder
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(starter_.canStart(c.line), c.found) << c.line;
}

// The password of the FTP login is in this process's environment; the started client's
// environment (readable in /proc by others) must not hold it.
TEST_F(StarterTest, StartedProgramGetsNoPasswordVariable) {
    ASSERT_EQ(::setenv("TABLOAD_FTP_PASSWORD", "secret", 1), 0);
    ASSERT_EQ(::setenv("TABLOAD_FTP_PASSWORDX", "kept", 1), 0);
    ASSERT_GT(starter_.startProgram("sh -c \"env > seen.env\"", SW_SHOWNORMAL_MODE), 32u);
    ::unsetenv("TABLOAD_FTP_PASSWORD");
    ::unsetenv("TABLOAD_FTP_PASSWORDX");
    std::string seen;
    ASSERT_TRUE(eventually([&] {
        std::ifstream in("seen.env");
        seen.assign(std::istreambuf_iterator<char>(in), {});
        return seen.find("PATH=") != std::string::npos && childrenOfThisProcess().empty();
    }));
    EXPECT_EQ(seen.find("TABLOAD_FTP_PASSWORD="), std::string::npos);
    EXPECT_NE(seen.find("TABLOAD_FTP_PASSWORDX=kept"), std::string::npos);
}

TEST_F(StarterTest, ReturnsWhileTheProgramRunsAndReapsItWhenItEnds) {
    ASSERT_GT(starter_.startProgram("sleep 30", SW_HIDE_MODE), 32u);
    std::vector<Child> running;
    ASSERT_TRUE(eventually([&] {
        running = childrenOfThisProcess();
        return running.size() == 1 && running[0].name == "sleep";
    }));
    EXPECT_NE(running[0].state, 'Z');
    ASSERT_EQ(::kill(running[0].pid, SIGTERM), 0);
    EXPECT_TRUE(eventually([] { return childrenOfThisProcess().empty(); }));
}

TEST_F(StarterTest, ManyFinishedProgramsLeaveNoZombie) {
    for (int i = 0; i < 20; ++i) {
        ASSERT_GT(starter_.startProgram(("touch done" + std::to_string(i)).c_str(), SW_HIDE_MODE), 32u);
    }
    EXPECT_TRUE(eventually([] {
        for (int i = 0; i < 20; ++i) {
            if (!fs::exists("done" + std::to_string(i))) return false;
        }
        return true;
    }));
    EXPECT_TRUE(eventually([] { return childrenOfThisProcess().empty(); }));
}

}  // namespace
}  // namespace tabload::native::host
