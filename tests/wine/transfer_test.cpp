// ftpADS and bscADS in the real DLL under Wine. The program they start is this test
// program itself: started with TABLOAD_TRANSFER_FAKE naming a record folder in its
// environment, it plays the FTP client or the line driver before any test runs, records
// its raw command line, its STARTUPINFO show mode, the script and which of the result
// files were there when it started, and exits.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "unit/transfer_stamp.hpp"
#include "wine_helpers.hpp"

namespace {

using namespace tabload::wine;

constexpr const char* FAKE_VARIABLE = "TABLOAD_TRANSFER_FAKE";

// Files of the working folder whose presence the fake records at its start.
const char* const WATCHED[] = {"DATA.TXT", "TALVEK", "UP.DAT", "adsbsc.log", "IN.DAT", "ADS002.BSC", "SEL.TXT"};

// When this process was started as a fake transfer program (the variable set and the
// script named on the command line): record and leave at once.
bool playFakeProgramIfAsked() {
    char folder[MAX_PATH];
    DWORD length = ::GetEnvironmentVariableA(FAKE_VARIABLE, folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return false;
    // Both transfers name the script on the command line; a test run never does.
    if (std::strstr(::GetCommandLineA(), "ads.tmp") == nullptr) return false;
    const std::string at = std::string(folder) + "\\";
    writeFileBytes(at + "command.txt", ::GetCommandLineA());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoA(&startup);
    char show[64];
    std::snprintf(show, sizeof show, "flags=%lu show=%u",
                  static_cast<unsigned long>(startup.dwFlags & STARTF_USESHOWWINDOW),
                  static_cast<unsigned>(startup.wShowWindow));
    writeFileBytes(at + "show.txt", show);
    writeFileBytes(at + "script.txt", readFileBytes("ads.tmp"));
    std::string present;
    for (const char* name : WATCHED) {
        if (::GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) present += std::string(name) + "\n";
    }
    writeFileBytes(at + "present.txt", present);
    writeFileBytes(at + "done.txt", "");
    ::ExitProcess(0);
}
[[maybe_unused]] const bool PLAYED_FAKE = playFakeProgramIfAsked();

using FtpAds = std::int32_t(__stdcall*)(std::int32_t, std::int32_t, const char*, const char*, const char*, const char*,
                                        const char*);
using BscAds = std::int32_t(__stdcall*)(std::int32_t, std::int32_t, std::int32_t, char*, const char*, const char*,
                                        const char*);

// Sets (or with null removes) an environment variable for this object's lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        char old[1024];
        DWORD length = ::GetEnvironmentVariableA(name, old, sizeof old);
        had_ = length > 0 && length < sizeof old;
        if (had_) old_ = old;
        ::SetEnvironmentVariableA(name, value);
    }
    ~ScopedVariable() { ::SetEnvironmentVariableA(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;  // the variable
    bool had_ = false;  // it was set before
    std::string old_;   // its value before
};

// TABLOAD.ini beside TABLOAD.dll for this object's lifetime.
class ScopedSettingsFile {
public:
    explicit ScopedSettingsFile(const std::string& bytes) {
        char dll[MAX_PATH];
        DWORD length = ::GetModuleFileNameA(tabloadModule(), dll, sizeof dll);
        path_ = std::string(dll, length);
        path_ = path_.substr(0, path_.rfind('\\') + 1) + "TABLOAD.ini";
        writeFileBytes(path_, bytes);
    }
    ~ScopedSettingsFile() { ::DeleteFileA(path_.c_str()); }
    ScopedSettingsFile(const ScopedSettingsFile&) = delete;
    ScopedSettingsFile& operator=(const ScopedSettingsFile&) = delete;

private:
    std::string path_;  // the settings file
};

// The full path of this test program: the fake client and driver.
std::string selfPath() {
    char path[MAX_PATH];
    DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

using tabload::testing::stampAt;

bool fileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class TransferWine : public ::testing::Test {
protected:
    void SetUp() override {
        resetStandIns();
        ftpADS = tabloadExport<FtpAds>("ftpADS");
        bscADS = tabloadExport<BscAds>("bscADS");
        ASSERT_NE(ftpADS, nullptr);
        ASSERT_NE(bscADS, nullptr);
        ::CreateDirectoryA(records_.file("first").c_str(), nullptr);
        ::CreateDirectoryA(records_.file("second").c_str(), nullptr);
    }

    // The record folder `name` of the fake program.
    std::string records(const char* name) const { return records_.file(name); }

    // Waits until the fake program that records into `name` has finished.
    bool waitForFake(const char* name) const {
        const std::string done = records(name) + "\\done.txt";
        for (int i = 0; i < 1500 && !fileExists(done); ++i) ::Sleep(20);
        return fileExists(done);
    }
    std::string recorded(const char* name, const char* file) const {
        return readFileBytes(records(name) + "\\" + file);
    }
    std::string work(const char* name) const { return work_.file(name); }

    FtpAds ftpADS = nullptr;
    BscAds bscADS = nullptr;
    TempFolder records_;  // the fake's records, one folder per start
    TempFolder work_;     // the current folder of the transfers
    CurrentFolder inside_{work_.path()};
    const std::string fake_ = selfPath();
};

TEST_F(TransferWine, FtpDownloadWithRenameStartsTheClientHidden) {
    ScopedVariable user("TABLOAD_FTP_USER", nullptr);
    ScopedVariable password("TABLOAD_FTP_PASSWORD", "pw1");
    ScopedVariable fake(FAKE_VARIABLE, records("first").c_str());
    writeFileBytes(work("DATA.TXT"), "old");
    writeFileBytes(work("TALVEK"), "old answer");

    std::time_t before = std::time(nullptr);
    ASSERT_EQ(ftpADS(1, 2, "/ads/out", "DATA.TXT", "kasse7", fake_.c_str(), "-v"), 1);
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(waitForFake("first"));

    EXPECT_EQ(recorded("first", "command.txt"), fake_ + " -v -s:ads.tmp kasse7");
    EXPECT_EQ(recorded("first", "show.txt"), "flags=1 show=0");
    const std::string head = "user talvek pw1\r\ncd /ads/out \r\nget DATA.TXT\r\nren DATA.TXT DATA.TXT";
    const std::string script = recorded("first", "script.txt");
    EXPECT_TRUE(script == head + stampAt(before) + "\r\nby\r\n" || script == head + stampAt(after) + "\r\nby\r\n")
        << script;
    EXPECT_EQ(readFileBytes(work("ads.tmp")), script);
    EXPECT_EQ(recorded("first", "present.txt"), "TALVEK\n");  // the download's file went first
}

TEST_F(TransferWine, FtpUploadClearsTheAnswerAndKeepsTheFileItSends) {
    ScopedVariable user("TABLOAD_FTP_USER", "kassier");
    ScopedVariable password("TABLOAD_FTP_PASSWORD", "pw2");
    ScopedVariable fake(FAKE_VARIABLE, records("first").c_str());
    writeFileBytes(work("UP.DAT"), "payload");
    writeFileBytes(work("TALVEK"), "old answer");

    ASSERT_EQ(ftpADS(0, 2, "in", "UP.DAT", "10.1.2.3", fake_.c_str(), ""), 1);
    ASSERT_TRUE(waitForFake("first"));
    EXPECT_EQ(recorded("first", "command.txt"), fake_ + "  -s:ads.tmp 10.1.2.3");
    EXPECT_EQ(recorded("first", "show.txt"), "flags=1 show=0");
    EXPECT_EQ(recorded("first", "script.txt"), "user kassier pw2\r\ncd in \r\nput UP.DAT\r\nget TALVEK\r\nby\r\n");
    EXPECT_EQ(recorded("first", "present.txt"), "UP.DAT\n");
}

TEST_F(TransferWine, FtpLoginFromTheSettingsFileBesideTheLibrary) {
    ScopedVariable user("TABLOAD_FTP_USER", nullptr);
    ScopedVariable password("TABLOAD_FTP_PASSWORD", nullptr);
    ScopedVariable fake(FAKE_VARIABLE, records("first").c_str());
    const struct {
        const char* ini;
        const char* envUser;      // null: not set
        const char* envPassword;  // null: not set
        const char* loginLine;    // null: no password, result 0
    } cases[] = {
        {"[ftp]\r\nuser=iniuser\r\npassword=inipw\r\n", nullptr, nullptr, "user iniuser inipw\r\n"},
        {"[ftp]\r\npassword=inipw\r\n", nullptr, nullptr, "user talvek inipw\r\n"},
        {"[ftp]\r\nuser=iniuser\r\npassword=inipw\r\n", "envuser", "envpw", "user envuser envpw\r\n"},
        {"[ftp]\r\nuser=iniuser\r\npassword=inipw\r\n", nullptr, "", "user iniuser \r\n"},
        {"[ftp]\r\npassword=\r\n", nullptr, nullptr, "user talvek \r\n"},
        {"[ftp]\r\nuser=iniuser\r\n", nullptr, nullptr, nullptr},
        {"[other]\r\npassword=elsewhere\r\n", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        ScopedSettingsFile settings(c.ini);
        ScopedVariable envUser("TABLOAD_FTP_USER", c.envUser);
        ScopedVariable envPassword("TABLOAD_FTP_PASSWORD", c.envPassword);
        ::DeleteFileA(work("ads.tmp").c_str());
        // A path that cannot start: the script is what counts here.
        std::int32_t result = ftpADS(1, 0, "d", "F", "h", "Z:\\tabload-missing\\client.exe", "");
        EXPECT_EQ(result, 0);
        if (c.loginLine == nullptr) {
            EXPECT_FALSE(fileExists(work("ads.tmp")));
        } else {
            EXPECT_EQ(readFileBytes(work("ads.tmp")), std::string(c.loginLine) + "cd d \r\nget F\r\nby\r\n");
        }
    }
}

TEST_F(TransferWine, FtpWithoutPasswordOrScriptStartsNothing) {
    ScopedVariable password("TABLOAD_FTP_PASSWORD", nullptr);
    writeFileBytes(work("DATA.TXT"), "kept");
    {
        ScopedVariable fake(FAKE_VARIABLE, records("first").c_str());
        EXPECT_EQ(ftpADS(1, 0, "d", "DATA.TXT", "h", fake_.c_str(), ""), 0);
        EXPECT_FALSE(fileExists(work("ads.tmp")));
    }
    ScopedVariable withPassword("TABLOAD_FTP_PASSWORD", "pw");
    ASSERT_TRUE(::CreateDirectoryA(work("ads.tmp").c_str(), nullptr));
    {
        ScopedVariable fake(FAKE_VARIABLE, records("first").c_str());
        EXPECT_EQ(ftpADS(1, 0, "d", "DATA.TXT", "h", fake_.c_str(), ""), 0);
    }
    EXPECT_EQ(readFileBytes(work("DATA.TXT")), "kept");
    // A start that follows shows that neither call above started the fake.
    ASSERT_TRUE(::RemoveDirectoryA(work("ads.tmp").c_str()));
    ScopedVariable fake(FAKE_VARIABLE, records("second").c_str());
    ASSERT_EQ(ftpADS(1, 0, "d", "DATA.TXT", "h", fake_.c_str(), ""), 1);
    ASSERT_TRUE(waitForFake("second"));
    EXPECT_FALSE(fileExists(records("first") + "\\done.txt"));
}

TEST_F(TransferWine, FtpStartThatFailsKeepsScriptAndRemoval) {
    ScopedVariable user("TABLOAD_FTP_USER", nullptr);
    ScopedVariable password("TABLOAD_FTP_PASSWORD", "pw");
    writeFileBytes(work("DATA.TXT"), "old");
    EXPECT_EQ(ftpADS(1, 1, "d", "DATA.TXT", "h", "Z:\\tabload-missing\\client.exe", "-o"), 0);
    EXPECT_EQ(readFileBytes(work("ads.tmp")), "user talvek pw\r\ncd d \r\nget DATA.TXT\r\ndel DATA.TXT\r\nby\r\n");
    EXPECT_FALSE(fileExists(work("DATA.TXT")));
}

TEST_F(TransferWine, BscInboundStartsTheDriverNormally) {
    ScopedVariable fake(FAKE_VARIABLE, records("first").c_str());
    writeFileBytes(work("adsbsc.log"), "old log");
    writeFileBytes(work("IN.DAT"), "old data");
    writeFileBytes(work("ADS002.BSC"), "old answer");
    char header[] = "A@B";

    ASSERT_EQ(bscADS(1, 7, 12345, header, "IN.DAT", "SEL.TXT", fake_.c_str()), 1);
    EXPECT_STREQ(header, "A\nB");
    EXPECT_EQ(readFileBytes(work("SEL.TXT")), "S007");
    ASSERT_TRUE(waitForFake("first"));
    EXPECT_EQ(recorded("first", "command.txt"), fake_ + " ads.tmp adsbsc.log");
    EXPECT_EQ(recorded("first", "show.txt"), "flags=1 show=1");
    EXPECT_EQ(recorded("first", "script.txt"),
              "A\r\nB\r\nlog BSC Driver opened.\r\n"
              "write file = SEL.TXT\r\nlog S007\r\nread file = IN.DAT\r\nlog Transfer S007 von der Kassa\r\n");
    EXPECT_EQ(recorded("first", "present.txt"), "ADS002.BSC\nSEL.TXT\n");
}

TEST_F(TransferWine, BscOutboundClearsTheAnswerInAnySpelling) {
    ScopedVariable fake(FAKE_VARIABLE, records("first").c_str());
    writeFileBytes(work("adsbsc.log"), "old log");
    writeFileBytes(work("ads002.bsc"), "old answer");
    writeFileBytes(work("IN.DAT"), "to send");
    char header[] = "";

    ASSERT_EQ(bscADS(0, 42, 0, header, "IN.DAT", nullptr, fake_.c_str()), 1);
    ASSERT_TRUE(waitForFake("first"));
    EXPECT_EQ(recorded("first", "show.txt"), "flags=1 show=1");
    EXPECT_EQ(
        recorded("first", "script.txt"),
        "\r\nlog BSC Driver opened.\r\n"
        "write file = IN.DAT\r\nlog Transfer S042 zur Kassa\r\nwrite file = ADS002\r\nread file = ADS002.BSC\r\n");
    EXPECT_EQ(recorded("first", "present.txt"), "IN.DAT\n");
}

TEST_F(TransferWine, BscFailuresStopWhereTheyShould) {
    // The driver cannot start: script and removals have happened.
    writeFileBytes(work("adsbsc.log"), "old log");
    writeFileBytes(work("ADS002.BSC"), "old answer");
    char header[] = "h@i";
    EXPECT_EQ(bscADS(0, 1, 0, header, "IN.DAT", nullptr, "Z:\\tabload-missing\\driver.exe"), 0);
    EXPECT_EQ(
        readFileBytes(work("ads.tmp")),
        "h\r\ni\r\nlog BSC Driver opened.\r\n"
        "write file = IN.DAT\r\nlog Transfer S001 zur Kassa\r\nwrite file = ADS002\r\nread file = ADS002.BSC\r\n");
    EXPECT_FALSE(fileExists(work("adsbsc.log")));
    EXPECT_FALSE(fileExists(work("ADS002.BSC")));

    // "ads.tmp" cannot be created: the selector is written, the header kept, nothing removed.
    ASSERT_TRUE(::DeleteFileA(work("ads.tmp").c_str()));
    ASSERT_TRUE(::CreateDirectoryA(work("ads.tmp").c_str(), nullptr));
    writeFileBytes(work("adsbsc.log"), "old log");
    writeFileBytes(work("IN.DAT"), "old data");
    char kept[] = "A@B";
    {
        ScopedVariable fake(FAKE_VARIABLE, records("first").c_str());
        EXPECT_EQ(bscADS(1, 9, 0, kept, "IN.DAT", "SEL.TXT", fake_.c_str()), 0);
    }
    EXPECT_STREQ(kept, "A@B");
    EXPECT_EQ(readFileBytes(work("SEL.TXT")), "S009");
    EXPECT_TRUE(fileExists(work("adsbsc.log")));
    EXPECT_TRUE(fileExists(work("IN.DAT")));

    // The selector cannot be created: nothing else happens.
    ASSERT_TRUE(::RemoveDirectoryA(work("ads.tmp").c_str()));
    {
        ScopedVariable fake(FAKE_VARIABLE, records("first").c_str());
        EXPECT_EQ(bscADS(1, 9, 0, kept, "IN.DAT", "Z:\\tabload-missing\\SEL.TXT", fake_.c_str()), 0);
    }
    EXPECT_STREQ(kept, "A@B");
    EXPECT_FALSE(fileExists(work("ads.tmp")));
    EXPECT_TRUE(fileExists(work("adsbsc.log")));

    // A start that follows shows that neither refused call started the fake.
    ScopedVariable fake(FAKE_VARIABLE, records("second").c_str());
    ASSERT_EQ(bscADS(1, 9, 0, kept, "IN.DAT", "SEL.TXT", fake_.c_str()), 1);
    ASSERT_TRUE(waitForFake("second"));
    EXPECT_FALSE(fileExists(records("first") + "\\done.txt"));
}

TEST_F(TransferWine, TextsLongerThanTheirRoomAreRefusedBeforeAnything) {
    ScopedVariable password("TABLOAD_FTP_PASSWORD", "pw");
    writeFileBytes(work("F"), "old");
    const std::string longText(600, 'x');
    EXPECT_EQ(ftpADS(1, 0, longText.c_str(), "F", "h", "Z:\\tabload-missing\\client.exe", ""), 0);
    std::string header(600, '@');
    EXPECT_EQ(bscADS(0, 1, 0, header.data(), "F", nullptr, "Z:\\tabload-missing\\driver.exe"), 0);
    EXPECT_EQ(header, std::string(600, '@'));
    EXPECT_FALSE(fileExists(work("ads.tmp")));
    EXPECT_EQ(readFileBytes(work("F")), "old");
}

// A line break in a text would add a line of the caller's choosing to the script.
TEST_F(TransferWine, LineBreaksInTextsAreRefusedBeforeAnything) {
    ScopedVariable password("TABLOAD_FTP_PASSWORD", "pw");
    writeFileBytes(work("F"), "old");
    EXPECT_EQ(ftpADS(1, 0, "d\r\n!del *", "F", "h", fake_.c_str(), ""), 0);
    EXPECT_EQ(ftpADS(0, 0, "d", "F", "h", fake_.c_str(), "-v\n"), 0);
    char header[] = "h@i";
    EXPECT_EQ(bscADS(1, 1, 0, header, "F", "SEL.TXT\nwrite file = x", fake_.c_str()), 0);
    EXPECT_STREQ(header, "h@i");
    EXPECT_FALSE(fileExists(work("ads.tmp")));
    EXPECT_FALSE(fileExists(work("SEL.TXT")));
    EXPECT_EQ(readFileBytes(work("F")), "old");
}

// A second name of another file at "ads.tmp" would have the script written into that file.
TEST_F(TransferWine, ScriptNameThatIsAHardLinkIsRefused) {
    ScopedVariable password("TABLOAD_FTP_PASSWORD", "pw");
    writeFileBytes(work("other.txt"), "someone's file");
    ASSERT_TRUE(::CreateHardLinkA(work("ads.tmp").c_str(), work("other.txt").c_str(), nullptr));
    writeFileBytes(work("F"), "old");
    EXPECT_EQ(ftpADS(1, 0, "d", "F", "h", fake_.c_str(), ""), 0);
    char header[] = "h";
    EXPECT_EQ(bscADS(1, 1, 0, header, "F", "ads.tmp", fake_.c_str()), 0);
    EXPECT_EQ(readFileBytes(work("other.txt")), "someone's file");
    EXPECT_EQ(readFileBytes(work("F")), "old");
}

}  // namespace
