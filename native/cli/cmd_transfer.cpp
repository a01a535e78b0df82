// The transfer subcommands: `tabload ftp` scripts and starts the FTP client, `tabload bsc`
// the BSC line driver. Both return at once; the started program runs on.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "register/bsc_transfer.hpp"
#include "register/ftp_transfer.hpp"

#include "native/cli/args.hpp"
#include "native/cli/commands.hpp"
#include "native/host/native_host.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::cli {

using host::PosixStarter;
using text::cp1252ToUtf8;
using text::utf8ToCp1252;

namespace {

// Turns the command lines of two transfer subcommands into calls of ftpTransfer and bscTransfer.
// The option tables feed ftpLine and bscLine, and an ArgParser built on one of those reads the
// arguments. Both run functions then go the same way: required options, line breaks, conversion of
// the script's texts to Windows-1252, and last the transfer call with a PosixStarter in its Host.
// finish turns the outcome into a message on stderr and an exit status. Whatever fails before the
// transfer call returns early, so no program has been started by then.
const OptionRow FTP_ROWS[] = {
    {"download", ValueKind::Flag, "", "fetch FILE from the register", Presence::OneOf},
    {"upload", ValueKind::Flag, "", "send FILE to the register and fetch its answer TALVEK", Presence::OneOf},
    {"after", ValueKind::Choice, "WHAT", "after the download: keep (default), delete or rename the remote file",
     Presence::Optional, "keep delete rename"},
    {"dir", ValueKind::Text, "DIR", "directory on the register's FTP side", Presence::Required},
    {"file", ValueKind::Text, "FILE", "file name, the same on both sides", Presence::Required},
    {"host", ValueKind::Text, "HOST", "the register to connect to", Presence::Required},
    {"program", ValueKind::File, "PROG", "the FTP client", Presence::Required},
    {"options", ValueKind::Text, "OPTS", "options for the client (default: none)"},
};

const Example FTP_EXAMPLES[] = {
    {"TABLOAD_FTP_PASSWORD=secret tabload ftp --download --dir /data --file ADS001.DAT --host reg7 --program ftp",
     "fetches ADS001.DAT from the register reg7 and leaves it there"},
    {"tabload ftp --upload --dir /data --file PRICES.DAT --host reg7 --program ftp --options -n",
     "sends PRICES.DAT to reg7 and fetches its answer TALVEK"},
};

// --selector carries no Presence, because whether it is needed depends on the direction; runBsc
// checks that itself. The required options are also listed by name in runBsc, so a change to one
// of them here has to be made there too.
const OptionRow BSC_ROWS[] = {
    {"from-register", ValueKind::Flag, "", "receive the register's data into FILE (needs --selector)", Presence::OneOf},
    {"to-register", ValueKind::Flag, "", "send FILE, then ADS002, to the register and receive ADS002.BSC",
     Presence::OneOf},
    {"register", ValueKind::Number, "N", "the register's number, 0 to 999", Presence::Required},
    {"header", ValueKind::Text, "TEXT", "driver setup lines for the top of the script, '@' between lines",
     Presence::Required},
    {"data", ValueKind::File, "FILE", "the local data file", Presence::Required},
    {"selector", ValueKind::File, "FILE", "inbound: the file that receives the register selector S<NNN>"},
    {"driver", ValueKind::File, "PROG", "the line driver program", Presence::Required},
};

const Example BSC_EXAMPLES[] = {
    {"tabload bsc --from-register --register 7 --header 'LINE 1@SPEED 9600' --data sales.dat --selector S007 "
     "--driver bscdrv",
     "receives the data of register 7 into sales.dat"},
    {"tabload bsc --to-register --register 7 --header 'LINE 1' --data prices.dat --driver bscdrv",
     "sends prices.dat to register 7"},
};

}  // namespace

// The static is built on the first call and the same object is returned on each later one, so an
// ArgParser can work from the reference for as long as it likes.
const CommandLine& ftpLine() {
    static const CommandLine line{
        "ftp",
        {FTP_ROWS},
        "",
        "Writes the FTP script ads.tmp in the current directory, removes the local result file\n"
        "(FILE for a download, TALVEK for an upload) and starts 'PROG OPTS -s:ads.tmp HOST'\n"
        "without waiting for it.\n",
        "The login comes from the environment: TABLOAD_FTP_USER (default talvek) and\n"
        "TABLOAD_FTP_PASSWORD (required; an empty value is a password). ads.tmp holds the\n"
        "password and is readable by its owner only.\n",
        FTP_EXAMPLES,
    };
    return line;
}

const CommandLine& bscLine() {
    static const CommandLine line{
        "bsc",
        {BSC_ROWS},
        "",
        "Writes the line driver script ads.tmp in the current directory, removes adsbsc.log and\n"
        "the file the transfer fills (FILE inbound, ADS002.BSC outbound) and starts\n"
        "'PROG ads.tmp adsbsc.log' without waiting for it.\n",
        "",
        BSC_EXAMPLES,
    };
    return line;
}

namespace {

// The first of `names` whose value holds a CR or LF, or null. Such a value would end its
// script line and add one of its own.
const char* firstWithLineBreak(const ArgParser& args, std::initializer_list<const char*> names) {
    // The order of the list decides which option is reported when several are bad. Options that
    // were not given are skipped. The pointer returned is the caller's own string, not a copy, so
    // callers pass literals.
    for (const char* name : names) {
        if (args.has(name) && holdsLineBreak(args.value(name).c_str())) return name;
    }
    return nullptr;
}

// The usage error for a text option that holds a line break.
int lineBreakError(ArgParser& args, const char* name) {
    return args.usageError(std::string("--") + name + " holds a line break, which would add a line to the script");
}

// The first of `names` that was not given, or null.
const char* firstMissing(const ArgParser& args, std::initializer_list<const char*> names) {
    // Stops at the first gap, so a user who left out both --dir and --host reads about --dir
    // alone, the earlier one in the list of runFtp.
    for (const char* name : names) {
        if (!args.has(name)) return name;
    }
    return nullptr;
}

// The one-line reason for an outcome other than Started. `program` is the command line's
// own bytes, `selector` Windows-1252; the FTP password never enters a reason.
std::string reasonFor(TransferOutcome outcome, const std::string& program, const std::string& selector) {
    // The switch has no default, so a compiler that checks enum switches can point out a new
    // outcome without a reason. The return behind it serves a value that matches no case.
    switch (outcome) {
        case TransferOutcome::Started: return "started";
        case TransferOutcome::MissingArgument: return "an argument is missing";
        case TransferOutcome::NoPassword:
            return std::string("no FTP password set (set ") + FTP_PASSWORD_VARIABLE + "; an empty value is a password)";
        case TransferOutcome::TextTooLong:
            return "a script block or the command line would be longer than 511 characters";
        case TransferOutcome::LineBreakInText: return "a text holds a line break, which would add a line to the script";
        case TransferOutcome::ProgramNotFound: return "cannot find the program '" + program + "'; nothing was removed";
        case TransferOutcome::SelectorNotCreated:
            // The selector was converted to Windows-1252 for the transfer and is turned back here
            // for the message. The program name was never converted and goes out as typed.
            return "cannot create the selector file '" + cp1252ToUtf8(selector) + "'";
        case TransferOutcome::ScriptNotCreated: return "cannot create ads.tmp in the current directory";
        case TransferOutcome::ScriptNotWritten: return "cannot write ads.tmp in the current directory";
        case TransferOutcome::StartFailed: return "cannot start '" + program + "'";
    }
    return "failed";
}

// Started prints nothing and gives 0. Other outcomes print one line: ProgramNotFound, for example,
// writes the command, a colon and the reason to stderr and gives 1.
int finish(const char* command, TransferOutcome outcome, const std::string& program, const std::string& selector) {
    if (outcome == TransferOutcome::Started) return EXIT_DONE;
    std::fprintf(stderr, "%s: %s\n", command, reasonFor(outcome, program, selector).c_str());
    // A line break comes from what the user typed, so it counts as a wrong command line (2), as it
    // does in the checks made before the transfer.
    return outcome == TransferOutcome::LineBreakInText ? EXIT_USAGE : EXIT_FAILED;
}

}  // namespace

int runFtp(int argc, char** argv) {
    ArgParser args(ftpLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (!args.positional().empty()) return args.usageError("unexpected argument '" + args.positional()[0] + "'");
    // The two are equal when both flags are given or neither is, so one comparison refuses both
    // cases. Past this line has("download") alone tells the direction.
    if (args.has("download") == args.has("upload")) return args.usageError("give one of --download and --upload");
    if (const char* missing = firstMissing(args, {"dir", "file", "host", "program"})) {
        return args.usageError(std::string("option --") + missing + " is required");
    }

    if (const char* broken = firstWithLineBreak(args, {"dir", "file", "host", "program", "options"})) {
        return lineBreakError(args, broken);
    }

    // Stays 0 for an upload and for a download without --after, the same value that keep sets.
    std::int32_t afterDownload = 0;
    if (args.has("after")) {
        // Refuses --after beside --upload whatever its value, even keep.
        if (!args.has("download")) return args.usageError("--after goes with --download only");
        const std::string after = args.value("after");
        if (after == "keep") {
            afterDownload = 0;
        } else if (after == "delete") {
            afterDownload = FTP_AFTER_DELETE;
        } else if (after == "rename") {
            afterDownload = FTP_AFTER_RENAME;
        } else {
            return args.usageError("--after takes keep, delete or rename, not '" + after + "'");
        }
    }

    // The script's texts are Windows-1252; the program, its options and the host make up
    // only the command line that this system starts, and keep this system's bytes.
    std::string dir, file;
    if (!args.textValue("dir", "", dir) || !args.textValue("file", "", file)) return args.finishWithoutRun();
    // The download removes the local FILE before it starts; a folder there is no old result.
    if (args.has("download") && std::filesystem::is_directory(args.value("file"))) {
        std::fprintf(stderr, "tabload ftp: '%s' is a folder; --file names the file the download fills\n",
                     text::nameToTerminal(args.value("file")).c_str());
        return EXIT_FAILED;
    }
    const std::string host = args.value("host");
    const std::string program = args.value("program");
    const std::string options = args.value("options");

    // The login: the environment's values, as Windows-1252 like every other text.
    std::optional<std::string> user;
    // An empty optional means the variable is not set; an optional that holds an empty string
    // means it is set to nothing. The two must stay apart, since an empty value is a password.
    std::optional<std::string> password;
    // Both variables pass the same checks, the user first. The messages name the variable and
    // leave out its value, so the password does not reach the terminal.
    for (auto [variable, slot] : {std::pair{FTP_USER_VARIABLE, &user}, std::pair{FTP_PASSWORD_VARIABLE, &password}}) {
        const char* value = std::getenv(variable);
        if (value == nullptr) continue;
        *slot = utf8ToCp1252(value);
        // No value comes back when the text has no Windows-1252 form. Stopping here keeps a login
        // that differs from the one in the environment out of the script.
        if (!*slot) {
            std::fprintf(stderr, "tabload ftp: %s cannot be written in Windows-1252\n", variable);
            return EXIT_FAILED;
        }
        // Checking the unconverted value is enough, since CR and LF are the same single bytes in
        // UTF-8 and in Windows-1252.
        if (holdsLineBreak(value)) {
            std::fprintf(stderr, "tabload ftp: %s holds a line break, which would add a line to the script\n",
                         variable);
            return EXIT_USAGE;
        }
    }
    // An unset variable goes in as null and an empty one as a pointer to an empty string, which
    // carries the difference on. The pointers lead into `user` and `password`, so both stay in
    // scope until the transfer call has returned.
    FtpSettings settings =
        pickFtpSettings(user ? user->c_str() : nullptr, password ? password->c_str() : nullptr, nullptr, nullptr);

    PosixStarter starter;
    // Called hostSeams because `host` is already the register's name here. It holds only a pointer
    // to `starter`, which therefore has to outlive the call below.
    Host hostSeams;
    hostSeams.starter = &starter;
    // The direction goes in as 1 for a download and 0 for an upload. Only `dir` and `file` are
    // Windows-1252; the last three arguments keep the command line's bytes.
    TransferOutcome outcome = ftpTransfer(hostSeams, settings, args.has("download") ? 1 : 0, afterDownload, dir.c_str(),
                                          file.c_str(), host.c_str(), program.c_str(), options.c_str());
    // An FTP transfer has no selector file, so there is no name to pass for the reason.
    return finish("tabload ftp", outcome, program, "");
}

int runBsc(int argc, char** argv) {
    ArgParser args(bscLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (!args.positional().empty()) return args.usageError("unexpected argument '" + args.positional()[0] + "'");
    const bool inbound = args.has("from-register");
    // As in runFtp, equality catches both flags as well as neither. From here on `inbound` alone
    // decides the direction.
    if (inbound == args.has("to-register")) return args.usageError("give one of --from-register and --to-register");
    if (const char* missing = firstMissing(args, {"register", "header", "data", "driver"})) {
        return args.usageError(std::string("option --") + missing + " is required");
    }
    if (inbound && !args.has("selector")) return args.usageError("--from-register needs --selector");
    // The list has a fixed length, so an outbound transfer names "data" a second time where an
    // inbound one names "selector". The repeat changes nothing, because "data" has been checked by
    // then.
    if (const char* broken = firstWithLineBreak(args, {"data", "driver", inbound ? "selector" : "data"})) {
        return lineBreakError(args, broken);
    }

    long registerNumber = 0;
    // The fallback 0 is not reached, as firstMissing has already insisted on --register.
    if (!args.intValue("register", 0, registerNumber)) return args.finishWithoutRun();
    // The range is tested on the long, before the cast to 32 bits below, so a huge number is
    // refused rather than cut down to one that looks valid. The limit of 999 matches the three
    // digits of S<NNN>.
    if (registerNumber < 0 || registerNumber > 999) {
        return args.usageError("--register takes a number from 0 to 999, not '" + args.value("register") + "'");
    }

    std::string header, data, selector;
    if (!args.textValue("header", "", header) || !args.textValue("data", "", data) ||
        !args.textValue("selector", "", selector)) {
        return args.finishWithoutRun();
    }
    const std::string driver = args.value("driver");  // only on the command line: this system's bytes

    PosixStarter starter;
    Host host;
    host.starter = &starter;
    // Inbound passes 1 and the selector's name, outbound 0 and null. header.data() is a writable
    // pointer, unlike c_str(), so whatever the call does to the text happens in this function's
    // own string, which is not used again.
    TransferOutcome outcome =
        bscTransfer(host, inbound ? 1 : 0, static_cast<std::int32_t>(registerNumber), header.data(), data.c_str(),
                    inbound ? selector.c_str() : nullptr, driver.c_str());
    return finish("tabload bsc", outcome, driver, selector);
}

}  // namespace tabload::native::cli
