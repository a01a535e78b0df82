#include "native/cli/import_driver.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "util/utilities.hpp"

#include "native/cli/commands.hpp"
#include "native/cli/import_summary.hpp"
#include "native/host/interrupt.hpp"
#include "native/platform/posix_file_system.hpp"
#include "native/sql/backend_table.hpp"
#include "native/sql/native_sql.hpp"
#include "native/text/charset_input.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::cli {

using host::MemoryRuntime;
using host::ProgressBar;
using host::TerminalUi;
using import::ImportOutcome;
using import::ImportStatus;
using text::cp1252ToTerminal;
using text::mixedToTerminal;
using text::nameToTerminal;

namespace {

// The usage error for a connect string of no known scheme, or empty when its scheme is
// known (or it has none: a path). The connect string is shown with its password hidden.
std::string schemeProblem(const std::string& connect) {
    std::string_view scheme;
    if (!sql::hasScheme(connect) || sql::backendFor(connect, scheme) != nullptr) return "";
    return "--db: unknown database scheme '" + connect.substr(0, connect.find(':') + 1) + "' in '" +
           cp1252ToTerminal(sql::redactConnectString(connect)) + "' (use " + sql::schemeForms() + ")";
}

// The back end's reason for a failed connect without the words that name the connection
// again ("cannot open the database 'SHOWN': "), which the report says once before it.
std::string connectReason(const std::string& reason, const std::string& shown) {
    const std::string named = "'" + shown + "': ";
    const std::size_t at = reason.find(named);
    if (reason.rfind("cannot ", 0) != 0 || at == std::string::npos) return reason;
    return reason.substr(at + named.size());
}

// Prints "COMMAND: TEXT" on stderr.
void say(const ImportRun& run, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", run.command.c_str(), text.c_str());
}

// The number of records of FILE after the skipped lines when it is a regular file (for
// standard input: from where it stands), for the progress bar; -1 when it is not counted
// (not a terminal, --quiet, a pipe: counting a pipe would use up its lines).
std::int64_t totalOf(const ImportRun& run) {
    if (run.flags.quiet || !ProgressBar::isTerminal(stderr)) return -1;
    const bool standardInput = run.file == "-";
    struct stat info {};
    if ((standardInput ? ::fstat(STDIN_FILENO, &info) : ::stat(run.file.c_str(), &info)) != 0 ||
        !S_ISREG(info.st_mode)) {
        return -1;
    }
    std::int64_t total = -1;
    if (run.recordLength > 0) {
        const off_t at = standardInput ? std::max<off_t>(::lseek(STDIN_FILENO, 0, SEEK_CUR), 0) : 0;
        const std::int64_t left = std::max<std::int64_t>(static_cast<std::int64_t>(info.st_size - at), 0);
        total = (left + run.recordLength - 1) / run.recordLength;
    } else if (standardInput) {
        // Counted from a reading of its own, which leaves the import's place alone.
        FileError error = FileError::None;
        const platform::StandardInputFiles again(platform::openStandardInputAgain(error));
        total = countRecsASCII("-");
    } else {
        total = countRecsASCII(run.file.c_str());
    }
    return total >= 0 ? std::max<std::int64_t>(total - run.flags.skip, 0) : -1;
}

// Standard input for the FILE "-", taken as it stands before anything else is opened (a
// descriptor 0 closed then would be the next file's). Null, after saying why, when it
// cannot be imported: not open, or a device.
std::unique_ptr<File> takeStandardInput(const ImportRun& run) {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) {
        say(run, "cannot open '-': standard input is not open");
        return nullptr;
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        say(run, "'-' is a device, not a file");
        return nullptr;
    }
    FileError error = FileError::None;
    std::unique_ptr<File> input = platform::openStandardInput(error);
    if (!input) say(run, std::string("cannot open '-': ") + fileErrorText(error));
    return input;
}

// The line of a failed commit or disconnect: the rows the database kept, or, after a commit
// that went unanswered, the range of records that may or may not be stored.
void reportLostRows(const ImportRun& run, const ImportOutcome& outcome, const ClientState& client) {
    const bool commitFailed = outcome.status == ImportStatus::CommitFailed;
    const std::int64_t failedAfter = commitFailed ? outcome.commitFailedAfter : 0;
    const std::string reason = commitFailed ? std::string(outcome.databaseReason) : client.reason;
    if (!client.commitInDoubt) {
        printKeptSummary(run.command.c_str(), outcome.recordsKept(), outcome.recordsInserted, run.unit, failedAfter,
                         reason);
        return;
    }
    // The unanswered commit would have made durable what came after the last one.
    const std::int64_t last = commitFailed ? outcome.commitFailedAfter : outcome.recordsInserted;
    printInDoubtSummary(run.command.c_str(), outcome.recordsCommitted, outcome.recordsInserted, run.unit,
                        outcome.linesSkipped + outcome.recordsCommitted + 1, outcome.linesSkipped + last, failedAfter,
                        reason);
}

}  // namespace

int reportImport(TerminalUi& ui, const ImportRun& run, const ImportOutcome& outcome, const ClientState& client,
                 std::int64_t warned, double seconds) {
    const std::string& reason = client.reason;
    const std::string file = "'" + nameToTerminal(run.file) + "'";
    const std::string unit = run.unit;
    auto summary = [&] {
        if (run.flags.check) return printCheckSummary(ui, run.command, run.flags, run.unit, outcome, warned);
        printSummary(ui, run.command, run.flags, run.unit, outcome.recordsInserted, outcome.recordsRefused, warned,
                     outcome.linesSkipped, outcome.rolledBack, seconds);
    };
    // What a run that read its input gives: a check run tells whether the file would load
    // cleanly, a load whether every record went in.
    auto loaded = [&] {
        summary();
        if (run.flags.check) return checkStatus(outcome.recordsRefused, warned);
        return outcome.status == ImportStatus::Done && outcome.recordsRefused == 0 ? EXIT_DONE : EXIT_FAILED;
    };
    // A statement cancelled by the user's stop ended the load as the stop does, whatever
    // the refusal or the failure that followed it.
    if (client.cancelled) {
        const std::int64_t reached = outcome.refusedRecord > 0 ? outcome.refusedRecord : outcome.recordsRead;
        return reportInterrupt(ui, run.command, run.flags, run.unit, outcome.linesSkipped + reached,
                               outcome.recordsCommitted);
    }
    switch (outcome.status) {
        case ImportStatus::InputNotOpened:
            say(run, "cannot open " + file + ": " + fileErrorText(outcome.fileError));
            return EXIT_FAILED;
        case ImportStatus::NotConnected: {
            const std::string shown = sql::redactConnectString(run.connect);
            say(run,
                "cannot connect to " + cp1252ToTerminal(shown) + ": " + cp1252ToTerminal(connectReason(reason, shown)));
            return EXIT_FAILED;
        }
        case ImportStatus::CursorNotSetUp:
            say(run, "cannot set up the connection to " + cp1252ToTerminal(sql::redactConnectString(run.connect)) +
                         ": " + cp1252ToTerminal(reason));
            return EXIT_FAILED;
        case ImportStatus::SetupRefused:
            say(run, "cannot create table " + mixedToTerminal(run.createdTables) + ": " + cp1252ToTerminal(reason));
            return EXIT_FAILED;
        case ImportStatus::CommitFailed:
        case ImportStatus::DisconnectFailed: reportLostRows(run, outcome, client); return EXIT_FAILED;
        case ImportStatus::Interrupted:
            return reportInterrupt(ui, run.command, run.flags, run.unit, outcome.linesSkipped + outcome.recordsRead,
                                   outcome.recordsCommitted);
        case ImportStatus::InputNotRead:
            say(run, "cannot read " + file + " to its end: " + fileErrorText(outcome.fileError));
            summary();
            return EXIT_FAILED;
        case ImportStatus::RecordRefused:
            if (outcome.refusedByDatabase && !reason.empty()) {
                say(run, "the database refused " + unit + " " +
                             std::to_string(outcome.linesSkipped + outcome.refusedRecord) + ": " +
                             cp1252ToTerminal(reason));
            }
            return loaded();
        case ImportStatus::RecordsRefused:
        case ImportStatus::Done: return loaded();
    }
    return EXIT_FAILED;
}

bool readImportRun(ArgParser& args, ImportRun& run) {
    // Both values lie within 32 bits: intValue takes no other.
    long firstValue = 0;
    long commitEvery = 0;
    if (!args.intValue("first-value", 0, firstValue) || !args.intValue("commit-every", 0, commitEvery)) {
        args.finishWithoutRun();
        return false;
    }
    if (!readImportFlags(args, commitEvery, run.flags)) return false;
    run.firstValue = static_cast<std::int32_t>(firstValue);
    run.commitInterval = static_cast<std::int32_t>(commitEvery);
    // The connect string is Windows-1252 like every text the core sees; the file name is the
    // system's own bytes, passed on as given.
    if (!args.textValue("db", "sqlite:tabload.db", run.connect)) {
        args.finishWithoutRun();
        return false;
    }
    run.file = args.positional().at(0);
    return true;
}

int runImport(ArgParser& args, const ImportRun& run, const ImportJob& job) {
    if (const std::string problem = schemeProblem(run.connect); !problem.empty()) return args.usageError(problem);
    // "-": standard input read from its descriptor where it stands, never reopened by a name.
    std::optional<platform::StandardInputFiles> standardInput;
    if (run.file == "-") {
        std::unique_ptr<File> input = takeStandardInput(run);
        if (!input) return EXIT_FAILED;  // it said why
        standardInput.emplace(std::move(input));
    } else if (host::isDevice(run.file)) {
        say(run, nameToTerminal(run.file) + " is a device, not a file");
        return EXIT_FAILED;
    }

    MemoryRuntime runtime;
    TerminalUi ui(runtime);
    ui.setSecret(sql::passwordOf(run.connect));
    ui.setShowRefusedLines(true);  // a check run gives each refused line's reason as the import does
    ui.setLineFromProgress(run.lineFromProgress);
    ui.setLineOffset(run.flags.skip);
    ui.setNoticesUtf8(run.flags.utf8);
    ui.setInputCharset(run.flags.charset);
    if (run.flags.quiet) ui.setShowProgress(false);
    ui.setTotal(totalOf(run));
    sql::NativeSqlClient database(stdout, run.flags.utf8 ? sql::TextEncoding::Utf8 : sql::TextEncoding::Windows1252);
    AcceptingSql nothing;
    Host host{&runtime, run.flags.check ? static_cast<SqlClient*>(&nothing) : &database, &ui, nullptr, nullptr};
    host.arraysFixed = true;  // the arrays are the command's own and stay as built
    LineReporter reporter(ui, run.command, run.flags);
    if (!reporter.rejectsReady()) return EXIT_FAILED;  // it said why
    TerminalWaitWatch waits(ui, run.command);
    database.setWaitWatch(&waits);
    // After a statement cancelled by Ctrl-C, the refusal of its line is the stop's doing.
    ui.setSilencedWhen([&database] { return database.statementCancelled(); });

    std::vector<const char*> setup;
    for (const std::string& statement : run.setup) setup.push_back(statement.c_str());
    if (!setup.empty()) setup.push_back(nullptr);
    import::ImportRequest common;
    common.hostWindow = 1;
    common.firstValue = run.firstValue;
    common.connectString = run.connect.c_str();
    common.fileName = run.file.c_str();
    common.commitInterval = run.commitInterval;
    common.options = importOptions(run.flags, reporter, setup);

    // A file in another character set is read through iconv, as UTF-8.
    const text::CharsetInput charsetInput(run.flags.charset);
    host::watchInterrupts();
    const auto began = std::chrono::steady_clock::now();
    const ImportOutcome outcome = job(host, runtime, common);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ui.finishProgress();
    const ClientState client{database.lastErrorText(), database.statementCancelled(), database.commitInDoubt()};
    return reportImport(ui, run, outcome, client, reporter.linesWarned(), seconds);
}

}  // namespace tabload::native::cli
