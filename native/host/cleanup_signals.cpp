#include "native/host/cleanup_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "native/platform/posix_file_system.hpp"

namespace tabload::native::host {

namespace {

constexpr std::size_t MESSAGE_ROOM = 1024;  // the line told on a signal
char message[MESSAGE_ROOM + 8];             // a bar's clearing and the line, made before any signal
std::size_t messageSize = 0;                // bytes of message
bool alwaysTell = false;                    // the line is told whatever is pending (no named output)

void onSignal(int number) {
    // The line is told only while an output is still being written: before it is opened
    // and after it took its name, the signal ends the process without a word of ours.
    if (platform::removePendingReplacements() > 0 || alwaysTell) {
        static_cast<void>(::write(STDERR_FILENO, message, messageSize));
    }
    ::signal(number, SIG_DFL);
    ::raise(number);
}

}  // namespace

void removeOutputsOnSignals(const char* text, bool namedOutputs) {
    alwaysTell = !namedOutputs;
    messageSize = 0;
    if (::isatty(STDERR_FILENO) != 0) {  // a progress bar may stand on the line
        for (const char c : {'\r', '\033', '[', 'K'}) message[messageSize++] = c;
    }
    const std::size_t length = std::min(std::strlen(text), MESSAGE_ROOM);
    std::copy_n(text, length, message + messageSize);
    messageSize += length;

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigfillset(&action.sa_mask);  // one signal at a time removes the files
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(number, &action, nullptr);
    }
}

void reportBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace tabload::native::host
