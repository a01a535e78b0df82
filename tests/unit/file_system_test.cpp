// The file-system and clock seams: the reasons the platform's file system gives, its
// opening modes, reads that fill the whole request, writes onto a full device, and the
// core's files and clock readings going through whatever is installed (the transfer
// tests read the rename stamp from an installed clock).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "delimited/csv_import.hpp"
#include "fixedwidth/fixed_import.hpp"
#include "text/text_file.hpp"
#include "unit/fakes.hpp"
#include "unit/import_requests.hpp"
#include "unit/temp_dir.hpp"
#include "util/utilities.hpp"

#include "native/platform/posix_file_system.hpp"

namespace tabload {
namespace {

namespace fs = std::filesystem;
using native::platform::PosixFileSystem;
using native::platform::UpdateOpening;
using testing::FakeClock;
using testing::FakeFileSystem;
using testing::TempDir;

// Why opening `path` in `mode` fails; None when it opens.
FileError openError(FileSystem& files, const std::string& path, FileMode mode) {
    FileError error = FileError::None;
    std::unique_ptr<File> file = files.open(path.c_str(), mode, error);
    EXPECT_EQ(file == nullptr, error != FileError::None) << path;
    return error;
}

TEST(PosixFileSystemOpen, NamesTheReason) {
    TempDir dir;
    const std::string plain = dir.write("plain", "x\n");
    const std::string missing = dir.file("missing");
    const std::string folder = dir.file("folder");
    fs::create_directory(folder);
    const std::string link = dir.file("link");
    fs::create_symlink(plain, link);
    // A running program cannot be opened for writing by any user.
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    PosixFileSystem exact(UpdateOpening::Writable);
    PosixFileSystem readOnly(UpdateOpening::ReadOnly);
    const struct {
        const char* name;
        FileSystem& files;
        std::string path;
        FileMode mode;
        FileError expected;
    } cases[] = {
        {"plain file read", exact, plain, FileMode::Read, FileError::None},
        {"plain file for update", exact, plain, FileMode::ReadUpdate, FileError::None},
        {"missing file read", exact, missing, FileMode::Read, FileError::NotFound},
        {"missing file for update", readOnly, missing, FileMode::ReadUpdate, FileError::NotFound},
        {"missing folder on the path", exact, missing + "/x", FileMode::Write, FileError::NotFound},
        {"folder read", exact, folder, FileMode::Read, FileError::IsDirectory},
        {"folder for update", readOnly, folder, FileMode::ReadUpdate, FileError::IsDirectory},
        {"folder written", exact, folder, FileMode::Write, FileError::IsDirectory},
        {"folder as private file", exact, folder, FileMode::WritePrivate, FileError::IsDirectory},
        {"running program for update", exact, self, FileMode::ReadUpdate, FileError::InUse},
        {"running program for update, read-only opening", readOnly, self, FileMode::ReadUpdate, FileError::None},
        {"running program read", exact, self, FileMode::Read, FileError::None},
        {"link written", exact, link, FileMode::Write, FileError::None},
        {"link as private file", exact, link, FileMode::WritePrivate, FileError::NotPlainFile},
    };
    for (const auto& c : cases) EXPECT_EQ(openError(c.files, c.path, c.mode), c.expected) << c.name;
}

TEST(PosixFileSystemOpen, PermissionDeniedForEveryUser) {
    // A kernel setting that nobody may write, root included.
    const std::string setting = "/proc/sys/kernel/version";
    if (!fs::exists(setting)) GTEST_SKIP() << setting << " is not there";
    PosixFileSystem exact(UpdateOpening::Writable);
    PosixFileSystem readOnly(UpdateOpening::ReadOnly);
    EXPECT_EQ(openError(exact, setting, FileMode::ReadUpdate), FileError::PermissionDenied);
    EXPECT_EQ(openError(exact, setting, FileMode::Write), FileError::PermissionDenied);
    EXPECT_EQ(openError(readOnly, setting, FileMode::ReadUpdate), FileError::None);
}

TEST(PosixFileSystemOpen, PermissionDeniedByTheFilesRights) {
    if (::geteuid() == 0) GTEST_SKIP() << "the rights of a file do not hold for root";
    TempDir dir;
    const std::string locked = dir.write("locked", "x\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    PosixFileSystem exact(UpdateOpening::Writable);
    EXPECT_EQ(openError(exact, locked, FileMode::Read), FileError::PermissionDenied);
    EXPECT_EQ(openError(exact, locked, FileMode::Write), FileError::PermissionDenied);
}

TEST(PosixFileSystemFile, ReadFillsTheRequestFromAPipeWrittenInPieces) {
    // The text reader takes a short read for the end of the data: a pipe's pieces must
    // not look like one.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(ends[1]);
    });
    PosixFileSystem files(UpdateOpening::Writable);
    FileError error = FileError::None;
    std::unique_ptr<File> file =
        files.open(("/proc/self/fd/" + std::to_string(ends[0])).c_str(), FileMode::Read, error);
    ASSERT_NE(file, nullptr);
    char buffer[80];
    EXPECT_EQ(file->read(buffer, sizeof buffer, error), sizeof buffer);
    EXPECT_EQ(file->read(buffer, sizeof buffer, error), 20u);  // the rest, then the end
    EXPECT_EQ(file->read(buffer, sizeof buffer, error), 0u);
    EXPECT_EQ(error, FileError::None);
    EXPECT_EQ(file->close(), FileError::None);
    writer.join();
    ::close(ends[0]);
}

TEST(PosixFileSystemFile, FullDeviceFailsTheWriteWithNoSpace) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    PosixFileSystem files(UpdateOpening::Writable);
    FileError error = FileError::None;
    std::unique_ptr<File> file = files.open("/dev/full", FileMode::Write, error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("abc", 3), FileError::NoSpace);

    // The text file gathers its output: the failure shows at the close.
    TextFile text;
    ASSERT_TRUE(text.open("/dev/full", TextFile::Mode::WriteUpdate));
    EXPECT_TRUE(text.writeText("a line\n"));
    EXPECT_FALSE(text.close());
    EXPECT_EQ(text.error(), FileError::NoSpace);
}

// A file opened to Replace is written beside its name, which keeps the old bytes until the
// commit; a close, the end of the object or a signal's clean-up drops it; a FIFO is
// written as it stands and a pipe whose reader is gone answers BrokenPipe.
TEST(PosixFileSystemReplace, TheNameKeepsItsBytesUntilTheCommit) {
    TempDir dir;
    PosixFileSystem files(UpdateOpening::Writable);
    const std::string target = dir.write("out.txt", "old");
    const struct {
        const char* name;
        int end;  // 0: commit, 1: close, 2: destroyed, 3: clean-up after a signal, then destroyed
        const char* expected;
    } cases[] = {
        {"committed", 0, "new"},
        {"closed", 1, "old"},
        {"destroyed", 2, "old"},
        {"removed by the signal clean-up", 3, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("out.txt", "old");
        FileError error = FileError::None;
        std::unique_ptr<File> file = files.open(target.c_str(), FileMode::Replace, error);
        ASSERT_TRUE(file) << fileErrorText(error);
        ASSERT_EQ(file->write("new", 3), FileError::None);
        EXPECT_EQ(TempDir::read(target), "old");
        EXPECT_EQ(dir.names().size(), 2u) << "the new file stands beside the old one";
        if (c.end == 3) {
            native::platform::removePendingReplacements();
            EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
        }
        if (c.end == 0) {
            EXPECT_EQ(file->commit(), FileError::None);
        } else if (c.end == 1) {
            EXPECT_EQ(file->close(), FileError::None);
        }
        file.reset();
        EXPECT_EQ(TempDir::read(target), c.expected);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
    }

    // A new name appears only at the commit.
    const std::string fresh = dir.file("fresh.txt");
    FileError error = FileError::None;
    std::unique_ptr<File> file = files.open(fresh.c_str(), FileMode::Replace, error);
    ASSERT_TRUE(file);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(file->commit(), FileError::None);
    EXPECT_TRUE(fs::exists(fresh));

    // A folder is refused; a FIFO whose reader has gone is written as it stands and fails.
    EXPECT_EQ(openError(files, dir.path().string(), FileMode::Replace), FileError::IsDirectory);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader([&] {
        std::FILE* in = std::fopen(fifo.c_str(), "rb");
        if (in != nullptr) std::fclose(in);
    });
    file = files.open(fifo.c_str(), FileMode::Replace, error);
    reader.join();
    ASSERT_TRUE(file);
    ::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(file->write("x", 1), FileError::BrokenPipe);
    ::signal(SIGPIPE, SIG_DFL);
    file.reset();
    struct stat info {};
    EXPECT_TRUE(::stat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

TEST(PosixFileSystemNames, RemoveSameFileAndIsDirectory) {
    TempDir dir;
    const std::string a = dir.write("a", "1");
    const std::string b = dir.write("b", "1");
    const std::string hard = dir.file("hard");
    fs::create_hard_link(a, hard);
    const std::string soft = dir.file("soft");
    fs::create_symlink(a, soft);
    const std::string missing = dir.file("missing");
    PosixFileSystem files(UpdateOpening::Writable);

    EXPECT_TRUE(files.sameFile(a.c_str(), a.c_str()));
    EXPECT_TRUE(files.sameFile(a.c_str(), hard.c_str()));
    EXPECT_TRUE(files.sameFile(soft.c_str(), a.c_str()));
    EXPECT_FALSE(files.sameFile(a.c_str(), b.c_str()));
    EXPECT_FALSE(files.sameFile(a.c_str(), missing.c_str()));
    EXPECT_FALSE(files.sameFile(missing.c_str(), missing.c_str()));

    EXPECT_TRUE(files.isDirectory(dir.path().c_str()));
    EXPECT_FALSE(files.isDirectory(a.c_str()));
    EXPECT_FALSE(files.isDirectory(missing.c_str()));

    EXPECT_EQ(files.remove(b.c_str()), FileError::None);
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(files.remove(missing.c_str()), FileError::NotFound);
}

TEST(FileSystemSeam, AnInstalledFileSystemServesTheCoreUntilItGoes) {
    TempDir dir;
    const std::string path = dir.write("in", "a\r\nb\r\n");
    {
        FakeFileSystem fake;
        EXPECT_EQ(&fileSystem(), &fake);
        EXPECT_EQ(countRecsASCII(path.c_str()), 2);
        EXPECT_EQ(fake.callsOf("open"), (std::vector<testing::FileCall>{{"open", path, 0}}));
        EXPECT_EQ(fake.calls("close"), 1);
    }
    EXPECT_EQ(&fileSystem(), &platformFileSystem());
}

TEST(TextFileFailures, KeepTheReasonAndNeverReportSuccess) {
    TempDir dir;
    const std::string input = dir.write("in", std::string(200000, 'x') + "\r\n");
    const std::string output = dir.file("out");
    const std::string big(200000, 'y');  // several blocks of output

    {  // an open that fails keeps its reason
        FakeFileSystem fake;
        fake.failAt("open", 1, FileError::PermissionDenied);
        TextFile file;
        EXPECT_FALSE(file.open(input.c_str(), TextFile::Mode::Read));
        EXPECT_EQ(file.error(), FileError::PermissionDenied);
    }
    {  // a read that fails ends the data and is told
        FakeFileSystem fake;
        fake.failAt("read", 2, FileError::IoError);
        TextFile file;
        ASSERT_TRUE(file.open(input.c_str(), TextFile::Mode::Read));
        std::vector<char> buffer(300000);
        EXPECT_EQ(file.read(buffer.data(), static_cast<int>(buffer.size())), 1 << 16);
        EXPECT_EQ(file.error(), FileError::IoError);
    }
    for (int n : {1, 2, 4}) {  // the first, a middle and the last write of the output
        FakeFileSystem fake;
        fake.failAt("write", n, FileError::NoSpace);
        TextFile file;
        ASSERT_TRUE(file.open(output.c_str(), TextFile::Mode::WriteUpdate));
        bool written = file.write(big.data(), static_cast<int>(big.size()));
        EXPECT_FALSE(file.close() && written) << n;
        EXPECT_EQ(file.error(), FileError::NoSpace) << n;
        EXPECT_EQ(fake.calls("write"), n) << "nothing is written behind the gap";
        EXPECT_EQ(TempDir::read(output).size(), static_cast<std::size_t>(n - 1) * 65535) << n;  // whole blocks
    }
    {  // a close that fails is a failure, though every write went out
        FakeFileSystem fake;
        fake.failAt("close", 1, FileError::IoError);
        TextFile file;
        ASSERT_TRUE(file.open(output.c_str(), TextFile::Mode::WriteUpdate));
        EXPECT_TRUE(file.writeText("abc\n"));
        EXPECT_FALSE(file.close());
        EXPECT_EQ(file.error(), FileError::IoError);
    }
}

// A read that fails part way ends the data early; the count and both imports say so
// and give no result of 1 for a file they did not read to its end.
TEST(ReadFailures, AreNeverTakenForTheEndOfTheData) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 400000; ++i) content += "12\r\n";  // several blocks of every reader
    const std::string input = dir.write("in.txt", content);
    for (int n : {1, 2}) {
        {
            FakeFileSystem fake;
            fake.failAt("read", n, FileError::IoError);
            const LineCountOutcome count = countTextLines(input.c_str());
            EXPECT_EQ(count.result, -1) << n;
            EXPECT_EQ(count.error, FileError::IoError) << n;
        }
        {
            FakeFileSystem fake;
            fake.failAt("read", n, FileError::IoError);
            testing::FakeHost f;
            const HostHandle formats = f.runtime.addStrings({""});
            const import::ImportOutcome o = delimited::runCsvImport(
                f.host, testing::csvRequest(1, 0, "db", "T", input.c_str(), formats, 0, ",", 0));
            EXPECT_EQ(o.result(), 0) << n;
            EXPECT_EQ(o.fileError, FileError::IoError) << n;
            EXPECT_LT(o.recordsInserted, 400000) << n;
        }
        {
            FakeFileSystem fake;
            fake.failAt("read", n, FileError::IoError);
            testing::FakeHost f;
            const import::ImportOutcome o = fixedwidth::runFixedImport(
                f.host,
                testing::fixedRequest(1, 0, "db", f.runtime.addStrings({"T"}), input.c_str(), f.runtime.addNumbers({0}),
                                      f.runtime.addNumbers({2}), f.runtime.addStrings({""}), 1, 0, 0, "", 0, 0));
            EXPECT_EQ(o.result(), 0) << n;
            EXPECT_EQ(o.fileError, FileError::IoError) << n;
            EXPECT_LT(o.recordsInserted, 400000) << n;
        }
    }
    // Read to its end, the same file gives its whole count.
    EXPECT_EQ(countTextLines(input.c_str()).result, 400000);
}

// A file system of one file that holds `lineFeeds` line feeds and nothing else, without
// any disk: a count beyond 32 bits in a second or so.
class LineFeedFiles final : public FileSystem {
public:
    explicit LineFeedFiles(std::uint64_t lineFeeds) : left_(lineFeeds), previous_(installFileSystem(this)) {}
    ~LineFeedFiles() override { installFileSystem(previous_); }
    LineFeedFiles(const LineFeedFiles&) = delete;
    LineFeedFiles& operator=(const LineFeedFiles&) = delete;

    std::unique_ptr<File> open(const char*, FileMode, FileError&) override {
        return std::make_unique<LineFeeds>(left_);
    }
    FileError remove(const char*) override { return FileError::Other; }
    bool sameFile(const char*, const char*) override { return false; }
    bool isDirectory(const char*) override { return false; }

private:
    class LineFeeds final : public File {
    public:
        explicit LineFeeds(std::uint64_t& left) : left_(left) {}
        std::size_t read(char* buffer, std::size_t size, FileError&) override {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
            std::memset(buffer, '\n', n);
            left_ -= n;
            return n;
        }
        FileError write(const char*, std::size_t) override { return FileError::Other; }
        FileError close() override { return FileError::None; }

    private:
        std::uint64_t& left_;  // line feeds not yet read
    };

    std::uint64_t left_;    // line feeds not yet read
    FileSystem* previous_;  // the file system installed before this one
};

// A file of more lines than 32 bits hold: the count is told in full, while the export's
// 32-bit result saturates at 2147483647 instead of wrapping into a failure's -1.
TEST(LineCount, BeyondThirtyTwoBitsTheCountIsFullAndTheResultSaturates) {
    constexpr std::uint64_t LINES = 2200000000ULL;
    {
        LineFeedFiles files(LINES);
        const LineCountOutcome count = countTextLines("many.txt");
        EXPECT_EQ(count.error, FileError::None);
        EXPECT_EQ(count.lines, static_cast<std::int64_t>(LINES));
        EXPECT_EQ(count.result, 2147483647);
    }
    LineFeedFiles files(2147483647);
    EXPECT_EQ(countRecsASCII("edge.txt"), 2147483647);
}

TEST(ClockSeam, DayOfYearReadsTheInstalledClock) {
    {
        std::tm lastOfALeapYear{};
        lastOfALeapYear.tm_yday = 365;
        FakeClock clock(lastOfALeapYear);
        EXPECT_EQ(dayOfYear(nullptr), 366);
        EXPECT_EQ(dayOfYear(""), 366);
        EXPECT_EQ(dayOfYear("x"), -1);  // a text is refused before the clock is read
        EXPECT_EQ(clock.readings, 2);
        clock.failAt(3);
        EXPECT_EQ(dayOfYear(nullptr), -1);
    }
    EXPECT_EQ(&localClock(), &platformClock());
}

}  // namespace
}  // namespace tabload
