// The tabload command: one subcommand per job, each calling the export of the core that
// does the job, with the native host in place of the Windows host.
#pragma once

#include <span>

#include "native/cli/options.hpp"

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

// The command lines of the subcommands (their options, --help, completions).
const CommandLine& countLine();
const CommandLine& dayOfYearLine();
const CommandLine& runLine();
const CommandLine& ansiToOemLine();
const CommandLine& oemToAnsiLine();
const CommandLine& ftpLine();
const CommandLine& bscLine();
const CommandLine& convertLine();
const CommandLine& importFixedLine();
const CommandLine& importCsvLine();

// One subcommand of tabload.
struct Subcommand {
    const char* name;                   // as typed after "tabload"
    int (*run)(int argc, char** argv);  // the subcommand's entry
    const CommandLine& (*line)();       // its command line
    const char* summary;                // one line for the overview
};

// Every subcommand, in the order of the overview.
std::span<const Subcommand> subcommands();

}  // namespace tabload::native::cli
