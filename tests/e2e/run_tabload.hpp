// Runs the tabload command (or a helper program) as a child process for an end-to-end
// test: given arguments, optional stdin bytes, extra or removed environment variables and
// a working folder; captures the exit status and every byte of stdout and stderr.
//
//     auto r = tabload::e2e::runTabload({"count", file});
//     EXPECT_EQ(r.exitCode, 0) << r.err;
//     EXPECT_EQ(r.out, "3\n");
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tabload::e2e {

// How to start the child.
struct RunOptions {
    std::string stdinBytes;                  // written to the child's stdin, then closed
    std::map<std::string, std::string> env;  // set (or replaced) in the child's environment
    std::vector<std::string> unsetEnv;       // removed from the child's environment
    std::string workDir;                     // the child's working folder; empty: this one's
    int timeoutSeconds = 120;                // the child is killed after this (a hung test)
    int interruptAfterMs = 0;                // SIGINT (Ctrl-C) to the child after this long; 0: none
};

// What the child did.
struct RunResult {
    int exitCode = -1;      // the exit status; -1 when it ended by a signal
    int signal = 0;         // the signal that ended it, 0 when it exited
    bool timedOut = false;  // killed after RunOptions::timeoutSeconds
    std::string out;        // every byte written to stdout
    std::string err;        // every byte written to stderr
};

// The path of the tabload binary under test.
inline std::string tabloadBinary() { return TABLOAD_BIN; }

// The folder holding the e2e helper programs (tests/e2e/helpers/*.cpp).
inline std::string helperDir() { return TABLOAD_HELPER_DIR; }

// Runs `program` (a path) with `args` (argv[1..]); throws std::runtime_error only when
// the child cannot be set up at all (no pipe, no fork). A program that cannot be
// executed ends with exit status 127 and a reason on stderr.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {}) {
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool drop = options.env.count(name) > 0;
        for (const std::string& u : options.unsetEnv) drop = drop || u == name;
        if (!drop) envStore.push_back(entry);
    }
    for (const auto& [name, value] : options.env) envStore.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    const char* workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (workDir && chdir(workDir) != 0) {
            const char msg[] = "run_tabload: cannot enter the working folder\n";
            (void)!write(2, msg, sizeof msg - 1);
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        const char msg[] = "run_tabload: cannot execute the program\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);

    // A child that stops reading stdin must not kill the test with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);

    RunResult result;
    std::size_t written = 0;
    int inFd = inPipe[1];
    if (options.stdinBytes.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    }
    int outFd = outPipe[0], errFd = errPipe[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    const auto interruptAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.interruptAfterMs);
    bool interruptDue = options.interruptAfterMs > 0;
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        if (interruptDue && std::chrono::steady_clock::now() >= interruptAt) {
            kill(pid, SIGINT);
            interruptDue = false;
        }
        if (interruptDue) {
            left = std::min(left, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      interruptAt - std::chrono::steady_clock::now()) +
                                      std::chrono::milliseconds(1));
        }
        int ready = poll(fds, n, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, options.stdinBytes.data() + written, options.stdinBytes.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 && errno != EAGAIN && errno != EINTR) written = options.stdinBytes.size();
                if (written == options.stdinBytes.size()) {
                    close(inFd);
                    inFd = -1;
                }
            } else {
                int& fd = fds[i].fd == outFd ? outFd : errFd;
                std::string& sink = fds[i].fd == outFd ? result.out : result.err;
                ssize_t r = read(fd, buffer, sizeof buffer);
                if (r > 0) {
                    sink.append(buffer, static_cast<std::size_t>(r));
                } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                    close(fd);
                    fd = -1;
                }
            }
        }
    }
    if (inFd >= 0) close(inFd);
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    sigaction(SIGPIPE, &previous, nullptr);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Runs the tabload binary under test with `args` (the subcommand first).
inline RunResult runTabload(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return runProgram(tabloadBinary(), args, options);
}

}  // namespace tabload::e2e
