// Ctrl-C, SIGTERM and SIGHUP during a long job: the first of them asks the job to stop at
// its next line (or cancels the database statement it waits for), so that the command can
// say where it stopped and what was kept; a second one ends the process at once, as the
// signal always did.
#pragma once

namespace tabload::native::host {

// From now on, the first SIGINT, SIGTERM or SIGHUP only sets the flag that
// interruptRequested() reads; the handlers are then reset, so the next one ends the process.
void watchInterrupts();

// Whether an interrupt arrived since watchInterrupts().
bool interruptRequested();

// The exit status of a job ended by an interrupt: 128 + the signal's number (SIGINT's when
// none came).
int interruptedStatus();

}  // namespace tabload::native::host
