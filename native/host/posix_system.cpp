#include <sys/wait.h>

#include <cstdlib>

#include "util/code_pages.hpp"

#include "native/host/native_host.hpp"

namespace tabload::native::host {

// Runs the command line through /bin/sh and waits for it. Returns the command's exit
// code, 128 + the signal number when a signal ended it, and -1 when no shell could be
// started. A null pointer asks whether a shell is available: 1 when it is, else 0.
std::int32_t PosixSystem::runCommand(const char* commandLine) {
    int status = std::system(commandLine);
    if (commandLine == nullptr) return status != 0 ? 1 : 0;
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::int32_t PosixSystem::ansiToOem(const char* source, char* destination) {
    return convertAnsiToOem(source, destination);
}

std::int32_t PosixSystem::oemToAnsi(const char* source, char* destination) {
    return convertOemToAnsi(source, destination);
}

}  // namespace tabload::native::host
