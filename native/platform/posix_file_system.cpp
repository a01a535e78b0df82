#include "native/platform/posix_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

namespace tabload::native::platform {

namespace {

// An open file descriptor.
class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override {
        if (fd_ >= 0) static_cast<void>(::close(fd_));
    }

    std::size_t read(char* buffer, std::size_t size, FileError& error) override {
        // As fread: the whole request unless the file ends first, so a pipe's short pieces
        // do not look like the end.
        std::size_t got = 0;
        while (got < size) {
            ssize_t n = ::read(fd_, buffer + got, size - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                error = fileErrorOf(errno);
                break;
            }
        }
        return got;
    }

    FileError write(const char* data, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(fd_, data + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                return fileErrorOf(errno);
            }
        }
        return FileError::None;
    }

    FileError close() override {
        if (fd_ < 0) return FileError::Other;
        const int fd = fd_;
        fd_ = -1;
        // A close interrupted by a signal has still released the descriptor on Linux.
        if (::close(fd) != 0 && errno != EINTR) return fileErrorOf(errno);
        return FileError::None;
    }

private:
    int fd_;  // the descriptor; -1 once closed
};

// The flags of ::open for `mode`.
int openFlags(FileMode mode, UpdateOpening update) {
    switch (mode) {
        case FileMode::Read: return O_RDONLY;
        case FileMode::ReadUpdate: return update == UpdateOpening::Writable ? O_RDWR : O_RDONLY;
        case FileMode::Write: return O_RDWR | O_CREAT | O_TRUNC;
        // Opened without emptying: what stands at the name is looked at first. A link is
        // not followed, and a FIFO or device does not hold the open (O_NONBLOCK).
        case FileMode::WritePrivate: return O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    }
    return O_RDONLY;
}

// Makes the private file opened as `fd` (described by `info`) empty and owner-only;
// None, or why it is refused and left as it is. Only a plain file of this user with no
// other name may take the secret: a FIFO or a file planted by another user would hand it
// to the planter, a hard link would put it into the file it shares its data with.
FileError takePrivateFile(int fd, const struct stat& info) {
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return FileError::NotPlainFile;
    if (info.st_uid != ::geteuid()) return FileError::PermissionDenied;
    // An existing file keeps the rights it had: narrow them before anything is written.
    if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return fileErrorOf(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fileErrorOf(errno);
    return FileError::None;
}

}  // namespace

FileError fileErrorOf(int number) {
    switch (number) {
        case ENOENT:
        case ENOTDIR: return FileError::NotFound;
        case EACCES:
        case EPERM:
        case EROFS: return FileError::PermissionDenied;
        case EISDIR: return FileError::IsDirectory;
        case ETXTBSY:
        case EBUSY: return FileError::InUse;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return FileError::NoSpace;
        case ELOOP:
        case ENXIO: return FileError::NotPlainFile;
        case EIO: return FileError::IoError;
        default: return FileError::Other;
    }
}

std::unique_ptr<File> PosixFileSystem::open(const char* path, FileMode mode, FileError& error) {
    if (path == nullptr) {
        error = FileError::NotFound;
        return nullptr;
    }
    const mode_t rights = mode == FileMode::WritePrivate ? (S_IRUSR | S_IWUSR) : 0666;
    int fd = ::open(path, openFlags(mode, update_) | O_CLOEXEC, rights);
    if (fd < 0) {
        error = fileErrorOf(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = fileErrorOf(errno);
        ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {  // a folder opens for reading here; it is no file to read
        error = FileError::IsDirectory;
        ::close(fd);
        return nullptr;
    }
    if (mode == FileMode::WritePrivate) {
        const FileError refused = takePrivateFile(fd, info);
        if (refused != FileError::None) {
            error = refused;
            ::close(fd);
            return nullptr;
        }
    }
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd));
    if (!file) {
        ::close(fd);
        error = FileError::Other;
    }
    return file;
}

FileError PosixFileSystem::remove(const char* path) {
    if (path == nullptr) return FileError::NotFound;
    return std::remove(path) == 0 ? FileError::None : fileErrorOf(errno);
}

bool PosixFileSystem::sameFile(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    struct stat a {};
    struct stat b {};
    return ::stat(first, &a) == 0 && ::stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool PosixFileSystem::isDirectory(const char* path) {
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool PosixClock::localTime(std::tm& now) {
    std::time_t clock = std::time(nullptr);
    return ::localtime_r(&clock, &now) != nullptr;
}

}  // namespace tabload::native::platform

namespace tabload {

FileSystem& platformFileSystem() {
    static native::platform::PosixFileSystem files(native::platform::UpdateOpening::Writable);
    return files;
}

Clock& platformClock() {
    static native::platform::PosixClock clock;
    return clock;
}

}  // namespace tabload
