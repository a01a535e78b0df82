// The utility subcommands: count, day-of-year, run, ansi-to-oem and oem-to-ansi.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/utilities.hpp"

#include "native/cli/args.hpp"
#include "native/cli/commands.hpp"
#include "native/host/native_host.hpp"

namespace tabload::native::cli {

using host::isDevice;
using host::PosixSystem;

namespace {

const char COUNT_USAGE[] = "usage: tabload count FILE\n"
                           "\n"
                           "Prints the number of lines of the text file FILE: every line feed before the first\n"
                           "Ctrl-Z byte counts, a last line without a line feed does not. The file is only\n"
                           "read; when it cannot be opened or read, prints -1, names the cause on stderr and\n"
                           "exits with status 1.\n";

const char DAY_USAGE[] = "usage: tabload day-of-year\n"
                         "\n"
                         "Prints the day of the current year in local time, 1 to 366.\n";

const char RUN_USAGE[] = "usage: tabload run COMMAND\n"
                         "\n"
                         "Runs the command line COMMAND (one argument: quote it) through the shell and waits\n"
                         "for it. Exits with status 0 when the command's result is 0, else with status 1 and\n"
                         "the result on stderr.\n";

const char ANSI_TO_OEM_USAGE[] = "usage: tabload ansi-to-oem < IN > OUT\n"
                                 "\n"
                                 "Converts stdin byte for byte from Windows-1252 into code page 850 on stdout.\n"
                                 "NUL bytes pass through unchanged.\n";

const char OEM_TO_ANSI_USAGE[] = "usage: tabload oem-to-ansi < IN > OUT\n"
                                 "\n"
                                 "Converts stdin byte for byte from code page 850 into Windows-1252 on stdout.\n"
                                 "NUL bytes pass through unchanged.\n";

// Sends stdin to stdout through `convert` (one of the code-page exports) in blocks. The
// exports stop at a NUL, so each block is converted piece by piece between its NULs,
// which pass through as they are.
int filterStdin(const char* command, std::int32_t (*convert)(const Host&, const char*, char*)) {
    PosixSystem system;
    Host host;
    host.system = &system;
    constexpr std::size_t BLOCK = 1 << 16;
    std::vector<char> buffer(BLOCK + 1);
    for (;;) {
        std::size_t got = std::fread(buffer.data(), 1, BLOCK, stdin);
        if (got > 0) {
            buffer[got] = '\0';
            std::size_t pos = 0;
            while (pos < got) {
                std::size_t length = std::strlen(buffer.data() + pos);
                if (length > 0) convert(host, buffer.data() + pos, buffer.data() + pos);
                pos += length + 1;  // past the piece and the NUL behind it
            }
            if (std::fwrite(buffer.data(), 1, got, stdout) != got) {
                std::fprintf(stderr, "%s: cannot write the output: %s\n", command, std::strerror(errno));
                return EXIT_FAILED;
            }
        }
        if (got < BLOCK) {
            if (std::ferror(stdin) != 0) {
                std::fprintf(stderr, "%s: cannot read the input: %s\n", command, std::strerror(errno));
                return EXIT_FAILED;
            }
            break;
        }
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write the output: %s\n", command, std::strerror(errno));
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

// Parses a subcommand that takes no arguments.
int filterCommand(int argc, char** argv, const char* command, const char* usage,
                  std::int32_t (*convert)(const Host&, const char*, char*)) {
    ArgParser args(command, usage, {});
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (!args.positional().empty()) return args.usageError("takes no arguments, only stdin");
    return filterStdin(command, convert);
}

}  // namespace

int runCount(int argc, char** argv) {
    ArgParser args("tabload count", COUNT_USAGE, {});
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (args.positional().size() != 1) return args.usageError("needs exactly one FILE");
    const std::string& path = args.positional()[0];
    if (isDevice(path)) {
        std::printf("-1\n");
        std::fflush(stdout);
        std::fprintf(stderr, "tabload count: %s: is a device, not a file\n", path.c_str());
        return EXIT_FAILED;
    }
    const LineCountOutcome count = countTextLines(path.c_str());
    std::printf("%ld\n", static_cast<long>(count.result));
    if (count.result < 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "tabload count: %s: %s\n", path.c_str(), fileErrorText(count.error));
        return EXIT_FAILED;
    }
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
}

int runDayOfYear(int argc, char** argv) {
    ArgParser args("tabload day-of-year", DAY_USAGE, {});
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (!args.positional().empty()) return args.usageError("takes no arguments");
    std::int32_t day = dayOfYear(nullptr);
    if (day < 1) {
        std::fprintf(stderr, "tabload day-of-year: the local time is not available\n");
        return EXIT_FAILED;
    }
    std::printf("%ld\n", static_cast<long>(day));
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
}

int runCommandLine(int argc, char** argv) {
    ArgParser args("tabload run", RUN_USAGE, {});
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (args.positional().size() != 1) return args.usageError("needs exactly one COMMAND (quote it)");
    PosixSystem system;
    Host host;
    host.system = &system;
    std::fflush(stdout);  // what was printed before stays before the command's output
    std::int32_t result = tlSyscommand(host, args.positional()[0].c_str());
    if (result == 0) return EXIT_DONE;
    if (result == -1) {
        std::fprintf(stderr, "tabload run: no shell could be started\n");
    } else {
        std::fprintf(stderr, "tabload run: command exited with %ld\n", static_cast<long>(result));
    }
    return EXIT_FAILED;
}

int runAnsiToOem(int argc, char** argv) {
    return filterCommand(argc, argv, "tabload ansi-to-oem", ANSI_TO_OEM_USAGE, tlAnsiToOem);
}

int runOemToAnsi(int argc, char** argv) {
    return filterCommand(argc, argv, "tabload oem-to-ansi", OEM_TO_ANSI_USAGE, tlOemToAnsi);
}

}  // namespace tabload::native::cli
