#include "native/platform/write_back.hpp"

#include <fcntl.h>

#include <cerrno>
#include <deque>
#include <system_error>

#include "native/platform/posix_file_system.hpp"

namespace tabload::native::platform {

namespace {

#if defined(__linux__)
int startWriting(int fd, off_t offset, off_t count) {
    return ::sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE);
}
int waitWritten(int fd, off_t offset, off_t count) {
    // Waits for what is under way, writes what is not yet, and waits for that too.
    return ::sync_file_range(fd, offset, count,
                             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}
void dropCached(int fd, off_t offset, off_t count) {
    static_cast<void>(::posix_fadvise(fd, offset, count, POSIX_FADV_DONTNEED));
}
#else
int startWriting(int, off_t, off_t) {
    errno = ENOSYS;
    return -1;
}
int waitWritten(int, off_t, off_t) {
    errno = ENOSYS;
    return -1;
}
void dropCached(int, off_t, off_t) {}
#endif

const WriteBackCalls SYSTEM_CALLS = {startWriting, waitWritten, dropCached};

// Whether errno `number` of a ranged write-back says that the file has none.
bool notOffered(int number) {
    switch (number) {
        case ENOSYS:      // the system has no ranged write-back
        case EOPNOTSUPP:  // the file system has none
        case ESPIPE:      // a pipe or a socket: nothing to write back
        case EINVAL: return true;
        default: return false;
    }
}

}  // namespace

const WriteBackCalls& systemWriteBackCalls() { return SYSTEM_CALLS; }

FileError WriteBack::wrote(std::size_t count) {
    written_ += count;
    // A stretch ends at a page's end: a page that the writer is still filling is not
    // written back now and again when it is full.
    const std::uint64_t end = written_ - written_ % PAGE;
    if (end - handed_ < STRETCH) return FileError::None;
    std::unique_lock<std::mutex> lock(mutex_);
    if (error_ != FileError::None || !offered_ || stopping_) return error_;
    if (!helper_.joinable()) {
        try {
            helper_ = std::thread(&WriteBack::run, this);
        } catch (const std::system_error&) {
            offered_ = false;  // no thread to be had: the final sync does it all
            return FileError::None;
        }
    }
    queue_.push_back({handed_, end - handed_});
    handed_ = end;
    wake_.notify_one();
    progress_.wait(lock, [&] { return handed_ - settled_ <= AHEAD || error_ != FileError::None || !offered_; });
    return error_;
}

FileError WriteBack::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (helper_.joinable()) helper_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::uint64_t WriteBack::settled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settled_;
}

bool WriteBack::offered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return offered_;
}

void WriteBack::report(std::uint64_t settled, int number) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settled_ = settled;
        if (number != 0 && notOffered(number)) {
            offered_ = false;
        } else if (number != 0) {
            error_ = fileErrorOf(number);
        }
        if (number != 0) queue_.clear();
    }
    progress_.notify_all();
}

void WriteBack::run() {
    std::deque<Range> started;  // started, not yet waited for
    std::vector<Range> fresh;   // handed over, to be started
    std::uint64_t settled = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return !queue_.empty() || !started.empty() || stopping_; });
            fresh.swap(queue_);
            if (fresh.empty() && started.empty()) return;  // stopping, and all is done
        }
        for (const Range& range : fresh) {
            if (calls_.start(fd_, static_cast<off_t>(range.offset), static_cast<off_t>(range.count)) != 0) {
                report(settled, errno != 0 ? errno : EIO);
                return;
            }
            started.push_back(range);
        }
        fresh.clear();
        // The oldest stretch has had the longest to reach the medium: the wait is short,
        // and the pages it leaves clean can go.
        const Range oldest = started.front();
        started.pop_front();
        const auto offset = static_cast<off_t>(oldest.offset);
        const auto count = static_cast<off_t>(oldest.count);
        if (calls_.wait(fd_, offset, count) != 0) {
            report(settled, errno != 0 ? errno : EIO);
            return;
        }
        calls_.drop(fd_, offset, count);
        settled = oldest.offset + oldest.count;
        report(settled, 0);
    }
}

}  // namespace tabload::native::platform
