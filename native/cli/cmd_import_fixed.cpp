// `tabload import-fixed`: loads a fixed-width text file into one or two tables, its
// layout read from a TOML file, through the fixed-width import of the core.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixedwidth/fixed_import.hpp"
#include "import/create_auto.hpp"
#include "util/utilities.hpp"

#include "native/cli/args.hpp"
#include "native/cli/commands.hpp"
#include "native/cli/import_common.hpp"
#include "native/cli/import_summary.hpp"
#include "native/cli/layout_reader.hpp"
#include "native/host/interrupt.hpp"
#include "native/host/native_host.hpp"
#include "native/sql/native_sql.hpp"
#include "native/sql/statement_text.hpp"
#include "native/text/charset_input.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::cli {

using text::nameToTerminal;

using host::isDevice;
using host::MemoryRuntime;
using host::ProgressBar;
using host::TerminalUi;
using host::watchInterrupts;
using text::cp1252ToTerminal;

namespace {

// The options of import-fixed before those it shares with import-csv.
const OptionRow IMPORT_FIXED_ROWS[] = {
    {"layout", ValueKind::File, "FILE", "the record layout, a TOML file (see below)", Presence::Required},
    {"commit-every", ValueKind::Number, "N",
     "commit after every N inserted records; below 0 after each one;\n"
     "0 (the default) only at the end"},
    {"create", ValueKind::Choice, "auto",
     "make each record type's table that the layout gives no columns:\n"
     "fv and line, then a column per field, named by the field's name\n"
     "(or c1, c2 ...), typed by its format (text, date or time)",
     Presence::Optional, "auto"},
};

const Example IMPORT_FIXED_EXAMPLES[] = {
    {"tabload import-fixed --db shop.db --layout bank.toml --commit-every 1000 bank.txt",
     "loads the records of bank.txt, laid out as bank.toml says, committing every 1000 records"},
    {"tabload import-fixed --db echo: --layout bank.toml - < bank.txt",
     "prints the statements that standard input would give, running none"},
};

}  // namespace

const CommandLine& importFixedLine() {
    static const CommandLine line{
        "import-fixed",
        {IMPORT_FIXED_ROWS, importRows()},
        "FILE",
        "Loads FILE (- for standard input), one record per line with its fields at fixed\n"
        "positions, into one or two tables: one INSERT per record, its first two values\n"
        "--first-value and the record's number counted from 0, then one value per field.\n",
        "The layout:\n"
        "\n"
        "  [key]                    # only with [second]: what marks a record of the first type\n"
        "  position = 0             # where the key starts in the line, from 0\n"
        "  length = 1               # characters compared\n"
        "  text = \"K\"\n"
        "\n"
        "  [first]                  # the only record type when there is no [second]\n"
        "  table = \"head\"\n"
        "  columns = \"fv integer, rec integer, kind text, shop text, day text\"\n"
        "                           # optional: create table if not exists, once FILE is open\n"
        "  into = \"fv, rec, kind, shop, day\"\n"
        "                           # optional: the columns that take the values, in their order\n"
        "  fields = [\n"
        "    { start = 0, length = 1 },\n"
        "    { start = 1, length = 6 },\n"
        "    { start = 7, length = 8, format = \"DDMMYYYY\", name = \"day\" },\n"
        "  ]                        # name: the column --create auto makes for the field\n"
        "\n"
        "  [second]                 # optional: every record whose key differs\n"
        "  table = \"pos\"\n"
        "  fields = [ { start = 0, length = 1 }, { start = 1, length = 10 } ]\n"
        "\n"
        "With --encoding utf-8, start, length and the key's position count characters.\n"
        "A field without format is text (trailing blanks removed, ' written as \"); a format is a\n"
        "date pattern of D, M, Y or a time pattern of H, m, S, with the separators - . / :\n"
        "(DD.MM.YYYY, YYMMDD, HH:mm:ss, ...). A record with a field beyond the line's end is\n"
        "refused; one with a date or time that cannot be read is left out.\n"
        "\n"
        "Exit status: 0 when every record was taken, 1 when something was refused or failed,\n"
        "2 for a wrong command line or layout.\n",
        IMPORT_FIXED_EXAMPLES,
    };
    return line;
}

namespace {

// The columns that --create auto gives a record type: fv, line, then one per field.
std::string autoColumns(const RecordType& type) {
    std::vector<std::string> names;
    std::vector<import::ColumnType> types;
    for (const LayoutField& field : type.fields) {
        names.push_back(field.name);
        types.push_back(field.format.empty() ? import::ColumnType::Text : import::patternType(field.format.c_str()));
    }
    return import::columnDefinitions(names, types);
}

// The statement "create table if not exists" of a record type that names its columns;
// empty when it names none.
std::string createStatement(const RecordType& type) {
    if (type.columns.empty()) return "";
    return "create table if not exists " + type.table + " (" + type.columns + ")";
}

// The table of a record type as the INSERT names it, with the columns that take the values.
std::string targetOf(const RecordType& type) {
    return type.into.empty() ? type.table : type.table + " (" + type.into + ")";
}

}  // namespace

int runImportFixed(int argc, char** argv) {
    ArgParser args(importFixedLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (args.positional().size() != 1) return args.usageError("give one FILE to import");
    if (!args.has("layout")) return args.usageError("--layout FILE is needed");
    long firstValue = 0;
    long commitEvery = 0;
    if (!args.intValue("first-value", 0, firstValue) || !args.intValue("commit-every", 0, commitEvery)) {
        return args.finishWithoutRun();
    }
    ImportFlags flags;
    if (!readImportFlags(args, commitEvery, flags)) return EXIT_USAGE;

    FixedLayout layout;
    std::string problem;
    if (!readLayout(args.value("layout"), flags.utf8, layout, problem)) return args.usageError(problem);

    // The connect string is Windows-1252 like every text the core sees; the file name is
    // the system's own bytes, passed on as given.
    std::string connect;
    if (!args.textValue("db", "sqlite:tabload.db", connect)) return args.finishWithoutRun();
    const std::string file = inputPath(args.positional()[0]);
    std::error_code statError;
    const bool regularFile = std::filesystem::is_regular_file(file, statError);
    if (isDevice(file)) {
        std::fprintf(stderr, "tabload import-fixed: %s is a device, not a file\n", nameToTerminal(file).c_str());
        return EXIT_FAILED;
    }
    if (args.has("create")) {
        if (args.value("create") != "auto") return args.usageError("--create takes auto");
        for (RecordType* type : {&layout.first, layout.second ? &*layout.second : nullptr}) {
            if (type != nullptr && type->columns.empty()) type->columns = autoColumns(*type);
        }
    }
    const std::string createFirst = createStatement(layout.first);
    const std::string createSecond = layout.second ? createStatement(*layout.second) : "";
    std::vector<const char*> setup;
    for (const std::string* statement : {&createFirst, &createSecond}) {
        if (!statement->empty()) setup.push_back(statement->c_str());
    }
    if (!setup.empty()) setup.push_back(nullptr);

    MemoryRuntime runtime;
    std::vector<std::string> tables = {targetOf(layout.first)};
    if (layout.second) tables.push_back(targetOf(*layout.second));
    std::vector<std::int32_t> starts, lengths;
    std::vector<std::string> formats;
    for (const RecordType* type : {&layout.first, layout.second ? &*layout.second : nullptr}) {
        if (type == nullptr) continue;
        for (const LayoutField& f : type->fields) {
            starts.push_back(f.start);
            lengths.push_back(f.length);
            formats.push_back(f.format);
        }
    }
    const auto fieldCount = static_cast<std::int32_t>(starts.size());
    const std::int32_t firstTypeFieldCount = layout.second ? static_cast<std::int32_t>(layout.first.fields.size()) : 0;

    TerminalUi ui(runtime);
    ui.setSecret(sql::passwordOf(connect));
    ui.setShowRefusedLines(!flags.check);  // a check run shows the lines itself
    ui.setLineOffset(flags.skip);
    ui.setNoticesUtf8(flags.utf8);
    ui.setInputCharset(flags.charset);
    if (flags.quiet) ui.setShowProgress(false);
    // The total is counted only in a regular file: counting a terminal would use up its lines.
    if (!flags.quiet && ProgressBar::isTerminal(stderr) && regularFile) {
        const std::int32_t total = countRecsASCII(file.c_str());
        ui.setTotal(total >= 0 ? std::max<std::int64_t>(total - flags.skip, 0) : -1);
    }
    sql::NativeSqlClient database(stdout, flags.utf8 ? sql::TextEncoding::Utf8 : sql::TextEncoding::Windows1252);
    AcceptingSql nothing;
    Host host{&runtime, flags.check ? static_cast<SqlClient*>(&nothing) : &database, &ui, nullptr, nullptr};
    host.arraysFixed = true;  // the arrays are this command's own and stay as built
    LineReporter lines(ui, "tabload import-fixed", flags);

    TerminalWaitWatch waits(ui, "tabload import-fixed");
    database.setWaitWatch(&waits);
    // After a statement cancelled by Ctrl-C, the refusal of its line is the stop's doing.
    ui.setSilencedWhen([&database] { return database.statementCancelled(); });
    // A file in another character set is read through iconv, as UTF-8.
    const text::CharsetInput charsetInput(flags.charset);
    watchInterrupts();
    const auto began = std::chrono::steady_clock::now();
    fixedwidth::FixedImportRequest request;
    request.hostWindow = 1;
    request.firstValue = static_cast<std::int32_t>(firstValue);
    request.connectString = connect.c_str();
    request.tableNames = runtime.newStringArray(tables);
    request.fileName = file.c_str();
    request.fieldStarts = runtime.newNumberArray(starts);
    request.fieldLengths = runtime.newNumberArray(lengths);
    request.fieldFormats = runtime.newStringArray(formats);
    request.fieldCount = fieldCount;
    request.keyPosition = layout.keyPosition;
    request.keyLength = layout.keyLength;
    request.keyText = layout.keyText.c_str();
    request.firstTypeFieldCount = firstTypeFieldCount;
    request.commitInterval = static_cast<std::int32_t>(commitEvery);
    request.options = importOptions(flags, lines, setup);
    const import::ImportOutcome outcome = fixedwidth::runFixedImport(host, request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    ui.finishProgress();
    using import::ImportStatus;
    if (!outcome.fileOpened()) {
        std::fprintf(stderr, "tabload import-fixed: cannot open %s: %s\n", nameToTerminal(file).c_str(),
                     fileErrorText(outcome.fileError));
    } else if (outcome.fileError != FileError::None) {
        std::fprintf(stderr, "tabload import-fixed: cannot read %s to its end: %s\n", nameToTerminal(file).c_str(),
                     fileErrorText(outcome.fileError));
    } else if (!outcome.connected()) {
        std::fprintf(stderr, "tabload import-fixed: cannot connect to %s: %s\n",
                     cp1252ToTerminal(sql::redactConnectString(connect)).c_str(),
                     cp1252ToTerminal(database.lastErrorText()).c_str());
    } else if (outcome.status == ImportStatus::SetupRefused) {
        std::fprintf(stderr, "tabload import-fixed: cannot create the tables: %s\n",
                     cp1252ToTerminal(database.lastErrorText()).c_str());
    }
    // A statement cancelled by the user's stop ended the load as the stop does.
    const bool cancelled = database.statementCancelled();
    if (cancelled || outcome.status == ImportStatus::Interrupted) {
        const std::int64_t reached =
            cancelled && outcome.refusedRecord > 0 ? outcome.refusedRecord : outcome.recordsRead;
        return reportInterrupt(ui, "tabload import-fixed", flags, "record", outcome.linesSkipped + reached,
                               outcome.recordsCommitted);
    }
    const bool commitFailed = outcome.status == ImportStatus::CommitFailed;
    if ((commitFailed || outcome.status == ImportStatus::DisconnectFailed) && database.commitInDoubt()) {
        // The unanswered commit would have made durable what came after the last one.
        const std::int64_t from = outcome.linesSkipped + outcome.recordsCommitted + 1;
        const std::int64_t to =
            outcome.linesSkipped + (commitFailed ? outcome.commitFailedAfter : outcome.recordsInserted);
        printInDoubtSummary("tabload import-fixed", outcome.recordsCommitted, outcome.recordsInserted, "record", from,
                            to, commitFailed ? outcome.commitFailedAfter : 0,
                            commitFailed ? std::string(outcome.databaseReason) : database.lastErrorText());
        return EXIT_FAILED;
    }
    if (commitFailed || outcome.status == ImportStatus::DisconnectFailed) {
        printKeptSummary("tabload import-fixed", outcome.recordsKept(), outcome.recordsInserted, "record",
                         commitFailed ? outcome.commitFailedAfter : 0,
                         commitFailed ? std::string(outcome.databaseReason) : database.lastErrorText());
        return EXIT_FAILED;
    }
    printSummary(ui, "tabload import-fixed", flags, "record", outcome.recordsRead, outcome.recordsInserted,
                 outcome.recordsRefused, lines.linesWarned(), outcome.linesSkipped, outcome.rolledBack, seconds);
    if (flags.check)
        return outcome.fileOpened() ? checkStatus(outcome.recordsRefused, lines.linesWarned()) : EXIT_FAILED;
    // A record left out for its date or time is refused too: the job is not done.
    return outcome.result() == 1 && outcome.recordsRefused == 0 ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace tabload::native::cli
