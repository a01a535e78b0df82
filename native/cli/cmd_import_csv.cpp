// `tabload import-csv`: loads a delimited text file into one table through the delimited
// import of the core, the command playing the host.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "delimited/csv_import.hpp"
#include "util/utilities.hpp"

#include "native/cli/args.hpp"
#include "native/cli/commands.hpp"
#include "native/cli/import_common.hpp"
#include "native/cli/import_summary.hpp"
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
using text::mixedToTerminal;

namespace {

// The options of import-csv before those it shares with import-fixed.
const OptionRow IMPORT_CSV_ROWS[] = {
    {"table", ValueKind::Text, "NAME", "the table to load: NAME, SCHEMA.NAME or \"QUOTED NAME\"", Presence::Required},
    {"dialect", ValueKind::Choice, "NAME",
     "csv (the default): fields first, as other programs write them, each\n"
     "converted alone; host: the host's own character rules, exactly as\n"
     "the DLL reads a file (for moving from the host, or comparing)",
     Presence::Optional, "csv host"},
    {"header", ValueKind::Flag, "",
     "the first line after --skip names the columns and is not loaded\n"
     "(csv dialect)"},
    {"thousands", ValueKind::Text, "C",
     "the thousands separator of # and + fields: . (1.234,56), ' ' or '\n"
     "(1'234.50), dropped where it stands every three digits (csv dialect)"},
    {"null", ValueKind::Text, "TEXT",
     "a field that is TEXT (blanks around it allowed) is null, in every\n"
     "column; may repeat (--null . --null - --null x) (csv dialect)",
     Presence::Repeats},
    {"columns", ValueKind::Text, "LIST",
     "the table's columns that take the values, in their order, N and LINE\n"
     "first: \"insert into NAME (LIST) values ...\" (for a table with an id\n"
     "or other columns of its own)"},
    {"formats", ValueKind::Text, "LIST",
     "column formats, comma-separated, column 0 first; an empty item is\n"
     "an empty format ('@,#,+,,DD.MM.YYYY')"},
    {"format", ValueKind::Text, "F",
     "appends one column format after those of --formats; may repeat\n"
     "(for a pattern that holds a comma)",
     Presence::Repeats},
    {"delimiter", ValueKind::Text, "C",
     "the field delimiter, one character (default ','); tab or \\t for a\n"
     "tab; an empty text makes the NUL byte the delimiter"},
    {"commit-every", ValueKind::Number, "N",
     "commit after every line whose number (from 1) is a multiple of N\n"
     "(a negative N counts as its absolute value); 0, the default: commit\n"
     "only at the end"},
    {"create", ValueKind::Text, "COLUMNS",
     "run \"create table if not exists NAME (COLUMNS)\" once FILE is open;\n"
     "auto: fv and line, then a column per field, named by the --header\n"
     "(or c1, c2 ...) and typed by the formats (csv dialect)"},
};

const Example IMPORT_CSV_EXAMPLES[] = {
    {"tabload import-csv --db bank.db --table bookings --skip 5 --header --create auto --delimiter ';' "
     "--thousands . --formats 'DD.MM.YYYY,DD.MM.YYYY,@,@,@,#' export.csv",
     "loads a bank export: its preamble left out, a table made from its header line, amounts such as \"-2.150,00\""},
    {"tabload import-csv --check --delimiter ';' --null - --formats '@,#*' --table prices prices.txt",
     "lists every line of prices.txt that would be refused or warned about, loading nothing"},
};

}  // namespace

const CommandLine& importCsvLine() {
    static const CommandLine line{
        "import-csv",
        {IMPORT_CSV_ROWS, importRows()},
        "FILE",
        "Loads FILE (- for standard input), a text file of delimited fields, into the table NAME:\n"
        "one INSERT per line, \"insert into NAME values (N, LINE, VALUES) \", LINE counted from 0.\n"
        "The first line that the database or the check of its values refuses ends the import.\n",
        "Each record is split into its fields first: a field in double quotes may hold the\n"
        "delimiter, line breaks and \"\" for one quote; a quote inside an unquoted field is kept.\n"
        "Then each field is converted alone by its column's format:\n"
        "  @        text, every character kept\n"
        "  # or +   a number: a sign at its front or end, a decimal comma (12,50- is -12.50)\n"
        "  (empty)  a number as written; anything else is refused\n"
        "  PATTERN  a date or time laid over the field character by character: D M Y for day,\n"
        "           month, year, H m S for hour, minute, second, the separators - . / : and\n"
        "           blank (DD.MM.YYYY, HH:mm:ss ...); a pattern of both gives a timestamp\n"
        "A last format that ends in * stands for every further field ('#,@*'). A record with\n"
        "another number of fields is refused. An empty field is null; \"\" is '' in an @ column.\n"
        "With --dialect host the host's own rules apply: fields beyond the formats are taken as\n"
        "they are, with the delimiter ';' every comma outside a string becomes a point.\n"
        "\n"
        "Text arguments are UTF-8 and go to the database as Windows-1252, as FILE is read, or as\n"
        "UTF-8 with --encoding utf-8.\n"
        "Exit status: 0 when every line was inserted, 1 when a line was refused or something\n"
        "failed, 2 for a wrong command line.\n",
        IMPORT_CSV_EXAMPLES,
    };
    return line;
}

namespace {

// The delimiter character that --delimiter names: "tab" and "\t" stand for a tab.
bool delimiterOf(const std::string& given, bool utf8, std::string& out, std::string& problem) {
    if (given == "tab" || given == "\\t" || given == "\t") {
        out = "\t";
        return true;
    }
    if (!optionText("delimiter", given, utf8, out, problem)) return false;
    if (out.size() > 1) {
        problem = utf8 ? "--delimiter must be one ASCII character (or tab) with --encoding utf-8"
                       : "--delimiter must be one character (or tab)";
        return false;
    }
    return true;
}

// The rules of the standard reading from the options; false with `problem` when one
// cannot be taken.
bool standardOf(const ArgParser& args, const std::string& delimiter, const std::vector<std::string>& formats,
                const ImportFlags& flags, delimited::StandardCsvImport& standard, std::string& problem) {
    standard.reading.delimiter = delimiter.empty() ? '\0' : delimiter[0];
    if (standard.reading.delimiter == '"' || standard.reading.delimiter == '\n' || standard.reading.delimiter == '\r') {
        problem = "--delimiter cannot be a double quote or a line end in the csv dialect";
        return false;
    }
    const std::string thousands = args.value("thousands");
    if (args.has("thousands")) {
        if (thousands.size() != 1 || std::string(".' ,").find(thousands[0]) == std::string::npos ||
            thousands[0] == standard.reading.delimiter) {
            problem = "--thousands takes . or ' ' or ' or , (not the delimiter), not '" + thousands + "'";
            return false;
        }
        standard.reading.thousands = thousands[0];
    }
    for (const std::string& given : args.values("null")) {
        std::string marker;
        if (!optionText("null", given, flags.utf8, marker, problem)) return false;
        standard.reading.nullMarkers.push_back(marker);
    }
    standard.reading.dates = flags.isoDates ? import::DateStyle::Iso : import::DateStyle::German;
    standard.formats = formats;
    standard.header = args.has("header");
    return true;
}

// Splits a --formats list at its commas; every item, an empty one too, is a format.
std::vector<std::string> splitFormats(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

}  // namespace

int runImportCsv(int argc, char** argv) {
    ArgParser args(importCsvLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (args.positional().size() != 1) return args.usageError("give one FILE to import");
    if (!args.has("table")) return args.usageError("--table NAME is needed");

    // Both values lie within 32 bits: intValue takes no other.
    long firstValue = 0;
    long commitEvery = 0;
    if (!args.intValue("first-value", 0, firstValue) || !args.intValue("commit-every", 0, commitEvery)) {
        return args.finishWithoutRun();
    }
    ImportFlags flags;
    if (!readImportFlags(args, commitEvery, flags)) return EXIT_USAGE;
    std::string problem;

    // Every text the core sees is Windows-1252, or UTF-8 when the file is.
    auto text = [&](const std::string& name, const std::string& given, std::string& out) {
        return optionText(name, given, flags.utf8, out, problem);
    };
    std::string connect, table, delimiter, columns, insertColumns;
    if (!optionText("db", args.value("db", "sqlite:tabload.db"), false, connect, problem) ||
        !text("table", args.value("table"), table) || !text("create", args.value("create"), columns) ||
        !text("columns", args.value("columns"), insertColumns) ||
        !delimiterOf(args.value("delimiter", ","), flags.utf8, delimiter, problem)) {
        return args.usageError(problem);
    }
    if (table.empty()) return args.usageError("--table NAME must not be empty");
    if (!sql::isTableName(table)) {
        return args.usageError("--table NAME must be a table name (NAME, SCHEMA.NAME or \"QUOTED NAME\")");
    }
    if (args.has("columns") && !isColumnList(insertColumns)) {
        return args.usageError("--columns takes column names between commas, not '" + args.value("columns") + "'");
    }
    std::vector<std::string> formats;
    for (const std::string& list : args.values("formats")) {
        for (const std::string& item : splitFormats(list)) {
            formats.emplace_back();
            if (!text("formats", item, formats.back())) return args.usageError(problem);
        }
    }
    for (const std::string& item : args.values("format")) {
        formats.emplace_back();
        if (!text("format", item, formats.back())) return args.usageError(problem);
    }
    // The file name is the system's own bytes, passed on as given.
    const std::string file = inputPath(args.positional()[0]);
    if (isDevice(file)) {
        std::fprintf(stderr, "tabload import-csv: %s is a device, not a file\n",
                     nameToTerminal(args.positional()[0]).c_str());
        return EXIT_FAILED;
    }
    // The table, with the columns that take the values when they are named.
    const std::string target = args.has("columns") ? table + " (" + insertColumns + ")" : table;
    const bool createAuto = args.has("create") && columns == "auto";
    const std::string create = "create table if not exists " + table + " (" + columns + ")";
    std::vector<const char*> setup;
    if (args.has("create") && !createAuto) setup = {create.c_str(), nullptr};
    delimited::StandardCsvImport standard;
    const bool hostDialect = args.value("dialect", "csv") == "host";
    if (hostDialect) {
        for (const char* name : {"header", "thousands", "null"}) {
            if (args.has(name)) return args.usageError(std::string("--") + name + " needs --dialect csv");
        }
        if (createAuto) return args.usageError("--create auto needs --dialect csv");
    } else if (!standardOf(args, delimiter, formats, flags, standard, problem)) {
        return args.usageError(problem);
    }
    if (createAuto) standard.createTable = table.c_str();
    if (createAuto && formats.empty() && !standard.header) {
        return args.usageError("--create auto needs --header or --formats to know the columns");
    }

    MemoryRuntime runtime;
    TerminalUi ui(runtime);
    ui.setSecret(sql::passwordOf(connect));
    ui.setShowRefusedLines(!flags.check);  // a check run shows the lines itself
    ui.setLineFromProgress(true);          // the standard reading names each record's own line
    ui.setLineOffset(flags.skip);
    ui.setNoticesUtf8(flags.utf8);
    ui.setInputCharset(flags.charset);
    if (flags.quiet) ui.setShowProgress(false);
    // The total is counted only in a regular file: counting a pipe would use up its lines.
    struct stat info {};
    if (!flags.quiet && ProgressBar::isTerminal(stderr) && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        const std::int32_t total = countRecsASCII(file.c_str());
        ui.setTotal(total >= 0 ? std::max<std::int64_t>(total - flags.skip, 0) : -1);
    }
    sql::NativeSqlClient database(stdout, flags.utf8 ? sql::TextEncoding::Utf8 : sql::TextEncoding::Windows1252);
    AcceptingSql nothing;
    Host host{&runtime, flags.check ? static_cast<SqlClient*>(&nothing) : &database, &ui, nullptr, nullptr};
    host.arraysFixed = true;  // the arrays are this command's own and stay as built
    const HostHandle columnFormats = runtime.newStringArray(formats);
    const auto lastFormatIndex = static_cast<std::int32_t>(formats.size()) - 1;
    LineReporter reporter(ui, "tabload import-csv", flags);

    TerminalWaitWatch waits(ui, "tabload import-csv");
    database.setWaitWatch(&waits);
    // After a statement cancelled by Ctrl-C, the refusal of its line is the stop's doing.
    ui.setSilencedWhen([&database] { return database.statementCancelled(); });
    // A file in another character set is read through iconv, as UTF-8.
    const text::CharsetInput charsetInput(flags.charset);
    watchInterrupts();
    const auto began = std::chrono::steady_clock::now();
    delimited::CsvImportRequest request;
    request.hostWindow = 1;
    request.firstValue = static_cast<std::int32_t>(firstValue);
    request.connectString = connect.c_str();
    request.tableName = target.c_str();
    request.fileName = file.c_str();
    request.columnFormats = columnFormats;
    request.lastFormatIndex = lastFormatIndex;
    request.delimiter = delimiter.c_str();
    request.commitInterval = static_cast<std::int32_t>(commitEvery);
    request.options = importOptions(flags, reporter, setup);
    request.standard = hostDialect ? nullptr : &standard;
    const import::ImportOutcome outcome = delimited::runCsvImport(host, request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ui.finishProgress();

    using import::ImportStatus;
    if (!outcome.fileOpened()) {
        std::fprintf(stderr, "tabload import-csv: cannot open '%s': %s\n", nameToTerminal(file).c_str(),
                     fileErrorText(outcome.fileError));
    } else if (outcome.fileError != FileError::None) {
        std::fprintf(stderr, "tabload import-csv: cannot read '%s' to its end: %s\n", nameToTerminal(file).c_str(),
                     fileErrorText(outcome.fileError));
    } else if (outcome.status == ImportStatus::SetupRefused) {
        std::fprintf(stderr, "tabload import-csv: cannot create table %s: %s\n", mixedToTerminal(table).c_str(),
                     cp1252ToTerminal(database.lastErrorText()).c_str());
    } else if ((!outcome.connected() || outcome.refusedByDatabase) && !database.lastErrorText().empty() &&
               !database.statementCancelled()) {
        std::fprintf(stderr, "tabload import-csv: %s\n", cp1252ToTerminal(database.lastErrorText()).c_str());
    }
    // A statement cancelled by the user's stop ended the load as the stop does.
    const bool cancelled = database.statementCancelled();
    if (cancelled || outcome.status == ImportStatus::Interrupted) {
        const std::int64_t reached =
            cancelled && outcome.refusedRecord > 0 ? outcome.refusedRecord : outcome.recordsRead;
        return reportInterrupt(ui, "tabload import-csv", flags, "line", outcome.linesSkipped + reached,
                               outcome.recordsCommitted);
    }
    const bool commitFailed = outcome.status == ImportStatus::CommitFailed;
    if ((commitFailed || outcome.status == ImportStatus::DisconnectFailed) && database.commitInDoubt()) {
        // The unanswered commit would have made durable what came after the last one.
        const std::int64_t from = outcome.linesSkipped + outcome.recordsCommitted + 1;
        const std::int64_t to =
            outcome.linesSkipped + (commitFailed ? outcome.commitFailedAfter : outcome.recordsInserted);
        printInDoubtSummary("tabload import-csv", outcome.recordsCommitted, outcome.recordsInserted, "line", from, to,
                            commitFailed ? outcome.commitFailedAfter : 0,
                            commitFailed ? std::string(outcome.databaseReason) : database.lastErrorText());
        return EXIT_FAILED;
    }
    if (commitFailed || outcome.status == ImportStatus::DisconnectFailed) {
        printKeptSummary("tabload import-csv", outcome.recordsKept(), outcome.recordsInserted, "line",
                         commitFailed ? outcome.commitFailedAfter : 0,
                         commitFailed ? std::string(outcome.databaseReason) : database.lastErrorText());
        return EXIT_FAILED;
    }
    const std::int64_t refused = outcome.recordsRefused;
    printSummary(ui, "tabload import-csv", flags, "line", outcome.recordsRead, outcome.recordsInserted, refused,
                 reporter.linesWarned(), outcome.linesSkipped, outcome.rolledBack, seconds);
    if (flags.check) return outcome.fileOpened() ? checkStatus(refused, reporter.linesWarned()) : EXIT_FAILED;
    return outcome.result() == 1 ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace tabload::native::cli
