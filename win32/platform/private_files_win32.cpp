#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "text/private_files.hpp"

namespace tabload {

namespace {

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

}  // namespace

// Windows gives a new file the rights of its folder. What stands at the name is looked at
// before anything is written: only a new file, or a plain disk file of this user with a
// single name, is taken; a link or junction, a device, a file with more names or of
// another owner is refused and left as it is.
std::FILE* openPrivateFile(const char* path) {
    HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        info.nNumberOfLinks != 1 || (!created && !ownedByThisUser(file)) || !::SetEndOfFile(file)) {
        ::CloseHandle(file);
        return nullptr;
    }
    int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = ::_fdopen(fd, "w+b");
    if (stream == nullptr) ::_close(fd);
    return stream;
}

}  // namespace tabload
