/*
 * Keeps the strings, arrays and numbers of a host in plain memory, and shows an import's progress
 * and notices on a terminal stream. MemoryRuntime hands out integer handles: a string handle is a
 * slot index plus one, an array handle an index added to ARRAY_BASE. A notice travels as such a
 * string handle cast to a number; TerminalUi copies its text, releases the slot and prints a line,
 * with the words of reasonText when a LineReport comes along. The progress bar shares the stream,
 * so it is cleared before a line is written.
 */
#include "native/host/native_host.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "native/text/encoding.hpp"

namespace tabload::native::host {

using text::cp1252ToTerminal;
using text::mixedToTerminal;

// ---- MemoryRuntime -------------------------------------------------------------------

MemoryRuntime::Str* MemoryRuntime::str(HostHandle handle) {
    // Handle 0 means no string, so slot 0 has handle 1 and the last valid handle equals
    // strings_.size().
    if (handle == 0 || handle > strings_.size()) return nullptr;
    Str& s = strings_[handle - 1];
    return s.inUse ? &s : nullptr;
}

HostHandle MemoryRuntime::addString(const char* text, std::size_t size) {
    HostHandle handle;
    // The slot released last is reused first, so a handle kept after release() may later name
    // another text.
    if (!free_.empty()) {
        handle = free_.back();
        free_.pop_back();
    } else {
        strings_.emplace_back();
        handle = static_cast<HostHandle>(strings_.size());
    }
    Str& s = strings_[handle - 1];
    std::size_t length = std::strlen(text);
    // The buffer holds at least the text and its NUL: "abc" with size 2 still gets 4 bytes. A
    // larger size leaves room for a caller that writes through hostStringLock.
    if (size < length + 1) size = length + 1;
    s.buffer.assign(size, '\0');
    std::memcpy(s.buffer.data(), text, length);
    s.inUse = true;
    return handle;
}

std::int32_t MemoryRuntime::hostStringInit(HostHandle* handle, std::int32_t size) {
    *handle = addString("", size > 0 ? static_cast<std::size_t>(size) : 1);
    return 1;
}

// Gives direct access to the slot's buffer, so the pointer must not be used after release(). An
// unknown or released handle yields the shared empty_ buffer and length 0 instead of null.
char* MemoryRuntime::hostStringLock(HostHandle handle, std::int32_t* length) {
    Str* s = str(handle);
    if (s == nullptr) {
        if (length != nullptr) *length = 0;
        return empty_.data();
    }
    // The length runs to the first NUL, not to the end of the buffer: a fresh string of size 100
    // reports 0.
    if (length != nullptr) *length = static_cast<std::int32_t>(std::strlen(s->buffer.data()));
    return s->buffer.data();
}

// The number is the handle itself, not a parsed text; textOf() and release() cast it back.
std::int32_t MemoryRuntime::hostStringToNumber(HostHandle handle) { return static_cast<std::int32_t>(handle); }

std::int32_t MemoryRuntime::hostArrayGetString(HostHandle array, HostHandle* element, std::int32_t index) {
    *element = 0;  // an element the array does not hold reads as an empty text
    // The lower bound is tested first, so the subtraction is only made for handles from ARRAY_BASE
    // up.
    if (array < ARRAY_BASE || array - ARRAY_BASE >= arrays_.size()) return 0;
    const Array& a = arrays_[array - ARRAY_BASE];
    if (a.numbers || index < 0 || static_cast<std::size_t>(index) >= a.strings.size()) return 0;
    *element = a.strings[static_cast<std::size_t>(index)];
    return 1;
}

// A host number here holds a double in its first eight bytes.
std::int32_t MemoryRuntime::hostArrayGetNumber(HostHandle array, HostNumber* number, std::int32_t index) {
    // Zero remains for an unknown handle, an array of strings or an index out of range. The result
    // is 1 even then, unlike hostArrayGetString, so a caller cannot tell such a zero from a stored
    // one.
    double value = 0;
    if (array >= ARRAY_BASE && array - ARRAY_BASE < arrays_.size()) {
        const Array& a = arrays_[array - ARRAY_BASE];
        if (a.numbers && index >= 0 && static_cast<std::size_t>(index) < a.values.size()) {
            value = a.values[static_cast<std::size_t>(index)];
        }
    }
    std::memset(number->storage, 0, sizeof number->storage);
    std::memcpy(number->storage, &value, sizeof value);
    return 1;
}

std::int32_t MemoryRuntime::hostNumberToInt(HostNumber* number, std::int32_t* value) {
    double d;
    std::memcpy(&d, number->storage, sizeof d);
    // Fractions are cut toward zero; what lies beyond 32 bits is clamped.
    if (std::isnan(d)) d = 0;
    // The clamping must come before the cast, since converting a double outside the range of the
    // integer type is undefined. So 3e9 gives 2147483647, and -2.7 gives -2.
    if (d >= 2147483647.0) d = 2147483647.0;
    if (d <= -2147483648.0) d = -2147483648.0;
    *value = static_cast<std::int32_t>(d);
    return 1;
}

HostHandle MemoryRuntime::newStringArray(const std::vector<std::string>& items) {
    Array a;
    a.strings.reserve(items.size());
    // Each element takes an ordinary string slot, counted by liveStrings() until it is released.
    // addString() measures with strlen, so an item is cut at its first NUL.
    for (const std::string& item : items) a.strings.push_back(addString(item.c_str(), item.size() + 1));
    arrays_.push_back(std::move(a));
    return ARRAY_BASE + static_cast<HostHandle>(arrays_.size() - 1);
}

HostHandle MemoryRuntime::newNumberArray(const std::vector<std::int32_t>& items) {
    Array a;
    a.numbers = true;
    a.values = items;
    arrays_.push_back(std::move(a));
    return ARRAY_BASE + static_cast<HostHandle>(arrays_.size() - 1);
}

// Returns a copy, which outlives the slot: showNotice() releases the handle right after reading
// it. An unknown or released handle reads as an empty text.
std::string MemoryRuntime::textOf(std::int32_t number) const {
    HostHandle handle = static_cast<HostHandle>(number);
    if (handle == 0 || handle > strings_.size() || !strings_[handle - 1].inUse) return {};
    return std::string(strings_[handle - 1].buffer.data());
}

void MemoryRuntime::release(std::int32_t number) {
    HostHandle handle = static_cast<HostHandle>(number);
    Str* s = str(handle);
    // A second release of the same handle ends here. Otherwise the slot would enter free_ twice,
    // and two later strings would share it.
    if (s == nullptr) return;
    s->inUse = false;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<char>().swap(s->buffer);
    free_.push_back(handle);
}

std::size_t MemoryRuntime::liveStrings() const {
    std::size_t n = 0;
    for (const Str& s : strings_) n += s.inUse ? 1 : 0;
    return n;
}

// stat() follows symbolic links, so a link to a pipe counts as one. A path that cannot be examined
// gives false, here and in the two tests below.
bool isPipe(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

bool isDevice(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode));
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ---- TerminalUi ----------------------------------------------------------------------

TerminalUi::TerminalUi(MemoryRuntime& runtime, std::FILE* err)
    : runtime_(runtime), err_(err), bar_(err, ProgressBar::isTerminal(err), "lines") {}

void TerminalUi::printLine(const std::string& utf8) {
    bar_.clear();
    std::fprintf(err_, "%s\n", utf8.c_str());
    bar_.redraw();
}

// The meaning of lParam depends on the message: a line count for progress, a string handle for a
// notice. Other messages are ignored.
void TerminalUi::sendMessage(HostWindow, std::uint32_t message, std::uint32_t, std::int32_t lParam) {
    if (message == MSG_IMPORT_PROGRESS) {
        // Kept beside the bar because showNotice() may derive a line number from it.
        progress_ = lParam;
        bar_.update(lParam);
        return;
    }
    if (message != MSG_IMPORT_NOTICE) return;
    showNotice(lParam, nullptr);
}

void TerminalUi::sendNotice(HostWindow, std::int32_t notice, const LineReport& report) { showNotice(notice, &report); }

std::string TerminalUi::reasonOf(const LineReport& report) const {
    // With a charset named, the reason speaks of that charset instead of UTF-8.
    if (report.problem == LineProblem::NotUtf8 && !charset_.empty()) {
        return "the line holds a byte that " + charset_ + " does not define";
    }
    return reasonText(report, noticesUtf8_);
}

// Splits the notice, works out the line to name, then prints one line and, for a refusal with
// showRefusedLines_, the reason and the input line too. When a report is given, its refused flag
// and file line win over the notice's own kind and number.
void TerminalUi::showNotice(std::int32_t lParam, const LineReport* report) {
    // "%ld@%c@%s": record number, kind letter, text; the text may hold '@' itself.
    std::string notice = runtime_.textOf(lParam);
    // Released before the silenced_ test, so that a notice which is not shown gives its slot back
    // as well.
    runtime_.release(lParam);
    if (silenced_ && silenced_()) return;
    std::string number = notice, kind, text;
    // Only the first two '@' separate: "12@W@a@b" gives number 12, kind W and text "a@b". With a
    // single '@' the kind stays empty, which counts as an error below.
    if (auto first = notice.find('@'); first != std::string::npos) {
        number = notice.substr(0, first);
        if (auto second = notice.find('@', first + 1); second != std::string::npos) {
            kind = notice.substr(first + 1, second - first - 1);
            text = notice.substr(second + 1);
        } else {
            text = notice.substr(first + 1);
        }
    }
    long record = std::strtol(number.c_str(), nullptr, 10);
    if (record == 0 && lineFromProgress_) record = static_cast<long>(progress_) + 1;
    if (record != 0) record += static_cast<long>(lineOffset_);
    // A record that names its own line (it may span several) is shown by that line.
    if (report != nullptr && report->fileLine != 0) record = static_cast<long>(report->fileLine);
    bar_.clear();
    const char* label = report != nullptr ? (report->refused ? "error" : "warning") : kind == "W" ? "warning" : "error";
    const std::string where = record == 0 ? "tabload: " : "tabload: line " + std::to_string(record) + ": ";
    // Record number 0: the notice concerns the import as a whole, not one of its lines.
    // With the field as read in the reason, the notice's own copy of its values goes.
    const bool plainWords = report != nullptr && !report->message.empty() && !report->itemText.empty();
    std::string line = where + label + ": " + shown(plainWords ? std::string(report->message) : text);
    // A refusal with no notice text of its own is told by its reason alone.
    const bool reasonOnly =
        text.empty() && report != nullptr && report->refused && report->problem != LineProblem::None;
    if (reasonOnly) {
        // The FieldCount reason begins with its own "line N" or "the record", so the prefix leaves
        // the line number out.
        line = (report->problem == LineProblem::FieldCount ? std::string("tabload: ") : where) + label + ": " +
               reasonOf(*report);
    }
    if (report != nullptr && !report->refused && report->problem != LineProblem::None) {
        line += ": " + reasonOf(*report);
    }
    std::fprintf(err_, "%s\n", line.c_str());
    if (showRefusedLines_ && report != nullptr && report->refused && report->problem != LineProblem::None) {
        // Skipped when the line above already consisted of the reason, which would otherwise
        // appear twice.
        if (!reasonOnly) std::fprintf(err_, "%srefused: %s\n", where.c_str(), reasonOf(*report).c_str());
        // A cut line is shown even when none of its text is left; it then reads as " ..." alone.
        if (!report->lineText.empty() || report->lineTextCut) {
            const std::string raw(report->lineText);
            std::string shownLine = noticesUtf8_ ? mixedToTerminal(raw) : cp1252ToTerminal(raw);
            if (report->lineTextCut) shownLine += " ...";
            std::fprintf(err_, "tabload:   %s\n", shownLine.c_str());
        }
    }
    // Silenced notices returned earlier and are not counted.
    ++notices_;
    bar_.redraw();
}

void TerminalUi::messageBox(const char* text, const char* caption) {
    bar_.clear();
    std::fprintf(err_, "tabload: %s: %s\n", shown(caption).c_str(), shown(text).c_str());
    ++boxes_;
}

std::string TerminalUi::shown(const std::string& text) const {
    std::string out = text;
    // An empty secret must be kept out: find() would match it at every position, and the loop
    // would insert asterisks without end.
    if (!secret_.empty()) {
        // The search goes on behind the three asterisks just written; otherwise a secret such as
        // "*" would be found again in its own replacement.
        for (std::size_t at = out.find(secret_); at != std::string::npos; at = out.find(secret_, at + 3)) {
            out.replace(at, secret_.size(), "***");
        }
    }
    return noticesUtf8_ ? mixedToTerminal(out) : cp1252ToTerminal(out);
}

}  // namespace tabload::native::host

namespace tabload::native::host {

namespace {

// A text of the input for a reason: for the terminal, at most 60 characters and "...".
std::string quotedInput(std::string_view text, bool utf8) {
    constexpr std::size_t SHOWN = 60;
    std::string raw(text.substr(0, SHOWN));
    std::string out = utf8 ? mixedToTerminal(raw) : cp1252ToTerminal(raw);
    // A text of exactly 60 is shown whole; from 61 on the dots follow, inside the closing quote.
    if (text.size() > SHOWN) out += "...";
    return "'" + out + "'";
}

}  // namespace

// Words the report's problem without a line end or prefix; the caller adds those. The item and the
// pattern are prepared first because many cases share them, as in "field 3 'abc' is not a number".
std::string reasonText(const LineReport& r, bool utf8) {
    const std::string item =
        std::string(r.itemIsField ? "field " : "value ") + std::to_string(r.item) + " " + quotedInput(r.itemText, utf8);
    const std::string pattern = cp1252ToTerminal(std::string(r.pattern));
    switch (r.problem) {
        case LineProblem::None: return "";
        case LineProblem::EmptyLine: return "empty line";
        case LineProblem::ListTooLong: return "value list longer than 2047 characters";
        case LineProblem::StatementTooLong: return "INSERT longer than 2047 characters";
        case LineProblem::EmptyValue:
            // Built without the shared item text, which would add a pair of empty quotes.
            return std::string(r.itemIsField ? "field " : "value ") + std::to_string(r.item) + " is empty";
        case LineProblem::NotANumber: return item + " is not a number";
        case LineProblem::TwoMinusSigns: return item + " has a minus sign at both ends";
        case LineProblem::QuoteNotClosed: return item + ": quoted text not closed at the end of the line";
        case LineProblem::TextAfterQuote: return item + " goes on after its closing quote";
        case LineProblem::HoldsNul: return item + " holds a NUL byte";
        case LineProblem::NotUtf8: return "the line is not valid UTF-8";
        case LineProblem::DoesNotFitPattern: return item + " does not fit the pattern " + pattern;
        case LineProblem::NoValidDate: return item + " is no valid date under the pattern " + pattern;
        case LineProblem::NoValidTime: return item + " is no valid time under the pattern " + pattern;
        case LineProblem::WrongPatternChar:
            return "the pattern " + pattern + " of " + item + " has a character that names no part of a date or time";
        case LineProblem::DateAndTime:
            return "the pattern " + pattern + " of " + item + " names both a date and a time, or neither";
        case LineProblem::FieldBeyondLine:
            // For example "field 4 (from position 30, 10 characters) reaches beyond the end of the
            // line (35 characters)".
            return "field " + std::to_string(r.item) + " (from position " + std::to_string(r.fieldStart) + ", " +
                   std::to_string(r.fieldLength) + " characters) reaches beyond the end of the line (" +
                   std::to_string(r.lineLength) + " characters)";
        case LineProblem::LineTooLong: return "line longer than 4095 characters";
        case LineProblem::FieldCount:
            return (r.fileLine != 0 ? "line " + std::to_string(r.fileLine) : std::string("the record")) + " has " +
                   std::to_string(r.fieldCount) + (r.fieldCount == 1 ? " field" : " fields") + ", the formats name " +
                   (r.formatsRepeat ? "at least " : "") + std::to_string(r.formatCount);
        case LineProblem::PointAndComma:
            return item + " has a point and a comma: name the thousands separator with --thousands . (or ' ', ')";
        case LineProblem::BadThousands:
            return item + " has a thousands separator that does not stand every three digits";
        case LineProblem::SignAtBothEnds: return item + " has a sign at both ends";
        case LineProblem::QuoteOpenAtEnd: return item + ": quoted field not closed at the end of the input";
        case LineProblem::RefusedByDatabase:
            // The database's own words are converted from Windows-1252 whatever `utf8` says; the
            // flag governs only the quoted input.
            return r.detail.empty() ? "the database refused the INSERT"
                                    : "the database refused the INSERT: " + cp1252ToTerminal(std::string(r.detail));
    }
    // Reached only by a value outside the cases above. Without a default label, compilers can warn
    // when a new LineProblem has no words here.
    return "";
}

}  // namespace tabload::native::host
