/*
 * Takes an import command from its parsed options to its closing message. readImportFlags checks
 * the shared options and fills ImportFlags; a LineReporter is built from these, and importOptions
 * hands both to the import, with the reporter as its observer. During the run the reporter prints,
 * counts warned lines and writes rejected ones. Afterwards the summary functions turn counts into
 * one line of text, and checkStatus or reportInterrupt gives an exit status. Text for the user
 * goes through the TerminalUi, except failures of the reject files, which go straight to stderr.
 */
#include "native/cli/import_common.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "text/utf8.hpp"

#include "native/host/interrupt.hpp"
#include "native/sql/backend_table.hpp"
#include "native/text/charset_input.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::cli {

using host::interruptedStatus;
using host::interruptRequested;
using host::TerminalUi;
using import::ImportOptions;
using text::cp1252ToUtf8;
using text::mixedToUtf8;
using text::utf8ToCp1252;

namespace {

// The help of --db: its default, then every back end's forms and what it is, from the
// table of back ends.
std::string connectOptionHelp() {
    constexpr std::size_t INDENT = 22;  // as deep as the help of the options begins
    std::string lines = sql::connectHelp(INDENT);
    std::string help = "the database (default sqlite:tabload.db), one of";
    for (std::size_t start = 0; start < lines.size();) {
        // Cuts the indent off each line, so a line of 30 characters leaves 8. Every line from
        // connectHelp has to end in a newline and be at least INDENT long, since the arithmetic on
        // `end` and `start` counts on both.
        const std::size_t end = lines.find('\n', start);
        help += "\n";
        help += lines.substr(start + INDENT, end - start - INDENT);
        start = end + 1;
    }
    return help;
}

}  // namespace

std::span<const OptionRow> importRows() {
    // Built on the first call and before the rows, as the db row is made from it. Both are static
    // so that the returned span stays valid.
    static const std::string connectHelp = connectOptionHelp();
    static const OptionRow rows[] = {
        {"db", ValueKind::Text, "CONNECT", connectHelp},
        {"first-value", ValueKind::Number, "N", "first value of every INSERT (default 0)"},
        {"skip", ValueKind::Number, "N",
         "read the first N lines of FILE without loading them (a preamble or a\n"
         "header); LINE still counts the loaded lines from 0, messages name\n"
         "the file's own line numbers"},
        {"encoding", ValueKind::Choice, "ENC",
         "windows-1252 (the default, as registers write) or utf-8: a byte\n"
         "order mark is dropped, every character is kept, a line that is not\n"
         "UTF-8 is refused; or any set that iconv knows, for DOS-era files\n"
         "cp850 or cp437, or iso-8859-15: read as UTF-8, a byte that the set\n"
         "does not define refuses its line",
         Presence::Optional, "windows-1252 utf-8", true},
        {"atomic", ValueKind::Flag, "",
         "the whole load in one transaction: a refused line or any failure\n"
         "rolls it all back, so a rerun after the fix never doubles rows\n"
         "(not with --commit-every)"},
        {"check", ValueKind::Flag, "",
         "read the whole file through the same conversion and value check\n"
         "with no database at all, list every line that would be refused or\n"
         "warned about with its reason and text, then a summary (with the\n"
         "line where an import would stop and the lines it would keep);\n"
         "exit 0 only when the file would load cleanly"},
        {"iso-dates", ValueKind::Flag, "",
         "write dates as 'YYYY-MM-DD' (they sort and compare as dates in\n"
         "SQLite), a date the calendar does not hold being invalid"},
        {"quiet", ValueKind::Flag, "", "no progress bar and no summary"},
        {"rejects", ValueKind::Text, "FILE",
         "a refused line does not end the import: it is written to FILE as\n"
         "read, its reason to stderr and to FILE.log with its line number, and\n"
         "the import goes on; exit 1 when any line was rejected (with --atomic\n"
         "the good lines stay)"},
        {"max-rejects", ValueKind::Number, "N", "with --rejects: end the import at the N-th rejected line"},
    };
    return rows;
}

// Expects a fresh ImportFlags: utf8 and charset are only ever set here, not cleared. On false the
// flags may be half filled and are not to be used.
bool readImportFlags(ArgParser& args, long commitEvery, ImportFlags& flags) {
    long skip = 0;
    if (!args.intValue("skip", 0, skip)) {
        args.finishWithoutRun();  // says which option wanted a number
        return false;
    }
    if (skip < 0) {
        args.usageError("--skip needs a number of lines, 0 or more");
        return false;
    }
    flags.skip = skip;
    // Also true for an explicit windows-1252, which is how the user turns off the guess about
    // UTF-8 in importOptions.
    flags.encodingGiven = args.has("encoding");
    const std::string encoding = args.value("encoding", "windows-1252");
    if (encoding == "utf-8" || encoding == "UTF-8" || encoding == "utf8" || encoding == "UTF8") {
        flags.utf8 = true;
    } else if (encoding != "windows-1252" && encoding != "cp1252" && encoding != "WINDOWS-1252" &&
               encoding != "CP1252") {
        // Other spellings than those listed above, such as Utf-8, also end up here and are left to
        // charsetKnown.
        if (!text::charsetKnown(encoding)) {
            args.usageError("--encoding takes windows-1252, utf-8 or a character set that iconv knows (cp850, "
                            "iso-8859-15, ...), not '" +
                            encoding + "'");
            return false;
        }
        // Input in such a set is treated as UTF-8 from here on, so cp850 gives utf8 true and
        // charset "cp850".
        flags.utf8 = true;
        flags.charset = encoding;
    }
    flags.atomic = args.has("atomic");
    flags.check = args.has("check");
    flags.isoDates = args.has("iso-dates");
    flags.quiet = args.has("quiet");
    long maxRejects = 0;
    if (!args.intValue("max-rejects", 0, maxRejects)) {
        args.finishWithoutRun();
        return false;
    }
    flags.rejects = args.value("rejects");
    flags.maxRejects = maxRejects;
    // An empty name has to be refused, because an empty flags.rejects means elsewhere that the
    // option was not given.
    if (args.has("rejects") && flags.rejects.empty()) {
        args.usageError("--rejects needs a FILE");
        return false;
    }
    // Asks has() and not just the number: without the option 0 stands for no limit, but a typed
    // --max-rejects 0 is an error.
    if (args.has("max-rejects") && (maxRejects < 1 || !args.has("rejects"))) {
        args.usageError("--max-rejects needs a number of lines, 1 or more, and --rejects FILE");
        return false;
    }
    if (flags.atomic && commitEvery != 0) {
        args.usageError("--atomic loads in one transaction and cannot go with --commit-every");
        return false;
    }
    return true;
}

// `out` is written only on success and `problem` only on failure.
bool optionText(const std::string& name, const std::string& utf8, bool inputUtf8, std::string& out,
                std::string& problem) {
    if (inputUtf8) {
        Utf8Validator validator;
        validator.feed(utf8.data(), static_cast<int>(utf8.size()));
        if (validator.complete()) {
            out = utf8;
            return true;
        }
        problem = "--" + name + " is not UTF-8";
        return false;
    }
    // Here é goes from two bytes to the single byte E9, while a Greek Ω has no place in
    // Windows-1252 and is refused.
    std::optional<std::string> converted = utf8ToCp1252(utf8);
    if (!converted) {
        problem = "--" + name + " cannot be written in Windows-1252";
        return false;
    }
    out = *converted;
    return true;
}

// Reads a name, then a comma or the end, over and over, with blanks allowed around names. So id,
// "Net price" passes, while an empty list, a trailing comma and 1a fail. Outside double quotes
// only letters, digits, underscores, blanks and commas get through, which keeps a parenthesis from
// closing the list early.
bool isColumnList(const std::string& list) {
    std::size_t i = 0;
    const std::size_t n = list.size();
    auto blanks = [&] {
        while (i < n && (list[i] == ' ' || list[i] == '\t')) ++i;
    };
    for (;;) {
        blanks();
        // A name is due here, so this catches both the empty list and the one that ends in a
        // comma.
        if (i >= n) return false;
        if (list[i] == '"') {
            // The name ends at the next quote and must not be empty. A doubled quote inside a name
            // is not supported: in "a""b" the name ends after a, and the quote that follows is not
            // a comma.
            const std::size_t close = list.find('"', i + 1);
            if (close == std::string::npos || close == i + 1) return false;
            i = close + 1;
        } else {
            const char c = list[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
            // Starts again at the character just checked, so digits are accepted from the second
            // one on.
            while (i < n && ((list[i] >= 'a' && list[i] <= 'z') || (list[i] >= 'A' && list[i] <= 'Z') ||
                             (list[i] >= '0' && list[i] <= '9') || list[i] == '_')) {
                ++i;
            }
        }
        blanks();
        if (i == n) return true;
        if (list[i] != ',') return false;
        ++i;
    }
}

LineReporter::LineReporter(TerminalUi& ui, std::string command, const ImportFlags& flags)
    : ui_(ui), command_(std::move(command)), utf8_(flags.utf8), check_(flags.check) {
    // Without --rejects both files stay null, which makes recordRejected do nothing, and
    // rejectsReady_ keeps its true.
    if (flags.rejects.empty()) return;
    // Opening empties a file left by an earlier run. Binary mode keeps the line ends as they are
    // written.
    rejects_ = std::fopen(flags.rejects.c_str(), "wb");
    rejectsLog_ = std::fopen((flags.rejects + ".log").c_str(), "wb");
    // One of the two may be open at this point; the destructor closes it.
    if (rejects_ == nullptr || rejectsLog_ == nullptr) {
        std::fprintf(stderr, "%s: cannot create '%s': %s\n", command_.c_str(),
                     (rejects_ == nullptr ? flags.rejects : flags.rejects + ".log").c_str(), std::strerror(errno));
        rejectsReady_ = false;
    }
}

LineReporter::~LineReporter() {
    for (std::FILE* file : {rejects_, rejectsLog_}) {
        // fclose stands before the test of rejectsFailed_ so that a file is closed even after an
        // earlier failure. Buffered text may reach the disk only here, so the result counts as a
        // write.
        if (file != nullptr && std::fclose(file) != 0 && !rejectsFailed_) {
            std::fprintf(stderr, "%s: cannot write the rejected lines: %s\n", command_.c_str(), std::strerror(errno));
            rejectsFailed_ = true;
        }
    }
}

void LineReporter::recordRejected(std::int64_t firstLine, std::string_view raw, bool rawCut, const char* lineEnd,
                                  const LineReport& reason) {
    if (rejects_ == nullptr || rejectsLog_ == nullptr) return;
    // The bytes as the input holds them: each line end inside a record written as the
    // input writes its line ends.
    bool written = true;
    std::size_t from = 0;
    // With "\r\n" as line end, the record "a\nb" is written as a, CR LF, b, CR LF. After a failed
    // write `written` stops the remaining ones.
    for (std::size_t lf = raw.find('\n'); lf != std::string_view::npos; lf = raw.find('\n', from)) {
        written = written && std::fwrite(raw.data() + from, 1, lf - from, rejects_) == lf - from &&
                  std::fputs(lineEnd, rejects_) >= 0;
        from = lf + 1;
    }
    // The rest after the last newline, or the whole record when it has none, closed by a line end
    // of its own.
    written = written && std::fwrite(raw.data() + from, 1, raw.size() - from, rejects_) == raw.size() - from &&
              std::fputs(lineEnd, rejects_) >= 0;
    std::string why = host::reasonText(reason, utf8_);
    if (why.empty()) why = "a date or time field gives no value";
    if (rawCut) why += " (the line is longer than the 4096 bytes kept of it)";
    written =
        written && std::fprintf(rejectsLog_, "line %lld: %s\n", static_cast<long long>(firstLine), why.c_str()) > 0;
    // Told once, however many lines fail afterwards.
    if (!written && !rejectsFailed_) {
        std::fprintf(stderr, "%s: cannot write the rejected lines: %s\n", command_.c_str(), std::strerror(errno));
        rejectsFailed_ = true;
    }
}

void LineReporter::inputLooksUtf8() {
    ui_.printLine(command_ + ": warning: the file looks like UTF-8 but is read as Windows-1252; "
                             "give --encoding utf-8 to keep its characters");
}

void LineReporter::lineHandled(std::int64_t, const char* raw, int rawLength, bool rawCut, bool refused) {
    // Whether this line drew notices shows only in the growth of the UI's total: from 3 to 5 means
    // one line with warnings, not two. The total is stored for refused lines too, or their notices
    // would be charged to the next line.
    const int notices = ui_.notices();
    const bool hadNotices = notices != noticesSeen_;
    noticesSeen_ = notices;
    if (hadNotices && !refused) ++warned_;
    // A refused line is shown with its reason by the terminal, as in an import.
    if (!check_ || !hadNotices || refused) return;
    // Copied by length, so a zero byte inside the line does not cut it short.
    const std::string bytes(raw, static_cast<std::size_t>(rawLength));
    std::string text = utf8_ ? mixedToUtf8(bytes) : cp1252ToUtf8(bytes);
    if (rawCut) text += " ...";
    ui_.printLine("tabload:   " + text);
}

ImportOptions importOptions(const ImportFlags& flags, LineReporter& reporter, const std::vector<const char*>& setup) {
    ImportOptions options;
    options.skipLines = flags.skip;
    options.utf8 = flags.utf8;
    options.sniffUtf8 = !flags.encodingGiven;
    // Tests for an empty vector because its data() need not be null. A check run gets no setup
    // statements.
    options.setupStatements = flags.check || setup.empty() ? nullptr : setup.data();
    options.atomic = flags.atomic;
    // A check reads on past refused lines so that it can list them all.
    options.goOnPastRefusal = flags.check;
    options.dates = flags.isoDates ? import::DateStyle::Iso : import::DateStyle::German;
    // Only the address is kept, so the reporter has to live as long as the options are in use.
    options.observer = &reporter;
    options.rejects = !flags.rejects.empty();
    options.maxRejects = flags.maxRejects;
    return options;
}

void printCheckSummary(TerminalUi& ui, const std::string& command, const ImportFlags& flags, const char* unit,
                       const import::ImportOutcome& outcome, std::int64_t warned) {
    if (flags.quiet) return;
    // Gives "1 line", but "0 lines" and "2 lines".
    auto count = [unit](std::int64_t n) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
    std::string text = command + ": check: " + count(outcome.recordsRead) + " read";
    if (outcome.linesSkipped > 0) text += ", " + std::to_string(outcome.linesSkipped) + " skipped";
    const bool stops = outcome.wouldStopAt != 0;  // not with --rejects: that import goes on as the check does
    if (!stops) text += ", " + std::to_string(outcome.recordsInserted) + " would be loaded";
    text += ", " + std::to_string(outcome.recordsRefused) + " refused, " + std::to_string(warned) + " with warnings";
    // wouldStopAt leaves out the skipped lines, so they are added back to get the position in the
    // file: 2 skipped and a stop at 5 are reported as 7.
    if (stops) {
        // The import stops at its first refused line and keeps what it inserted before it.
        text += "; the import would stop at " + std::string(unit) + " " +
                std::to_string(outcome.linesSkipped + outcome.wouldStopAt) + " and keep " +
                (flags.atomic ? std::string("none (--atomic)") : count(outcome.insertedBeforeStop));
    }
    ui.printLine(text);
}

// Ends in one of three lines: loaded and rejected counts with --rejects, the notice of a rollback,
// or the ordinary count of inserted lines.
void printSummary(TerminalUi& ui, const std::string& command, const ImportFlags& flags, const char* unit,
                  std::int64_t inserted, std::int64_t refused, std::int64_t warned, std::int64_t skipped,
                  bool rolledBack, double seconds) {
    if (flags.quiet) return;
    auto count = [unit](std::int64_t n) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
    const std::string skippedText = skipped > 0 ? ", " + std::to_string(skipped) + " skipped" : "";
    if (!flags.rejects.empty()) {
        char text[64];
        // A load too short to be timed shows a rate of 0 and does not divide by zero.
        const double rate = seconds > 0 ? static_cast<double>(inserted) / seconds : 0.0;
        std::snprintf(text, sizeof text, " in %.3f s (%.0f %ss/s)", seconds, rate, unit);
        ui.printLine(command + ": " + count(inserted) + " loaded, " + std::to_string(refused) + " rejected (see " +
                     flags.rejects + ")" + text + skippedText);
        return;
    }
    if (rolledBack) {
        ui.printLine(command + ": rolled back: none of the " + count(inserted) +
                     " inserted before the failure was kept");
        return;
    }
    char text[64];
    const double rate = seconds > 0 ? static_cast<double>(inserted) / seconds : 0.0;
    // The s after the unit is its plural: 5000 lines in 2 seconds give " in 2.000 s (2500
    // lines/s)".
    std::snprintf(text, sizeof text, " in %.3f s (%.0f %ss/s)", seconds, rate, unit);
    // Warnings and refusals are named only when there are some, so a plain load ends after the
    // rate and any skipped lines.
    std::string counts;
    if (warned > 0) counts += ", " + std::to_string(warned) + " with warnings";
    if (refused > 0) counts += ", " + std::to_string(refused) + " refused";
    ui.printLine(command + ": " + count(inserted) + " inserted" + text + skippedText + counts);
}

// Asks the same request as TerminalWaitWatch, so one Ctrl-C is seen both between lines and during
// a wait for the database.
bool LineReporter::stopRequested() { return interruptRequested(); }

bool TerminalWaitWatch::stopRequested() { return interruptRequested(); }

// The back end's text is taken as Windows-1252 and converted before it is printed.
void TerminalWaitWatch::tell(const std::string& what) { ui_.printLine(command_ + ": " + text::cp1252ToTerminal(what)); }

int reportInterrupt(TerminalUi& ui, const std::string& command, const ImportFlags& flags, const char* unit,
                    std::int64_t fileLine, std::int64_t kept) {
    std::string text = command + ": interrupted at " + unit + " " + std::to_string(fileLine);
    if (!flags.check) text += "; " + std::to_string(kept) + " " + unit + (kept == 1 ? "" : "s") + " kept";
    ui.printLine(text);
    return interruptedStatus();
}

// One warning is enough for status 1, even though an import would load that line.
int checkStatus(std::int64_t refused, std::int64_t warned) { return refused == 0 && warned == 0 ? 0 : 1; }

}  // namespace tabload::native::cli
