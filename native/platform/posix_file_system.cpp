#include "native/platform/posix_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "native/platform/write_back.hpp"

namespace tabload::native::platform {

namespace {

// Writes all `size` bytes of `data` to `fd`; None, or why not all of them went out.
FileError writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return fileErrorOf(errno);
        }
    }
    return FileError::None;
}

// An open file descriptor. A file made with a position reads from there on with a place of
// its own (pread), leaving the place of the descriptor it was made from (dup) alone; it is
// read only.
class PosixFile final : public File {
public:
    explicit PosixFile(int fd, off_t position = -1) : fd_(fd), position_(position) {}
    ~PosixFile() override {
        if (fd_ >= 0) static_cast<void>(::close(fd_));
    }

    std::size_t read(char* buffer, std::size_t size, FileError& error) override {
        // As fread: the whole request unless the file ends first, so a pipe's short pieces
        // do not look like the end.
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = position_ < 0 ? ::read(fd_, buffer + got, size - got)
                                            : ::pread(fd_, buffer + got, size - got, position_);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                if (position_ >= 0) position_ += n;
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
        if (position_ >= 0) return FileError::Other;  // a positioned file is read only
        return writeAll(fd_, data, size);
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
    int fd_;          // the descriptor; -1 once closed
    off_t position_;  // where the next read begins; -1: at the descriptor's own place
};

// A descriptor of its own for standard input; -1, with `error` set, when there is none.
int dupStandardInput(FileError& error) {
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) error = errno == EBADF ? FileError::NotFound : fileErrorOf(errno);
    return fd;
}

// The flags of ::open for `mode`.
int openFlags(FileMode mode, UpdateOpening update) {
    switch (mode) {
        case FileMode::Read: return O_RDONLY;
        case FileMode::ReadUpdate: return update == UpdateOpening::Writable ? O_RDWR : O_RDONLY;
        case FileMode::Write: return O_RDWR | O_CREAT | O_TRUNC;
        // Opened without emptying: what stands at the name is looked at first. A link is
        // not followed, and a FIFO or device does not hold the open (O_NONBLOCK).
        case FileMode::WritePrivate: return O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        // A name that is no plain file is written as it stands, only written: a pipe whose
        // reader has gone then answers with EPIPE instead of waiting for a reader in us.
        case FileMode::Replace: return O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY;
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

// The files written under a temporary name until they take their target's place, kept
// where a signal handler can find them: a slot is taken (its name written, then `used`
// set) before the file is created and given back after it is renamed or removed.
struct PendingSlot {
    std::atomic<bool> used{false};  // the name below is a file being written
    char path[PATH_MAX] = {};       // its temporary name
};
constexpr int PENDING_SLOTS = 8;  // files replaced at once, more than any job writes
PendingSlot pending[PENDING_SLOTS];
std::atomic<bool> slotTaken[PENDING_SLOTS];  // a writer owns the slot (used or about to be)

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the slots");

// A free slot holding `temporary` (a mkstemp template), or -1 when all are taken or the
// name does not fit.
int takeSlot(const std::string& temporary) {
    if (temporary.size() >= PATH_MAX) return -1;
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        bool expected = false;
        if (!slotTaken[i].compare_exchange_strong(expected, true)) continue;
        std::memcpy(pending[i].path, temporary.c_str(), temporary.size() + 1);
        pending[i].used.store(true);
        return i;
    }
    return -1;
}

// Gives back the slot `slot`.
void releaseSlot(int slot) {
    pending[slot].used.store(false);
    slotTaken[slot].store(false);
}

// The new file written for a target that it replaces at commit(); dropped otherwise.
class PosixReplacement final : public File {
public:
    PosixReplacement(int fd, int slot, std::string target)
        : fd_(fd), slot_(slot), target_(std::move(target)), writeBack_(fd) {}
    ~PosixReplacement() override { static_cast<void>(close()); }

    std::size_t read(char*, std::size_t, FileError& error) override {
        error = FileError::Other;  // written only
        return 0;
    }

    FileError write(const char* data, std::size_t size) override {
        if (fd_ < 0) return FileError::Other;
        const FileError error = writeAll(fd_, data, size);
        return error != FileError::None ? error : writeBack_.wrote(size);
    }

    FileError close() override {
        if (fd_ < 0) return FileError::None;
        static_cast<void>(writeBack_.finish());
        static_cast<void>(::close(fd_));
        fd_ = -1;
        drop();
        return FileError::None;
    }

    FileError commit() override {
        if (fd_ < 0) return FileError::Other;
        // The stretches written back already, then the rest.
        FileError error = writeBack_.finish();
        if (error == FileError::None && ::fsync(fd_) != 0 && errno != EINVAL) error = fileErrorOf(errno);
        if (::close(fd_) != 0 && errno != EINTR && error == FileError::None) error = fileErrorOf(errno);
        fd_ = -1;
        if (error == FileError::None && ::rename(pending[slot_].path, target_.c_str()) != 0) error = fileErrorOf(errno);
        if (error != FileError::None) {
            drop();
            return error;
        }
        releaseSlot(slot_);
        syncFolderOf(target_);
        return FileError::None;
    }

private:
    // Removes the temporary file and gives its slot back.
    void drop() {
        static_cast<void>(::unlink(pending[slot_].path));
        releaseSlot(slot_);
    }

    // Hands the folder's new entry to the medium, so the rename outlives a power cut.
    static void syncFolderOf(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        static_cast<void>(::fsync(dir));
        static_cast<void>(::close(dir));
    }

    int fd_;               // the temporary file; -1 once closed
    int slot_;             // the slot holding its name
    std::string target_;   // the name it takes at commit()
    WriteBack writeBack_;  // what of it is on the medium already, so that commit() waits for the rest only
};

// How a Replace opening treats its name.
enum class Target {
    Replaced,    // a plain file or a new name: a new file takes its place at commit()
    AsItStands,  // a pipe, a device or a link to nothing: opened for writing as it is
    Refused,     // a folder or a file that may not be written; the error says which
};

// How `path` is opened to Replace; for Replaced, `target` is the file whose place the new
// one takes (a link's target, so the link stays a link) and `rights` its rights.
Target replacementTarget(const char* path, std::string& target, mode_t& rights, FileError& error) {
    struct stat info {};
    target = path;
    if (::lstat(path, &info) != 0) {
        if (errno != ENOENT) {
            error = fileErrorOf(errno);
            return Target::Refused;
        }
        const mode_t mask = ::umask(0);  // the rights a new file is given here
        ::umask(mask);
        rights = 0666 & ~mask;
        return Target::Replaced;
    }
    if (S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::stat(path, &info) != 0 || ::realpath(path, resolved) == nullptr) return Target::AsItStands;
        target = resolved;
    }
    if (S_ISDIR(info.st_mode)) {
        error = FileError::IsDirectory;
        return Target::Refused;
    }
    if (!S_ISREG(info.st_mode)) return Target::AsItStands;
    // The file is replaced, not written: it must be open to writing all the same.
    if (::access(target.c_str(), W_OK) != 0) {
        error = fileErrorOf(errno);
        return Target::Refused;
    }
    rights = info.st_mode & 07777;
    return Target::Replaced;
}

// Opens a new file beside `target` (".NAME.XXXXXX" in its folder) with `rights`, to take
// the target's place at commit(); null, with `error` set, when it cannot be created.
std::unique_ptr<File> openReplacement(const std::string& target, mode_t rights, FileError& error) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    // The name is cut so that the temporary one stays within the longest name of a folder.
    const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
    const int slot = takeSlot(folder + "." + base + ".XXXXXX");
    if (slot < 0) {
        error = FileError::Other;
        return nullptr;
    }
    const int fd = ::mkostemp(pending[slot].path, O_CLOEXEC);
    if (fd < 0) {
        error = fileErrorOf(errno);
        releaseSlot(slot);
        return nullptr;
    }
    if (::fchmod(fd, rights) != 0) {
        error = fileErrorOf(errno);
        static_cast<void>(::close(fd));
        static_cast<void>(::unlink(pending[slot].path));
        releaseSlot(slot);
        return nullptr;
    }
    std::unique_ptr<File> file(new (std::nothrow) PosixReplacement(fd, slot, target));
    if (!file) {
        static_cast<void>(::close(fd));
        static_cast<void>(::unlink(pending[slot].path));
        releaseSlot(slot);
        error = FileError::Other;
    }
    return file;
}

// The descriptor fd as a file of type F that owns it (F's constructor takes fd and then
// `more`); when there is no memory for it, fd is closed and error says so.
template <class F, class... More>
std::unique_ptr<File> fileOwning(int fd, FileError& error, More... more) {
    std::unique_ptr<File> file(new (std::nothrow) F(fd, more...));
    if (!file) {
        static_cast<void>(::close(fd));
        error = FileError::Other;
    }
    return file;
}

}  // namespace

int removePendingReplacements() noexcept {
    int removed = 0;
    for (PendingSlot& slot : pending) {
        if (slot.used.load() && ::unlink(slot.path) == 0) ++removed;
    }
    return removed;
}

std::unique_ptr<File> openStandardOutput(FileError& error) {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        error = fileErrorOf(errno);
        return nullptr;
    }
    return fileOwning<PosixFile>(fd, error);
}

std::unique_ptr<File> openStandardInput(FileError& error) {
    const int fd = dupStandardInput(error);
    if (fd < 0) return nullptr;
    return fileOwning<PosixFile>(fd, error);
}

std::unique_ptr<File> openStandardInputAgain(FileError& error) {
    const int fd = dupStandardInput(error);
    if (fd < 0) return nullptr;
    struct stat info {};
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || offset < 0) {
        static_cast<void>(::close(fd));
        error = FileError::NotPlainFile;
        return nullptr;
    }
    return fileOwning<PosixFile>(fd, error, offset);
}

StandardInputFiles::StandardInputFiles(std::unique_ptr<File> input)
    : input_(std::move(input)), base_(fileSystem()), previous_(installFileSystem(this)) {}

StandardInputFiles::~StandardInputFiles() { installFileSystem(previous_); }

std::unique_ptr<File> StandardInputFiles::open(const char* path, FileMode mode, FileError& error) {
    if (path == nullptr || std::strcmp(path, "-") != 0 || (mode != FileMode::Read && mode != FileMode::ReadUpdate)) {
        return base_.open(path, mode, error);
    }
    if (!input_) error = FileError::NotFound;
    return std::move(input_);
}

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
        case EPIPE: return FileError::BrokenPipe;
        default: return FileError::Other;
    }
}

std::unique_ptr<File> PosixFileSystem::open(const char* path, FileMode mode, FileError& error) {
    if (path == nullptr) {
        error = FileError::NotFound;
        return nullptr;
    }
    if (mode == FileMode::Replace) {
        std::string target;
        mode_t rights = 0;
        switch (replacementTarget(path, target, rights, error)) {
            case Target::Refused: return nullptr;
            case Target::AsItStands: break;
            case Target::Replaced: return openReplacement(target, rights, error);
        }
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
    return fileOwning<PosixFile>(fd, error);
}

FileError PosixFileSystem::remove(const char* path) {
    if (path == nullptr) return FileError::NotFound;
    // unlink, not remove: a folder that happens to stand at the name, even an empty one,
    // is no file to remove.
    return ::unlink(path) == 0 ? FileError::None : fileErrorOf(errno);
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
