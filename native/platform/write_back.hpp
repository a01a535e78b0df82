// The write-back of a file written from its start to its end and synced when it is whole:
// while the writer goes on, a helper thread hands each finished stretch to the medium,
// waits for it there and drops it from the page cache. The sync at the end then waits only
// for the last stretch, the kernel's work of writing back runs beside the writer's instead
// of after it, and a large file does not crowd out everything else in the page cache.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/file_system.hpp"

namespace tabload::native::platform {

// The calls a write-back makes on its file; the system's by default, a test's fakes.
struct WriteBackCalls {
    // Starts writing the range to the medium and does not wait for it: 0, or -1 with errno.
    int (*start)(int fd, off_t offset, off_t count);
    // Writes the range to the medium and waits until it is there: 0, or -1 with errno. A
    // failure that it reports is not reported again by a later sync of the file.
    int (*wait)(int fd, off_t offset, off_t count);
    // Drops the range, already on the medium, from the page cache; a hint that may do nothing.
    void (*drop)(int fd, off_t offset, off_t count);
};

// The calls of this system (sync_file_range and posix_fadvise on Linux; elsewhere calls
// that answer ENOSYS, so that the file is only synced at its end).
const WriteBackCalls& systemWriteBackCalls();

class WriteBack {
public:
    static constexpr std::uint64_t STRETCH = std::uint64_t{8} << 20;  // bytes handed to the medium at once
    static constexpr std::uint64_t AHEAD = 8 * STRETCH;               // bytes the writer may be ahead of the medium
    static constexpr std::uint64_t PAGE = 4096;  // a stretch ends at a multiple of this (a page here)

    // For the file `fd`, open for writing until finish() has returned.
    explicit WriteBack(int fd, const WriteBackCalls& calls = systemWriteBackCalls()) : fd_(fd), calls_(calls) {}
    ~WriteBack() { static_cast<void>(finish()); }
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // Notes that the file has taken `count` more bytes at its end; each finished stretch
    // of at least STRETCH bytes, up to the end of the last whole PAGE, goes to the helper. Waits while the writer is more than AHEAD bytes
    // ahead of the medium. None, or the reason the medium refused a stretch (the file is
    // then not whole on the medium, and the sync at its end would no longer say so). A
    // file that has no ranged write-back here (a pipe, a file system or a system without
    // it) is left to the sync at its end from then on, and no failure.
    FileError wrote(std::size_t count);

    // Waits until every stretch handed over is on the medium and ends the helper: None,
    // or the reason a stretch failed. The bytes after the last whole stretch are left to
    // the sync. Nothing more is handed over afterwards.
    FileError finish();

    std::uint64_t settled() const;  // bytes from the start known to be on the medium
    bool offered() const;           // the file has had ranged write-back so far

private:
    struct Range {
        std::uint64_t offset;
        std::uint64_t count;
    };

    // The helper: starts every stretch handed over at once and waits for the oldest one
    // started, until finish() and nothing is left.
    void run();
    // Takes what the helper has done: `settled` bytes on the medium, and the answer of a
    // call that failed with errno `number` (0: none).
    void report(std::uint64_t settled, int number);

    const int fd_;                 // the file
    const WriteBackCalls& calls_;  // the calls made
    std::uint64_t written_ = 0;    // bytes the file has taken (the writer's alone)
    std::uint64_t handed_ = 0;     // bytes from the start handed to the helper (the writer's alone)

    mutable std::mutex mutex_;           // guards everything below
    std::condition_variable wake_;       // the helper has work, or is to stop
    std::condition_variable progress_;   // the helper has settled a stretch, failed or stopped
    std::vector<Range> queue_;           // stretches handed over, not yet started
    std::uint64_t settled_ = 0;          // bytes from the start on the medium
    FileError error_ = FileError::None;  // the first failure of the medium
    bool offered_ = true;                // the file has ranged write-back; false: left to the final sync
    bool stopping_ = false;              // finish() has been called
    std::thread helper_;                 // started with the first stretch
};

}  // namespace tabload::native::platform
