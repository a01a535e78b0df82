// Ctrl-C during a long job: the first interrupt asks the job to stop at its next line, so
// that the command can say where it stopped and what was kept; a second one ends the
// process at once, as an interrupt always did.
#pragma once

namespace tabload::native::host {

// From now on, the first SIGINT only sets the flag that interruptRequested() reads; the
// handler is then reset, so the next SIGINT ends the process.
void watchInterrupts();

// Whether an interrupt arrived since watchInterrupts().
bool interruptRequested();

// The exit status of a job ended by an interrupt: 128 + SIGINT.
int interruptedStatus();

}  // namespace tabload::native::host
