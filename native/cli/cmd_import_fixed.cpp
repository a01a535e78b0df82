// `tabload import-fixed`: loads a fixed-width text file into one or two tables, its
// layout read from a TOML file, through the fixed-width import of the core.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <toml++/toml.h>
#include <vector>

#include "fixedwidth/fixed_import.hpp"
#include "util/utilities.hpp"

#include "native/cli/args.hpp"
#include "native/cli/commands.hpp"
#include "native/cli/import_common.hpp"
#include "native/cli/import_summary.hpp"
#include "native/host/interrupt.hpp"
#include "native/host/native_host.hpp"
#include "native/sql/native_sql.hpp"
#include "native/sql/statement_text.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::cli {

using host::isDevice;
using host::MemoryRuntime;
using host::ProgressBar;
using host::TerminalUi;
using host::watchInterrupts;
using text::cp1252ToTerminal;

namespace {

const char IMPORT_FIXED_USAGE[] =
    "usage: tabload import-fixed [--db CONNECT] --layout FILE [--first-value N] [--commit-every N]\n"
    "                            [--skip N] [--encoding ENC] [--atomic] [--check] [--iso-dates]\n"
    "                            [--quiet] FILE\n"
    "\n"
    "Loads FILE (- for standard input), one record per line with its fields at fixed\n"
    "positions, into one or two tables: one INSERT per record, its first two values\n"
    "--first-value and the record's number counted from 0, then one value per field.\n"
    "\n"
    "  --db CONNECT        sqlite:PATH or a bare PATH (default sqlite:tabload.db); a\n"
    "                      PostgreSQL server as postgresql://... or pg:KEY=VALUE ... (libpq;\n"
    "                      the password from PGPASSWORD or ~/.pgpass); or echo: to print\n"
    "                      each statement on stdout instead of running it\n"
    "  --layout FILE       the record layout, a TOML file (see below)\n"
    "  --first-value N     first value of every INSERT (default 0)\n"
    "  --commit-every N    commit after every N inserted records; below 0 after each one;\n"
    "                      0 (the default) only at the end\n"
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
    "    { start = 7, length = 8, format = \"DDMMYYYY\" },\n"
    "  ]\n"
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
    "2 for a wrong command line or layout.\n";

constexpr std::int64_t INT32_CEILING = 2147483647;  // largest value a layout number may have

// One field of a record type.
struct LayoutField {
    std::int32_t start = 0;   // position in the line, from 0
    std::int32_t length = 0;  // characters
    std::string format;       // Windows-1252; empty for a text field
};

// One record type: its table, the optional column list and its fields.
struct RecordType {
    std::string table;                // Windows-1252
    std::string columns;              // Windows-1252; empty: no table is created
    std::string into;                 // the columns that take the values; empty: all, in the table's order
    std::vector<LayoutField> fields;  // in the order of the values
};

// What a layout file says.
struct FixedLayout {
    RecordType first;                  // the first, or only, record type
    std::optional<RecordType> second;  // the second record type, when there is one
    std::int32_t keyPosition = 0;      // where the key lies in the line
    std::int32_t keyLength = 0;        // characters compared
    std::string keyText;               // Windows-1252
};

inline constexpr std::size_t LAYOUT_LIMIT = std::size_t{1} << 20;  // the largest layout file read, in bytes

// Reads a layout file. A layout that cannot be used leaves a one-line reason naming the
// line and the key in `problem`.
class LayoutReader {
public:
    // `utf8`: the texts go to an import of a UTF-8 file and stay UTF-8.
    LayoutReader(std::string path, bool utf8) : path_(std::move(path)), utf8_(utf8) {}

    bool read(FixedLayout& layout) {
        // A layout is a small file: a device or a pipe could feed it without end.
        std::error_code statError;
        if (!std::filesystem::is_regular_file(path_, statError)) {
            return fail(0, "", std::filesystem::exists(path_, statError) ? "not a regular file" : "cannot be read");
        }
        std::ifstream in(path_, std::ios::binary);
        if (!in) return fail(0, "", "cannot be read");
        std::string bytes(LAYOUT_LIMIT + 1, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > LAYOUT_LIMIT) return fail(0, "", "larger than 1 MiB");
        toml::table root;
        try {
            root = toml::parse(bytes, path_);
        } catch (const toml::parse_error& e) {
            return fail(e.source().begin.line, "", "not valid TOML: " + std::string(e.description()));
        }

        if (!onlyKeys(root, "", {"key", "first", "second"})) return false;
        const toml::table* first = root["first"].as_table();
        if (first == nullptr) {
            return root.contains("first") ? fail(lineOf(root["first"].node()), "first", "must be a table")
                                          : fail(1, "first", "missing: the table [first] is needed");
        }
        if (!readType(*first, "first", layout.first)) return false;

        const toml::table* second = root["second"].as_table();
        const toml::table* key = root["key"].as_table();
        if (root.contains("second") && second == nullptr) {
            return fail(lineOf(root["second"].node()), "second", "must be a table");
        }
        if (root.contains("key") && key == nullptr) return fail(lineOf(root["key"].node()), "key", "must be a table");
        if (second == nullptr) {
            if (key != nullptr) return fail(lineOf(key), "key", "goes only with a [second] record type");
            return true;
        }
        if (key == nullptr) return fail(lineOf(second), "key", "missing: [second] needs a [key]");
        layout.second.emplace();
        if (!readType(*second, "second", *layout.second)) return false;

        if (!onlyKeys(*key, "key", {"position", "length", "text"})) return false;
        return readNumber(*key, "key", "position", layout.keyPosition) &&
               readNumber(*key, "key", "length", layout.keyLength) &&
               readText(*key, "key", "text", true, layout.keyText);
    }

    const std::string& problem() const { return problem_; }

private:
    static std::uint32_t lineOf(const toml::node* node) { return node != nullptr ? node->source().begin.line : 0; }

    bool fail(std::uint32_t line, const std::string& key, const std::string& what) {
        problem_ = "layout " + path_;
        if (line > 0) problem_ += " line " + std::to_string(line);
        if (!key.empty()) problem_ += ", key " + key;
        problem_ += ": " + what;
        return false;
    }

    bool onlyKeys(const toml::table& table, const std::string& prefix, const std::vector<std::string>& allowed) {
        for (auto&& [name, node] : table) {
            bool known = false;
            for (const std::string& a : allowed) known = known || name.str() == a;
            if (!known) {
                const std::string key =
                    prefix.empty() ? std::string(name.str()) : prefix + "." + std::string(name.str());
                return fail(lineOf(&node), key, "unknown key");
            }
        }
        return true;
    }

    bool readNumber(const toml::table& table, const std::string& prefix, const char* name, std::int32_t& out) {
        const std::string key = prefix + "." + name;
        const toml::node* node = table.get(name);
        if (node == nullptr) return fail(lineOf(&table), key, "missing");
        const toml::value<std::int64_t>* number = node->as_integer();
        if (number == nullptr || number->get() < 0 || number->get() > INT32_CEILING) {
            return fail(lineOf(node), key, "needs a whole number from 0 to 2147483647");
        }
        out = static_cast<std::int32_t>(number->get());
        return true;
    }

    bool readText(const toml::table& table, const std::string& prefix, const char* name, bool needed,
                  std::string& out) {
        const std::string key = prefix + "." + name;
        const toml::node* node = table.get(name);
        if (node == nullptr) return needed ? fail(lineOf(&table), key, "missing") : true;
        const toml::value<std::string>* text = node->as_string();
        if (text == nullptr) return fail(lineOf(node), key, "needs a text in quotes");
        std::string problem;
        if (!optionText(key, text->get(), utf8_, out, problem)) {
            return fail(lineOf(node), key, utf8_ ? "is not UTF-8" : "cannot be written in Windows-1252");
        }
        return true;
    }

    bool readType(const toml::table& table, const std::string& name, RecordType& type) {
        if (!onlyKeys(table, name, {"table", "columns", "into", "fields"})) return false;
        if (!readText(table, name, "table", true, type.table)) return false;
        if (type.table.empty()) return fail(lineOf(table.get("table")), name + ".table", "must not be empty");
        if (!sql::isTableName(type.table)) {
            return fail(lineOf(table.get("table")), name + ".table",
                        "must be a table name (NAME, SCHEMA.NAME or \"QUOTED NAME\")");
        }
        if (!readText(table, name, "columns", false, type.columns)) return false;
        if (!readText(table, name, "into", false, type.into)) return false;
        if (table.contains("into") && !isColumnList(type.into)) {
            return fail(lineOf(table.get("into")), name + ".into", "takes column names between commas");
        }

        const toml::node* fieldsNode = table.get("fields");
        if (fieldsNode == nullptr) return fail(lineOf(&table), name + ".fields", "missing");
        const toml::array* fields = fieldsNode->as_array();
        if (fields == nullptr || fields->empty()) {
            return fail(lineOf(fieldsNode), name + ".fields", "needs a list of one field or more");
        }
        for (std::size_t i = 0; i < fields->size(); ++i) {
            const std::string key = name + ".fields[" + std::to_string(i) + "]";
            const toml::node& item = *fields->get(i);
            const toml::table* field = item.as_table();
            if (field == nullptr) return fail(lineOf(&item), key, "needs { start = N, length = N }");
            LayoutField f;
            if (!onlyKeys(*field, key, {"start", "length", "format"}) || !readNumber(*field, key, "start", f.start) ||
                !readNumber(*field, key, "length", f.length) || !readText(*field, key, "format", false, f.format)) {
                return false;
            }
            type.fields.push_back(std::move(f));
        }
        return true;
    }

    std::string path_;     // the layout file, as given
    bool utf8_;            // keep the texts UTF-8
    std::string problem_;  // why the layout cannot be used
};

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
    std::vector<OptionSpec> specs = {{"db"}, {"layout"}, {"first-value"}, {"commit-every"}};
    for (OptionSpec& spec : importOptionSpecs()) specs.push_back(spec);
    std::string usage = IMPORT_FIXED_USAGE;
    // The shared options follow the command's own, before a blank line and the layout.
    const std::size_t optionsEnd = usage.find("\nThe layout:");
    usage.insert(optionsEnd + 1, std::string(IMPORT_OPTIONS_HELP) + "\n");
    ArgParser args("tabload import-fixed", usage, specs);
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

    LayoutReader reader(args.value("layout"), flags.utf8);
    FixedLayout layout;
    if (!reader.read(layout)) return args.usageError(reader.problem());

    // The connect string is Windows-1252 like every text the core sees; the file name is
    // the system's own bytes, passed on as given.
    std::string connect;
    if (!args.textValue("db", "sqlite:tabload.db", connect)) return args.finishWithoutRun();
    const std::string file = inputPath(args.positional()[0]);
    std::error_code statError;
    const bool regularFile = std::filesystem::is_regular_file(file, statError);
    if (isDevice(file)) {
        std::fprintf(stderr, "tabload import-fixed: %s is a device, not a file\n", file.c_str());
        return EXIT_FAILED;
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

    watchInterrupts();
    const auto began = std::chrono::steady_clock::now();
    const fixedwidth::FixedImportOutcome outcome = fixedwidth::runFixedImport(
        host, 1, static_cast<std::int32_t>(firstValue), connect.c_str(), runtime.newStringArray(tables), file.c_str(),
        runtime.newNumberArray(starts), runtime.newNumberArray(lengths), runtime.newStringArray(formats), fieldCount,
        layout.keyPosition, layout.keyLength, layout.keyText.c_str(), firstTypeFieldCount,
        static_cast<std::int32_t>(commitEvery), importOptions(flags, lines, setup));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    ui.finishProgress();
    if (!outcome.fileOpened) {
        std::fprintf(stderr, "tabload import-fixed: cannot open %s: %s\n", file.c_str(),
                     fileErrorText(outcome.openError));
    } else if (outcome.readError != FileError::None) {
        std::fprintf(stderr, "tabload import-fixed: cannot read %s to its end: %s\n", file.c_str(),
                     fileErrorText(outcome.readError));
    } else if (!outcome.connected) {
        std::fprintf(stderr, "tabload import-fixed: cannot connect to %s: %s\n",
                     cp1252ToTerminal(sql::redactConnectString(connect)).c_str(),
                     cp1252ToTerminal(database.lastErrorText()).c_str());
    } else if (outcome.setupFailed) {
        std::fprintf(stderr, "tabload import-fixed: cannot create the tables: %s\n",
                     cp1252ToTerminal(database.lastErrorText()).c_str());
    }
    if (outcome.interrupted && !outcome.commitFailed && !outcome.disconnectFailed) {
        return reportInterrupt(ui, "tabload import-fixed", flags, "record", outcome.linesSkipped + outcome.recordsRead,
                               outcome.recordsCommitted);
    }
    if (outcome.commitFailed || outcome.disconnectFailed) {
        printKeptSummary("tabload import-fixed", outcome.recordsKept(), outcome.recordsInserted, "record",
                         outcome.commitFailed ? outcome.failedCommitRecord : 0,
                         outcome.commitFailed ? std::string(outcome.databaseReason) : database.lastErrorText());
        return EXIT_FAILED;
    }
    printSummary(ui, "tabload import-fixed", flags, "record", outcome.recordsRead, outcome.recordsInserted,
                 outcome.recordsRefused(), lines.linesWarned(), outcome.linesSkipped, outcome.rolledBack, seconds);
    if (flags.check)
        return outcome.fileOpened ? checkStatus(outcome.recordsRefused(), lines.linesWarned()) : EXIT_FAILED;
    // A record left out for its date or time is refused too: the job is not done.
    return outcome.result == 1 && outcome.recordsRefused() == 0 ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace tabload::native::cli
