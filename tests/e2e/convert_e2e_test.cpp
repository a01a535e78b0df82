// `tabload convert` as a user runs it: files on disk byte for byte, the exit statuses and
// the one-line reasons.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "unit/convert_bytes.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::runTabload;
using tabload::e2e::tabloadBinary;
using tabload::testing::sameBytes;
using tabload::testing::TempDir;

TEST(ConvertE2e, FramedOutAndBackIn) {
    TempDir dir;
    std::string host = dir.write("host.txt", "ABCDEFGHIJKLM\r\nGr\xFC\xDF"
                                             "e\r\n");
    std::string reg = dir.file("reg.txt");
    std::string back = dir.file("back.txt");

    auto r = runTabload({"convert", "--to-register", "--framed", "--register", "7", "--max-record=10", host, reg});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TempDir::read(reg), "P007ABCDEF\r\nP007GHIJKL\r\nD007M\r\nD007Gr}~e\r\nE007");

    r = runTabload({"convert", "--from-register", "--framed", reg, back});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TempDir::read(back), TempDir::read(host));
}

TEST(ConvertE2e, DashIsStandardInputAndOutput) {
    TempDir dir;
    const std::string host = "Gr\xFC\xDF"
                             "e\r\nzwei\r\n";
    const std::string framed = "D007Gr}~e\r\nD007zwei\r\nE007";
    tabload::e2e::RunOptions in;
    in.stdinBytes = host;

    auto r = runTabload({"convert", "--to-register", "--framed", "--register", "7", "-", "-"}, in);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, framed);

    const std::string reg = dir.file("reg.txt");
    r = runTabload({"convert", "--to-register", "--framed", "--register", "7", "-", reg}, in);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TempDir::read(reg), framed);

    r = runTabload({"convert", "--from-register", "--framed", reg, "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, host);
    EXPECT_TRUE(std::filesystem::exists("/dev/stdout")) << "standard output is never removed";
}

// "-" is standard input's descriptor as it stands: a redirected file read from where the
// shell left it (a second reading for a far filter starts there too), a pipe, and a closed
// standard input or one that is the output itself refused with the reason.
TEST(ConvertE2e, DashReadsStandardInputFromWhereItStands) {
    TempDir dir;
    const std::string skipped = "D007skipped\r\n";  // read off by dd before the conversion starts
    // Two lines whose filter field lies beyond the part of a line held in memory: the kept
    // one is written from a second reading of the input.
    const std::string dropped = std::string(5000, 'x') + "ABD";
    const std::string kept = std::string(5000, 'y') + "ABC";
    const std::string reg =
        dir.write("reg.txt", skipped + "D007Gr}~e\r\nD007" + dropped + "\r\nD007" + kept + "\r\nE007");
    const std::string before = TempDir::read(reg);
    const std::string out = dir.file("out.txt");
    // `convert --from-register --framed OPTIONS - OUTPUT` under sh, standard input set up by
    // `redirect`; `skip`: dd reads the first record off it first.
    auto convert = [&](const std::string& options, const std::string& output, const std::string& redirect,
                       bool skip = false) {
        const std::string dd = "dd bs=" + std::to_string(skipped.size()) + " count=1 of=/dev/null status=none && ";
        return tabload::e2e::runProgram(
            "/bin/sh", {"-c",
                        "{ " + (skip ? dd : "") + "exec \"$0\" convert --from-register --framed " + options +
                            " - \"$1\"; } " + redirect,
                        tabloadBinary(), output});
    };
    const std::string fromFile = "< '" + reg + "'";
    const std::string short1 = "Gr\xFC\xDF"
                               "e\r\n";

    auto r = convert("", out, fromFile, true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(sameBytes(TempDir::read(out), short1 + dropped + "\r\n" + kept + "\r\n"));

    r = convert("--filter=5000:3:ABC", out, fromFile, true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(sameBytes(TempDir::read(out), short1 + kept + "\r\n"));

    r = convert("", "-", fromFile);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 9), "skipped\r\n");

    r = convert("", reg, fromFile);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload convert: '-' and '" + reg + "' are the same file\n");
    EXPECT_EQ(TempDir::read(reg), before);

    std::filesystem::remove(out);
    r = convert("", out, "<&-");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload convert: cannot read '-': standard input is not open\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    r = convert("", out, "< /dev/null");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload convert: '-' is a device, not a file\n");

    tabload::e2e::RunOptions piped;
    piped.stdinBytes = before;
    r = runTabload({"convert", "--from-register", "--framed", "--filter=5000:3:ABC", "-", out}, piped);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload convert: '-' is a pipe; the conversion may read its input twice, so give it a file\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(ConvertE2e, UnframedIgnoresTheRecordLimit) {
    TempDir dir;
    std::string host = dir.write("host.txt", "\xC4"
                                             "BCDEFGHIJKLMNOP\r\n\r\n");
    std::string reg = dir.file("reg.txt");
    auto r = runTabload({"convert", "--to-register", "--max-record", "-5", host, reg});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TempDir::read(reg), "[BCDEFGHIJKLMNOP\r\n\r\n");
}

// Texts arrive as UTF-8 and reach the conversion as Windows-1252; the filter text may
// hold colons.
TEST(ConvertE2e, TextArgumentsAsWindows1252) {
    TempDir dir;
    std::string host = dir.write("host.txt", "A\r\n");
    std::string reg = dir.file("reg.txt");
    auto r = runTabload({"convert", "--to-register", "--framed", "--suffix",
                         "\xC3\xBC"
                         "1",
                         host, reg});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TempDir::read(reg), "D000\xFC"
                                  "1A\r\nE000\xFC"
                                  "1");

    std::string in = dir.write("in.txt", "D001[x\r\nD001Ax\r\nD001a:b:c\r\nD001a:b:d\r\n");
    std::string out = dir.file("out.txt");
    r = runTabload({"convert", "--from-register", "--framed", "--filter", "0:1:\xC3\x84", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TempDir::read(out), "\xC4x\r\n");

    r = runTabload({"convert", "--from-register", "--framed", "--filter=0:5:a:b:c", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TempDir::read(out), "\xC4x\r\nAx\r\na:b:c\r\n");
    EXPECT_EQ(TempDir::read(out).find("a:b:d"), std::string::npos);

    // Position -1 lets every line through; an empty text with length 0 as well.
    for (const char* filter : {"--filter=-1:3:zzz", "--filter=0:0:"}) {
        r = runTabload({"convert", "--from-register", "--framed", filter, in, out});
        ASSERT_EQ(r.exitCode, 0) << filter << ": " << r.err;
        EXPECT_EQ(TempDir::read(out), "\xC4x\r\nAx\r\na:b:c\r\na:b:d\r\n") << filter;
    }
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // after "convert"; IN and OUT stand for the files
    const char* reason;             // part of the message on stderr
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const UsageCase USAGE_CASES[] = {
    {"no_direction", {"IN", "OUT"}, "give one of --from-register and --to-register"},
    {"both_directions", {"--from-register", "--to-register", "IN", "OUT"}, "give one of"},
    {"one_file", {"--to-register", "IN"}, "give INPUT and OUTPUT"},
    {"three_files", {"--to-register", "IN", "OUT", "OUT"}, "give INPUT and OUTPUT"},
    {"register_1000", {"--to-register", "--register", "1000", "IN", "OUT"}, "--register takes a number from 0 to 999"},
    {"register_negative", {"--to-register", "--register=-1", "IN", "OUT"}, "--register takes a number"},
    {"register_not_a_number", {"--to-register", "--register", "7x", "IN", "OUT"}, "--register"},
    {"suffix_of_8", {"--to-register", "--framed", "--suffix", "12345678", "IN", "OUT"}, "at most 7 characters"},
    {"suffix_not_1252", {"--to-register", "--framed", "--suffix", "\xCE\xA9", "IN", "OUT"}, "Windows-1252"},
    {"max_record_2049", {"--to-register", "--framed", "--max-record", "2049", "IN", "OUT"}, "--max-record"},
    {"max_record_prefix",
     {"--to-register", "--framed", "--suffix=X", "--max-record", "5", "IN", "OUT"},
     "--max-record"},
    {"filter_outbound", {"--to-register", "--filter", "0:1:A", "IN", "OUT"}, "--filter goes with --from-register"},
    {"filter_one_colon", {"--from-register", "--filter", "1:2", "IN", "OUT"}, "POS:LEN:TEXT"},
    {"filter_bad_number", {"--from-register", "--filter", "a:2:x", "IN", "OUT"}, "whole numbers"},
    {"filter_empty_length", {"--from-register", "--filter", "1::x", "IN", "OUT"}, "whole numbers"},
    {"filter_position_below_minus_one", {"--from-register", "--filter=-2:1:x", "IN", "OUT"}, "not be below -1"},
    {"filter_negative_length", {"--from-register", "--filter=0:-1:x", "IN", "OUT"}, "not be negative"},
    {"filter_text_of_80", {"--from-register", "--filter=0:1:" + std::string(80, 'x'), "IN", "OUT"}, "79 characters"},
    {"unknown_option", {"--to-register", "--frame", "IN", "OUT"}, "--frame"},
};

class ConvertUsage : public ::testing::TestWithParam<UsageCase> {};

// A usage error: status 2, the reason on stderr, and no output file.
TEST_P(ConvertUsage, RefusedWithStatusTwo) {
    const UsageCase& c = GetParam();
    TempDir dir;
    std::string in = dir.write("in.txt", "AB\r\n");
    std::string out = dir.file("out.txt");
    std::vector<std::string> args{"convert"};
    for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
    auto r = runTabload(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertUsage, ::testing::ValuesIn(USAGE_CASES),
                         [](const ::testing::TestParamInfo<UsageCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(ConvertE2e, FilesThatCannotBeUsedGiveStatusOne) {
    TempDir dir;
    std::string missing = dir.file("missing.txt");
    std::string out = dir.file("out.txt");
    auto r = runTabload({"convert", "--from-register", "--framed", missing, out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload convert: cannot open '" + missing + "': not found\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    std::string in = dir.write("in.txt", "AB\r\n");
    std::string unreachable = dir.file("no/such/out.txt");
    r = runTabload({"convert", "--to-register", in, unreachable});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload convert: cannot create '" + unreachable + "': not found\n");
    EXPECT_EQ(TempDir::read(in), "AB\r\n");

    r = runTabload({"convert", "--to-register", in, in});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload convert: '" + in + "' and '" + in + "' are the same file\n");
    EXPECT_EQ(TempDir::read(in), "AB\r\n");
}

// A pipe is read as readers of pipes read it; only a filter whose field lies so far into
// a line that the conversion may read the input a second time refuses one.
TEST(ConvertE2e, APipeAsInputIsReadUnlessTheFilterNeedsASecondReading) {
    TempDir dir;
    tabload::e2e::RunOptions options;
    options.stdinBytes = "D007Gr}~e\r\nD007xxABC\r\nE007";
    options.timeoutSeconds = 20;
    auto r = runTabload({"convert", "--from-register", "--framed", "/dev/stdin", dir.file("out.txt")}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TempDir::read(dir.file("out.txt")), "Gr\xFC\xDF"
                                                  "e\r\nxxABC\r\n");

    r = runTabload({"convert", "--from-register", "--framed", "--filter=2:3:ABC", "/dev/stdin", dir.file("f.txt")},
                   options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TempDir::read(dir.file("f.txt")), "xxABC\r\n");

    options.stdinBytes = "ABC\r\n";
    r = runTabload({"convert", "--to-register", "--framed", "/dev/stdin", dir.file("reg.txt")}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TempDir::read(dir.file("reg.txt")), "D000ABC\r\nE000");

    r = runTabload({"convert", "--from-register", "--filter=5000:3:ABC", "/dev/stdin", dir.file("far.txt")}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "tabload convert: '/dev/stdin' is a pipe; the conversion may read its input twice, so give it a file\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("far.txt")));
}

// A register must never receive a truncated file: output that cannot be written whole
// leaves the output's name with what it held (yesterday's file byte for byte, or nothing),
// the command names the system's reason and leaves no temporary file; a device as output
// is written as it stands.
TEST(ConvertE2e, OutputThatCannotBeWrittenWholeLeavesThePreviousFile) {
    TempDir dir;
    std::string line(100, 'x');
    std::string text;
    for (int i = 0; i < 2000; ++i) text += line + "\r\n";
    std::string host = dir.write("host.txt", text);
    std::string reg = dir.file("reg.txt");
    const std::string yesterday = "D007yesterday\r\nE007";
    for (const bool previous : {true, false}) {
        for (const char* framed : {"--framed", "--register=7"}) {
            SCOPED_TRACE(std::string(framed) + (previous ? ", yesterday's file" : ", no file before"));
            std::filesystem::remove(reg);
            if (previous) dir.write("reg.txt", yesterday);
            // A file size limit of 1 KiB (the signal it sends ignored) makes the writes fail.
            auto r = tabload::e2e::runProgram(
                "/bin/sh", {"-c", "ulimit -f 2 && trap '' XFSZ && exec \"$0\" \"$@\"", tabload::e2e::tabloadBinary(),
                            "convert", "--to-register", framed, host, reg});
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_EQ(r.err, "tabload convert: cannot write '" + reg + "': no space left on the device; " +
                                 (previous ? "'" + reg + "' is left as it was\n" : "no '" + reg + "' was made\n"));
            if (previous) {
                EXPECT_EQ(TempDir::read(reg), yesterday);
            } else {
                EXPECT_FALSE(std::filesystem::exists(reg));
            }
            EXPECT_EQ(
                std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                previous ? 2 : 1)
                << "no temporary file is left";
        }
    }

    auto r = runTabload({"convert", "--to-register", "--framed", host, "/dev/full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload convert: cannot write '/dev/full': no space left on the device; '/dev/full' received an "
                     "incomplete conversion\n");
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));

    r = runTabload({"convert", "--to-register", "--framed", host, "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A converted file takes the old one's place with the old one's rights; a link stays a
// link and its target gets the new bytes.
TEST(ConvertE2e, TheNewOutputTakesThePlaceOfTheOldOne) {
    TempDir dir;
    const std::string host = dir.write("host.txt", "ABC\r\n");
    const std::string reg = dir.write("reg.txt", "old\r\n");
    std::filesystem::permissions(reg, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read);
    const std::string link = dir.file("link.txt");
    std::filesystem::create_symlink(reg, link);

    auto r = runTabload({"convert", "--to-register", "--framed", host, link});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempDir::read(reg), "D000ABC\r\nE000");
    EXPECT_EQ(
        std::filesystem::status(reg).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);

    // A file that may not be written is not replaced either, though its folder may be.
    std::filesystem::permissions(reg, std::filesystem::perms::owner_read);
    r = runTabload({"convert", "--to-register", "--framed", host, reg});
    if (::geteuid() != 0) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "tabload convert: cannot create '" + reg + "': permission denied\n");
        EXPECT_EQ(TempDir::read(reg), "D000ABC\r\nE000");
    }
}

// Host text of `lines` lines of 100 characters, for conversions that take a while.
std::string manyLines(int lines) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 102);
    for (int i = 0; i < lines; ++i) text += std::string(100, 'a' + i % 26) + "\r\n";
    return text;
}

// A pipe whose reader goes away: the write fails with the reason, the command exits 1 at
// once instead of waiting for a reader, whether the pipe is standard output or a FIFO
// named as OUTPUT (which stays a FIFO).
TEST(ConvertE2e, APipeWhoseReaderLeavesEndsTheConversionWithStatusOne) {
    TempDir dir;
    const std::string host = dir.write("host.txt", manyLines(100000));
    tabload::e2e::RunOptions options;
    options.timeoutSeconds = 30;
    auto r = tabload::e2e::runProgram(
        "/bin/sh",
        {"-c", "{ \"$0\" convert --to-register --framed \"$1\" -; echo \"status $?\" >&2; } | head -c 100 >/dev/null",
         tabload::e2e::tabloadBinary(), host},
        options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, "tabload convert: cannot write '-': the reader of the pipe has gone; standard output received an "
                     "incomplete conversion\nstatus 1\n");

    const std::string fifo = dir.file("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    r = tabload::e2e::runProgram(
        "/bin/sh",
        {"-c", "head -c 100 \"$2\" >/dev/null & \"$0\" convert --to-register \"$1\" \"$2\"; echo \"status $?\" >&2",
         tabload::e2e::tabloadBinary(), host, fifo},
        options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, "tabload convert: cannot write '" + fifo + "': the reader of the pipe has gone; '" + fifo +
                         "' received an incomplete conversion\nstatus 1\n");
    struct stat info {};
    EXPECT_TRUE(::stat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "the FIFO stays a FIFO";
}

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }

    std::sort(names.begin(), names.end());
    return names;
}

// An output of several stretches of write-back (8 MiB each), not a whole number of them,
// arrives whole whatever it is: a named file, standard output named as /dev/stdout and
// redirected to a file, a pipe; a write that fails after stretches have gone to the medium
// still leaves yesterday's file and no temporary one.
TEST(ConvertE2e, AnOutputOfManyStretchesArrivesWholeOrNotAtAll) {
    TempDir dir;
    const int lines = 170000;
    const std::string host = dir.write("host.txt", manyLines(lines));
    std::string framed;
    framed.reserve(static_cast<std::size_t>(lines) * 106 + 4);
    for (int i = 0; i < lines; ++i) framed += "D007" + std::string(100, 'a' + i % 26) + "\r\n";
    framed += "E007";
    ASSERT_GT(framed.size() % (std::size_t{8} << 20), 0u);
    const std::string reg = dir.file("reg.txt");
    // Runs the outbound conversion of host.txt under sh as `command`, with "$0" the binary,
    // "$1" the input and "$2" reg.txt.
    auto run = [&](const std::string& command) {
        return tabload::e2e::runProgram("/bin/sh", {"-c", command, tabloadBinary(), host, reg});
    };
    const struct {
        const char* name;
        const char* command;
    } outputs[] = {
        {"a named file", "exec \"$0\" convert --to-register --framed --register 7 \"$1\" \"$2\""},
        {"/dev/stdout, a file", "exec \"$0\" convert --to-register --framed --register 7 \"$1\" /dev/stdout > \"$2\""},
        {"a pipe", "\"$0\" convert --to-register --framed --register 7 \"$1\" - | cat > \"$2\""},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        std::filesystem::remove(reg);
        auto r = run(output.command);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(sameBytes(TempDir::read(reg), framed));
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"host.txt", "reg.txt"}));
    }

    dir.write("reg.txt", "D007yesterday\r\nE007");
    // A file size limit of 12 MiB (in the shell's blocks of 512 bytes), the signal it sends ignored.
    auto r = run("ulimit -f 24576 && trap '' XFSZ && exec \"$0\" convert --to-register --framed --register 7 \"$1\" "
                 "\"$2\"");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload convert: cannot write '" + reg + "': no space left on the device; '" + reg +
                         "' is left as it was\n");
    EXPECT_EQ(TempDir::read(reg), "D007yesterday\r\nE007");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"host.txt", "reg.txt"}));
}

// Ctrl-C, SIGTERM or SIGHUP during a conversion: the process ends by the signal, says so,
// and the output keeps yesterday's bytes; no temporary file is left. The input is a pipe
// that the test holds open, so the conversion is surely in the middle when the signal
// comes: the new output already stands beside the old one.
TEST(ConvertE2e, ASignalLeavesThePreviousOutputByteForByte) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        TempDir dir;
        const std::string yesterday = "D007yesterday\r\nE007";
        const std::string reg = dir.write("reg.txt", yesterday);
        int input[2];
        int errors[2];
        ASSERT_EQ(::pipe(input), 0);
        ASSERT_EQ(::pipe(errors), 0);
        std::vector<std::string> args = {tabloadBinary(), "convert", "--to-register", "--framed", "-", reg};
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(input[0], 0);
            ::dup2(errors[1], 2);
            ::close(input[1]);
            ::close(errors[0]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(errors[1]);
        const std::string part = manyLines(1000);
        ASSERT_EQ(::write(input[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
        for (int i = 0; i < 400 && namesIn(dir.path()).size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_EQ(namesIn(dir.path()).size(), 2u) << "the new output is written beside the old one";
        ::kill(child, signal);
        std::string err;
        char buffer[4096];
        for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) {
            err.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(errors[0]);
        ::close(input[1]);

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(err, "tabload convert: interrupted; '" + reg + "' is left as it was\n");
        EXPECT_EQ(TempDir::read(reg), yesterday);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"reg.txt"});
    }
}

// Characters that the 7-bit register set cannot hold pass unchanged, with one warning
// for the whole run that counts them and names the first line holding one.
TEST(ConvertE2e, ToRegisterWarnsOnceOfCharactersTheSetCannotHold) {
    TempDir dir;
    std::string host = dir.write("host.txt", "Gr\xFC\xDF"
                                             "e\r\nok\r\ncaf\xE9 \x80 5\r\n\xE9\r\n");
    std::string reg = dir.file("reg.txt");
    auto r = runTabload({"convert", "--to-register", "--framed", "--register=7", host, reg});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "tabload convert: warning: 3 characters that the register set cannot hold, the first in line 3; "
                     "written unchanged\n");
    EXPECT_EQ(TempDir::read(reg), "D007Gr}~e\r\nD007ok\r\nD007caf\xE9 \x80 5\r\nD007\xE9\r\nE007");

    // The seven letters alone: no warning; inbound never warns.
    std::string clean = dir.write("clean.txt", "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\r\n");
    r = runTabload({"convert", "--to-register", clean, reg});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    r = runTabload({"convert", "--from-register", host, reg});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

// A device that never ends is refused at once instead of filling the disk.
TEST(ConvertE2e, ACharacterDeviceAsInputIsRefused) {
    TempDir dir;
    tabload::e2e::RunOptions options;
    options.timeoutSeconds = 20;
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        auto r = runTabload({"convert", "--to-register", device, dir.file("out.txt")}, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, std::string("tabload convert: '") + device + "' is a device, not a file\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
    }
}

TEST(ConvertE2e, HelpDescribesTheCommand) {
    auto r = runTabload({"convert", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: tabload convert (--from-register | --to-register)"), std::string::npos) << r.out;
}

}  // namespace
