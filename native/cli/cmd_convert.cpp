// `tabload convert`: converts a register data file to host text or host text to a register
// data file through the core's conversion, and reports from its outcome.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "register/convert.hpp"

#include "native/cli/args.hpp"
#include "native/cli/commands.hpp"
#include "native/cli/import_common.hpp"
#include "native/host/cleanup_signals.hpp"
#include "native/host/native_host.hpp"
#include "native/host/progress_bar.hpp"
#include "native/platform/posix_file_system.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::cli {

using text::nameToTerminal;

using host::isRegularFile;
using host::ProgressBar;
using host::removeOutputsOnSignals;
using host::reportBrokenPipes;

namespace {

// The defaults and limits in these texts are wording only. runConvert passes 0 and 2048 again as
// its defaults and problemText words the ranges again, so a changed limit has to be changed in
// each of those places. Rules that tie options together, such as --filter with --from-register,
// are enforced in runConvert by code of its own.
const OptionRow CONVERT_ROWS[] = {
    {"from-register", ValueKind::Flag, "", "INPUT is a register file, OUTPUT host text", Presence::OneOf},
    {"to-register", ValueKind::Flag, "", "INPUT is host text, OUTPUT a register file", Presence::OneOf},
    {"framed", ValueKind::Flag, "",
     "the register file has records: D (line ends), P (line goes on),\n"
     "E (end record), each with the three-digit register number"},
    {"register", ValueKind::Number, "N", "the register's number, 0 to 999 (default 0; --to-register only)"},
    {"max-record", ValueKind::Number, "N",
     "longest framed record, letter, number and suffix included, at most\n"
     "2048 (default 2048; --to-register --framed only)"},
    {"suffix", ValueKind::Text, "TEXT",
     "up to 7 characters after the number in each line's first record and\n"
     "in the end record (default empty; --to-register --framed only)"},
    {"filter", ValueKind::Text, "POS:LEN:TEXT",
     "keep only lines whose LEN characters at 0-based position POS equal the\n"
     "first LEN characters of TEXT (lines too short for the field are kept);\n"
     "POS -1 or LEN 0 keeps every line. TEXT may hold colons.\n"
     "--from-register only."},
    {"quiet", ValueKind::Flag, "", "no progress bar"},
};

// In the first example 0:1:D is position 0, length 1 and text D, so one character at the start of
// a line is compared. In the second, - as OUTPUT becomes an empty output name in runConvert, which
// selects standard output.
const Example CONVERT_EXAMPLES[] = {
    {"tabload convert --from-register --framed --filter 0:1:D ADS001.DAT sales.txt",
     "unframes the register file ADS001.DAT into host text, keeping only the lines that begin with D"},
    {"tabload convert --to-register --framed --register 7 prices.txt -",
     "writes prices.txt as framed records of register 7 on standard output"},
};

}  // namespace

// The description is built on the first call and lives until the program ends, so the reference
// may be kept. runConvert gives it to its ArgParser, so the options that are parsed and the ones
// that help shows come from the same rows.
const CommandLine& convertLine() {
    // The letters outside ASCII are written as the bytes of their UTF-8 form, which keeps the
    // source file plain ASCII. A \x escape takes in every hexadecimal digit that follows it, so
    // the character after such a byte must not be a digit or a letter from a to f; here it is a
    // blank, a backslash or a bracket.
    static const CommandLine line{
        "convert",
        {CONVERT_ROWS},
        "INPUT OUTPUT",
        "Converts INPUT into OUTPUT (created or replaced). The register side uses the 7-bit German\n"
        "character set ([ \\ ] { | } ~ for \xC3\x84 \xC3\x96 \xC3\x9C \xC3\xA4 \xC3\xB6 \xC3\xBC \xC3\x9F), the host side Windows-1252; both are\n"
        "text files with CR LF line ends.\n",
        "INPUT or OUTPUT may be - for standard input or output, read or written from where they\n"
        "stand. "
        "INPUT is only read; it may be a pipe, except with a --filter whose POS+LEN passes 4096,\n"
        "which may read it twice. --to-register writes characters\n"
        "that the register set cannot hold (8-bit letters other than the seven above) unchanged\n"
        "and warns once with their count and the first line holding one. OUTPUT is written into\n"
        "a new file in its folder that takes its name only when the conversion is complete: when\n"
        "OUTPUT cannot be written completely, or Ctrl-C, SIGTERM or SIGHUP ends the conversion,\n"
        "OUTPUT keeps what it held (a register must never receive a truncated file) and the\n"
        "command says why and exits 1 (or by the signal). A pipe or a device as OUTPUT, and\n"
        "standard output, are written as they stand: what reached them cannot be taken back.\n",
        CONVERT_EXAMPLES,
    };
    return line;
}

namespace {

// The one-line reason for an argument outside its limits.
std::string problemText(ConvertArgumentProblem problem) {
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out an enumerator without a text. The return below the switch serves only a value outside
    // the enumeration.
    switch (problem) {
        // An empty text means that nothing is wrong. runConvert compares with None before it asks
        // for a text, so it never prints this one.
        case ConvertArgumentProblem::None: return "";
        case ConvertArgumentProblem::RegisterNumber: return "--register takes a number from 0 to 999";
        case ConvertArgumentProblem::RecordSuffix: return "--suffix takes at most 7 characters";
        // The lower limit moves with the suffix: with a suffix of 3 characters the prefix is 4 + 3
        // = 7, so the smallest length is 8; with the longest suffix of 7 it is 12.
        case ConvertArgumentProblem::MaxRecordLength:
            return "--max-record must be at most 2048 and greater than the record prefix "
                   "(4 characters and the suffix)";
        case ConvertArgumentProblem::FilterText: return "the text of --filter takes at most 79 characters";
        case ConvertArgumentProblem::FilterPosition: return "the position of --filter must not be below -1";
        case ConvertArgumentProblem::FilterLength: return "the length of --filter must not be negative";
    }
    return "invalid arguments";
}

// The progress bar of a long conversion: the input's bytes done of its size.
class ByteProgress final : public ConvertProgress {
public:
    // A total of 0 means that the size is not known, and the bar is told so with -1. An empty file
    // has the size 0 too and is treated the same way.
    ByteProgress(std::uint64_t total, bool enabled) : bar_(stderr, enabled, "bytes") {
        bar_.setTotal(total > 0 ? static_cast<std::int64_t>(total) : -1);
    }

    // The conversion calls this through ConvertProgress. The count goes on unscaled, in the same
    // unit as the total, so both must be bytes of the input; the cast is there because the bar
    // takes signed numbers.
    void advanced(std::uint64_t bytesRead) override { bar_.update(static_cast<std::int64_t>(bytesRead)); }

    // Clears the bar before other output follows.
    void finish() { bar_.finish(); }

private:
    ProgressBar bar_;  // on stderr, only when it is a terminal
};

// The input of a conversion as the command has it: a named file, or standard input read
// from its descriptor as it stands.
struct ConvertInput {
    // Kept beside `path` because `path` is empty for standard input, while messages still need
    // something to show.
    std::string name;              // as given ("-": standard input), for messages
    std::string path;              // the file the conversion opens; empty: standard input
    // Owned here. The request gets only a raw pointer to it, so this struct has to outlive the
    // conversion.
    std::unique_ptr<File> stream;  // standard input
    std::unique_ptr<File> again;   // its second reading, for a filter that reads the input twice
    // Used for display only: the conversion itself is not told this number.
    std::uint64_t size = 0;        // bytes to read, for the progress bar; 0: not known
};

// Takes the input `given` ("-": standard input) for a conversion into `output` (empty:
// standard output) that reads it twice when `readsTwice`. False, with the reason on
// stderr, when it cannot be converted: a device, a pipe to be read twice, a standard input
// that is not open or is the output itself.
bool takeInput(const std::string& given, const std::string& output, bool readsTwice, ConvertInput& in) {
    // The name is stored before any check. `path` is filled only for a named file, and runConvert
    // later takes an empty `path` as the sign to pass no file name.
    in.name = given;
    const bool standardInput = given == "-";
    if (!standardInput) in.path = given;
    const std::string shown = nameToTerminal(given);
    struct stat info {};
    // Standard input is examined through its descriptor, since it has no name to look up. For a
    // named file stat follows symbolic links, so the checks below apply to the file that a link
    // leads to. If stat fails on a name, the input is not refused here: `known` stays false, the
    // checks are passed over, and the conversion reports its own failure to open the file.
    const bool known = standardInput ? ::fstat(STDIN_FILENO, &info) == 0 : ::stat(given.c_str(), &info) == 0;
    if (standardInput && !known) {
        std::fprintf(stderr, "tabload convert: cannot read '-': standard input is not open\n");
        return false;
    }
    // This also refuses a terminal as standard input and names such as /dev/null, which are
    // character devices.
    if (known && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
        std::fprintf(stderr, "tabload convert: '%s' is a device, not a file\n", shown.c_str());
        return false;
    }
    // A pipe is read as it comes, unless the filter may need the input a second time.
    if (known && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) && readsTwice) {
        std::fprintf(stderr,
                     "tabload convert: '%s' is a pipe; the conversion may read its input twice, so give it a file\n",
                     shown.c_str());
        return false;
    }
    // Only a regular file has a size that says how much there is to read. For a pipe or a socket
    // the 0 stays, and the bar runs without a total.
    if (known && S_ISREG(info.st_mode)) in.size = static_cast<std::uint64_t>(info.st_size);
    // A named input is done here, as the conversion opens it by its path. The comparison with the
    // output below is for standard input alone; for two names reportOutcome has the status
    // SameFile.
    if (!standardInput) return true;

    struct stat out {};
    // An inode number is unique only within its file system, so the device must match as well.
    // Together they find the same file under another name or through a link, as with `- a.txt <
    // a.txt`. An output that does not exist yet makes stat fail and cannot clash. `info` is filled
    // at this point, because a failed fstat has already returned.
    if (!output.empty() && ::stat(output.c_str(), &out) == 0 && out.st_dev == info.st_dev &&
        out.st_ino == info.st_ino) {
        std::fprintf(stderr, "tabload convert: '-' and '%s' are the same file\n", nameToTerminal(output).c_str());
        return false;
    }
    FileError error = FileError::None;
    in.stream = platform::openStandardInput(error);
    if (!in.stream) {
        std::fprintf(stderr, "tabload convert: cannot read '-': %s\n", fileErrorText(error));
        return false;
    }
    // The second stream is opened before the conversion starts, so an input that cannot be read
    // again is refused before any output is made.
    if (readsTwice) {
        in.again = platform::openStandardInputAgain(error);
        if (!in.again) {
            std::fprintf(stderr, "tabload convert: '-' is no plain file; the conversion may read its input twice, so "
                                 "give it a file\n");
            return false;
        }
    }
    // Read from where it stands: what lies before is not the input's.
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    // Example: for a file of 1000 bytes whose descriptor stands at 200, 800 bytes remain. At or
    // past the end the size becomes 0, as the unsigned subtraction would otherwise wrap to a huge
    // number. On an input that cannot seek, lseek gives -1, and `at > 0` leaves the size alone.
    if (in.size > 0 && at > 0) in.size = at < info.st_size ? in.size - static_cast<std::uint64_t>(at) : 0;
    return true;
}

// What became of the output `output` (empty: standard output) after a failed conversion,
// in words that follow the reason; `plainBefore`: it was a plain file before the conversion.
std::string outputFate(const std::string& output, bool plainBefore) {
    // Each text starts with a semicolon, because reportOutcome puts it straight after the reason
    // for the failure. Standard output comes first: it has no name that could be looked up.
    if (output.empty()) return "; standard output received an incomplete conversion";
    const std::string shown = nameToTerminal(output);
    // This rests on the conversion writing into a new file that takes the output's name only when
    // complete, so a failure does not touch the old contents.
    if (plainBefore) return "; '" + shown + "' is left as it was";
    // Looked up only now, after the failure. Something that was no plain file before and is still
    // there, such as a pipe or a device, may have received part of the text.
    if (std::filesystem::exists(output)) return "; '" + shown + "' received an incomplete conversion";
    return "; no '" + shown + "' was made";
}

// Tells what the conversion did: the warning of characters the register set cannot hold,
// or the reason it failed, on stderr; returns the exit status.
int reportOutcome(const ConvertOutcome& outcome, const std::string& input, const std::string& output,
                  bool plainBefore) {
    // An empty output name means standard output, which messages show as -, the way the user wrote
    // it.
    const std::string shownOutput = output.empty() ? "-" : nameToTerminal(output);
    switch (outcome.status) {
        case ConvertStatus::Done:
            // Characters that cannot be held are a warning only: the exit status stays EXIT_DONE.
            // The casts are needed because %llu expects exactly unsigned long long, whatever type
            // the counters have.
            if (outcome.unheld > 0) {
                std::fprintf(stderr,
                             "tabload convert: warning: %llu character%s that the register set cannot hold, the "
                             "first in line %llu; written unchanged\n",
                             static_cast<unsigned long long>(outcome.unheld), outcome.unheld == 1 ? "" : "s",
                             static_cast<unsigned long long>(outcome.firstUnheldLine));
            }
            return EXIT_DONE;
        // The one outcome that counts as a wrong command line; the other failures return
        // EXIT_FAILED.
        case ConvertStatus::BadArgument:
            std::fprintf(stderr, "tabload convert: %s\n", problemText(outcome.argument).c_str());
            return EXIT_USAGE;
        case ConvertStatus::SameFile:
            std::fprintf(stderr, "tabload convert: '%s' and '%s' are the same file\n", nameToTerminal(input).c_str(),
                         nameToTerminal(output).c_str());
            return EXIT_FAILED;
        case ConvertStatus::InputNotOpened:
            std::fprintf(stderr, "tabload convert: cannot open '%s': %s\n", nameToTerminal(input).c_str(),
                         fileErrorText(outcome.fileError));
            return EXIT_FAILED;
        case ConvertStatus::OutputNotCreated:
            std::fprintf(stderr, "tabload convert: cannot create '%s': %s\n", shownOutput.c_str(),
                         fileErrorText(outcome.fileError));
            return EXIT_FAILED;
        // From here on a failure may have come after output was written, so the message also says
        // what became of the output. The cases above leave that out.
        case ConvertStatus::InputNotRead:
            std::fprintf(stderr, "tabload convert: cannot read '%s': %s%s\n", nameToTerminal(input).c_str(),
                         fileErrorText(outcome.fileError), outputFate(output, plainBefore).c_str());
            return EXIT_FAILED;
        case ConvertStatus::OutputIncomplete:
            std::fprintf(stderr, "tabload convert: cannot write '%s': %s%s\n", shownOutput.c_str(),
                         fileErrorText(outcome.fileError), outputFate(output, plainBefore).c_str());
            return EXIT_FAILED;
        case ConvertStatus::NoMemory: std::fprintf(stderr, "tabload convert: not enough memory\n"); return EXIT_FAILED;
    }
    // Reached only by a status outside the enumeration; it counts as a failure, not as success.
    return EXIT_FAILED;
}

}  // namespace

// Works from what costs nothing to what has effects: the options are checked first, then the input
// is taken, standard output opened and the signal handling set up, and only then does the
// conversion run. A wrong command line therefore ends before any data file is looked at.
int runConvert(int argc, char** argv) {
    ArgParser args(convertLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    const bool inbound = args.has("from-register");
    // The two flags are equal when both are given and when neither is, so one comparison refuses
    // both mistakes.
    if (inbound == args.has("to-register")) return args.usageError("give one of --from-register and --to-register");
    if (args.positional().size() != 2) return args.usageError("give INPUT and OUTPUT");
    if (args.has("filter") && !inbound) return args.usageError("--filter goes with --from-register only");

    long registerNumber = 0;
    long maxRecord = 2048;
    if (!args.intValue("register", 0, registerNumber) || !args.intValue("max-record", 2048, maxRecord)) {
        return args.finishWithoutRun();
    }
    std::string suffix;
    if (!args.textValue("suffix", "", suffix)) return args.finishWithoutRun();

    const bool framed = args.has("framed");
    // The limits are checked here, ahead of any work on files, so that a value out of range ends
    // as a usage error.
    ConvertArgumentProblem problem =
        checkConvertArguments(inbound ? 1 : 0, framed ? 1 : 0, static_cast<std::int32_t>(registerNumber),
                              static_cast<std::int32_t>(maxRecord), suffix.c_str());
    if (problem != ConvertArgumentProblem::None) return args.usageError(problemText(problem));

    // These values mean no filter, since position -1 or length 0 keeps every line. They matter
    // without --filter too, because readsInputTwice is asked with them in either case.
    std::int32_t filterPosition = -1;
    std::int32_t filterLength = 0;
    std::string filterText;
    if (args.has("filter")) {
        const std::string filter = args.value("filter");
        std::size_t first = filter.find(':');
        // Only the first two colons separate, so the text may hold more of them. Example: in
        // 0:3:A:B they stand at 1 and 3, which gives position 0, length 3 and the text A:B.
        std::size_t second = first == std::string::npos ? std::string::npos : filter.find(':', first + 1);
        if (second == std::string::npos) return args.usageError("--filter takes POS:LEN:TEXT, not '" + filter + "'");
        if (!parseInt32(filter.substr(0, first), filterPosition) ||
            !parseInt32(filter.substr(first + 1, second - first - 1), filterLength)) {
            return args.usageError("--filter takes whole numbers as POS and LEN, not '" + filter + "'");
        }
        if (!args.textOf("filter", filter.substr(second + 1), filterText)) return args.finishWithoutRun();
        problem = checkLineFilter(filterPosition, filterLength, filterText.c_str());
        if (problem != ConvertArgumentProblem::None) return args.usageError(problemText(problem));
    }

    // File names are the system's own bytes and are passed on as given. "-": standard
    // input and output as they stand, never opened anew by a name.
    const std::string output = args.positional()[1] == "-" ? std::string() : args.positional()[1];
    ConvertInput input;
    // Whether the input is read twice depends on the filter, so this call has to come after the
    // filter has been parsed.
    if (!takeInput(args.positional()[0], output, readsInputTwice(inbound ? 1 : 0, filterPosition, filterLength),
                   input)) {
        return EXIT_FAILED;
    }

    // Declared at function level because the request borrows the stream; it must stay open until
    // the conversion has returned.
    std::unique_ptr<File> standardOutput;
    if (output.empty()) {
        FileError error = FileError::None;
        standardOutput = platform::openStandardOutput(error);
        if (!standardOutput) {
            std::fprintf(stderr, "tabload convert: cannot write to standard output: %s\n", fileErrorText(error));
            return EXIT_FAILED;
        }
    }
    // Must be asked before the conversion runs: afterwards a newly made output would be a regular
    // file as well, and outputFate would call it unchanged.
    const bool plainBefore = !output.empty() && isRegularFile(output);
    reportBrokenPipes();
    // Set up before the conversion creates anything. The last argument is false for standard
    // output, where there is no file to remove.
    removeOutputsOnSignals(
        output.empty() ? "tabload convert: interrupted\n"
                       : ("tabload convert: interrupted; '" + nameToTerminal(output) + "' is left as it was\n").c_str(),
        !output.empty());

    ConvertRequest request;
    // For standard input the file name is null and the stream is set; for a named file it is the
    // other way round. The output pair below follows the same scheme. The pointers belong to
    // locals of this function, which must not change or go away while the conversion runs.
    request.inputFile = input.path.empty() ? nullptr : input.path.c_str();
    request.inputStream = input.stream.get();
    request.inputAgain = input.again.get();
    request.outputFile = output.empty() ? nullptr : output.c_str();
    request.outputStream = standardOutput.get();
    request.fromRegister = inbound ? 1 : 0;
    request.framed = framed ? 1 : 0;
    request.registerNumber = static_cast<std::int32_t>(registerNumber);
    request.maxRecordLength = static_cast<std::int32_t>(maxRecord);
    request.recordSuffix = suffix.c_str();
    // Without a terminal on stderr the bar stays off even if --quiet is missing, so a log file
    // gets only the messages.
    ByteProgress progress(input.size, !args.has("quiet") && ProgressBar::isTerminal(stderr));
    request.progress = &progress;
    const ConvertOutcome outcome =
        args.has("filter") ? convertRegisterFileFiltered(request, filterPosition, filterLength, filterText.c_str())
                           : convertRegisterFile(request);
    // Has to come before reportOutcome, which prints to the same stderr; otherwise a message would
    // land in the line of the bar.
    progress.finish();
    return reportOutcome(outcome, input.name, output, plainBefore);
}

}  // namespace tabload::native::cli
