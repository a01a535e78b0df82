#include "native/host/interrupt.hpp"

#include <signal.h>

#include <csignal>

namespace tabload::native::host {

namespace {

volatile std::sig_atomic_t interrupted = 0;  // set by the handler, read by the job's loop

void onInterrupt(int) { interrupted = 1; }

}  // namespace

void watchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Reads go on after the handler; the second interrupt takes the default way out.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
}

bool interruptRequested() { return interrupted != 0; }

int interruptedStatus() { return 128 + SIGINT; }

}  // namespace tabload::native::host
