#include "native/cli/commands.hpp"

#include <cstdio>
#include <cstring>

#include "native/platform/posix_file_system.hpp"

namespace tabload::native::cli {

namespace {

// The command only ever reads its inputs. The update opening tells nothing here (no
// other program's hold on a file shows in it) and would refuse a read-only file, so the
// command's file system opens such inputs for reading alone, for as long as it runs. A
// file system installed before (a test's stand-in) stays in place.
class ReadOnlyInputs {
public:
    ReadOnlyInputs() : previous_(installFileSystem(&files_)) {
        if (previous_ != nullptr) installFileSystem(previous_);
    }
    ~ReadOnlyInputs() { installFileSystem(previous_); }
    ReadOnlyInputs(const ReadOnlyInputs&) = delete;
    ReadOnlyInputs& operator=(const ReadOnlyInputs&) = delete;

private:
    platform::PosixFileSystem files_{platform::UpdateOpening::ReadOnly};  // the command's file system
    FileSystem* previous_;  // the file system installed before; null: the platform's
};

// Append a line here for every new subcommand.
const Subcommand SUBCOMMANDS[] = {
    {"count", runCount, countLine, "count the lines of a text file"},
    {"day-of-year", runDayOfYear, dayOfYearLine, "print today's day of the year"},
    {"run", runCommandLine, runLine, "run a command line through the shell"},
    {"ansi-to-oem", runAnsiToOem, ansiToOemLine, "convert stdin from Windows-1252 to code page 850"},
    {"oem-to-ansi", runOemToAnsi, oemToAnsiLine, "convert stdin from code page 850 to Windows-1252"},
    {"ftp", runFtp, ftpLine, "script and start an FTP transfer to or from a register"},
    {"bsc", runBsc, bscLine, "script and start a BSC line driver transfer to or from a register"},
    {"convert", runConvert, convertLine, "convert a register data file to host text or back"},
    {"import-fixed", runImportFixed, importFixedLine, "load a fixed-width text file into one or two tables"},
    {"import-csv", runImportCsv, importCsvLine, "load a delimited text file into a table"},
};

void printOverview(std::FILE* out) {
    std::fprintf(out, "usage: tabload SUBCOMMAND [OPTIONS] [ARGUMENTS]\n\nsubcommands:\n");
    for (const Subcommand& s : SUBCOMMANDS) std::fprintf(out, "  %-14s %s\n", s.name, s.summary);
    std::fprintf(out, "\n'tabload SUBCOMMAND --help' (or -h) describes one subcommand;\n"
                      "'tabload --version' prints the version. See also tabload(1).\n");
}

}  // namespace

std::span<const Subcommand> subcommands() { return SUBCOMMANDS; }

int runTabload(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "tabload: missing subcommand (try 'tabload --help')\n");
        return EXIT_USAGE;
    }
    if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0) {
        std::printf("tabload %s\n", TABLOAD_VERSION);
        return EXIT_DONE;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
        printOverview(stdout);
        return EXIT_DONE;
    }
    for (const Subcommand& s : SUBCOMMANDS) {
        if (std::strcmp(argv[1], s.name) == 0) {
            const ReadOnlyInputs inputs;
            return s.run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "tabload: unknown subcommand '%s' (try 'tabload --help')\n", argv[1]);
    return EXIT_USAGE;
}

}  // namespace tabload::native::cli
