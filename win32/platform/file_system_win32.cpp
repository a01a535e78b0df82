// The file system and the clock of Windows, through the C runtime: its opening modes are
// the ones the system has always used ("r+b" fails for a file that a transfer still holds).
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "host/file_system.hpp"

namespace tabload::win32::platform {

namespace {

// The reason for a failed C runtime call, told apart further by the last Windows error.
FileError lastFileError() {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return FileError::InUse;
    switch (errno) {
        case ENOENT: return FileError::NotFound;
        case EACCES:
        case EPERM:
        case EROFS: return FileError::PermissionDenied;
        case EISDIR: return FileError::IsDirectory;
        case ENOSPC:
        case EFBIG: return FileError::NoSpace;
        case EIO: return FileError::IoError;
        case EPIPE: return FileError::BrokenPipe;
        default: break;
    }
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return FileError::NoSpace;
    return FileError::Other;
}

// The reason for the failed Windows call whose error is `code`.
FileError windowsFileError(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return FileError::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return FileError::PermissionDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return FileError::InUse;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return FileError::NoSpace;
        default: return FileError::Other;
    }
}

// An open C runtime stream, unbuffered: the core buffers on its own.
class Win32File final : public File {
public:
    explicit Win32File(std::FILE* file) : file_(file) {}
    ~Win32File() override {
        if (file_ != nullptr) static_cast<void>(std::fclose(file_));
    }

    std::size_t read(char* buffer, std::size_t size, FileError& error) override {
        std::size_t got = std::fread(buffer, 1, size, file_);
        if (got < size && std::ferror(file_)) error = lastFileError();
        return got;
    }

    FileError write(const char* data, std::size_t size) override {
        return std::fwrite(data, 1, size, file_) == size ? FileError::None : lastFileError();
    }

    FileError close() override {
        if (file_ == nullptr) return FileError::Other;
        std::FILE* file = file_;
        file_ = nullptr;
        return std::fclose(file) == 0 ? FileError::None : lastFileError();
    }

private:
    std::FILE* file_;  // the stream; null once closed
};

// The new file written for a target that it replaces at commit(); dropped otherwise.
class Win32Replacement final : public File {
public:
    Win32Replacement(std::FILE* file, std::string temporary, std::string target)
        : file_(file), temporary_(std::move(temporary)), target_(std::move(target)) {}
    ~Win32Replacement() override { static_cast<void>(close()); }

    std::size_t read(char*, std::size_t, FileError& error) override {
        error = FileError::Other;  // written only
        return 0;
    }

    FileError write(const char* data, std::size_t size) override {
        if (file_ == nullptr) return FileError::Other;
        return std::fwrite(data, 1, size, file_) == size ? FileError::None : lastFileError();
    }

    FileError close() override {
        if (file_ == nullptr) return FileError::None;
        static_cast<void>(std::fclose(file_));
        file_ = nullptr;
        static_cast<void>(::DeleteFileA(temporary_.c_str()));
        return FileError::None;
    }

    FileError commit() override {
        if (file_ == nullptr) return FileError::Other;
        FileError error = FileError::None;
        ::SetLastError(ERROR_SUCCESS);
        if (std::fflush(file_) != 0 || ::_commit(::_fileno(file_)) != 0) error = lastFileError();
        if (std::fclose(file_) != 0 && error == FileError::None) error = lastFileError();
        file_ = nullptr;
        if (error == FileError::None &&
            !::MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = windowsFileError(::GetLastError());
        }
        if (error != FileError::None) static_cast<void>(::DeleteFileA(temporary_.c_str()));
        return error;
    }

private:
    std::FILE* file_;        // the temporary file; null once closed
    std::string temporary_;  // its name
    std::string target_;     // the name it takes at commit()
};

// Opens a new file in the folder of `path` to take its place at commit(), when `path` is
// a disk file or a new name; null with `error` None when it is something else (a device),
// to be written as it stands; null with `error` set when it cannot be done.
std::unique_ptr<File> openReplacement(const char* path, FileError& error) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() != std::filesystem::file_type::regular &&
        status.type() != std::filesystem::file_type::not_found) {
        return nullptr;
    }
    if (status.type() == std::filesystem::file_type::regular) {
        const DWORD attributes = ::GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            error = FileError::PermissionDenied;  // replaced, not written, but open to writing all the same
            return nullptr;
        }
    }
    const std::string name = path;
    const std::size_t slash = name.find_last_of("/\\:");
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    char temporary[MAX_PATH];
    if (::GetTempFileNameA(folder.c_str(), "tl", 0, temporary) == 0) {
        error = windowsFileError(::GetLastError());
        return nullptr;
    }
    ::SetLastError(ERROR_SUCCESS);
    std::FILE* stream = std::fopen(temporary, "wb");
    if (stream == nullptr) {
        error = lastFileError();
        static_cast<void>(::DeleteFileA(temporary));
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    std::unique_ptr<File> file(new (std::nothrow) Win32Replacement(stream, temporary, name));
    if (!file) {
        std::fclose(stream);
        static_cast<void>(::DeleteFileA(temporary));
        error = FileError::Other;
    }
    return file;
}

// The C runtime's opening mode for `mode` (the private file is opened on its own).
const char* openingMode(FileMode mode) {
    switch (mode) {
        case FileMode::Read: return "rb";
        case FileMode::ReadUpdate: return "r+b";
        case FileMode::Write:
        case FileMode::WritePrivate: return "w+b";
        case FileMode::Replace: return "wb";
    }
    return "rb";
}

// Whether the file's owner is this process's user, or the owner that this process gives
// the files it creates (an administrator's files may belong to the administrators' group).
bool ownedByThisUser(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool mine = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        // Room enough for a TOKEN_USER or TOKEN_OWNER and the SID it points to.
        alignas(8) unsigned char room[512];
        DWORD size = 0;
        if (::GetTokenInformation(token, TokenUser, room, sizeof room, &size) &&
            ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(room)->User.Sid)) {
            mine = true;
        } else if (::GetTokenInformation(token, TokenOwner, room, sizeof room, &size) &&
                   ::EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(room)->Owner)) {
            mine = true;
        }
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return mine;
}

// Opens the private file `path` as a stream; null, with `error` set, when it is refused.
// Windows gives a new file the rights of its folder. What stands at the name is looked at
// before anything is written: only a new file, or a plain disk file of this user with a
// single name, is taken; a link or junction, a device, a file with more names or of
// another owner is refused and left as it is.
std::FILE* openPrivateStream(const char* path, FileError& error) {
    HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileError::NotFound
                : code == ERROR_ACCESS_DENIED                                ? FileError::PermissionDenied
                : code == ERROR_SHARING_VIOLATION                            ? FileError::InUse
                                                                             : FileError::Other;
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        info.nNumberOfLinks != 1) {
        error = FileError::NotPlainFile;
        ::CloseHandle(file);
        return nullptr;
    }
    if ((!created && !ownedByThisUser(file)) || !::SetEndOfFile(file)) {
        error = FileError::PermissionDenied;
        ::CloseHandle(file);
        return nullptr;
    }
    int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        error = FileError::Other;
        ::CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = ::_fdopen(fd, "w+b");
    if (stream == nullptr) {
        error = FileError::Other;
        ::_close(fd);
    }
    return stream;
}

class Win32FileSystem final : public FileSystem {
public:
    std::unique_ptr<File> open(const char* path, FileMode mode, FileError& error) override {
        if (path == nullptr) {
            error = FileError::NotFound;
            return nullptr;
        }
        if (isDirectory(path)) {
            error = FileError::IsDirectory;
            return nullptr;
        }
        if (mode == FileMode::Replace) {
            error = FileError::None;
            std::unique_ptr<File> replacement = openReplacement(path, error);
            if (replacement || error != FileError::None) return replacement;
        }
        std::FILE* stream = nullptr;
        if (mode == FileMode::WritePrivate) {
            stream = openPrivateStream(path, error);
            if (stream == nullptr) return nullptr;
        } else {
            ::SetLastError(ERROR_SUCCESS);
            stream = std::fopen(path, openingMode(mode));
            if (stream == nullptr) {
                error = lastFileError();
                return nullptr;
            }
        }
        std::setvbuf(stream, nullptr, _IONBF, 0);
        std::unique_ptr<File> file(new (std::nothrow) Win32File(stream));
        if (!file) {
            std::fclose(stream);
            error = FileError::Other;
        }
        return file;
    }

    FileError remove(const char* path) override {
        if (path == nullptr) return FileError::NotFound;
        ::SetLastError(ERROR_SUCCESS);
        return std::remove(path) == 0 ? FileError::None : lastFileError();
    }

    bool sameFile(const char* first, const char* second) override {
        if (first == nullptr || second == nullptr) return false;
        std::error_code ec;
        const bool same = std::filesystem::equivalent(first, second, ec);
        return !ec && same;
    }

    bool isDirectory(const char* path) override {
        if (path == nullptr) return false;
        std::error_code ec;
        return std::filesystem::is_directory(path, ec);
    }
};

class Win32Clock final : public Clock {
public:
    bool localTime(std::tm& now) override {
        std::time_t clock = std::time(nullptr);
        const std::tm* local = std::localtime(&clock);
        if (local == nullptr) return false;
        now = *local;
        return true;
    }
};

}  // namespace

}  // namespace tabload::win32::platform

// The core's platform functions, answered by the classes above.
namespace tabload {

FileSystem& platformFileSystem() {
    static win32::platform::Win32FileSystem files;
    return files;
}

Clock& platformClock() {
    static win32::platform::Win32Clock clock;
    return clock;
}

}  // namespace tabload
