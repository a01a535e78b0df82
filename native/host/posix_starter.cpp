// The program-start seam of the native face. The command line is split by the Microsoft
// C runtime's argv rules and the program started with posix_spawnp, never through a
// shell. The call returns at once; a detached thread waits for the program so that it
// leaves no zombie behind while this process lives (when this process ends first, the
// program passes to the system's reaper). Waiting for that one process id, rather than
// reaping on SIGCHLD, leaves the process's signal dispositions and other children alone.
#include "native/host/posix_starter.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "register/transfer_settings.hpp"

#include "native/host/native_host.hpp"

extern char** environ;

namespace tabload::native::host {

namespace {

// Start results in the manner of WinExec: 32 or less is a failure.
constexpr std::uint32_t START_OUT_OF_RESOURCES = 0;
constexpr std::uint32_t START_FILE_NOT_FOUND = 2;
constexpr std::uint32_t START_PATH_NOT_FOUND = 3;
constexpr std::uint32_t START_ACCESS_DENIED = 5;
constexpr std::uint32_t START_BAD_FORMAT = 11;
constexpr std::uint32_t START_DONE = 33;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The WinExec-style failure code for an errno of posix_spawnp.
std::uint32_t failureCode(int error) {
    switch (error) {
        case ENOENT: return START_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return START_PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return START_ACCESS_DENIED;
        case ENOEXEC: return START_BAD_FORMAT;
        default: return START_OUT_OF_RESOURCES;
    }
}

// Waits for the started program in the background; without a thread the program stays
// a zombie until this process ends.
void reapLater(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {}
}

// Whether `path` is a regular file that this process may execute.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool findsProgram(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return isExecutableFile(program);
    const char* path = std::getenv("PATH");
    // posix_spawnp searches the system's default folders when PATH is not set.
    const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty()) folder += '/';
        if (isExecutableFile(folder + program)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::vector<char*> environmentWithoutPassword(char** environment) {
    std::vector<char*> kept;
    const std::size_t nameLength = std::strlen(FTP_PASSWORD_VARIABLE);
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, FTP_PASSWORD_VARIABLE, nameLength) == 0 && (*entry)[nameLength] == '=') continue;
        kept.push_back(*entry);
    }
    kept.push_back(nullptr);
    return kept;
}

bool PosixStarter::canStart(const char* commandLine) {
    if (commandLine == nullptr) return false;
    std::vector<std::string> arguments = splitCommandLine(commandLine);
    return !arguments.empty() && findsProgram(arguments[0]);
}

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && isBlank(line[i])) ++i;
    if (i == n) return arguments;

    std::string program;
    bool inQuotes = false;
    for (; i < n; ++i) {
        char c = line[i];
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && isBlank(c)) {
            break;
        } else {
            program += c;
        }
    }
    arguments.push_back(program);

    for (;;) {
        while (i < n && isBlank(line[i])) ++i;
        if (i == n) break;
        std::string argument;
        inQuotes = false;
        while (i < n) {
            std::size_t backslashes = 0;
            while (i < n && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && line[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                    ++i;
                } else if (inQuotes && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++i;
                }
                continue;
            }
            argument.append(backslashes, '\\');
            if (i == n || (!inQuotes && isBlank(line[i]))) break;
            argument += line[i++];
        }
        arguments.push_back(argument);
    }
    return arguments;
}

std::uint32_t PosixStarter::startProgram(const char* commandLine, std::int32_t showMode) {
    if (commandLine == nullptr) return START_FILE_NOT_FOUND;
    std::vector<std::string> arguments = splitCommandLine(commandLine);
    if (arguments.empty() || arguments[0].empty()) return START_FILE_NOT_FOUND;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // A hidden program has no window to write to: its standard streams go nowhere.
    posix_spawn_file_actions_t actions;
    const bool hidden = showMode == SW_HIDE_MODE;
    if (hidden) {
        if (::posix_spawn_file_actions_init(&actions) != 0) return START_OUT_OF_RESOURCES;
        for (int fd = 0; fd <= 2; ++fd) {
            if (::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) != 0) {
                ::posix_spawn_file_actions_destroy(&actions);
                return START_OUT_OF_RESOURCES;
            }
        }
    }

    std::vector<char*> environment = environmentWithoutPassword(environ);
    pid_t pid = 0;
    int error = ::posix_spawnp(&pid, argv[0], hidden ? &actions : nullptr, nullptr, argv.data(), environment.data());
    if (hidden) ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return failureCode(error);
    reapLater(pid);
    return START_DONE;
}

}  // namespace tabload::native::host
