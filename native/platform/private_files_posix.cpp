#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/private_files.hpp"

namespace tabload {

std::FILE* openPrivateFile(const char* path) {
    // A link is not followed: what it points to would get the secret and lose its rights.
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    // An existing file keeps the rights it had: narrow them before anything is written.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace tabload
