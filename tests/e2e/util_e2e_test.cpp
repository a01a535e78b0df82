// The utility subcommands of the tabload command: count, day-of-year, run, ansi-to-oem
// and oem-to-ansi, run as a user runs them.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::e2e {
namespace {

using tabload::testing::TempDir;

// `count` bytes of "x" with a line feed at each of `lineFeeds` (positions from 0).
std::string filled(std::size_t count, const std::vector<std::size_t>& lineFeeds, char fill = 'x') {
    // Positions are not checked against `count`, so each one must be below it. A position given
    // here replaces a fill byte and the length stays `count`.
    std::string s(count, fill);
    for (std::size_t p : lineFeeds) s[p] = '\n';
    return s;
}

// Each case writes its content to a file, counts it in a separate run and compares stdout, exit
// status and stderr. The sizes put line feeds, CR LF pairs and Ctrl-Z on and next to 4096, 65536
// and 1 MiB, where a reader working in blocks could lose or double one.
TEST(CountCommand, CountsTheLineFeedsOfTheTextModeRules) {
    constexpr std::size_t MIB = 1 << 20;
    struct Case {
        const char* name;
        std::string content;
        const char* printed;
    };
    // The CR is byte 4095 and its line feed byte 4096, so the pair is split at that boundary. The
    // pair after "y" makes the count 2.
    std::string crlfAcross4096 = std::string(4095, 'x') + "\r\n" + "y\r\n";
    std::string crlfAcross64k = std::string(65535, 'x') + "\r\n";
    // Ctrl-Z is the byte at offset 1 MiB, the first after the filled part. The three line feeds
    // behind it must not count, which leaves the two at 10 and MIB - 1.
    std::string ctrlZAtMib = filled(MIB, {10, MIB - 1}) + "\x1a\n\n\n";
    std::string crlfOnly;
    // MIB / 2 + 3 pairs are 524288 + 3 = 524291 line feeds, the number expected below.
    for (std::size_t i = 0; i < MIB / 2 + 3; ++i) crlfOnly += "\r\n";
    std::string lfsAroundMib = filled(3 * MIB + 7, {0, MIB - 1, MIB, MIB + 1, 2 * MIB, 3 * MIB + 6});
    // A literal with Ctrl-Z before a letter is written in two pieces, because "\x1ac" would be
    // read as one longer hex escape. The NUL case passes its length of 5, since a string built
    // from the bare literal would end at the first NUL.
    const Case cases[] = {
        {"empty file", "", "0\n"},
        {"two CR LF lines", "one\r\ntwo\r\n", "2\n"},
        {"last line without a line feed", "one\ntwo", "1\n"},
        {"lone CRs are no lines", "a\rb\rc\n", "1\n"},
        {"a CR at the very end", "a\n\r", "1\n"},
        {"Ctrl-Z ends the data",
         "a\nb\n\x1a"
         "c\nd\n",
         "2\n"},
        {"Ctrl-Z first", "\x1a\n\n", "0\n"},
        {"NUL bytes hide nothing", std::string("\0\n\0\0\n", 5), "2\n"},
        {"exactly 4096 bytes", filled(4096, {99, 4095}), "2\n"},
        {"4097 bytes", filled(4097, {4095, 4096}), "2\n"},
        {"CR LF across 4096", crlfAcross4096, "2\n"},
        {"CR LF across 65536", crlfAcross64k, "1\n"},
        {"Ctrl-Z at 1 MiB", ctrlZAtMib, "2\n"},
        {"line feeds around each MiB", lfsAroundMib, "6\n"},
        {"nothing but line feeds", std::string(MIB + 5, '\n'), "1048581\n"},
        {"nothing but CR LF", crlfOnly, "524291\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // All cases share one file name, so a count is right only if the content of the case
        // before is fully replaced.
        std::string path = dir.write("in.txt", c.content);
        RunResult r = runTabload({"count", path});
        EXPECT_EQ(r.out, c.printed) << c.name;
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST(CountCommand, ALargeFileWithALineFeedEveryHundredBytes) {
    TempDir dir;
    // 98 letters and CR LF make 100 bytes, so 50000 lines give 5,000,000 bytes. The tail after
    // them has no line feed and adds nothing to the count.
    std::string line = std::string(98, 'a') + "\r\n";
    std::string content;
    for (int i = 0; i < 50000; ++i) content += line;  // 5 MB
    content += "tail without line feed";
    RunResult r = runTabload({"count", dir.write("big.txt", content)});
    EXPECT_EQ(r.out, "50000\n");
    EXPECT_EQ(r.exitCode, 0);
}

// The -1 on stdout tells a failure from an empty file, which prints 0 with exit status 0.
TEST(CountCommand, AFileThatCannotBeOpenedPrintsMinusOne) {
    TempDir dir;
    struct Case {
        std::string path;
        const char* reason;  // part of the reason on stderr
    };
    const Case cases[] = {
        {dir.file("missing.txt"), "not found"},
        {dir.path().string(), "is a directory"},
    };
    for (const Case& c : cases) {
        RunResult r = runTabload({"count", c.path});
        EXPECT_EQ(r.out, "-1\n") << c.path;
        EXPECT_EQ(r.exitCode, 1) << c.path;
        // The whole of stderr is compared, so the path must appear just as it was passed, with
        // nothing before or after the one line.
        EXPECT_EQ(r.err, "tabload count: " + c.path + ": " + c.reason + "\n");
    }
}

TEST(CountCommand, AFileThatIsNotWritableIsCounted) {
    // The count only reads its file: read-only rights do not keep it from counting.
    TempDir dir;
    std::string path = dir.write("ro.txt", "a\nb\n");
    // Root may write to a file whatever its mode, so under root this test cannot show an attempt
    // to open for writing. The next test does not depend on file rights.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    RunResult r = runTabload({"count", path});
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(CountCommand, AFileThatRefusesWritingIsCounted) {
    // The command's own program file is readable but cannot be opened for writing while it
    // runs, for every user, root included.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The test program probes itself because it is certain to be running now, while tabload is not
    // yet started. Mode "r+b" does not truncate, so a probe that succeeds leaves the program file
    // as it was.
    if (std::FILE* f = std::fopen(self.c_str(), "r+b")) {
        std::fclose(f);
        GTEST_SKIP() << "this system lets a running program be opened for writing";
    }
    const std::string path = tabloadBinary();
    const std::string bytes = TempDir::read(path);
    // Without a Ctrl-Z, find gives npos and substr keeps all the bytes.
    const std::string data = bytes.substr(0, bytes.find('\x1a'));  // the data ends at a Ctrl-Z
    RunResult r = runTabload({"count", path});
    // The expected count is taken from the program's own bytes, as it changes with each build.
    EXPECT_EQ(r.out, std::to_string(std::count(data.begin(), data.end(), '\n')) + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(CountCommand, APipeIsCountedToItsEnd) {
    // The count only reads its file, so a pipe ends when its writer is done.
    RunOptions options;
    options.stdinBytes = "a\r\nb\n\x1a"
                         "c\n";
    // A count that never ends then shows as `timedOut` instead of blocking the test run.
    options.timeoutSeconds = 20;
    RunResult r = runTabload({"count", "/dev/stdin"}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(CountCommand, ACharacterDeviceIsRefusedInsteadOfCountedForEver) {
    RunOptions options;
    options.timeoutSeconds = 20;
    // /dev/zero has no end and no Ctrl-Z, so a count of it would never return. /dev/urandom would
    // sooner or later yield a Ctrl-Z and so a meaningless number.
    for (const std::string device : {"/dev/zero", "/dev/urandom"}) {
        RunResult r = runTabload({"count", device}, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.out, "-1\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "tabload count: " + device + ": is a device, not a file\n");
    }
}

// Usage errors of every subcommand: exit status 2 and one line on stderr; --help prints
// the usage on stdout.
TEST(UtilityCommands, UsageErrorsAndHelp) {
    // `run` takes its command as one argument, so "echo" "hi" is one too many. The two filters and
    // `day-of-year` accept no operand.
    const std::vector<std::vector<std::string>> wrong = {
        {"count"}, {"count", "a", "b"},   {"count", "--lines", "a"}, {"day-of-year", "x"},
        {"run"},   {"run", "echo", "hi"}, {"ansi-to-oem", "file"},   {"oem-to-ansi", "--fast"},
    };
    for (const auto& args : wrong) {
        RunResult r = runTabload(args);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args.size();
        EXPECT_EQ(r.out, "");
        // This has to stop the test on empty output: find would give npos, size() - 1 would wrap
        // to the same value, and the one-line check below would pass.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ(r.err.rfind("tabload " + args[0] + ": ", 0), 0u) << r.err;
    }
    for (const char* command : {"count", "day-of-year", "run", "ansi-to-oem", "oem-to-ansi"}) {
        RunResult r = runTabload({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_EQ(r.out.rfind(std::string("usage: tabload ") + command, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(DayOfYearCommand, PrintsTodaysDayInLocalTime) {
    // Zones 14 hours ahead of and 12 behind UTC (POSIX rules, no zone files needed), so
    // that a mistake between UTC and local time shows on most days.
    for (const char* zone : {"UTC0", "KIR-14", "BAK+12"}) {
        RunOptions options;
        options.env["TZ"] = zone;
        // The times before and after enclose the command's own reading of the clock. If midnight
        // passes in between, either day is accepted.
        std::time_t before = std::time(nullptr);
        RunResult r = runTabload({"day-of-year"}, options);
        std::time_t after = std::time(nullptr);
        // A failure returns here, before this process's own TZ is changed.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        setenv("TZ", zone, 1);
        // localtime_r need not look at TZ again by itself, so tzset has to follow each change of
        // it.
        tzset();
        std::tm a{}, b{};
        localtime_r(&before, &a);
        localtime_r(&after, &b);
        unsetenv("TZ");
        tzset();
        // tm_yday counts from 0, so 1 January is 0 there and printed as 1.
        EXPECT_TRUE(r.out == std::to_string(a.tm_yday + 1) + "\n" || r.out == std::to_string(b.tm_yday + 1) + "\n")
            << zone << ": " << r.out;
    }
}

TEST(RunCommand, ExitStatusFollowsTheCommandsResult) {
    struct Case {
        const char* command;
        int exitCode;
        const char* out;
        const char* err;
    };
    // Any failure of the command becomes exit status 1, and its real status is told on stderr. 143
    // is 128 + 15, the shell's way to report an end by SIGTERM; 127 is its status for a program
    // not found, whose own message is discarded so that only tabload's line remains.
    const Case cases[] = {
        {"true", 0, "", ""},
        {"echo hello; echo oops >&2", 0, "hello\n", "oops\n"},
        {"exit 3", 1, "", "tabload run: command exited with 3\n"},
        {"exit 255", 1, "", "tabload run: command exited with 255\n"},
        {"kill -TERM $$", 1, "", "tabload run: command exited with 143\n"},
        {"no-such-program-anywhere 2>/dev/null", 1, "", "tabload run: command exited with 127\n"},
    };
    for (const Case& c : cases) {
        RunResult r = runTabload({"run", c.command});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
    }
}

TEST(RunCommand, WaitsAndInheritsEnvironmentAndFolder) {
    TempDir dir;
    RunOptions options;
    options.env["TABLOAD_RUN_PROBE"] = "probe value";
    options.workDir = dir.path().string();
    // The redirection creates done.txt only after the sleep, so a `run` that returned early would
    // leave no file to read. The relative name puts it in `workDir`, and its text holds the
    // variable and the folder as the command saw them.
    RunResult r =
        runTabload({"run", "sleep 0.2; printf '%s|%s' \"$TABLOAD_RUN_PROBE\" \"$(pwd)\" > done.txt"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The file is complete when the command has returned: run waited for it.
    EXPECT_EQ(TempDir::read(dir.file("done.txt")), "probe value|" + std::filesystem::canonical(dir.path()).string());
}

// The code page filters: every byte through the same table, NUL bytes unchanged, any size.
class CodePageFilter : public ::testing::Test {
protected:
    static std::string allBytes() {
        std::string s;
        // The counter is an int, as an unsigned char would never reach 256. Byte b stands at index
        // b, so a filter's output for this string is its conversion table.
        for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
        return s;
    }
    static RunResult filter(const char* command, const std::string& input) {
        RunOptions options;
        options.stdinBytes = input;
        return runTabload({command}, options);
    }
};

TEST_F(CodePageFilter, GermanLettersAndAsciiConvertBothWays) {
    // Both strings hold the same characters at the same positions: \xC4 here pairs with \x8E in
    // `oem`, for instance. Each direction is checked against a fixed string, not against the
    // other's output.
    const std::string ansi = "ASCII 0-9 az AZ ~ \xC4\xD6\xDC\xE4\xF6\xFC\xDF \xE9\xE8\xC7";
    const std::string oem = "ASCII 0-9 az AZ ~ \x8E\x99\x9A\x84\x94\x81\xE1 \x82\x8A\x80";
    RunResult toOem = filter("ansi-to-oem", ansi);
    EXPECT_EQ(toOem.exitCode, 0) << toOem.err;
    EXPECT_EQ(toOem.out, oem);
    RunResult toAnsi = filter("oem-to-ansi", oem);
    EXPECT_EQ(toAnsi.exitCode, 0) << toAnsi.err;
    EXPECT_EQ(toAnsi.out, ansi);
}

TEST_F(CodePageFilter, EveryByteOfALargeInputGoesThroughOneTable) {
    for (const char* command : {"ansi-to-oem", "oem-to-ansi"}) {
        RunResult table = filter(command, allBytes());
        ASSERT_EQ(table.exitCode, 0) << table.err;
        // The indexing by byte value below needs all 256 entries, so a shorter table ends the test
        // here.
        ASSERT_EQ(table.out.size(), 256u) << command;
        EXPECT_EQ(table.out[0], '\0') << "NUL passes through";
        EXPECT_EQ(table.out.substr(1, 127), allBytes().substr(1, 127)) << "ASCII stays";
        // 300 KiB of every byte value in a shifting order, NULs among them: the same table
        // applies at every block boundary.
        std::string input, expected;
        for (std::size_t i = 0; input.size() < 300 * 1024; ++i) {
            // As 7 is odd, each run of 256 steps yields every value once, and i / 256 shifts the
            // next run by one: i = 0 gives 0, i = 256 gives 1. The unsigned type keeps bytes above
            // 127 from becoming negative indexes into the table.
            unsigned char b = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
            input.push_back(static_cast<char>(b));
            expected.push_back(table.out[b]);
        }
        RunResult big = filter(command, input);
        EXPECT_EQ(big.exitCode, 0) << big.err;
        EXPECT_EQ(big.out.size(), input.size()) << command;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both 300 KiB strings.
        EXPECT_TRUE(big.out == expected) << command << ": the large input converted differently";
    }
}

// No input is not an error: the filter ends with status 0 and adds no byte of its own.
TEST_F(CodePageFilter, EmptyInputGivesEmptyOutput) {
    for (const char* command : {"ansi-to-oem", "oem-to-ansi"}) {
        RunResult r = filter(command, "");
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_EQ(r.out, "") << command;
    }
}

}  // namespace
}  // namespace tabload::e2e
