// `tabload import-csv`: loads a delimited text file into one table through the delimited
// import of the core, the command playing the host.
#include <cstdint>
#include <string>
#include <vector>

#include "delimited/csv_import.hpp"

#include "native/cli/args.hpp"
#include "native/cli/commands.hpp"
#include "native/cli/import_common.hpp"
#include "native/cli/import_driver.hpp"
#include "native/host/native_host.hpp"
#include "native/sql/statement_text.hpp"

namespace tabload::native::cli {

using host::MemoryRuntime;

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

// In the first example the sixth line of the file names the columns and the seventh is the first
// one loaded, as --skip 5 is applied before --header. In the second, '#*' stands for every field
// after the first, and a field that is only a dash becomes null instead of being refused as a
// number.
const Example IMPORT_CSV_EXAMPLES[] = {
    {"tabload import-csv --db bank.db --table bookings --skip 5 --header --create auto --delimiter ';' "
     "--thousands . --formats 'DD.MM.YYYY,DD.MM.YYYY,@,@,@,#' export.csv",
     "loads a bank export: its preamble left out, a table made from its header line, amounts such as \"-2.150,00\""},
    {"tabload import-csv --check --delimiter ';' --null - --formats '@,#*' --table prices prices.txt",
     "lists every line of prices.txt that would be refused or warned about, loading nothing"},
};

}  // namespace

// The rows are the command's own, followed by those of importRows(), which import-fixed lists as
// well; an option added there appears in both commands. Like the other command descriptions it is
// built once, on first use, and the reference stays valid.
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
    // The second spelling is a backslash and the letter t as typed, the third a real tab that the
    // shell passed on. They are compared before the conversion, because the first two are longer
    // than one character and would fail the length check below.
    if (given == "tab" || given == "\\t" || given == "\t") {
        out = "\t";
        return true;
    }
    if (!optionText("delimiter", given, utf8, out, problem)) return false;
    // The size is counted in bytes after the conversion. The sign § is one byte in Windows-1252
    // and is accepted, but two bytes in UTF-8 and is refused there. An empty text passes, as it
    // stands for the NUL byte.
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
    // An empty string has no first character to take, so the NUL byte is set for it explicitly.
    standard.reading.delimiter = delimiter.empty() ? '\0' : delimiter[0];
    // These characters already have a meaning in this reading: the quote encloses a field and the
    // line ends close a record. As a delimiter they would make the split ambiguous.
    if (standard.reading.delimiter == '"' || standard.reading.delimiter == '\n' || standard.reading.delimiter == '\r') {
        problem = "--delimiter cannot be a double quote or a line end in the csv dialect";
        return false;
    }
    const std::string thousands = args.value("thousands");
    if (args.has("thousands")) {
        // Exactly one character out of point, apostrophe, blank and comma is taken. It must differ
        // from the delimiter: with the default delimiter ',' the separator ',' is refused, but
        // with ';' it is accepted. The size is tested first, so thousands[0] is read only when it
        // exists.
        if (thousands.size() != 1 || std::string(".' ,").find(thousands[0]) == std::string::npos ||
            thousands[0] == standard.reading.delimiter) {
            problem = "--thousands takes . or ' ' or ' or , (not the delimiter), not '" + thousands + "'";
            return false;
        }
        standard.reading.thousands = thousands[0];
    }
    // Each marker is converted to the encoding of the file, because it is to be compared with
    // fields as they are read. Markers add up in the order given.
    for (const std::string& given : args.values("null")) {
        std::string marker;
        if (!optionText("null", given, flags.utf8, marker, problem)) return false;
        standard.reading.nullMarkers.push_back(marker);
    }
    standard.reading.dates = flags.isoDates ? import::DateStyle::Iso : import::DateStyle::German;
    // A copy, so `standard` does not depend on the caller's list. dialectOf reads
    // `standard.header` after this function has returned.
    standard.formats = formats;
    standard.header = args.has("header");
    return true;
}

// Splits a --formats list at its commas; every item, an empty one too, is a format.
std::vector<std::string> splitFormats(const std::string& list) {
    // A comma always separates here and cannot be escaped, which is why a pattern holding one
    // needs --format. Examples: '@,,#' gives '@', an empty format and '#'; a comma at the end adds
    // one more empty format; an empty list gives a single empty format, not none.
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // Without a further comma the rest of the list is the last item. It is stored before the
        // return below, so the last item is not lost.
        items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

// The column formats of --formats (each list split at its commas) and then of every
// --format, as the core reads them; false with the usage error in `problem`.
bool readFormats(const ArgParser& args, bool utf8, std::vector<std::string>& formats, std::string& problem) {
    // All --formats lists come before all --format items, whatever their order on the command
    // line. `--format X --formats '@,#'` therefore gives @, #, X. The position in the result is
    // the column that a format applies to.
    for (const std::string& list : args.values("formats")) {
        for (const std::string& item : splitFormats(list)) {
            // The slot is added first so that optionText can write straight into it. On failure a
            // partly filled list is left behind, which the caller must not use.
            formats.emplace_back();
            if (!optionText("formats", item, utf8, formats.back(), problem)) return false;
        }
    }
    for (const std::string& item : args.values("format")) {
        formats.emplace_back();
        if (!optionText("format", item, utf8, formats.back(), problem)) return false;
    }
    return true;
}

// The reading that --dialect asks for: `standard` filled in for the csv dialect (with the
// table that --create auto makes), or `host` set for the host's own. False with the usage
// error in `problem`.
bool dialectOf(const ArgParser& args, const std::string& delimiter, const std::vector<std::string>& formats,
               const ImportFlags& flags, const std::string& table, bool createAuto, bool& host,
               delimited::StandardCsvImport& standard, std::string& problem) {
    // `host` is set before anything can fail. Without --dialect the comparison is with csv, so the
    // standard reading applies.
    host = args.value("dialect", "csv") == "host";
    if (host) {
        // These options exist only in the standard reading. They are refused rather than ignored,
        // so nobody takes them to be in force.
        for (const char* name : {"header", "thousands", "null"}) {
            if (args.has(name)) {
                problem = std::string("--") + name + " needs --dialect csv";
                return false;
            }
        }
        // Both lines hang on the same flag: with --create auto the problem is set and false
        // returned, otherwise the host dialect is accepted and `standard` stays as it was.
        if (createAuto) problem = "--create auto needs --dialect csv";
        return !createAuto;
    }
    if (!standardOf(args, delimiter, formats, flags, standard, problem)) return false;
    // Only the pointer is stored, so the caller's `table` must stay alive and unchanged until the
    // import is over; runImportCsv keeps it as a local for its whole run.
    if (createAuto) standard.createTable = table.c_str();
    // Tested after standardOf, which is what fills in `standard.header`. Without a header line and
    // without formats there is nothing to take names or types from.
    if (createAuto && formats.empty() && !standard.header) {
        problem = "--create auto needs --header or --formats to know the columns";
        return false;
    }
    return true;
}

}  // namespace

// Turns the options into three things: `run` for the shared driver, `standard` for the csv
// dialect, and the request that is filled in once the driver calls back. The texts are checked
// before runImport is called, so a wrong one ends as a usage error with no import begun.
int runImportCsv(int argc, char** argv) {
    ArgParser args(importCsvLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (args.positional().size() != 1) return args.usageError("give one FILE to import");
    if (!args.has("table")) return args.usageError("--table NAME is needed");

    ImportRun run;
    run.command = "tabload import-csv";
    run.unit = "line";
    run.lineFromProgress = true;  // the standard reading names each record's own line
    if (!readImportRun(args, run)) return EXIT_USAGE;
    // A reference into `run`, not a copy. It is valid only after readImportRun has filled the
    // flags, and the conversions below depend on its `utf8`.
    const ImportFlags& flags = run.flags;
    std::string problem;

    // Every text the core sees is Windows-1252, or UTF-8 when the file is.
    auto text = [&](const std::string& name, const std::string& given, std::string& out) {
        return optionText(name, given, flags.utf8, out, problem);
    };
    std::string table, delimiter, columns, insertColumns;
    // The chain stops at the first text that cannot be converted, so `problem` describes that one.
    if (!text("table", args.value("table"), table) || !text("create", args.value("create"), columns) ||
        !text("columns", args.value("columns"), insertColumns) ||
        !delimiterOf(args.value("delimiter", ","), flags.utf8, delimiter, problem)) {
        return args.usageError(problem);
    }
    if (table.empty()) return args.usageError("--table NAME must not be empty");
    // The name goes into SQL text as it stands, both in the create statement and as the target of
    // the INSERT, so its form has to be checked before either is built.
    if (!sql::isTableName(table)) {
        return args.usageError("--table NAME must be a table name (NAME, SCHEMA.NAME or \"QUOTED NAME\")");
    }
    // The list is pasted into the INSERT in the same way. It is checked only when given, since
    // without --columns an empty text is normal.
    if (args.has("columns") && !isColumnList(insertColumns)) {
        return args.usageError("--columns takes column names between commas, not '" + args.value("columns") + "'");
    }
    std::vector<std::string> formats;
    if (!readFormats(args, flags.utf8, formats, problem)) return args.usageError(problem);
    // The table, with the columns that take the values when they are named.
    const std::string target = args.has("columns") ? table + " (" + insertColumns + ")" : table;
    const bool createAuto = args.has("create") && columns == "auto";
    // Declared outside the callback because the request holds a pointer to it while the import
    // runs.
    delimited::StandardCsvImport standard;
    bool hostDialect = false;
    if (!dialectOf(args, delimiter, formats, flags, table, createAuto, hostDialect, standard, problem)) {
        return args.usageError(problem);
    }
    // Only a column list written out by the user becomes a statement here. For auto the columns
    // may come from the header line, which has not been read yet, so the making of the table is
    // left to the import through `standard.createTable`.
    if (args.has("create") && !createAuto) run.setup = {"create table if not exists " + table + " (" + columns + ")"};
    run.createdTables = table;
    // The callback refers to the locals above instead of copying them, and the request points into
    // their strings. It must therefore be called before this function returns.
    return runImport(args, run, [&](const Host& host, MemoryRuntime& runtime, const import::ImportRequest& common) {
        delimited::CsvImportRequest request;
        // Copies just the base part of the request, with what the driver has prepared; the members
        // that belong to the csv import are filled in afterwards.
        static_cast<import::ImportRequest&>(request) = common;
        request.tableName = target.c_str();
        request.columnFormats = runtime.newStringArray(formats);
        // An index, not a count: three formats give 2, and no formats at all give -1.
        request.lastFormatIndex = static_cast<std::int32_t>(formats.size()) - 1;
        request.delimiter = delimiter.c_str();
        // A null pointer selects the host's own rules, so `standard` has no effect in that
        // dialect.
        request.standard = hostDialect ? nullptr : &standard;
        return delimited::runCsvImport(host, request);
    });
}

}  // namespace tabload::native::cli
