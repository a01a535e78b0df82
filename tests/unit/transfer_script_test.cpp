// The FTP and line driver transfers: the script bytes on disk, the command line and show
// mode handed to the starter, the files removed before the start, and every way a call
// stops before it starts anything.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "register/bsc_transfer.hpp"
#include "register/ftp_transfer.hpp"
#include "register/transfer_settings.hpp"
#include "unit/fakes.hpp"
#include "unit/temp_dir.hpp"
#include "unit/transfer_stamp.hpp"

namespace tabload {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// One start as the starter saw it, with the state of the working folder at that moment.
struct StartSeen {
    std::string commandLine;           // the command line
    std::int32_t showMode = -1;        // the show mode
    std::string script;                // bytes of ads.tmp when the start came
    std::vector<std::string> present;  // which of the watched files existed then
};

// A starter that records each start and answers with a chosen code.
class RecordingStarter : public ProgramStarter {
public:
    explicit RecordingStarter(std::vector<std::string> watched) : watched_(std::move(watched)) {}

    std::uint32_t startProgram(const char* commandLine, std::int32_t showMode) override {
        StartSeen seen;
        seen.commandLine = commandLine;
        seen.showMode = showMode;
        seen.script = TempDir::read("ads.tmp");
        for (const std::string& name : watched_) {
            if (fs::exists(name)) seen.present.push_back(name);
        }
        starts.push_back(seen);
        return answer;
    }

    bool canStart(const char* commandLine) override {
        asked.push_back(commandLine);
        return programFound;
    }

    std::vector<StartSeen> starts;   // every start, in order
    std::uint32_t answer = 33;       // what startProgram returns
    bool programFound = true;        // what canStart answers
    std::vector<std::string> asked;  // command lines canStart was asked about

private:
    std::vector<std::string> watched_;  // files whose presence is recorded at the start
};

// Runs each test inside a fresh folder of its own (the transfers work in the current directory).
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    // Writes a file in the working folder.
    void put(const std::string& name, const std::string& bytes) { dir_.write(name, bytes); }
    static std::string bytesOf(const std::string& name) { return TempDir::read(name); }
    static bool exists(const std::string& name) { return fs::exists(name); }

    Host hostWith(RecordingStarter& starter) {
        Host host;
        host.starter = &starter;
        return host;
    }

    TempDir dir_;        // the working folder of the test
    fs::path previous_;  // the current folder before the test
};

FtpSettings login(const char* user, const char* password) {
    FtpSettings settings;
    settings.ftpUser = user;
    settings.ftpPassword = password;
    return settings;
}

// ---------------------------------------------------------------- FTP

struct FtpScriptCase {
    const char* name;
    std::int32_t download;
    std::int32_t afterDownload;
    const char* transferLines;  // the script after the login block, as on disk
};

void PrintTo(const FtpScriptCase& c, std::ostream* out) { *out << c.name; }

const FtpScriptCase FTP_SCRIPT_CASES[] = {
    {"download_keep", 1, 0, "get DATA.TXT\r\nby\r\n"},
    {"download_unknown_after_keeps", 1, 3, "get DATA.TXT\r\nby\r\n"},
    {"download_negative_after_keeps", 7, -1, "get DATA.TXT\r\nby\r\n"},
    {"download_delete", 1, 1, "get DATA.TXT\r\ndel DATA.TXT\r\nby\r\n"},
    {"upload_ignores_after", 0, 2, "put DATA.TXT\r\nget TALVEK\r\nby\r\n"},
    {"upload_ignores_delete", 0, 1, "put DATA.TXT\r\nget TALVEK\r\nby\r\n"},
};

class FtpScriptTest : public TransferTest, public ::testing::WithParamInterface<FtpScriptCase> {};

TEST_P(FtpScriptTest, WritesScriptAndStartsClientHidden) {
    const FtpScriptCase& c = GetParam();
    RecordingStarter starter({"DATA.TXT", "TALVEK"});
    put("DATA.TXT", "old");
    put("TALVEK", "old answer");

    EXPECT_EQ(ftpADS(hostWith(starter), login("kasse", "s3cret"), c.download, c.afterDownload, "/ads/in", "DATA.TXT",
                     "10.0.0.7", "ftp.exe", "-n -i"),
              1);

    ASSERT_EQ(starter.starts.size(), 1u);
    const StartSeen& seen = starter.starts[0];
    EXPECT_EQ(seen.script, std::string("user kasse s3cret\r\ncd /ads/in \r\n") + c.transferLines);
    EXPECT_EQ(bytesOf("ads.tmp"), seen.script);  // left in place for the client
    EXPECT_EQ(seen.commandLine, "ftp.exe -n -i -s:ads.tmp 10.0.0.7");
    EXPECT_EQ(seen.showMode, SW_HIDE_MODE);
    // A download clears the file it will fetch; an upload clears the answer and keeps the
    // file it sends.
    if (c.download != 0) {
        EXPECT_EQ(seen.present, std::vector<std::string>{"TALVEK"});
    } else {
        EXPECT_EQ(seen.present, std::vector<std::string>{"DATA.TXT"});
        EXPECT_EQ(bytesOf("DATA.TXT"), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, FtpScriptTest, ::testing::ValuesIn(FTP_SCRIPT_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

std::tm localAt(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

struct StampCase {
    std::tm now;
    const char* renameLine;  // the "ren" line of the block
};

TEST(FtpRenameStamp, YearsSince1900AndHourPlusOne) {
    const StampCase cases[] = {
        {localAt(2025, 3, 15, 9, 7), "ren DATA DATA1250315.1007\n"},
        {localAt(2025, 3, 15, 23, 30), "ren DATA DATA1250315.2430\n"},
        {localAt(1999, 12, 31, 0, 5), "ren DATA DATA991231.0105\n"},
        {localAt(2005, 1, 1, 0, 0), "ren DATA DATA1050101.0100\n"},
    };
    for (const StampCase& c : cases) {
        char room[TRANSFER_TEXT_ROOM];
        ASSERT_TRUE(composeFtpTransfer(1, FTP_AFTER_RENAME, "DATA", c.now, room));
        EXPECT_EQ(std::string(room), std::string("get DATA\n") + c.renameLine + "by\n");
    }
}

// The stamp of a real call comes from the clock; the minute may tick between two reads.
using tabload::testing::stampAt;

TEST_F(TransferTest, FtpRenameTakesTheLocalTimeOfTheCall) {
    RecordingStarter starter({});
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(ftpADS(hostWith(starter), login("u", "p"), 1, FTP_AFTER_RENAME, "d", "F", "h", "c", ""), 1);
    std::time_t after = std::time(nullptr);

    std::string script = bytesOf("ads.tmp");
    std::string early = "get F\r\nren F F" + stampAt(before) + "\r\nby\r\n";
    std::string late = "get F\r\nren F F" + stampAt(after) + "\r\nby\r\n";
    std::string transfer = script.substr(std::string("user u p\r\ncd d \r\n").size());
    EXPECT_TRUE(transfer == early || transfer == late) << transfer;
}

// The rename stamp of an installed clock, exactly; and the zero stamp of a clock that
// cannot be read.
TEST_F(TransferTest, FtpRenameStampComesFromTheClockSeam) {
    const struct {
        const char* name;
        bool readable;
        const char* transfer;
    } cases[] = {
        {"readable", true, "get F\r\nren F F1250315.1007\r\nby\r\n"},
        {"unreadable", false, "get F\r\nren F F000100.0100\r\nby\r\n"},
    };
    for (const auto& c : cases) {
        testing::FakeClock clock(localAt(2025, 3, 15, 9, 7));
        if (!c.readable) clock.failAt(0);
        RecordingStarter starter({});
        ASSERT_EQ(ftpADS(hostWith(starter), login("u", "p"), 1, FTP_AFTER_RENAME, "d", "F", "h", "c", ""), 1);
        EXPECT_EQ(bytesOf("ads.tmp").substr(std::string("user u p\r\ncd d \r\n").size()), c.transfer) << c.name;
        EXPECT_EQ(clock.readings, 1) << c.name;
    }
}

TEST_F(TransferTest, FtpEmptyOptionsLeaveTwoBlanks) {
    RecordingStarter starter({});
    ASSERT_EQ(ftpADS(hostWith(starter), login("u", "p"), 1, 0, "d", "F", "H", "P", ""), 1);
    EXPECT_EQ(starter.starts.at(0).commandLine, "P  -s:ads.tmp H");
}

TEST_F(TransferTest, FtpResultFollowsTheStartCode) {
    const struct {
        std::uint32_t code;
        std::int32_t result;
    } cases[] = {{0, 0}, {2, 0}, {32, 0}, {33, 1}, {0xFFFFFFFFu, 1}};
    for (const auto& c : cases) {
        RecordingStarter starter({});
        starter.answer = c.code;
        put("F", "stale");
        EXPECT_EQ(ftpADS(hostWith(starter), login("u", "p"), 1, 0, "d", "F", "h", "c", "o"), c.result) << c.code;
        // A start that fails still leaves the script written and the old file removed.
        EXPECT_EQ(bytesOf("ads.tmp"), "user u p\r\ncd d \r\nget F\r\nby\r\n");
        EXPECT_FALSE(exists("F"));
    }
}

TEST_F(TransferTest, FtpWithoutPasswordDoesNothing) {
    RecordingStarter starter({});
    put("F", "kept");
    EXPECT_EQ(ftpADS(hostWith(starter), login("u", nullptr), 1, 0, "d", "F", "h", "c", "o"), 0);
    EXPECT_EQ(ftpTransfer(hostWith(starter), login("u", nullptr), 1, 0, "d", "F", "h", "c", "o"),
              TransferOutcome::NoPassword);
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_FALSE(exists("ads.tmp"));
    EXPECT_EQ(bytesOf("F"), "kept");
}

TEST_F(TransferTest, FtpEmptyPasswordIsAPassword) {
    RecordingStarter starter({});
    EXPECT_EQ(ftpADS(hostWith(starter), login("talvek", ""), 0, 0, "d", "F", "h", "c", "o"), 1);
    EXPECT_EQ(bytesOf("ads.tmp"), "user talvek \r\ncd d \r\nput F\r\nget TALVEK\r\nby\r\n");
}

TEST_F(TransferTest, FtpScriptThatCannotBeCreatedRemovesAndStartsNothing) {
    RecordingStarter starter({});
    fs::create_directory("ads.tmp");
    put("F", "kept");
    put("TALVEK", "kept");
    EXPECT_EQ(ftpTransfer(hostWith(starter), login("u", "p"), 1, 0, "d", "F", "h", "c", "o"),
              TransferOutcome::ScriptNotCreated);
    EXPECT_EQ(ftpTransfer(hostWith(starter), login("u", "p"), 0, 0, "d", "F", "h", "c", "o"),
              TransferOutcome::ScriptNotCreated);
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_EQ(bytesOf("F"), "kept");
    EXPECT_EQ(bytesOf("TALVEK"), "kept");
}

TEST_F(TransferTest, FtpScriptIsReadableByItsOwnerOnly) {
    RecordingStarter starter({});
    put("ads.tmp", "older script");
    ASSERT_EQ(::chmod("ads.tmp", 0644), 0);
    ASSERT_EQ(ftpADS(hostWith(starter), login("u", "p"), 1, 0, "d", "F", "h", "c", "o"), 1);
    struct stat info {};
    ASSERT_EQ(::stat("ads.tmp", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TransferTest, ScriptNameThatIsALinkIsNotFollowed) {
    // Through a link named ads.tmp the password would go into the file it points to, and
    // that file would lose its rights.
    RecordingStarter starter({});
    put("other.txt", "someone's file");
    ASSERT_EQ(::chmod("other.txt", 0644), 0);
    fs::create_symlink("other.txt", "ads.tmp");
    put("F", "kept");
    char header[] = "h";
    EXPECT_EQ(ftpTransfer(hostWith(starter), login("u", "p"), 1, 0, "d", "F", "h", "c", "o"),
              TransferOutcome::ScriptNotCreated);
    EXPECT_EQ(bscTransfer(hostWith(starter), 0, 7, header, "F", nullptr, "drv"), TransferOutcome::ScriptNotCreated);
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_EQ(bytesOf("other.txt"), "someone's file");
    struct stat info {};
    ASSERT_EQ(::stat("other.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(bytesOf("F"), "kept");
    EXPECT_STREQ(header, "h");
}

// A CR or LF in any text of a script line would end the line and add one of the text's
// own (a shell escape of the client, a second login): the call does nothing at all.
TEST_F(TransferTest, LineBreaksInTransferTextsStopTheCallBeforeAnything) {
    struct Case {
        const char* name;
        int field;  // FTP: 0 user, 1 password, 2 directory, 3 file, 4 host, 5 program, 6 options;
                    // BSC: 10 data, 11 selector, 12 driver
    };
    const Case cases[] = {{"user", 0},    {"password", 1}, {"directory", 2}, {"file", 3},          {"host", 4},
                          {"program", 5}, {"options", 6},  {"bsc data", 10}, {"bsc selector", 11}, {"bsc driver", 12}};
    for (const char* lineBreak : {"\n", "\r"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lineBreak[0] == '\n' ? " LF" : " CR"));
            auto text = [&](int field, const char* plain) {
                return c.field == field ? std::string(plain) + lineBreak + "!touch planted" : std::string(plain);
            };
            fs::remove("ads.tmp");
            put("F", "kept");
            put("SEL", "kept");
            put("adsbsc.log", "kept");
            RecordingStarter starter({});
            TransferOutcome outcome;
            std::int32_t result;
            if (c.field < 10) {
                std::string user = text(0, "u"), password = text(1, "p"), dir = text(2, "/d"), file = text(3, "F"),
                            host = text(4, "h"), program = text(5, "c"), options = text(6, "-v");
                FtpSettings settings = login(user.c_str(), password.c_str());
                outcome = ftpTransfer(hostWith(starter), settings, 1, 0, dir.c_str(), file.c_str(), host.c_str(),
                                      program.c_str(), options.c_str());
                result = ftpADS(hostWith(starter), settings, 0, 0, dir.c_str(), file.c_str(), host.c_str(),
                                program.c_str(), options.c_str());
            } else {
                std::string data = text(10, "F"), selector = text(11, "SEL"), driver = text(12, "drv");
                char header[] = "h";
                outcome = bscTransfer(hostWith(starter), 1, 7, header, data.c_str(), selector.c_str(), driver.c_str());
                result = bscADS(hostWith(starter), 0, 7, 0, header, data.c_str(), nullptr, driver.c_str());
                EXPECT_STREQ(header, "h");
            }
            EXPECT_EQ(outcome, TransferOutcome::LineBreakInText);
            EXPECT_EQ(result, c.field == 11 ? 1 : 0);  // an outbound call has no selector to look at
            if (c.field == 11) continue;
            EXPECT_TRUE(starter.starts.empty());
            EXPECT_FALSE(exists("ads.tmp"));
            EXPECT_EQ(bytesOf("F"), "kept");
            EXPECT_EQ(bytesOf("SEL"), "kept");
            EXPECT_EQ(bytesOf("adsbsc.log"), "kept");
        }
    }
}

TEST_F(TransferTest, BscHeaderKeepsItsOwnLineBreaks) {
    RecordingStarter starter({});
    char header[] = "A\nB@C";
    ASSERT_EQ(bscTransfer(hostWith(starter), 0, 7, header, "F", nullptr, "drv"), TransferOutcome::Started);
    EXPECT_EQ(bytesOf("ads.tmp").substr(0, 33), "A\r\nB\r\nC\r\nlog BSC Driver opened.\r\n");
}

// A program that cannot be found is told before anything is removed: the caller's result
// file stays, and the script with the password does not stay behind.
TEST_F(TransferTest, ProgramThatCannotBeFoundRemovesNothingButTheScript) {
    put("F", "kept");
    put("TALVEK", "kept");
    put("adsbsc.log", "kept");
    put("ADS002.BSC", "kept");
    RecordingStarter starter({});
    starter.programFound = false;
    EXPECT_EQ(ftpTransfer(hostWith(starter), login("u", "p"), 1, 0, "d", "F", "h", "ftp-client", "o"),
              TransferOutcome::ProgramNotFound);
    EXPECT_EQ(ftpADS(hostWith(starter), login("u", "p"), 0, 0, "d", "F", "h", "ftp-client", "o"), 0);
    char header[] = "h";
    EXPECT_EQ(bscTransfer(hostWith(starter), 1, 7, header, "F", "SEL", "drv"), TransferOutcome::ProgramNotFound);
    EXPECT_EQ(bscTransfer(hostWith(starter), 0, 7, header, "F", nullptr, "drv"), TransferOutcome::ProgramNotFound);
    EXPECT_EQ(starter.asked, (std::vector<std::string>{"ftp-client o -s:ads.tmp h", "ftp-client o -s:ads.tmp h",
                                                       "drv ads.tmp adsbsc.log", "drv ads.tmp adsbsc.log"}));
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_FALSE(exists("ads.tmp"));
    for (const char* name : {"F", "TALVEK", "adsbsc.log", "ADS002.BSC"}) EXPECT_EQ(bytesOf(name), "kept") << name;
}

// What another user plants at the script's or the selector's name must not receive them:
// a FIFO would hand the password to its reader, a hard link would fill the file it shares,
// a file of another owner would keep its owner, a device would take the bytes anywhere.
TEST_F(TransferTest, PlantedFilesAtPrivateNamesAreRefusedAndLeftAsTheyAre) {
    struct Plant {
        const char* what;
        bool needsRoot;                         // planting it takes the rights of root
        std::function<void(const char*)> make;  // plants it at the name
    };
    const Plant plants[] = {
        {"fifo", false, [](const char* name) { ASSERT_EQ(::mkfifo(name, 0666), 0); }},
        {"symlink", false,
         [this](const char* name) {
             put("target.txt", "someone's file");
             fs::create_symlink("target.txt", name);
         }},
        {"hard link", false,
         [this](const char* name) {
             put("target.txt", "someone's file");
             fs::create_hard_link("target.txt", name);
         }},
        {"other owner", true,
         [this](const char* name) {
             put(name, "planted");
             ASSERT_EQ(::chmod(name, 0666), 0);
             ASSERT_EQ(::chown(name, 65534, 65534), 0);
         }},
        {"device", true, [](const char* name) { ASSERT_EQ(::mknod(name, S_IFCHR | 0666, ::makedev(1, 3)), 0); }},
    };
    for (const Plant& plant : plants) {
        if (plant.needsRoot && ::geteuid() != 0) {
            std::printf("planted %s: skipped, planting it takes root\n", plant.what);
            continue;
        }
        for (const char* name : {"ads.tmp", "SEL"}) {
            SCOPED_TRACE(std::string(plant.what) + " at " + name);
            fs::remove("ads.tmp");
            fs::remove("SEL");
            fs::remove("target.txt");
            put("F", "kept");
            plant.make(name);
            struct stat before {};
            ASSERT_EQ(::lstat(name, &before), 0);
            RecordingStarter starter({});
            char header[] = "h";
            TransferOutcome outcome =
                std::string(name) == "SEL"
                    ? bscTransfer(hostWith(starter), 1, 7, header, "F", "SEL", "drv")
                    : ftpTransfer(hostWith(starter), login("u", "p"), 1, 0, "d", "F", "h", "c", "o");
            EXPECT_EQ(outcome, std::string(name) == "SEL" ? TransferOutcome::SelectorNotCreated
                                                          : TransferOutcome::ScriptNotCreated);
            EXPECT_TRUE(starter.starts.empty());
            EXPECT_EQ(bytesOf("F"), "kept");
            struct stat after {};
            ASSERT_EQ(::lstat(name, &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_size, before.st_size);
            if (exists("target.txt")) {
                EXPECT_EQ(bytesOf("target.txt"), "someone's file");
            }
        }
    }
}

// Each composed text has a room of 511 characters: one more and nothing happens at all.
TEST_F(TransferTest, FtpTextsLongerThanTheirRoomStopTheCallBeforeAnything) {
    // Fixed parts: "user u p\ncd  \n" is 14 characters, "get \nby\n" 8 and "c  -s:ads.tmp h" 15;
    // each case fills one text to exactly 511 characters, then to 512.
    struct Case {
        const char* name;
        int fixed;  // characters of the text besides the long field
        int field;  // which argument is long: 0 directory, 1 file, 2 options
    };
    const Case cases[] = {{"login", 14, 0}, {"transfer", 8, 1}, {"command", 15, 2}};
    for (const Case& c : cases) {
        for (int extra : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (extra ? " 512" : " 511"));
            std::string longText(static_cast<std::size_t>(511 - c.fixed + extra), 'x');
            std::string directory = c.field == 0 ? longText : "";
            std::string file = c.field == 1 ? longText : "keep.me";
            std::string options = c.field == 2 ? longText : "";
            fs::remove("ads.tmp");
            put("keep.me", "x");
            RecordingStarter starter({});
            TransferOutcome outcome = ftpTransfer(hostWith(starter), login("u", "p"), 1, 0, directory.c_str(),
                                                  file.c_str(), "h", "c", options.c_str());
            EXPECT_EQ(outcome, extra ? TransferOutcome::TextTooLong : TransferOutcome::Started);
            EXPECT_EQ(starter.starts.size(), extra ? 0u : 1u);
            EXPECT_EQ(exists("ads.tmp"), extra == 0);
            if (extra) {
                EXPECT_TRUE(exists("keep.me"));
            }
        }
    }
}

TEST_F(TransferTest, FtpMissingTextsOrStarterRefuseTheCall) {
    RecordingStarter starter({});
    Host noStarter;
    EXPECT_EQ(ftpADS(noStarter, login("u", "p"), 1, 0, "d", "F", "h", "c", "o"), 0);
    EXPECT_EQ(ftpADS(hostWith(starter), login("u", "p"), 1, 0, nullptr, "F", "h", "c", "o"), 0);
    EXPECT_EQ(ftpADS(hostWith(starter), login("u", "p"), 1, 0, "d", "F", "h", "c", nullptr), 0);
    EXPECT_EQ(ftpADS(hostWith(starter), login(nullptr, "p"), 1, 0, "d", "F", "h", "c", "o"), 0);
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_FALSE(exists("ads.tmp"));
}

TEST(FtpSettingsPick, EnvironmentWinsThenFileThenDefault) {
    const struct {
        const char* envUser;
        const char* envPassword;
        const char* fileUser;
        const char* filePassword;
        const char* user;
        const char* password;  // null: none configured
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "talvek", nullptr},
        {nullptr, "pw", nullptr, nullptr, "talvek", "pw"},
        {"env", "envpw", "file", "filepw", "env", "envpw"},
        {nullptr, nullptr, "file", "filepw", "file", "filepw"},
        {"env", nullptr, nullptr, "filepw", "env", "filepw"},
        {nullptr, "", nullptr, "filepw", "talvek", ""},
        {"", nullptr, "file", nullptr, "", nullptr},
    };
    for (const auto& c : cases) {
        FtpSettings s = pickFtpSettings(c.envUser, c.envPassword, c.fileUser, c.filePassword);
        EXPECT_STREQ(s.ftpUser, c.user);
        if (c.password == nullptr) {
            EXPECT_EQ(s.ftpPassword, nullptr);
        } else {
            ASSERT_NE(s.ftpPassword, nullptr);
            EXPECT_STREQ(s.ftpPassword, c.password);
        }
    }
}

// ---------------------------------------------------------------- BSC

const char* const BSC_WATCHED[] = {"adsbsc.log", "DATA.IN", "ads002.bsc", "ADS002.BSC", "SEL"};

TEST_F(TransferTest, BscInboundWritesSelectorAndScriptAndStartsDriverNormally) {
    RecordingStarter starter({BSC_WATCHED, BSC_WATCHED + 5});
    put("adsbsc.log", "old log");
    put("DATA.IN", "old data");
    put("ADS002.BSC", "answer");
    char header[] = "A@B";

    EXPECT_EQ(bscADS(hostWith(starter), 1, 7, 0, header, "DATA.IN", "SEL", "drv.exe"), 1);

    EXPECT_EQ(bytesOf("SEL"), "S007");
    EXPECT_STREQ(header, "A\nB");
    ASSERT_EQ(starter.starts.size(), 1u);
    const StartSeen& seen = starter.starts[0];
    EXPECT_EQ(seen.script,
              "A\r\nB\r\nlog BSC Driver opened.\r\n"
              "write file = SEL\r\nlog S007\r\nread file = DATA.IN\r\nlog Transfer S007 von der Kassa\r\n");
    EXPECT_EQ(seen.commandLine, "drv.exe ads.tmp adsbsc.log");
    EXPECT_EQ(seen.showMode, SW_SHOWNORMAL_MODE);
    // The log and the file to be filled are gone; an outbound answer is not touched.
    EXPECT_EQ(seen.present, (std::vector<std::string>{"ADS002.BSC", "SEL"}));
}

TEST_F(TransferTest, BscOutboundSendsDataAndTrailerAndClearsBothAnswerSpellings) {
    RecordingStarter starter({BSC_WATCHED, BSC_WATCHED + 5});
    put("adsbsc.log", "old log");
    put("DATA.IN", "to send");
    put("ads002.bsc", "lower");
    put("ADS002.BSC", "upper");
    char header[] = "";

    EXPECT_EQ(bscADS(hostWith(starter), 0, 42, 0, header, "DATA.IN", nullptr, "drv"), 1);

    ASSERT_EQ(starter.starts.size(), 1u);
    const StartSeen& seen = starter.starts[0];
    EXPECT_EQ(
        seen.script,
        "\r\nlog BSC Driver opened.\r\n"
        "write file = DATA.IN\r\nlog Transfer S042 zur Kassa\r\nwrite file = ADS002\r\nread file = ADS002.BSC\r\n");
    EXPECT_EQ(seen.commandLine, "drv ads.tmp adsbsc.log");
    EXPECT_EQ(seen.showMode, SW_SHOWNORMAL_MODE);
    EXPECT_EQ(seen.present, std::vector<std::string>{"DATA.IN"});
    EXPECT_EQ(bytesOf("DATA.IN"), "to send");
    EXPECT_FALSE(exists("ADS002"));  // the trailer is the caller's; this library never writes it
}

TEST_F(TransferTest, BscOutboundNeitherWritesNorNeedsTheSelector) {
    RecordingStarter starter({});
    char header[] = "h";
    EXPECT_EQ(bscADS(hostWith(starter), 0, 7, 0, header, "D", "SEL", "drv"), 1);
    EXPECT_FALSE(exists("SEL"));
}

TEST_F(TransferTest, BscReservedChangesNothing) {
    std::vector<std::string> scripts;
    for (std::int32_t reserved : {0, 1, -1, 0x7FFFFFFF}) {
        RecordingStarter starter({});
        char header[] = "x@y";
        ASSERT_EQ(bscADS(hostWith(starter), 1, 3, reserved, header, "D", "S", "drv"), 1);
        scripts.push_back(starter.starts.at(0).script + "|" + starter.starts.at(0).commandLine);
    }
    for (const std::string& s : scripts) EXPECT_EQ(s, scripts[0]);
}

TEST_F(TransferTest, BscStartThatFailsKeepsScriptAndRemovals) {
    RecordingStarter starter({});
    starter.answer = 32;
    put("adsbsc.log", "old");
    put("ADS002.BSC", "old");
    char header[] = "h";
    EXPECT_EQ(bscADS(hostWith(starter), 0, 1, 0, header, "D", nullptr, "drv"), 0);
    EXPECT_EQ(starter.starts.size(), 1u);
    EXPECT_TRUE(exists("ads.tmp"));
    EXPECT_FALSE(exists("adsbsc.log"));
    EXPECT_FALSE(exists("ADS002.BSC"));
}

TEST_F(TransferTest, BscSelectorThatCannotBeCreatedStopsFirst) {
    RecordingStarter starter({});
    fs::create_directory("SEL");
    put("adsbsc.log", "old");
    put("D", "old");
    char header[] = "A@B";
    EXPECT_EQ(bscTransfer(hostWith(starter), 1, 7, header, "D", "SEL", "drv"), TransferOutcome::SelectorNotCreated);
    EXPECT_STREQ(header, "A@B");
    EXPECT_FALSE(exists("ads.tmp"));
    EXPECT_TRUE(exists("adsbsc.log"));
    EXPECT_TRUE(exists("D"));
    EXPECT_TRUE(starter.starts.empty());
}

TEST_F(TransferTest, BscScriptThatCannotBeCreatedLeavesHeaderAndFiles) {
    RecordingStarter starter({});
    fs::create_directory("ads.tmp");
    put("adsbsc.log", "old");
    put("D", "old");
    char header[] = "A@B";
    EXPECT_EQ(bscTransfer(hostWith(starter), 1, 7, header, "D", "SEL", "drv"), TransferOutcome::ScriptNotCreated);
    EXPECT_EQ(bytesOf("SEL"), "S007");  // written before the script was tried
    EXPECT_STREQ(header, "A@B");
    EXPECT_TRUE(exists("adsbsc.log"));
    EXPECT_TRUE(exists("D"));
    EXPECT_TRUE(starter.starts.empty());
}

TEST_F(TransferTest, BscTextsLongerThanTheirRoomStopTheCallBeforeAnything) {
    // The header block adds "\nlog BSC Driver opened.\n" (24 characters) to the header;
    // the command line adds " ads.tmp adsbsc.log" (19) to the driver.
    struct Case {
        const char* name;
        int fixed;
        bool longHeader;  // else the driver is long
    };
    const Case cases[] = {{"header", 24, true}, {"command", 19, false}};
    for (const Case& c : cases) {
        for (int extra : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (extra ? " 512" : " 511"));
            std::string longText(static_cast<std::size_t>(511 - c.fixed + extra), '@');
            std::string header = c.longHeader ? longText : "h";
            std::string driver = c.longHeader ? "drv" : std::string(longText.size(), 'd');
            const std::string original = header;
            fs::remove("ads.tmp");
            fs::remove("SEL");
            put("D", "old");
            RecordingStarter starter({});
            TransferOutcome outcome = bscTransfer(hostWith(starter), 1, 5, header.data(), "D", "SEL", driver.c_str());
            EXPECT_EQ(outcome, extra ? TransferOutcome::TextTooLong : TransferOutcome::Started);
            EXPECT_EQ(exists("ads.tmp"), extra == 0);
            EXPECT_EQ(exists("SEL"), extra == 0);
            EXPECT_EQ(exists("D"), extra == 1);
            if (extra) {
                EXPECT_EQ(header, original);
            }
        }
    }
}

TEST_F(TransferTest, BscMissingTextsRefuseTheCall) {
    RecordingStarter starter({});
    char header[] = "A@B";
    EXPECT_EQ(bscADS(hostWith(starter), 1, 7, 0, header, "D", nullptr, "drv"), 0);  // inbound needs a selector
    EXPECT_EQ(bscADS(hostWith(starter), 0, 7, 0, nullptr, "D", nullptr, "drv"), 0);
    EXPECT_EQ(bscADS(hostWith(starter), 0, 7, 0, header, nullptr, nullptr, "drv"), 0);
    EXPECT_EQ(bscADS(hostWith(starter), 0, 7, 0, header, "D", nullptr, nullptr), 0);
    EXPECT_STREQ(header, "A@B");
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_FALSE(exists("ads.tmp"));
}

// ---------------------------------------------------------------- write failures

// One kind of transfer, run in the working folder.
struct WriteFailureCase {
    const char* name;
    std::vector<std::string> removed;  // files that a complete run removes before its start
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) { *out << c.name; }

const WriteFailureCase WRITE_FAILURE_CASES[] = {
    {"ftp_download", {"F"}},
    {"ftp_upload", {"TALVEK"}},
    {"bsc_inbound", {"adsbsc.log", "D"}},
    {"bsc_outbound", {"adsbsc.log", "ADS002.BSC", "ads002.bsc"}},
};

class TransferWriteFailureTest : public TransferTest, public ::testing::WithParamInterface<WriteFailureCase> {
protected:
    // Runs the case's transfer with the files it would remove in place, and neither a
    // script nor a selector of an earlier run.
    TransferOutcome run(RecordingStarter& starter) {
        fs::remove("ads.tmp");
        fs::remove("SEL");
        for (const std::string& name : GetParam().removed) put(name, "kept");
        const std::string kind = GetParam().name;
        const Host host = hostWith(starter);
        char header[] = "H1@H2";
        if (kind == "ftp_download") return ftpTransfer(host, login("u", "secret"), 1, 0, "d", "F", "h", "c", "o");
        if (kind == "ftp_upload") return ftpTransfer(host, login("u", "secret"), 0, 0, "d", "F", "h", "c", "o");
        if (kind == "bsc_inbound") return bscTransfer(host, 1, 7, header, "D", "SEL", "drv");
        return bscTransfer(host, 0, 7, header, "D", nullptr, "drv");
    }

    // Checks a run that failed: the reason, its 0 result, nothing started, nothing
    // removed, and neither the failed file nor a script left behind.
    void expectStoppedBeforeTheStart(TransferOutcome outcome, const std::string& failedFile,
                                     const RecordingStarter& starter, const std::string& what) {
        EXPECT_EQ(outcome,
                  failedFile == "SEL" ? TransferOutcome::SelectorNotCreated : TransferOutcome::ScriptNotWritten)
            << what;
        EXPECT_EQ(exportResult(outcome), 0) << what;
        EXPECT_TRUE(starter.starts.empty()) << what;
        EXPECT_FALSE(exists("ads.tmp")) << what;
        EXPECT_FALSE(exists(failedFile)) << what;
        for (const std::string& name : GetParam().removed) EXPECT_TRUE(exists(name)) << what << ": " << name;
    }
};

// Every write and every close of the selector and of the script is made to fail in turn,
// and a disk that fills up at the first, a middle and the last byte: each stops the call
// before anything is removed or started.
TEST_P(TransferWriteFailureTest, AFailedWriteOrCloseStopsTheCallBeforeTheStart) {
    std::vector<testing::FileCall> writes;
    std::vector<testing::FileCall> closes;
    {
        testing::FakeFileSystem files;
        RecordingStarter starter({});
        ASSERT_EQ(run(starter), TransferOutcome::Started);
        for (const std::string& name : GetParam().removed) EXPECT_FALSE(exists(name)) << name;
        writes = files.callsOf("write");
        closes = files.callsOf("close");
    }
    ASSERT_FALSE(writes.empty());
    ASSERT_EQ(writes.back().path, "ads.tmp");
    ASSERT_EQ(closes.size(), GetParam().name == std::string("bsc_inbound") ? 2u : 1u);

    for (const char* op : {"write", "close"}) {
        const std::vector<testing::FileCall>& calls = std::string(op) == "write" ? writes : closes;
        for (std::size_t n = 1; n <= calls.size(); ++n) {
            testing::FakeFileSystem files;
            files.failAt(op, static_cast<int>(n), FileError::NoSpace);
            RecordingStarter starter({});
            const TransferOutcome outcome = run(starter);
            expectStoppedBeforeTheStart(outcome, calls[n - 1].path, starter,
                                        std::string(op) + " " + std::to_string(n) + " of " + calls[n - 1].path);
        }
    }

    std::size_t total = 0;
    for (const testing::FileCall& c : writes) total += c.bytes;
    for (std::size_t budget : {std::size_t{0}, total / 2, total - 1}) {
        // The file whose bytes the budget runs out in.
        std::string full;
        std::size_t before = 0;
        for (const testing::FileCall& c : writes) {
            if (budget < before + c.bytes) {
                full = c.path;
                break;
            }
            before += c.bytes;
        }
        testing::FakeFileSystem files;
        files.failAfterBytes(budget, FileError::NoSpace);
        RecordingStarter starter({});
        const TransferOutcome outcome = run(starter);
        expectStoppedBeforeTheStart(outcome, full, starter, "disk full after " + std::to_string(budget) + " bytes");
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferWriteFailureTest, ::testing::ValuesIn(WRITE_FAILURE_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tabload
