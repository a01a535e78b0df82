// The tabload command: one subcommand per job, each calling the export of the core that
// does the job, with the native host in place of the Windows host.
#pragma once

namespace tabload::native::cli {

// Exit statuses of every subcommand.
inline constexpr int EXIT_DONE = 0;    // the job was done (the export returned 1)
inline constexpr int EXIT_FAILED = 1;  // the job failed
inline constexpr int EXIT_USAGE = 2;   // the command line was wrong

// Runs the command line of `tabload`; returns the exit status.
int runTabload(int argc, char** argv);

// The subcommands; argv[0] is the subcommand's name.
int runCount(int argc, char** argv);
int runDayOfYear(int argc, char** argv);
int runCommandLine(int argc, char** argv);
int runAnsiToOem(int argc, char** argv);
int runOemToAnsi(int argc, char** argv);
int runFtp(int argc, char** argv);
int runBsc(int argc, char** argv);
int runConvert(int argc, char** argv);
int runImportFixed(int argc, char** argv);
int runImportCsv(int argc, char** argv);

}  // namespace tabload::native::cli
