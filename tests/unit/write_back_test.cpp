// The write-back of a replaced file while it grows: every byte's write-back is started
// once and in order, whatever the sizes of the writes; a failure of the medium that a wait
// reports fails the write (a later sync would not report it again); a file without ranged
// write-back is left to its final sync without failing; and a replaced file many stretches
// long, not a whole number of them, reads back byte for byte.
#include "native/platform/write_back.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "unit/temp_dir.hpp"

#include "native/platform/posix_file_system.hpp"

namespace tabload {
namespace {

using native::platform::PosixFileSystem;
using native::platform::UpdateOpening;
using native::platform::WriteBack;
using native::platform::WriteBackCalls;
using testing::TempDir;

constexpr std::uint64_t STRETCH = WriteBack::STRETCH;

// One call the write-back made.
struct Call {
    char kind;  // 's' start, 'w' wait, 'd' drop
    std::uint64_t offset;
    std::uint64_t count;
};

// What the fake calls saw, and the failure they are to give.
struct Recorder {
    std::vector<Call> calls;
    char failKind = 0;   // the kind of call that fails; 0: none
    int failAt = 0;      // fails from the failAt-th call of that kind on (from 1)
    int failErrno = 0;   // with this errno
    int seenOfKind = 0;  // calls of failKind so far
};
Recorder recorder;

int record(char kind, off_t offset, off_t count) {
    recorder.calls.push_back({kind, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(count)});
    if (kind == recorder.failKind && ++recorder.seenOfKind >= recorder.failAt) {
        errno = recorder.failErrno;
        return -1;
    }
    return 0;
}

const WriteBackCalls FAKE_CALLS = {
    [](int, off_t offset, off_t count) { return record('s', offset, count); },
    [](int, off_t offset, off_t count) { return record('w', offset, count); },
    [](int, off_t offset, off_t count) { static_cast<void>(record('d', offset, count)); },
};

// Feeds writes of `sizes` (repeated until `total` bytes) to a write-back on the fake calls
// and finishes it. Returns the first failure it gave, at a write or at the finish (None if
// none), and leaves the calls in `recorder`.
FileError feed(WriteBack& writeBack, const std::vector<std::uint64_t>& sizes, std::uint64_t total) {
    std::uint64_t done = 0;
    FileError first = FileError::None;
    for (std::size_t i = 0; done < total && first == FileError::None; ++i) {
        const std::uint64_t size = std::min(sizes[i % sizes.size()], total - done);
        first = writeBack.wrote(static_cast<std::size_t>(size));
        done += size;
    }
    const FileError finished = writeBack.finish();
    return first != FileError::None ? first : finished;
}

TEST(WriteBack, StartsEveryStretchOnceInOrderAndWaitsOnlyForStartedOnes) {
    const struct {
        const char* name;
        std::vector<std::uint64_t> sizes;  // the writes, repeated
        std::uint64_t total;               // bytes written
    } cases[] = {
        {"less than a stretch", {4096}, STRETCH - 1},
        {"exactly one stretch", {1 << 20}, STRETCH},
        {"one-MiB writes, a tail", {1 << 20}, 5 * STRETCH + 12345},
        {"writes that end inside pages", {1048575, 4097}, 6 * STRETCH + 1},
        {"odd writes crossing each stretch's end", {1000003, 7, 65536}, 4 * STRETCH + 1},
        {"writes larger than a stretch", {3 * STRETCH + 5}, 7 * STRETCH},
        {"more than the writer may be ahead", {1 << 20}, WriteBack::AHEAD * 3 + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = Recorder{};
        WriteBack writeBack(3, FAKE_CALLS);
        ASSERT_EQ(feed(writeBack, c.sizes, c.total), FileError::None);

        std::uint64_t started = 0;  // the started ranges follow each other from 0
        std::uint64_t settled = 0;  // so do the waited ones, each behind the started ones
        for (const Call& call : recorder.calls) {
            if (call.kind == 's') {
                EXPECT_EQ(call.offset, started);
                EXPECT_GE(call.count, STRETCH);
                EXPECT_EQ((call.offset + call.count) % WriteBack::PAGE, 0u) << "a stretch ends at a page's end";
                started += call.count;
            } else if (call.kind == 'w') {
                EXPECT_EQ(call.offset, settled);
                EXPECT_LE(call.offset + call.count, started);
                settled += call.count;
            } else {
                // Only what the wait has just seen reach the medium leaves the cache.
                EXPECT_EQ(call.offset + call.count, settled);
            }
        }
        EXPECT_LE(started, c.total);
        EXPECT_LT(c.total - started, STRETCH + WriteBack::PAGE) << "no whole stretch is left to the final sync";
        EXPECT_EQ(settled, started) << "the finish waits for every stretch started";
        EXPECT_EQ(writeBack.settled(), settled);
        EXPECT_TRUE(writeBack.offered());
    }
}

TEST(WriteBack, AFailureOfTheMediumFailsTheWriteAndNoRangedWriteBackIsNoFailure) {
    const struct {
        const char* name;
        char failKind;
        int failErrno;
        FileError expected;  // what the write-back answers
    } cases[] = {
        {"a wait meets a failed write of the medium", 'w', EIO, FileError::IoError},
        {"a wait meets a full disk", 'w', ENOSPC, FileError::NoSpace},
        {"a start meets a failed write", 's', EIO, FileError::IoError},
        {"no ranged write-back on this system", 's', ENOSYS, FileError::None},
        {"a pipe", 's', ESPIPE, FileError::None},
        {"a file system without it", 'w', EOPNOTSUPP, FileError::None},
        {"a file that refuses the range", 's', EINVAL, FileError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = Recorder{};
        recorder.failKind = c.failKind;
        recorder.failAt = 2;
        recorder.failErrno = c.failErrno;
        WriteBack writeBack(3, FAKE_CALLS);
        EXPECT_EQ(feed(writeBack, {1 << 20}, 12 * STRETCH), c.expected);
        // Nothing is tried after the call that failed.
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back().kind, c.failKind);
        EXPECT_EQ(writeBack.offered(), c.expected != FileError::None);
    }
}

TEST(WriteBack, AReplacedFileOfManyStretchesReadsBackByteForByte) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    std::mt19937 rng(4711);
    std::string bytes(static_cast<std::size_t>(3 * STRETCH + 777), '\0');
    for (char& b : bytes) b = static_cast<char>(rng());

    PosixFileSystem files(UpdateOpening::Writable);
    FileError error = FileError::None;
    std::unique_ptr<File> file = files.open(path.c_str(), FileMode::Replace, error);
    ASSERT_NE(file, nullptr);
    std::uniform_int_distribution<std::size_t> piece(1, 3 << 20);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(piece(rng), bytes.size() - at);
        ASSERT_EQ(file->write(bytes.data() + at, n), FileError::None);
        at += n;
    }
    ASSERT_EQ(file->commit(), FileError::None);
    EXPECT_TRUE(TempDir::read(path) == bytes) << "the file differs from what was written";
}

}  // namespace
}  // namespace tabload
