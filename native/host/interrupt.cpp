#include "native/host/interrupt.hpp"

#include <signal.h>

#include <csignal>

namespace tabload::native::host {

namespace {

constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP};  // the signals that ask a job to stop

volatile std::sig_atomic_t interrupted = 0;  // the signal that arrived first, read by the job's loop; 0: none

void onInterrupt(int signal) {
    if (interrupted == 0) interrupted = signal;
    // The next one of them takes the default way out.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int s : WATCHED) {
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == onInterrupt) {
            ::sigaction(s, &byDefault, nullptr);
        }
    }
}

}  // namespace

void watchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int s : WATCHED) sigaddset(&action.sa_mask, s);
    // Reads go on after the handler; a wait for the database server wakes up and looks.
    action.sa_flags = SA_RESTART;
    for (int s : WATCHED) {
        // A signal that the caller ignores (nohup, a background job) stays ignored.
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

bool interruptRequested() { return interrupted != 0; }

int interruptedStatus() { return 128 + (interrupted != 0 ? static_cast<int>(interrupted) : SIGINT); }

}  // namespace tabload::native::host
