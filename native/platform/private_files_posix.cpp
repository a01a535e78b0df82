#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/private_files.hpp"

namespace tabload {

std::FILE* openPrivateFile(const char* path) {
    // Opened without emptying: what stands at the name is looked at first. A link is not
    // followed, and a FIFO or device does not hold the open (O_NONBLOCK).
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    // Only a plain file of this user with no other name may take the secret: a FIFO or a
    // file planted by another user would hand it to the planter, a hard link would put it
    // into the file it shares its data with.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid() ||
        ::ftruncate(fd, 0) != 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace tabload
