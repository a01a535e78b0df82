// `tabload convert`: converts a register data file to host text or host text to a register
// data file, through the conversion exports of the core.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/args.hpp"
#include "cli/commands.hpp"
#include "text/encoding.hpp"
#include "host/native_host.hpp"
#include "register/convert.hpp"
#include "text/text_file.hpp"

namespace tabload::cli {

namespace {

const char CONVERT_USAGE[] =
    "usage: tabload convert (--from-register | --to-register) [--framed] [--register N]\n"
    "                       [--max-record N] [--suffix TEXT] [--filter POS:LEN:TEXT] INPUT OUTPUT\n"
    "\n"
    "Converts INPUT into OUTPUT (created or emptied). The register side uses the 7-bit German\n"
    "character set ([ \\ ] { | } ~ for \xC3\x84 \xC3\x96 \xC3\x9C \xC3\xA4 \xC3\xB6 \xC3\xBC \xC3\x9F), the host side Windows-1252; both are\n"
    "text files with CR LF line ends.\n"
    "\n"
    "  --from-register   INPUT is a register file, OUTPUT host text\n"
    "  --to-register     INPUT is host text, OUTPUT a register file\n"
    "  --framed          the register file has records: D (line ends), P (line goes on),\n"
    "                    E (end record), each with the three-digit register number\n"
    "  --register N      the register's number, 0 to 999 (default 0; --to-register only)\n"
    "  --max-record N    longest framed record, letter, number and suffix included, at most\n"
    "                    2048 (default 2048; --to-register --framed only)\n"
    "  --suffix TEXT     up to 7 characters after the number in each line's first record and\n"
    "                    in the end record (default empty; --to-register --framed only)\n"
    "  --filter POS:LEN:TEXT\n"
    "                    keep only lines whose LEN characters at 0-based position POS equal the\n"
    "                    first LEN characters of TEXT (lines too short for the field are kept);\n"
    "                    POS -1 or LEN 0 keeps every line. TEXT may hold colons.\n"
    "                    --from-register only.\n"
    "\n"
    "INPUT must be readable and writable (it is not changed).\n";

// The one-line reason for an argument outside its limits.
std::string problemText(ConvertArgumentProblem problem) {
    switch (problem) {
        case ConvertArgumentProblem::None: return "";
        case ConvertArgumentProblem::RegisterNumber: return "--register takes a number from 0 to 999";
        case ConvertArgumentProblem::RecordSuffix: return "--suffix takes at most 7 characters";
        case ConvertArgumentProblem::MaxRecordLength:
            return "--max-record must be at most 2048 and greater than the record prefix "
                   "(4 characters and the suffix)";
        case ConvertArgumentProblem::FilterText: return "the text of --filter takes at most 79 characters";
        case ConvertArgumentProblem::FilterPosition: return "the position of --filter must not be below -1";
        case ConvertArgumentProblem::FilterLength: return "the length of --filter must not be negative";
    }
    return "invalid arguments";
}

}  // namespace

int runConvert(int argc, char** argv) {
    ArgParser args("tabload convert", CONVERT_USAGE,
                   {{"from-register", false}, {"to-register", false}, {"framed", false}, {"register"},
                    {"max-record"}, {"suffix"}, {"filter"}});
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    const bool inbound = args.has("from-register");
    if (inbound == args.has("to-register")) return args.usageError("give one of --from-register and --to-register");
    if (args.positional().size() != 2) return args.usageError("give INPUT and OUTPUT");
    if (args.has("filter") && !inbound) return args.usageError("--filter goes with --from-register only");

    long registerNumber = 0;
    long maxRecord = 2048;
    if (!args.intValue("register", 0, registerNumber) || !args.intValue("max-record", 2048, maxRecord)) {
        return args.finishWithoutRun();
    }
    std::optional<std::string> suffix = utf8ToCp1252(args.value("suffix"));
    if (!suffix) return args.usageError("--suffix cannot be written in Windows-1252");

    const bool framed = args.has("framed");
    ConvertArgumentProblem problem =
        checkConvertArguments(inbound ? 1 : 0, framed ? 1 : 0, static_cast<std::int32_t>(registerNumber),
                              static_cast<std::int32_t>(maxRecord), suffix->c_str());
    if (problem != ConvertArgumentProblem::None) return args.usageError(problemText(problem));

    std::int32_t filterPosition = -1;
    std::int32_t filterLength = 0;
    std::string filterText;
    if (args.has("filter")) {
        const std::string filter = args.value("filter");
        std::size_t first = filter.find(':');
        std::size_t second = first == std::string::npos ? std::string::npos : filter.find(':', first + 1);
        if (second == std::string::npos) return args.usageError("--filter takes POS:LEN:TEXT, not '" + filter + "'");
        if (!parseInt32(filter.substr(0, first), filterPosition) ||
            !parseInt32(filter.substr(first + 1, second - first - 1), filterLength)) {
            return args.usageError("--filter takes whole numbers as POS and LEN, not '" + filter + "'");
        }
        std::optional<std::string> text = utf8ToCp1252(filter.substr(second + 1));
        if (!text) return args.usageError("the text of --filter cannot be written in Windows-1252");
        filterText = *text;
        problem = checkLineFilter(filterPosition, filterLength, filterText.c_str());
        if (problem != ConvertArgumentProblem::None) return args.usageError(problemText(problem));
    }

    // File names are the system's own bytes and are passed on as given.
    const std::string& input = args.positional()[0];
    const std::string& output = args.positional()[1];
    if (isDevice(input)) {
        std::fprintf(stderr, "tabload convert: '%s' is a device, not a file\n", input.c_str());
        return EXIT_FAILED;
    }
    if (isPipe(input)) {
        std::fprintf(stderr, "tabload convert: '%s' is a pipe; the conversion opens its input for update, so give it a file\n",
                     input.c_str());
        return EXIT_FAILED;
    }
    std::int32_t result =
        args.has("filter")
            ? convertADSNew(input.c_str(), output.c_str(), inbound ? 1 : 0, framed ? 1 : 0,
                            static_cast<std::int32_t>(registerNumber), static_cast<std::int32_t>(maxRecord),
                            suffix->c_str(), filterPosition, filterLength, filterText.c_str())
            : convertADS(input.c_str(), output.c_str(), inbound ? 1 : 0, framed ? 1 : 0,
                         static_cast<std::int32_t>(registerNumber), static_cast<std::int32_t>(maxRecord),
                         suffix->c_str());
    if (result == 1) return EXIT_DONE;

    TextFile probe;
    if (isSameFile(input.c_str(), output.c_str())) {
        std::fprintf(stderr, "tabload convert: '%s' and '%s' are the same file\n", input.c_str(), output.c_str());
    } else if (!probe.open(input.c_str(), TextFile::Mode::ReadUpdate)) {
        std::fprintf(stderr, "tabload convert: cannot open '%s' for reading and writing\n", input.c_str());
    } else {
        std::fprintf(stderr, "tabload convert: cannot create '%s'\n", output.c_str());
    }
    return EXIT_FAILED;
}

}  // namespace tabload::cli
