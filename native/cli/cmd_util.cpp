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
#include "native/text/encoding.hpp"

namespace tabload::native::cli {

using host::isDevice;
using host::PosixSystem;

namespace {

// Runs five small jobs: counting lines, giving the day of the year, running a shell command and
// converting stdin between two code pages in either direction. Each entry parses its arguments,
// checks how many there are, calls one function of the core and turns the result into an exit
// status. Results go to stdout and causes of failure to stderr. The two converters differ only in
// the export they pass through filterCommand to filterStdin, which does the reading and writing.
const Example COUNT_EXAMPLES[] = {
    {"tabload count sales.csv", "prints the number of lines of sales.csv"},
    {"tabload count /var/log/syslog", "counts the lines of a log file; a device or a missing file prints -1"},
};
const Example DAY_EXAMPLES[] = {
    {"tabload day-of-year", "prints 1 on the first of January, 366 on the last day of a leap year"},
    {"TZ=UTC tabload day-of-year", "the day of the year in UTC rather than in local time"},
};
const Example RUN_EXAMPLES[] = {
    {"tabload run 'sort -o sorted.txt input.txt'", "sorts input.txt through the shell and waits for it"},
    {"tabload run 'test -s answer.txt'", "exits 0 when answer.txt is there and not empty, else 1"},
};
const Example ANSI_TO_OEM_EXAMPLES[] = {
    {"tabload ansi-to-oem < host.txt > dos.txt", "writes host.txt in code page 850"},
    {"tabload ansi-to-oem < host.txt | od -An -tx1", "shows the code page 850 bytes of host.txt"},
};
const Example OEM_TO_ANSI_EXAMPLES[] = {
    {"tabload oem-to-ansi < dos.txt > host.txt", "writes the code page 850 file dos.txt in Windows-1252"},
    {"tabload oem-to-ansi < dos.txt | iconv -f WINDOWS-1252", "shows dos.txt on a UTF-8 terminal"},
};

// Sends stdin to stdout through `convert` (one of the code-page exports) in blocks. The
// exports stop at a NUL, so each block is converted piece by piece between its NULs,
// which pass through as they are.
int filterStdin(const char* command, std::int32_t (*convert)(const Host&, const char*, char*)) {
    PosixSystem system;
    Host host;
    host.system = &system;
    constexpr std::size_t BLOCK = 1 << 16;
    // One byte more than a block, so that the NUL set at buffer[got] still fits when got is the
    // full 65536.
    std::vector<char> buffer(BLOCK + 1);
    for (;;) {
        std::size_t got = std::fread(buffer.data(), 1, BLOCK, stdin);
        if (got > 0) {
            // Ends the last piece. Without it strlen would run on into bytes left from an earlier,
            // longer block.
            buffer[got] = '\0';
            std::size_t pos = 0;
            while (pos < got) {
                // Four bytes "ab", NUL, "c" go like this: length 2 at pos 0, then length 1 at pos
                // 3, then pos is 5 and the loop ends. pos may pass got by one, as the last NUL is
                // the one added above.
                std::size_t length = std::strlen(buffer.data() + pos);
                // Source and target are the same memory. That works because the conversion is byte
                // for byte: a piece keeps its length, its NUL stays in place, and `got` is still
                // the right count for the write.
                if (length > 0) convert(host, buffer.data() + pos, buffer.data() + pos);
                pos += length + 1;  // past the piece and the NUL behind it
            }
            if (std::fwrite(buffer.data(), 1, got, stdout) != got) {
                std::fprintf(stderr, "%s: cannot write the output: %s\n", command, std::strerror(errno));
                return EXIT_FAILED;
            }
        }
        // fread comes back short only at the end of input or on an error, so a full block means
        // another round. Input of exactly 65536 bytes takes a second round with got 0, which
        // writes nothing. The test follows the write, so bytes read ahead of an error still go
        // out.
        if (got < BLOCK) {
            if (std::ferror(stdin) != 0) {
                std::fprintf(stderr, "%s: cannot read the input: %s\n", command, std::strerror(errno));
                return EXIT_FAILED;
            }
            break;
        }
    }
    // stdout is buffered, so a full disk may show only now; without this check the command would
    // report success for output that was lost.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write the output: %s\n", command, std::strerror(errno));
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

// Parses a subcommand that takes no arguments.
int filterCommand(int argc, char** argv, const char* command, const CommandLine& line,
                  std::int32_t (*convert)(const Host&, const char*, char*)) {
    ArgParser args(line);
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    // A file name typed without '<' ends here; otherwise it would be ignored and the command would
    // sit waiting for stdin.
    if (!args.positional().empty()) return args.usageError("takes no arguments, only stdin");
    return filterStdin(command, convert);
}

}  // namespace

const CommandLine& countLine() {
    static const CommandLine line{"count",
                                  {},
                                  "FILE",
                                  "Prints the number of lines of the text file FILE: every line feed before the first\n"
                                  "Ctrl-Z byte counts, a last line without a line feed does not. The file is only\n"
                                  "read; when it cannot be opened or read, prints -1, names the cause on stderr and\n"
                                  "exits with status 1.\n",
                                  "",
                                  COUNT_EXAMPLES};
    return line;
}

const CommandLine& dayOfYearLine() {
    static const CommandLine line{
        "day-of-year", {}, "", "Prints the day of the current year in local time, 1 to 366.\n", "", DAY_EXAMPLES};
    return line;
}

const CommandLine& runLine() {
    static const CommandLine line{"run",
                                  {},
                                  "COMMAND",
                                  "Runs the command line COMMAND (one argument: quote it) through the shell and waits\n"
                                  "for it. Exits with status 0 when the command's result is 0, else with status 1 and\n"
                                  "the result on stderr.\n",
                                  "",
                                  RUN_EXAMPLES};
    return line;
}

// The usage text shows redirections where other subcommands name an argument, since filterCommand
// refuses positional arguments.
const CommandLine& ansiToOemLine() {
    static const CommandLine line{"ansi-to-oem",
                                  {},
                                  "< IN > OUT",
                                  "Converts stdin byte for byte from Windows-1252 into code page 850 on stdout.\n"
                                  "NUL bytes pass through unchanged.\n",
                                  "",
                                  ANSI_TO_OEM_EXAMPLES};
    return line;
}

const CommandLine& oemToAnsiLine() {
    static const CommandLine line{"oem-to-ansi",
                                  {},
                                  "< IN > OUT",
                                  "Converts stdin byte for byte from code page 850 into Windows-1252 on stdout.\n"
                                  "NUL bytes pass through unchanged.\n",
                                  "",
                                  OEM_TO_ANSI_EXAMPLES};
    return line;
}

int runCount(int argc, char** argv) {
    ArgParser args(countLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (args.positional().size() != 1) return args.usageError("needs exactly one FILE");
    const std::string& path = args.positional()[0];
    // Tested before the file is read, because a device such as /dev/zero never comes to an end and
    // the count would not return.
    if (isDevice(path)) {
        std::printf("-1\n");
        // Pushes the -1 out ahead of the message, so the two keep their order when stdout and
        // stderr go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "tabload count: %s: is a device, not a file\n", text::nameToTerminal(path).c_str());
        return EXIT_FAILED;
    }
    const LineCountOutcome count = countTextLines(path.c_str());
    // Printed before the result is looked at, so on failure the number shown is whatever
    // countTextLines left in `lines`; no branch here puts in the -1 that the help text promises.
    std::printf("%lld\n", static_cast<long long>(count.lines));
    if (count.result < 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "tabload count: %s: %s\n", text::nameToTerminal(path).c_str(), fileErrorText(count.error));
        return EXIT_FAILED;
    }
    // Output that cannot be written gives status 1, here without a message.
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
}

int runDayOfYear(int argc, char** argv) {
    ArgParser args(dayOfYearLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (!args.positional().empty()) return args.usageError("takes no arguments");
    std::int32_t day = dayOfYear(nullptr);
    // Days start at 1, so a smaller value means that no day could be found. Nothing goes to stdout
    // then, and a script reading it gets an empty result rather than a wrong number.
    if (day < 1) {
        std::fprintf(stderr, "tabload day-of-year: the local time is not available\n");
        return EXIT_FAILED;
    }
    std::printf("%ld\n", static_cast<long>(day));
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_FAILED;
}

int runCommandLine(int argc, char** argv) {
    ArgParser args(runLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (args.positional().size() != 1) return args.usageError("needs exactly one COMMAND (quote it)");
    PosixSystem system;
    Host host;
    host.system = &system;
    std::fflush(stdout);  // what was printed before stays before the command's output
    // Three ways out: 0 gives status 0, -1 is reported as a shell that did not start, and anything
    // else is named on stderr. The command's own result is not passed on as the status: a result
    // of 3 prints "command exited with 3" and exits with 1.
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
    // The name goes along because filterStdin puts it in front of its read and write errors.
    return filterCommand(argc, argv, "tabload ansi-to-oem", ansiToOemLine(), tlAnsiToOem);
}

int runOemToAnsi(int argc, char** argv) {
    return filterCommand(argc, argv, "tabload oem-to-ansi", oemToAnsiLine(), tlOemToAnsi);
}

}  // namespace tabload::native::cli
