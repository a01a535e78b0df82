// `tabload import-fixed`: loads a fixed-width text file into one or two tables, its
// layout read from a TOML file, through the fixed-width import of the core.
#include <cstdint>
#include <string>
#include <vector>

#include "fixedwidth/fixed_import.hpp"
#include "import/create_auto.hpp"

#include "native/cli/args.hpp"
#include "native/cli/commands.hpp"
#include "native/cli/import_common.hpp"
#include "native/cli/import_driver.hpp"
#include "native/cli/layout_reader.hpp"
#include "native/host/native_host.hpp"
#include "native/sql/statement_text.hpp"

namespace tabload::native::cli {

using host::MemoryRuntime;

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

// In the second example the shell handles `< bank.txt`, so the command sees - as its only
// positional argument and the check for one FILE is met.
const Example IMPORT_FIXED_EXAMPLES[] = {
    {"tabload import-fixed --db shop.db --layout bank.toml --commit-every 1000 bank.txt",
     "loads the records of bank.txt, laid out as bank.toml says, committing every 1000 records"},
    {"tabload import-fixed --db echo: --layout bank.toml - < bank.txt",
     "prints the statements that standard input would give, running none"},
};

}  // namespace

// The help text holds a whole sample layout, which has to stay in step with what readLayout
// accepts. Its columns must add up when it is edited: the [first] table names five, two for the
// leading values fv and rec and three for the three fields.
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
        "  record_length = 128      # optional: records of 128 bytes, no line ends\n"
        "  short_records = \"pad\"    # optional: blanks for what a short record lacks;\n"
        "                           # \"refuse\" (the default) refuses it\n"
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
        "refused (unless short_records = \"pad\"); one with a date or time that cannot be read is\n"
        "left out. With record_length, --skip and the line numbers count records; without it, a\n"
        "line of twice the layout's widest record or more is warned about once.\n"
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
    // Two parallel lists: the entry at one index of each describes the same field. Only the fields
    // are listed; the leading columns fv and line are left to columnDefinitions.
    std::vector<std::string> names;
    std::vector<import::ColumnType> types;
    for (const LayoutField& field : type.fields) {
        names.push_back(field.name);
        // A field without a format is text, otherwise its pattern decides the type. In the sample
        // layout of the help the first two fields become text columns, and the third, with
        // DDMMYYYY, a date column. An empty field name is passed on as it is.
        types.push_back(field.format.empty() ? import::ColumnType::Text : import::patternType(field.format.c_str()));
    }
    return import::columnDefinitions(names, types);
}

// The statement "create table if not exists" of a record type that names its columns;
// empty when it names none.
std::string createStatement(const RecordType& type) {
    // Whether the columns were written in the layout or put there by autoColumns makes no
    // difference here, so autoColumns has to run first.
    if (type.columns.empty()) return "";
    return "create table if not exists " + type.table + " (" + type.columns + ")";
}

// The table of a record type as the INSERT names it, with the columns that take the values.
std::string targetOf(const RecordType& type) {
    // Example: the table head with `into` set to "fv, rec, day" gives `head (fv, rec, day)`.
    // Without `into` the bare name is used, and the values go to the table's columns in their own
    // order.
    return type.into.empty() ? type.table : type.table + " (" + type.into + ")";
}

}  // namespace

// Reads the options, then the layout, and flattens the layout into arrays for the import. The
// layout comes second because reading it depends on the encoding among the run's flags. `layout`
// must live until runImport has returned, as the request points into it.
int runImportFixed(int argc, char** argv) {
    ArgParser args(importFixedLine());
    if (!args.parse(argc, argv)) return args.finishWithoutRun();
    if (args.positional().size() != 1) return args.usageError("give one FILE to import");
    if (!args.has("layout")) return args.usageError("--layout FILE is needed");
    ImportRun run;
    run.command = "tabload import-fixed";
    run.unit = "record";
    if (!readImportRun(args, run)) return EXIT_USAGE;

    FixedLayout layout;
    std::string problem;
    if (!readLayout(args.value("layout"), run.flags.utf8, layout, problem)) return args.usageError(problem);
    // Converted through iconv, a file's bytes would no longer be those its records count.
    if (layout.recordLength > 0 && !run.flags.charset.empty()) {
        return args.usageError("the layout's record_length goes only with --encoding windows-1252 or utf-8");
    }
    // The record length goes to two places, here to the driver and in the callback to the import.
    // Both must get the same number, or they would count records differently.
    run.recordLength = layout.recordLength;
    if (args.has("create")) {
        if (args.value("create") != "auto") return args.usageError("--create takes auto");
        // Walks over one or two record types without doubling the code: the second pointer is null
        // when the layout has no second type. The pointers lead into `layout` itself, so the
        // columns set here are seen by the loop below.
        for (RecordType* type : {&layout.first, layout.second ? &*layout.second : nullptr}) {
            // Columns written in the layout win; auto fills in only a type that has none.
            if (type != nullptr && type->columns.empty()) type->columns = autoColumns(*type);
        }
    }
    // Runs with or without --create, because a layout may name columns by itself. The statements
    // are queued with the first type's table ahead of the second's.
    for (const RecordType* type : {&layout.first, layout.second ? &*layout.second : nullptr}) {
        if (type == nullptr || type->columns.empty()) continue;
        run.setup.push_back(createStatement(*type));
        // Joins the names for use in a message: the tables head and pos give "head or pos", a
        // single table just its name.
        run.createdTables += (run.createdTables.empty() ? "" : " or ") + type->table;
    }

    // The order matters: the first type's table is at index 0 and the second's, if there is one,
    // at index 1.
    std::vector<std::string> tables = {targetOf(layout.first)};
    if (layout.second) tables.push_back(targetOf(*layout.second));
    // Three parallel lists with one entry per field, the first type's fields before the second's.
    // Each pass of the inner loop must add to all three, or starts, lengths and formats would no
    // longer belong together.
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
    return runImport(args, run, [&](const Host& host, MemoryRuntime& runtime, const import::ImportRequest& common) {
        fixedwidth::FixedImportRequest request;
        // Copies the part that the driver has prepared for both kinds of import; the members of
        // the fixed-width request follow.
        static_cast<import::ImportRequest&>(request) = common;
        request.tableNames = runtime.newStringArray(tables);
        request.fieldStarts = runtime.newNumberArray(starts);
        request.fieldLengths = runtime.newNumberArray(lengths);
        request.fieldFormats = runtime.newStringArray(formats);
        // The count covers both types together. With the sample layout of the help it is 3 + 2 =
        // 5.
        request.fieldCount = static_cast<std::int32_t>(starts.size());
        request.keyPosition = layout.keyPosition;
        request.keyLength = layout.keyLength;
        request.keyText = layout.keyText.c_str();
        // Marks where the second type's fields begin in the joined lists: 3 for the sample layout,
        // so entries 0 to 2 belong to the first type and 3 and 4 to the second. 0 says that there
        // is one type only, in which case no boundary is needed.
        request.firstTypeFieldCount = layout.second ? static_cast<std::int32_t>(layout.first.fields.size()) : 0;
        request.padShortRecords = layout.padShortRecords;
        request.recordLength = layout.recordLength;
        request.warnLongLines = true;
        return fixedwidth::runFixedImport(host, request);
    });
}

}  // namespace tabload::native::cli
