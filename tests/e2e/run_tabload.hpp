// Runs the tabload command (or a helper program) as a child process for an end-to-end
// test: given arguments, optional stdin bytes, extra or removed environment variables, a
// working folder and a signal at a set moment; captures the exit status and every byte of
// stdout and stderr. A test that acts while the child runs holds it as a Child.
//
//     auto r = tabload::e2e::runTabload({"count", file});
//     EXPECT_EQ(r.exitCode, 0) << r.err;
//     EXPECT_EQ(r.out, "3\n");
//
//     tabload::e2e::Child load(tabload::e2e::tabloadBinary(), {"import-csv", ...});
//     ASSERT_TRUE(load.awaitErr("has not answered", 30)) << load.err();
//     load.signal(SIGINT);
//     const auto r = load.finish();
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
    int interruptAfterMs = 0;                // interruptSignal to the child after this long; 0: none
    int interruptSignal = SIGINT;            // what is sent then: Ctrl-C unless told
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

// A program running as a child: its stdin fed from RunOptions::stdinBytes, its stdout and
// stderr read into a RunResult while the test waits for a text or sends a signal. The
// constructor throws std::runtime_error only when the child cannot be set up at all (no
// pipe, no fork); a program that cannot be executed ends with exit status 127 and a reason
// on stderr. A child still running when the object goes is killed and reaped.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {})
        : options_(options) {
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
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::signal(SIGPIPE, SIG_DFL);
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
        const auto now = std::chrono::steady_clock::now();
        deadline_ = now + std::chrono::seconds(options.timeoutSeconds);
        interruptAt_ = now + std::chrono::milliseconds(options.interruptAfterMs);
        interruptDue_ = options.interruptAfterMs > 0;
        inFd_ = inPipe[1];
        if (options_.stdinBytes.empty()) {
            close(inFd_);
            inFd_ = -1;
        } else {
            fcntl(inFd_, F_SETFL, fcntl(inFd_, F_GETFL) | O_NONBLOCK);
        }
        outFd_ = outPipe[0];
        errFd_ = errPipe[0];
    }
    ~Child() {
        if (reaped_) return;
        kill(pid_, SIGKILL);
        closeAll();
        reap();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Feeds stdin and reads stdout and stderr until stderr holds `text`, `seconds` have
    // passed or the child closed both; whether stderr holds `text`.
    bool awaitErr(const std::string& text, int seconds) {
        pump(std::chrono::steady_clock::now() + std::chrono::seconds(seconds),
             [&] { return result_.err.find(text) != std::string::npos; });
        return result_.err.find(text) != std::string::npos;
    }

    // Sends the signal `number` to the child.
    void signal(int number) { kill(pid_, number); }

    // Feeds the rest of stdin, reads stdout and stderr to their end and waits for the child;
    // what it did. A child that has not closed both by RunOptions::timeoutSeconds after its
    // start is killed.
    RunResult finish() {
        if (!reaped_) {
            pump(deadline_, [] { return false; });
            if (outFd_ >= 0 || errFd_ >= 0) {
                kill(pid_, SIGKILL);
                result_.timedOut = true;
            }
            closeAll();
            reap();
        }
        return result_;
    }

    // What the child wrote to stderr so far.
    const std::string& err() const { return result_.err; }

private:
    // Moves bytes between the pipes and the result until `done()` holds, `until` has come or
    // stdout and stderr are both closed; sends the RunOptions::interruptSignal when it is due.
    template <class Done>
    void pump(std::chrono::steady_clock::time_point until, Done done) {
        // A child that stops reading stdin must not kill the test with SIGPIPE.
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        char buffer[65536];
        while ((outFd_ >= 0 || errFd_ >= 0) && !done()) {
            pollfd fds[3];
            int n = 0;
            if (inFd_ >= 0) fds[n++] = {inFd_, POLLOUT, 0};
            if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
            if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (interruptDue_ && std::chrono::steady_clock::now() >= interruptAt_) {
                kill(pid_, options_.interruptSignal);
                interruptDue_ = false;
            }
            if (interruptDue_) {
                left = std::min(left, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          interruptAt_ - std::chrono::steady_clock::now()) +
                                          std::chrono::milliseconds(1));
            }
            int ready = poll(fds, n, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) break;
            for (int i = 0; i < n; ++i) {
                if (fds[i].revents == 0) continue;
                if (fds[i].fd == inFd_) {
                    const std::string& bytes = options_.stdinBytes;
                    ssize_t w = write(inFd_, bytes.data() + written_, bytes.size() - written_);
                    if (w > 0) written_ += static_cast<std::size_t>(w);
                    if (w < 0 && errno != EAGAIN && errno != EINTR) written_ = bytes.size();
                    if (written_ == bytes.size()) {
                        close(inFd_);
                        inFd_ = -1;
                    }
                } else {
                    int& fd = fds[i].fd == outFd_ ? outFd_ : errFd_;
                    std::string& sink = fds[i].fd == outFd_ ? result_.out : result_.err;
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
        sigaction(SIGPIPE, &previous, nullptr);
    }

    void closeAll() {
        for (int* fd : {&inFd_, &outFd_, &errFd_}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }

    void reap() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED(status)) {
            result_.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result_.signal = WTERMSIG(status);
        }
        reaped_ = true;
    }

    RunOptions options_;                                 // how it was started
    pid_t pid_ = -1;                                     // the child
    int inFd_ = -1, outFd_ = -1, errFd_ = -1;            // the test's ends of its pipes; -1: closed
    std::size_t written_ = 0;                            // bytes of stdin written so far
    std::chrono::steady_clock::time_point deadline_;     // when finish() kills it
    std::chrono::steady_clock::time_point interruptAt_;  // when the interrupt signal is due
    bool interruptDue_ = false;                          // the interrupt signal is still to be sent
    bool reaped_ = false;                                // waited for; result_ is complete
    RunResult result_;                                   // what it did so far
};

// Runs `program` (a path) with `args` (argv[1..]) to its end; throws as Child does.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {}) {
    return Child(program, args, options).finish();
}

// Runs the tabload binary under test with `args` (the subcommand first).
inline RunResult runTabload(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return runProgram(tabloadBinary(), args, options);
}

}  // namespace tabload::e2e
