// `tabload ftp` and `tabload bsc` end to end: the command writes the script, clears the
// result files and starts a fake client or driver of ours, which records what it was
// given and then does what a real transfer would.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "unit/temp_dir.hpp"
#include "unit/transfer_stamp.hpp"

namespace tabload::e2e {
namespace {

namespace fs = std::filesystem;
using tabload::testing::TempDir;

// run() searches the captured output for this text, so it has to be something no ordinary message
// contains.
const std::string PASSWORD = "Geheim-4711";
// Both fakes leave their records (fake_ftp.* and fake_driver.*) in the folder the command runs in,
// where the tests read them back.
const std::string FAKE_FTP = helperDir() + "/transfer_fake_ftp";
const std::string FAKE_DRIVER = helperDir() + "/transfer_fake_driver";

// GoogleTest builds a new fixture object for each TEST_F, so tests share no files. Several runs
// inside one test do share the folder, and what one run leaves is there for the next.
class TransferE2e : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return dir_.file(name); }
    std::string bytesOf(const std::string& name) const { return TempDir::read(at(name)); }
    // True for a directory as well as a file.
    bool exists(const std::string& name) const { return fs::exists(at(name)); }
    void put(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }

    // Runs tabload in the test's folder with the FTP login in the environment.
    RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                  std::vector<std::string> unset = {}) {
        // The environment is built in layers: the default password, then env, then the removals in
        // unset. So {"TABLOAD_FTP_PASSWORD", ""} gives the command an empty password, while naming
        // the variable in unset gives it none.
        RunOptions options;
        options.workDir = dir_.path().string();
        options.env = {{"TABLOAD_FTP_PASSWORD", PASSWORD}};
        for (auto& [k, v] : env) options.env[k] = v;
        // Has to come before unset is moved from below; afterwards the names can no longer be
        // relied on.
        for (const std::string& name : unset) options.env.erase(name);
        // A user of the environment running the tests must not leak in (set names win).
        options.unsetEnv = std::move(unset);
        // With this name cleared, a test that passes no user can count on the built-in login,
        // "user talvek" in the scripts below.
        options.unsetEnv.push_back("TABLOAD_FTP_USER");
        // Returns when tabload ends, which can be before the fake has finished. Records of the
        // fake may be read only after waitFor().
        RunResult r = runTabload(args, options);
        // The password reaches the script only, never the terminal.
        EXPECT_EQ(r.out.find(PASSWORD), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(PASSWORD), std::string::npos) << r.err;
        return r;
    }

    // Waits for the fake program's "done" marker (it runs on after tabload has returned).
    bool waitFor(const std::string& marker) const {
        // The steady clock keeps the limit at 20 seconds even if the system time is changed during
        // the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A marker left by an earlier run ends the wait at once, so a test that starts the same
        // fake again must delete the marker first.
        while (!exists(marker)) {
            // Gives the timeout back as false, so that the caller's ASSERT_TRUE stops the test
            // before it compares half-written records.
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Relative names in the arguments, such as DATA.TXT or ./not-a-program, and the command's own
    // ads.tmp are files in here.
    TempDir dir_;  // the working folder of the command
};

using tabload::testing::stampAt;

TEST_F(TransferE2e, FtpDownloadWithRenameFetchesTheFileThroughTheClient) {
    put("DATA.TXT", "left from the last run");
    // The new name in the "ren" line ends in a time stamp taken somewhere inside the run. The
    // clock is read on both sides of the run, and the script may match either reading, as the time
    // can tick over in between.
    std::time_t before = std::time(nullptr);
    RunResult r = run({"ftp", "--download", "--after", "rename", "--dir", "/ads/out", "--file", "DATA.TXT", "--host",
                       "kasse7", "--program", FAKE_FTP, "--options", "-v \"-x y\""});
    std::time_t after = std::time(nullptr);
    // Stops here if the start failed; otherwise waitFor() would sit out its full 20 seconds for a
    // marker that never comes.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(waitFor("fake_ftp.done"));

    // One argument per line. The options come first, split at blanks outside quotes: -v "-x y"
    // becomes the two arguments -v and -x y, without the quotes. The script switch and the host
    // follow.
    EXPECT_EQ(bytesOf("fake_ftp.args"), "-v\n-x y\n-s:ads.tmp\nkasse7\n");
    // Stops right before the stamp: the new name is the old one with the stamp appended directly,
    // so the last line starts "ren DATA.TXT DATA.TXT".
    const std::string head = "user talvek " + PASSWORD + "\r\ncd /ads/out \r\nget DATA.TXT\r\nren DATA.TXT DATA.TXT";
    std::string script = bytesOf("fake_ftp.script");
    EXPECT_TRUE(script == head + stampAt(before) + "\r\nby\r\n" || script == head + stampAt(after) + "\r\nby\r\n")
        << script;
    // Owner-only script, hidden start, and the old file removed before the client ran.
    EXPECT_EQ(bytesOf("fake_ftp.info"), "mode=600\nstdout=/dev/null\n");
    // The text names the file and the host, so it shows that the client got both and that the old
    // content is gone.
    EXPECT_EQ(bytesOf("DATA.TXT"), "fetched DATA.TXT from kasse7");
}

TEST_F(TransferE2e, FtpUploadClearsTheAnswerAndKeepsTheFileItSends) {
    // TALVEK is the answer an upload fetches after its "put". An old one must not pass for the
    // answer to this transfer.
    put("TALVEK", "old answer");
    put("UP.DAT", "payload");
    RunResult r =
        run({"ftp", "--upload", "--dir", "in", "--file", "UP.DAT", "--host", "10.1.2.3", "--program", FAKE_FTP},
            {{"TABLOAD_FTP_USER", "kassier"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(waitFor("fake_ftp.done"));
    EXPECT_EQ(bytesOf("fake_ftp.args"), "-s:ads.tmp\n10.1.2.3\n");  // empty options: no argument
    EXPECT_EQ(bytesOf("fake_ftp.script"),
              "user kassier " + PASSWORD + "\r\ncd in \r\nput UP.DAT\r\nget TALVEK\r\nby\r\n");
    EXPECT_EQ(bytesOf("fake_ftp.info"), "mode=600\nstdout=/dev/null\n");
    EXPECT_EQ(bytesOf("TALVEK"), "fetched TALVEK from 10.1.2.3");
    // Clearing must spare the file being sent: removing it as a download does would leave nothing
    // to upload.
    EXPECT_EQ(bytesOf("UP.DAT"), "payload");
}

TEST_F(TransferE2e, FtpAfterDownloadChoices) {
    // No --after and "keep" expect the same script, which makes keep the default.
    const struct {
        const char* after;   // value of --after, or null for none
        const char* middle;  // script lines between "get" and "by"
    } cases[] = {{nullptr, ""}, {"keep", ""}, {"delete", "del F\r\n"}};
    for (const auto& c : cases) {
        // The passes share one folder. Without this, the second pass would find the first one's
        // marker and could compare the earlier script. On the first pass there is nothing to
        // remove, which is no error.
        fs::remove(at("fake_ftp.done"));
        std::vector<std::string> args = {"ftp", "--download", "--dir", "d",         "--file",
                                         "F",   "--host",     "h",     "--program", FAKE_FTP};
        if (c.after != nullptr) args.insert(args.end(), {"--after", c.after});
        // The empty value replaces the default from run(), so the login line ends right after the
        // blank: "user talvek ".
        RunResult r = run(args, {{"TABLOAD_FTP_PASSWORD", ""}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(waitFor("fake_ftp.done"));
        // An empty password set on purpose is a password.
        EXPECT_EQ(bytesOf("fake_ftp.script"), std::string("user talvek \r\ncd d \r\nget F\r\n") + c.middle + "by\r\n");
    }
}

TEST_F(TransferE2e, FtpWithoutPasswordTouchesNothing) {
    put("DATA.TXT", "keep me");
    // The third argument of run() takes the variable away altogether, unlike the empty value in
    // the test above, which is accepted as a password.
    RunResult r = run({"ftp", "--download", "--dir", "d", "--file", "DATA.TXT", "--host", "h", "--program", FAKE_FTP},
                      {}, {"TABLOAD_FTP_PASSWORD"});
    // A missing password gives 1, as other failed runs do; 2 is kept for usage errors.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload ftp: no FTP password set (set TABLOAD_FTP_PASSWORD; an empty value is a password)\n");
    EXPECT_FALSE(exists("ads.tmp"));
    EXPECT_EQ(bytesOf("DATA.TXT"), "keep me");
}

TEST_F(TransferE2e, FtpClientThatCannotStartLeavesTheScript) {
    // Found, but no program the system can run.
    put("not-a-program", "plain text\n");
    // With the execute bits set the file passes the search for the program, so the failure comes
    // later, at the start itself.
    fs::permissions(at("not-a-program"), fs::perms::owner_all);
    put("DATA.TXT", "old");
    RunResult r =
        run({"ftp", "--download", "--dir", "d", "--file", "DATA.TXT", "--host", "h", "--program", "./not-a-program"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload ftp: cannot start './not-a-program'\n");
    // By the time the start fails, the script is written and the old result is cleared. A program
    // that cannot be found, as in the next test, is noticed before the clearing.
    EXPECT_EQ(bytesOf("ads.tmp"), "user talvek " + PASSWORD + "\r\ncd d \r\nget DATA.TXT\r\nby\r\n");
    EXPECT_FALSE(exists("DATA.TXT"));
}

// A missing client is found out before the caller's result file is removed, and the
// script with the password does not stay behind.
TEST_F(TransferE2e, MissingProgramRemovesNothingAndTakesTheScriptBack) {
    // Between them the runs below would clear these three: DATA.TXT as the download target, TALVEK
    // as the upload's answer and adsbsc.log as the driver's log.
    put("DATA.TXT", "old");
    put("TALVEK", "old");
    put("adsbsc.log", "old");
    // The program has to stay last and the subcommand first in each list, because the expected
    // message is put together from args.back() and args[0]. The program is given both as a path
    // and as a bare name.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ftp", "--download", "--dir", "d", "--file", "DATA.TXT", "--host", "h", "--program",
                                   "/no/such/ftp-client"},
          std::vector<std::string>{"ftp", "--upload", "--dir", "d", "--file", "DATA.TXT", "--host", "h", "--program",
                                   "tabload-no-such-ftp-client"},
          std::vector<std::string>{"bsc", "--from-register", "--register", "7", "--header", "h", "--data", "DATA.TXT",
                                   "--selector", "S007", "--driver", "/no/such/driver"}}) {
        RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 1) << args.back();
        EXPECT_EQ(r.err,
                  "tabload " + args[0] + ": cannot find the program '" + args.back() + "'; nothing was removed\n");
        EXPECT_FALSE(exists("ads.tmp"));
        // Checks the three files after each run, so a later run cannot hide what an earlier one
        // removed.
        for (const char* name : {"DATA.TXT", "TALVEK", "adsbsc.log"}) EXPECT_EQ(bytesOf(name), "old") << name;
    }
}

// A line break in a text would add a line of its own to the script: a command for the
// client's shell, a second login.
TEST_F(TransferE2e, LineBreaksInTextsAreUsageErrors) {
    put("DATA.TXT", "old");
    // Holds no --dir, as each case below brings its own.
    const std::vector<std::string> ftp = {"ftp",    "--download", "--file",    "DATA.TXT",
                                          "--host", "h",          "--program", FAKE_FTP};
    // The breaks come in by both routes, options and environment, and a lone \r counts as much as
    // \n.
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* message;
    } cases[] = {
        {{"--dir", "/d\n!touch planted"}, {}, "--dir holds a line break"},
        {{"--dir", "d", "--options", "-v\r"}, {}, "--options holds a line break"},
        {{"--dir", "d"}, {{"TABLOAD_FTP_PASSWORD", "pw\nquote site x"}}, "TABLOAD_FTP_PASSWORD holds a line break"},
        {{"--dir", "d"}, {{"TABLOAD_FTP_USER", "u\nx"}}, "TABLOAD_FTP_USER holds a line break"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = ftp;
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run(args, c.env);
        // 2 marks a usage error: the text is refused, not cleaned up and used.
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The header has a line break too, but the complaint looked for is the one about the selector.
    RunResult bsc = run({"bsc", "--from-register", "--register", "7", "--header", "a@b\nc", "--data", "DATA.TXT",
                         "--selector", "S007\nwrite file = /etc/shadow", "--driver", FAKE_DRIVER});
    EXPECT_EQ(bsc.exitCode, 2);
    EXPECT_NE(bsc.err.find("--selector holds a line break"), std::string::npos) << bsc.err;
    EXPECT_FALSE(exists("ads.tmp"));
    EXPECT_FALSE(exists("S007"));
    // "!touch planted" in the first case would create this file if the line ever reached a shell.
    EXPECT_FALSE(exists("planted"));
    EXPECT_EQ(bytesOf("DATA.TXT"), "old");
}

TEST_F(TransferE2e, FtpScriptThatCannotBeCreated) {
    // A directory of the same name blocks the script whatever rights the tests run with; a
    // write-protected file would not stop root.
    fs::create_directory(at("ads.tmp"));
    put("DATA.TXT", "old");
    RunResult r = run({"ftp", "--download", "--dir", "d", "--file", "DATA.TXT", "--host", "h", "--program", FAKE_FTP});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload ftp: cannot create ads.tmp in the current directory\n");
    // The script is created before the old result is cleared, so this failure costs the caller
    // nothing.
    EXPECT_EQ(bytesOf("DATA.TXT"), "old");
}

TEST_F(TransferE2e, FtpTextsReachTheScriptAsWindows1252) {
    RunResult r =
        run({"ftp", "--download", "--dir", "M\xC3\xBCll", "--file", "F", "--host", "h", "--program", FAKE_FTP},
            {{"TABLOAD_FTP_USER", "K\xC3\xA4se"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(waitFor("fake_ftp.done"));
    // The arguments are UTF-8, the script has one byte per letter: C3 A4 becomes E4 and C3 BC
    // becomes FC.
    EXPECT_EQ(bytesOf("fake_ftp.script"), "user K\xE4se " + PASSWORD + "\r\ncd M\xFCll \r\nget F\r\nby\r\n");
}

// The counterpart of the test above: what goes into the script is converted, what goes onto the
// command line is not.
TEST_F(TransferE2e, CommandLinesKeepTheBytesOfThisSystem) {
    // Program, options and host only make up the command line started here: a program in a
    // folder with a German letter starts, and its arguments arrive as they were typed.
    const std::string folder = at("Kassen-\xC3\x9C"
                                  "bertragung");
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string ftp = folder + "/ftp-client";
    const std::string driver = folder + "/bsc-driver";
    // copy_file carries the permissions over, so the copy can be executed like the original.
    fs::copy_file(FAKE_FTP, ftp);
    fs::copy_file(FAKE_DRIVER, driver);

    RunResult r = run({"ftp", "--upload", "--dir", "d", "--file", "F", "--host",
                       "kasse-m\xC3\xBC"
                       "nchen",
                       "--program", ftp, "--options", "--note=\xE2\x82\xAC"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(waitFor("fake_ftp.done"));
    // The euro sign is still its three UTF-8 bytes E2 82 AC; in Windows-1252 it would be the
    // single byte 80.
    EXPECT_EQ(bytesOf("fake_ftp.args"), "--note=\xE2\x82\xAC\n-s:ads.tmp\nkasse-m\xC3\xBC"
                                        "nchen\n");

    r = run({"bsc", "--to-register", "--register", "3", "--header", "h", "--data", "D", "--driver", driver});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(waitFor("fake_driver.done"));
    EXPECT_EQ(bytesOf("fake_driver.args"), "ads.tmp\nadsbsc.log\n");
}

TEST_F(TransferE2e, FtpTooLongDirectoryIsRefusedBeforeAnything) {
    put("F", "old");
    // The 600 letters of the directory alone pass the limit of 511, before "cd " and the line end
    // are added.
    RunResult r =
        run({"ftp", "--download", "--dir", std::string(600, 'd'), "--file", "F", "--host", "h", "--program", FAKE_FTP});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload ftp: a script block or the command line would be longer than 511 characters\n");
    EXPECT_FALSE(exists("ads.tmp"));
    EXPECT_EQ(bytesOf("F"), "old");
}

TEST_F(TransferE2e, FtpUsageErrors) {
    // "p" is not set up as a program here. The expected complaints are about usage, so they have
    // to come before any search for it.
    const std::vector<std::string> base = {"--dir", "d", "--file", "F", "--host", "h", "--program", "p"};
    const struct {
        std::vector<std::string> args;
        const char* message;  // part of the one-line complaint
    } cases[] = {
        {{}, "give one of --download and --upload"},
        {{"--download", "--upload"}, "give one of --download and --upload"},
        {{"--upload", "--after", "delete"}, "--after goes with --download only"},
        {{"--download", "--after", "later"}, "--after takes keep, delete or rename, not 'later'"},
        {{"--download", "extra"}, "unexpected argument 'extra'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"ftp"};
        // The case goes ahead of the base options, so a stray word such as "extra" stands in the
        // middle of the line and must still be noticed.
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), base.begin(), base.end());
        RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // E2 88 80 is the sign U+2200, which Windows-1252 lacks. It is refused, not replaced by some
    // other character.
    RunResult notCp1252 =
        run({"ftp", "--download", "--dir", "\xE2\x88\x80", "--file", "F", "--host", "h", "--program", "p"});
    EXPECT_EQ(notCp1252.exitCode, 2);
    EXPECT_NE(notCp1252.err.find("--dir cannot be written in Windows-1252"), std::string::npos) << notCp1252.err;
    RunResult missing = run({"ftp", "--download", "--dir", "d", "--file", "F", "--program", "p"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("option --host is required"), std::string::npos) << missing.err;
    EXPECT_FALSE(exists("ads.tmp"));

    RunResult help = run({"ftp", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("TABLOAD_FTP_PASSWORD"), std::string::npos);
}

TEST_F(TransferE2e, BscInboundSendsTheSelectorAndReceivesTheData) {
    put("adsbsc.log", "old log\n");
    put("IN.DAT", "old data");
    // "@" in the header separates lines: "open line@speed 9600" becomes two lines of the script.
    // Register 7 is filled up to three digits, giving S007.
    RunResult r = run({"bsc", "--from-register", "--register", "7", "--header", "open line@speed 9600", "--data",
                       "IN.DAT", "--selector", "SEL.TXT", "--driver", FAKE_DRIVER});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(waitFor("fake_driver.done"));

    EXPECT_EQ(bytesOf("fake_driver.args"), "ads.tmp\nadsbsc.log\n");
    EXPECT_EQ(bytesOf("fake_driver.script"),
              "open line\r\nspeed 9600\r\nlog BSC Driver opened.\r\n"
              "write file = SEL.TXT\r\nlog S007\r\nread file = IN.DAT\r\nlog Transfer S007 von der Kassa\r\n");
    // The test never creates SEL.TXT, so its content S007 shows that the command wrote the
    // selector before the driver read it.
    EXPECT_EQ(bytesOf("fake_driver.sent"), "SEL.TXT:S007\n");
    // A normal start keeps the command's own output; log and data were cleared first.
    std::string info = bytesOf("fake_driver.info");
    // rfind with position 0 matches at the start only, so this is a "begins with" check. The pipe
    // is the one the test captures output with; the FTP client gets /dev/null instead.
    EXPECT_EQ(info.rfind("stdout=pipe:", 0), 0u) << info;
    EXPECT_EQ(info.find("present="), std::string::npos) << info;
    EXPECT_EQ(bytesOf("IN.DAT"), "received by IN.DAT");
    EXPECT_EQ(bytesOf("adsbsc.log"), "BSC Driver opened.\nS007\nTransfer S007 von der Kassa\n");
}

TEST_F(TransferE2e, BscOutboundSendsDataAndTrailerAndClearsTheAnswer) {
    put("OUT.DAT", "prices");
    put("ADS002", "trailer");
    put("ADS002.BSC", "old answer");
    // Where file names are case-sensitive this is a second file, and both spellings have to be
    // cleared.
    put("ads002.bsc", "old answer, lower case");
    // An empty header is allowed and still yields its line, so the expected script begins with a
    // bare \r\n. Register 12 becomes S012.
    RunResult r =
        run({"bsc", "--to-register", "--register", "12", "--header", "", "--data", "OUT.DAT", "--driver", FAKE_DRIVER});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(waitFor("fake_driver.done"));

    EXPECT_EQ(
        bytesOf("fake_driver.script"),
        "\r\nlog BSC Driver opened.\r\n"
        "write file = OUT.DAT\r\nlog Transfer S012 zur Kassa\r\nwrite file = ADS002\r\nread file = ADS002.BSC\r\n");
    // The order matters: the data goes out first, then the trailer, whose name ADS002 is fixed and
    // not an argument.
    EXPECT_EQ(bytesOf("fake_driver.sent"), "OUT.DAT:prices\nADS002:trailer\n");
    EXPECT_EQ(bytesOf("fake_driver.info").find("present="), std::string::npos);
    EXPECT_EQ(bytesOf("ADS002.BSC"), "received by ADS002.BSC");
    // The driver writes the upper-case name, so a lower-case file found here could only be the old
    // one.
    EXPECT_FALSE(exists("ads002.bsc"));
    EXPECT_EQ(bytesOf("OUT.DAT"), "prices");
}

TEST_F(TransferE2e, BscDriverThatCannotStartAndSelectorThatCannotBeCreated) {
    // Found, but no program the system can run.
    put("not-a-driver", "plain text\n");
    fs::permissions(at("not-a-driver"), fs::perms::owner_all);
    put("ADS002.BSC", "old");
    // There is no file D at this point, yet the run gets as far as starting the driver.
    RunResult r =
        run({"bsc", "--to-register", "--register", "1", "--header", "h", "--data", "D", "--driver", "./not-a-driver"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload bsc: cannot start './not-a-driver'\n");
    EXPECT_TRUE(exists("ads.tmp"));
    EXPECT_FALSE(exists("ADS002.BSC"));

    // The failed start left its script behind. It has to go, or the check after the second run
    // would find this one.
    fs::remove(at("ads.tmp"));
    // A directory named like the selector makes creating that file fail.
    fs::create_directory(at("SEL"));
    put("D", "old");
    r = run({"bsc", "--from-register", "--register", "1", "--header", "h", "--data", "D", "--selector", "SEL",
             "--driver", FAKE_DRIVER});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tabload bsc: cannot create the selector file 'SEL'\n");
    EXPECT_FALSE(exists("ads.tmp"));
    // The selector is written before the data file is cleared, so the old data survives the
    // failure.
    EXPECT_EQ(bytesOf("D"), "old");
}

TEST_F(TransferE2e, BscUsageErrors) {
    // Each case is a complete argument list, since the direction and the required options are
    // themselves under test. "-1" is read as the value of --register and fails the range check,
    // while "seven" is no number and gets a different message.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--register", "7", "--header", "h", "--data", "D", "--driver", "p"},
         "give one of --from-register and --to-register"},
        {{"--from-register", "--to-register", "--register", "7", "--header", "h", "--data", "D", "--driver", "p"},
         "give one of --from-register and --to-register"},
        {{"--from-register", "--register", "7", "--header", "h", "--data", "D", "--driver", "p"},
         "--from-register needs --selector"},
        {{"--to-register", "--register", "1000", "--header", "h", "--data", "D", "--driver", "p"},
         "--register takes a number from 0 to 999, not '1000'"},
        {{"--to-register", "--register", "-1", "--header", "h", "--data", "D", "--driver", "p"},
         "--register takes a number from 0 to 999, not '-1'"},
        {{"--to-register", "--register", "seven", "--header", "h", "--data", "D", "--driver", "p"},
         "option --register needs a whole number, not 'seven'"},
        {{"--to-register", "--register", "7", "--data", "D", "--driver", "p"}, "option --header is required"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"bsc"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // One check after the loop is enough: a script written by any of the runs would still be here.
    EXPECT_FALSE(exists("ads.tmp"));
}

}  // namespace
}  // namespace tabload::e2e
