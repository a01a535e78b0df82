// Signals that end a job which writes its outputs under temporary names (Ctrl-C, SIGTERM,
// SIGHUP): the files not yet in place are removed, a line says so, and the process ends by
// the same signal, so that every output keeps what it held before the job.
#pragma once

namespace tabload::native::host {

// From now on SIGINT, SIGTERM and SIGHUP remove the outputs still being written, print
// `message` (one line, its line end included) on stderr after clearing a progress bar, and
// end the process as the signal does. With `namedOutputs` the line is printed only when a
// file being written was removed (not before it was opened, nor after it took its name). A signal ignored when this is called stays ignored.
// A message longer than 1 KiB is cut.
void removeOutputsOnSignals(const char* message, bool namedOutputs);

// From now on a write to a pipe whose reader has gone fails with the broken pipe as its
// reason, instead of ending the process without a word.
void reportBrokenPipes();

}  // namespace tabload::native::host
