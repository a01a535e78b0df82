#include "fixedwidth/fixed_import.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixedwidth/fixed_date_time.hpp"
#include "import/notices.hpp"
#include "import/record_loop.hpp"
#include "import/record_reader.hpp"
#include "text/bounded.hpp"
#include "text/text_file.hpp"
#include "text/utf8.hpp"

namespace tabload::fixedwidth {

using import::ImportOutcome;
using import::ImportRules;
using import::InsertValues;
using import::RecordContext;
using import::RecordRead;
using import::RecordReader;
using import::RecordRefusal;
using import::RecordText;
using import::RecordValues;

namespace {

const char* const TOO_SHORT = "Datensatz zu kurz";
const char* const FILE_NOT_FOUND = ": FIXED-File nicht gefunden";
const char* const CONNECT_FAILED = ": Fehler beim Connect zur Datenbank";
const char* const INSERT_FAILED = "Insert nicht erfolgreich - ";

// The text of element `index` of a host array of strings; empty when the host gives none.
const char* hostText(HostRuntime& runtime, HostHandle array, std::int32_t index) {
    HostHandle element = 0;
    runtime.hostArrayGetString(array, &element, index);
    std::int32_t length = 0;
    return import::orEmpty(runtime.hostStringLock(element, &length));
}

// Element `index` of a host array of numbers, as an integer.
std::int32_t hostInt(HostRuntime& runtime, HostHandle array, std::int32_t index) {
    HostNumber number{};
    runtime.hostArrayGetNumber(array, &number, index);
    std::int32_t value = 0;
    runtime.hostNumberToInt(&number, &value);
    return value;
}

// Whether the line is a record of the first type: its text from `keyPosition` compared
// with `keyText` as strncmp does over `keyLength` characters. A position outside the
// line compares as an empty text; a length of 0 or below always matches.
bool isFirstType(const char* line, int lineLength, std::int32_t keyPosition, std::int32_t keyLength,
                 const char* keyText) {
    if (keyLength <= 0) return true;
    const char* text = keyPosition >= 0 && keyPosition <= lineLength ? line + keyPosition : "";
    return std::strncmp(text, keyText, static_cast<std::size_t>(keyLength)) == 0;
}

// The bytes that `count` characters from character `from` of a UTF-8 text cover, cut at
// the text's end: `begin` and `end` are byte offsets. False when the text has fewer than
// `from` characters or either number is negative.
bool utf8Span(const char* text, int length, std::int64_t from, std::int64_t count, int& begin, int& end) {
    if (from < 0 || count < 0) return false;
    const std::int64_t b = utf8ByteOffset(text, length, from);
    if (b < 0) return false;
    begin = static_cast<int>(b);
    const std::int64_t e = utf8ByteOffset(text + begin, length - begin, count);
    end = e < 0 ? length : begin + static_cast<int>(e);
    return true;
}

// isFirstType for a UTF-8 line and key, `keyPosition` and `keyLength` counted in characters.
bool isFirstTypeUtf8(const char* line, int lineLength, std::int32_t keyPosition, std::int32_t keyLength,
                     const char* keyText) {
    if (keyLength <= 0) return true;
    int lineBegin = 0, lineEnd = 0, keyBegin = 0, keyEnd = 0;
    if (!utf8Span(line, lineLength, keyPosition, keyLength, lineBegin, lineEnd)) lineBegin = lineEnd = 0;
    utf8Span(keyText, static_cast<int>(std::strlen(keyText)), 0, keyLength, keyBegin, keyEnd);
    return lineEnd - lineBegin == keyEnd &&
           std::memcmp(line + lineBegin, keyText, static_cast<std::size_t>(keyEnd)) == 0;
}

// The number of characters of `length` bytes of well-formed UTF-8.
std::int64_t utf8Length(const char* text, int length) {
    std::int64_t characters = 0;
    for (int i = 0; i < length; ++i) characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 ? 1 : 0;
    return characters;
}

// Appends a text value in single quotes, each single quote in it written as a double quote.
void appendTextValue(BoundedText<import::STATEMENT_ROOM>& statement, const char* value, int length) {
    statement.push('\'');
    while (length > 0) {
        const void* quote = std::memchr(value, '\'', static_cast<std::size_t>(length));
        const int plain = quote != nullptr ? static_cast<int>(static_cast<const char*>(quote) - value) : length;
        statement.append(value, plain);
        if (quote == nullptr) break;
        statement.push('"');
        value += plain + 1;
        length -= plain + 1;
    }
    statement.push('\'');
}

// The layout entries and table names, read from the host arrays once for the whole
// import where the host guarantees that its arrays do not change while it runs, else anew
// for every record and entry.
class Layout {
public:
    Layout(const Host& host, HostHandle tableNames, HostHandle fieldStarts, HostHandle fieldLengths,
           HostHandle fieldFormats, std::int32_t fieldCount)
        : runtime_(*host.runtime),
          tableNames_(tableNames),
          fieldStarts_(fieldStarts),
          fieldLengths_(fieldLengths),
          fieldFormats_(fieldFormats) {
        if (!host.arraysFixed || fieldCount < 0 || fieldCount > LAYOUT_LIMIT) return;
        once_ = true;
        for (std::int32_t table = 0; table < 2; ++table) tables_[table] = hostText(runtime_, tableNames, table);
        entries_.reserve(static_cast<std::size_t>(fieldCount));
        for (std::int32_t i = 0; i < fieldCount; ++i) {
            entries_.push_back(Entry{hostInt(runtime_, fieldStarts, i), hostInt(runtime_, fieldLengths, i),
                                     hostText(runtime_, fieldFormats, i)});
            // Cut to the room of a format, as one read anew is.
            std::string& format = entries_.back().format;
            if (format.size() > static_cast<std::size_t>(scratch_.capacity())) format.resize(scratch_.capacity());
        }
    }

    // Whether the arrays were read once: what table() and entry() give stays as it is.
    bool once() const { return once_; }

    // The name of table 0 or 1.
    const char* table(std::int32_t table) const {
        return once_ ? tables_[table].c_str() : hostText(runtime_, tableNames_, table);
    }
    // Entry i's start, length and format text (cut to the room of a format, NUL-terminated,
    // valid until the next call).
    std::string_view entry(std::int32_t i, std::int32_t& start, std::int32_t& length) {
        if (once_ && i >= 0 && static_cast<std::size_t>(i) < entries_.size()) {
            const Entry& e = entries_[static_cast<std::size_t>(i)];
            start = e.start;
            length = e.length;
            return e.format;
        }
        start = hostInt(runtime_, fieldStarts_, i);
        length = hostInt(runtime_, fieldLengths_, i);
        scratch_.clear();
        scratch_.append(hostText(runtime_, fieldFormats_, i));
        return std::string_view(scratch_.c_str(), static_cast<std::size_t>(scratch_.size()));
    }

private:
    static constexpr std::int32_t LAYOUT_LIMIT = 65536;  // entries kept at most; a longer layout is read anew

    struct Entry {
        std::int32_t start;   // position in the line
        std::int32_t length;  // characters
        std::string format;   // empty for a text field
    };
    HostRuntime& runtime_;                                               // the host arrays' runtime
    HostHandle tableNames_, fieldStarts_, fieldLengths_, fieldFormats_;  // the arrays
    bool once_ = false;                                                  // the arrays were read once, into what follows
    std::string tables_[2];                                              // the two table names
    std::vector<Entry> entries_;                                         // the layout entries
    BoundedText<LINE_ROOM> scratch_;                                     // the format of an entry read anew
};

// How the records of one call are told apart.
struct RecordTypes {
    std::int32_t fieldCount;           // layout entries of both record types
    std::int32_t keyPosition;          // where the record-type key lies in the line
    std::int32_t keyLength;            // key characters compared
    const char* keyText;               // the key of the first record type
    std::int32_t firstTypeFieldCount;  // entries of the first type; below 1: one type
};

// isFirstType (isFirstTypeUtf8 with `utf8`) for a record that reads as followed by blanks
// without end: the key's characters beyond the record's `textLength` are blanks.
bool isFirstTypePadded(const char* line, int textLength, bool utf8, const RecordTypes& types) {
    if (types.keyLength <= 0) return true;
    int from = textLength;
    int to = textLength;
    if (utf8) {
        if (!utf8Span(line, textLength, types.keyPosition, types.keyLength, from, to)) from = to = textLength;
    } else if (types.keyPosition >= 0) {
        from = std::min(types.keyPosition, textLength);
        to = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(from) + types.keyLength, textLength));
    }
    const std::int64_t held = utf8 ? utf8Length(line + from, to - from) : to - from;
    if (held >= types.keyLength) {
        return utf8 ? isFirstTypeUtf8(line, textLength, types.keyPosition, types.keyLength, types.keyText)
                    : isFirstType(line, textLength, types.keyPosition, types.keyLength, types.keyText);
    }
    // One blank more than the key has characters decides every comparison.
    const int keyBytes = static_cast<int>(std::strlen(types.keyText));
    const std::int64_t keyCharacters = utf8 ? utf8Length(types.keyText, keyBytes) : keyBytes;
    const std::int64_t wanted = std::min<std::int64_t>(types.keyLength, keyCharacters + 1);
    std::string window(line + from, static_cast<std::size_t>(to - from));
    if (held < wanted) window.append(static_cast<std::size_t>(wanted - held), ' ');
    const int size = static_cast<int>(window.size());
    return utf8 ? isFirstTypeUtf8(window.c_str(), size, 0, types.keyLength, types.keyText)
                : isFirstType(window.c_str(), size, 0, types.keyLength, types.keyText);
}

// The `lineLength` characters of a record's line without its line feed; a line cut at the
// line buffer's room keeps all it holds.
std::string_view lineAsRead(const char* line, int lineLength, bool cut) {
    std::string_view text(line, static_cast<std::size_t>(lineLength));
    if (!cut && !text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

// The reason of a refused record, with its line as read.
LineReport recordReport(LineProblem problem, std::string_view line, bool cut) {
    LineReport report;
    report.refused = true;
    report.problem = problem;
    report.lineText = line;
    report.lineTextCut = cut;
    return report;
}

// How the fixed-width import reports and counts: the commit interval counts INSERTs taken,
// notices carry the record's number, a record the import refuses itself does not end it,
// and a refused INSERT ends it without its progress count.
const ImportRules FIXED_RULES = [] {
    ImportRules rules;
    rules.openMode = TextFile::Mode::ReadUpdate;
    rules.notOpenedSuffix = FILE_NOT_FOUND;
    rules.connectFailedSuffix = CONNECT_FAILED;
    rules.cursorSetUp = true;
    rules.commits = import::CommitCount::Inserts;
    rules.numberedNotices = true;
    rules.ownRefusalEnds = false;
    rules.endingRecordCounted = false;
    rules.insertFailedHead = INSERT_FAILED;
    rules.commitFailedKind = 'W';
    rules.disconnectNotice = true;
    rules.statementTail = ")";
    return rules;
}();

// The fixed-width reading: one line a record (a line longer than the line buffer is
// refused whole), its type told by its key, its fields cut out by the layout of its type.
class FixedRecordReader final : public RecordReader {
public:
    FixedRecordReader(const Host& host, const FixedImportRequest& request)
        : host_(host),
          request_(request),
          types_{request.fieldCount, request.keyPosition, request.keyLength, import::orEmpty(request.keyText),
                 request.firstTypeFieldCount} {}

    void begin(TextFile& input) override {
        input_ = &input;
        layout_.emplace(host_, request_.tableNames, request_.fieldStarts, request_.fieldLengths, request_.fieldFormats,
                        request_.fieldCount);
        if (request_.warnLongLines && !recordMode()) widest_ = widestEnd();
    }

    bool skipLine() override {
        if (recordMode()) {
            const int length = readRecord();
            if (length == 0 || line_[0] == '\0') {
                ended_ = true;
                return false;
            }
            ++lines_;
            return true;
        }
        for (;;) {
            const int length = readLine();
            if (length == 0 || line_[0] == '\0') {
                ended_ = true;
                return false;
            }
            // The pieces of a line longer than the buffer are one line.
            if (line_[length - 1] == '\n' || length < LINE_ROOM - 1) {
                ++lines_;
                return true;
            }
        }
    }

    RecordRead read(const RecordContext& context, RecordText& text, RecordValues& values,
                    RecordRefusal& refusal) override {
        if (ended_) return RecordRead::Ended;
        const bool records = recordMode();
        const int length = records ? readRecord() : readLine();
        if (length == 0 || line_[0] == '\0') {
            ended_ = true;
            return RecordRead::Ended;
        }
        ++lines_;
        text.firstLine = text.lastLine = lines_;
        const bool lineEnd = !records && line_[length - 1] == '\n';
        const int rawLength = lineEnd ? length - 1 : length;
        text.raw = std::string_view(line_, static_cast<std::size_t>(rawLength));
        if (!records && length == LINE_ROOM - 1 && !lineEnd && readPastLine()) {
            text.rawCut = true;
            text.shown = lineAsRead(line_, length, true);
            text.shownCut = true;
            if (widest_ > 0 && !longLineTold_) warnLongLine(context, text.shown, true);
            refusal.notice = import::RECORD_TOO_LONG;
            refusal.report = recordReport(LineProblem::LineTooLong, text.shown, true);
            return RecordRead::Refused;
        }
        // The record's text ends at a NUL inside the line: a field over it is too short.
        const void* nul = std::memchr(line_, '\0', static_cast<std::size_t>(length));
        const int textLength = nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - line_) : length;
        text.shown = records ? std::string_view(line_, static_cast<std::size_t>(textLength))
                             : lineAsRead(line_, textLength, false);
        if (request_.options.utf8) {
            Utf8Validator validator;
            validator.feed(line_, length);
            if (!validator.complete()) {
                refusal.notice = import::NOT_UTF8;
                refusal.report = recordReport(LineProblem::NotUtf8, text.shown, false);
                return RecordRead::Refused;
            }
        }
        const bool warned = widest_ > 0 && !longLineTold_ && warnLongLine(context, text.shown, false);
        // A padded record ends before its line end: the missing characters are all blanks.
        const int fieldRoom = request_.padShortRecords && lineEnd && textLength == length ? length - 1 : textLength;
        const RecordRead got = compose(context, fieldRoom, text.shown, values, refusal);
        if (warned) values.warnings = 1;
        return got;
    }

private:
    // Whether the input is read in records of recordLength characters rather than in lines.
    bool recordMode() const { return request_.recordLength > 0 && request_.recordLength < LINE_ROOM; }

    // Reads the next record of recordLength characters into line_ (fewer at the end of the
    // input), dropping a UTF-8 byte order mark before the first; the number of characters
    // read, 0 at the end of the input. A line end alone after the last record ends the input.
    int readRecord() {
        const int size = request_.recordLength;
        int length = input_->read(line_, size);
        if (atStart_ && length > 0) {
            atStart_ = false;
            if (const int drop = import::startOfInput(line_, length, request_.options); drop > 0) {
                length -= drop;
                std::memmove(line_, line_ + drop, static_cast<std::size_t>(length));
                length += input_->read(line_ + length, size - length);
            }
        }
        line_[length] = '\0';
        if (length == 1 && line_[0] == '\n' && size > 1) return 0;
        return length;
    }

    // The end of the layout's widest field (character positions), over both record types.
    std::int64_t widestEnd() {
        std::int64_t widest = 0;
        for (std::int32_t i = 0; i < request_.fieldCount; ++i) {
            std::int32_t start = 0;
            std::int32_t length = 0;
            layout_->entry(i, start, length);
            if (start >= 0 && length >= 0) widest = std::max(widest, static_cast<std::int64_t>(start) + length);
        }
        return widest;
    }

    // Posts the one warning of the import about a line that could hold another whole record
    // after the widest one of the layout (twice widest_ characters or more); true when it did.
    // `cut`: the line went on beyond the line buffer, and it is refused as too long.
    bool warnLongLine(const RecordContext& context, std::string_view line, bool cut) {
        const std::int64_t characters = request_.options.utf8 ? utf8Length(line.data(), static_cast<int>(line.size()))
                                                              : static_cast<std::int64_t>(line.size());
        if (characters < 2 * widest_) return false;
        longLineTold_ = true;
        char warning[320];
        if (cut) {
            std::snprintf(warning, sizeof warning,
                          "line of more than %d characters, many times the %lld that the layout's fields reach: a file"
                          " of records without line ends needs record_length in the layout",
                          LINE_ROOM - 1, static_cast<long long>(widest_));
        } else {
            std::snprintf(warning, sizeof warning,
                          "line of %lld characters, twice or more the %lld that the layout's fields reach: only its"
                          " first record is read (a file of records without line ends needs record_length in the"
                          " layout); further such lines are not told",
                          static_cast<long long>(characters), static_cast<long long>(widest_));
        }
        LineReport report;
        report.lineText = line;
        import::postNotice(context.host, context.hostWindow, context.noticeNumber, 'W', warning, report);
        return true;
    }

    // Reads the next line into line_ as fgets does; at the first line of the input drops
    // a UTF-8 byte order mark or tells the observer that the input looks like UTF-8. The
    // number of characters read, 0 at the end of the input.
    int readLine() {
        for (;;) {
            int length = input_->readLine(line_, LINE_ROOM);
            if (atStart_ && length > 0) {
                atStart_ = false;
                if (const int drop = import::startOfInput(line_, length, request_.options); drop > 0) {
                    length -= drop;
                    std::memmove(line_, line_ + drop, static_cast<std::size_t>(length) + 1);
                    if (length == 0) continue;
                }
            }
            return length;
        }
    }

    // Reads on to the end of a line that filled the line buffer. True when the line went
    // on beyond it, false when the buffer held all of it (the file ended right there).
    bool readPastLine() {
        char rest[LINE_ROOM];
        bool more = false;
        for (;;) {
            const int got = input_->readLine(rest, LINE_ROOM);
            if (got == 0) return more;
            more = true;
            if (rest[got - 1] == '\n') return true;
        }
    }

    // Where the field of `start` and `length` lies in the line (character positions with
    // a UTF-8 input); false when it reaches beyond the record's end.
    bool fieldBytes(int textLength, std::int32_t start, std::int32_t length, int& begin, int& end) const {
        if (request_.padShortRecords && start >= 0 && length >= 0) {
            // What the record holds of the field; the blanks beyond its end are trimmed anyway.
            if (request_.options.utf8) {
                if (!utf8Span(line_, textLength, start, length, begin, end)) begin = end = textLength;
                return true;
            }
            begin = std::min(start, textLength);
            end = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(start) + length, textLength));
            return true;
        }
        if (request_.options.utf8) {
            return utf8Span(line_, textLength, start, length, begin, end) &&
                   utf8ByteOffset(line_, textLength, static_cast<std::int64_t>(start) + length) >= 0;
        }
        if (start < 0 || length < 0 || static_cast<std::int64_t>(start) + length > textLength) return false;
        begin = start;
        end = start + length;
        return true;
    }

    // Makes the record's fields into its values by the layout of its type. Refuses a record
    // with a field beyond its end; leaves out one with a date or time that cannot be read,
    // after the notices of every such field.
    RecordRead compose(const RecordContext& context, int textLength, std::string_view shown, RecordValues& values,
                       RecordRefusal& refusal) {
        std::int32_t table = 0;
        std::int32_t begin = 0;
        std::int32_t end = types_.fieldCount;
        if (types_.firstTypeFieldCount >= 1) {
            const bool utf8 = request_.options.utf8;
            if (request_.padShortRecords ? isFirstTypePadded(line_, textLength, utf8, types_)
                : utf8 ? isFirstTypeUtf8(line_, textLength, types_.keyPosition, types_.keyLength, types_.keyText)
                       : isFirstType(line_, textLength, types_.keyPosition, types_.keyLength, types_.keyText)) {
                end = types_.firstTypeFieldCount;
            } else {
                table = 1;
                begin = types_.firstTypeFieldCount;
            }
        }
        // A layout read once keeps its table names: the last record's copy may serve.
        if (!layout_->once() || table != tableInHand_) {
            table_.clear();
            table_.append(layout_->table(table));
            tableInHand_ = table;
        }
        values_.clear();
        literals_->begin(0);

        bool badDateTime = false;
        for (std::int32_t i = begin; i < end; ++i) {
            std::int32_t start = 0;
            std::int32_t length = 0;
            const std::string_view format = layout_->entry(i, start, length);
            const bool firstEntry = i == begin;
            if (!firstEntry && start == 0 && length == 0) continue;
            int byteBegin = 0;
            int byteEnd = 0;
            if (!fieldBytes(textLength, start, length, byteBegin, byteEnd)) {
                refusal.notice = TOO_SHORT;
                refusal.report = recordReport(LineProblem::FieldBeyondLine, shown, false);
                refusal.report.item = i - begin + 1;
                refusal.report.itemIsField = true;
                refusal.report.fieldStart = start;
                refusal.report.fieldLength = length;
                refusal.report.lineLength = textLength;
                return RecordRead::Refused;
            }
            const char* value = line_ + byteBegin;
            int valueLength = byteEnd - byteBegin;
            while (valueLength > 0 && value[valueLength - 1] == ' ') --valueLength;
            if (!firstEntry) values_.push(',');
            if (format.empty()) {
                const auto at = static_cast<std::size_t>(values_.size());
                appendTextValue(values_, value, valueLength);
                literals_->addQuoted(at, static_cast<std::size_t>(values_.size()));
            } else {
                BoundedText<DATE_TIME_LITERAL_ROOM> literal;
                const FieldNoticeTarget target{
                    context.host, context.hostWindow, context.noticeNumber, i - begin + 1, shown, false};
                if (convertFixedDateTime(value, valueLength, format.data(), literal, target, request_.options.dates)) {
                    appendValue([&] { values_.append(literal.c_str(), literal.size()); });
                } else {
                    badDateTime = true;
                }
            }
        }
        if (badDateTime) {
            refusal.leftOut = true;
            refusal.report = recordReport(LineProblem::None, shown, false);
            return RecordRead::Refused;
        }
        values.table = table_.c_str();
        values.list = std::string_view(values_.c_str(), static_cast<std::size_t>(values_.size()));
        values.literals = literals_.get();
        return RecordRead::Values;
    }

    // Writes one value into values_ by `write` and notes where it stands.
    template <class Write>
    void appendValue(Write write) {
        const auto at = static_cast<std::size_t>(values_.size());
        write();
        literals_->addWritten(std::string_view(values_.c_str(), static_cast<std::size_t>(values_.size())), at);
    }

    const Host& host_;                            // its runtime holds the layout arrays
    const FixedImportRequest& request_;           // what the import was asked
    RecordTypes types_;                           // how records are told apart
    std::optional<Layout> layout_;                // the tables and layout entries, from begin on
    TextFile* input_ = nullptr;                   // the input, from begin on
    bool atStart_ = true;                         // the next read is the first of the input
    bool ended_ = false;                          // the input has ended (or a line began with a NUL)
    std::int64_t widest_ = 0;                     // where the layout's widest field ends; 0: long lines not told
    bool longLineTold_ = false;                   // the warning about a long line was posted
    std::int64_t lines_ = 0;                      // lines taken, the skipped ones included
    char line_[LINE_ROOM];                        // the line in hand
    BoundedText<import::STATEMENT_ROOM> table_;   // the table of the record in hand
    BoundedText<import::STATEMENT_ROOM> values_;  // its values
    std::unique_ptr<InsertValues> literals_ = std::make_unique<InsertValues>();  // where they stand
    std::int32_t tableInHand_ = -1;  // the layout's table whose name table_ holds; -1: none yet
};

}  // namespace

ImportOutcome runFixedImport(const Host& host, const FixedImportRequest& request) {
    FixedRecordReader reader(host, request);
    return import::runRecordLoop(host, request, nullptr, FIXED_RULES, reader);
}

FixedImportRequest fixedImportRequest(HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                                      HostHandle tableNames, const char* fileName, HostHandle fieldStarts,
                                      HostHandle fieldLengths, HostHandle fieldFormats, std::int32_t fieldCount,
                                      std::int32_t keyPosition, std::int32_t keyLength, const char* keyText,
                                      std::int32_t firstTypeFieldCount, std::int32_t commitInterval) {
    FixedImportRequest request;
    request.hostWindow = hostWindow;
    request.firstValue = firstValue;
    request.connectString = connectString;
    request.tableNames = tableNames;
    request.fileName = fileName;
    request.fieldStarts = fieldStarts;
    request.fieldLengths = fieldLengths;
    request.fieldFormats = fieldFormats;
    request.fieldCount = fieldCount;
    request.keyPosition = keyPosition;
    request.keyLength = keyLength;
    request.keyText = keyText;
    request.firstTypeFieldCount = firstTypeFieldCount;
    request.commitInterval = commitInterval;
    return request;
}

std::int32_t importFIXEDTable2(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                               const char* connectString, HostHandle tableNames, const char* fileName,
                               HostHandle fieldStarts, HostHandle fieldLengths, HostHandle fieldFormats,
                               std::int32_t fieldCount, std::int32_t keyPosition, std::int32_t keyLength,
                               const char* keyText, std::int32_t firstTypeFieldCount, std::int32_t commitInterval) {
    return runFixedImport(host, fixedImportRequest(hostWindow, firstValue, connectString, tableNames, fileName,
                                                   fieldStarts, fieldLengths, fieldFormats, fieldCount, keyPosition,
                                                   keyLength, keyText, firstTypeFieldCount, commitInterval))
        .result();
}

std::int32_t importFIXEDTable(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                              const char* connectString, HostHandle tableNames, const char* fileName,
                              HostHandle fieldStarts, HostHandle fieldLengths, HostHandle fieldFormats,
                              std::int32_t fieldCount, std::int32_t keyPosition, std::int32_t keyLength,
                              const char* keyText, std::int32_t firstTypeFieldCount) {
    return importFIXEDTable2(host, hostWindow, firstValue, connectString, tableNames, fileName, fieldStarts,
                             fieldLengths, fieldFormats, fieldCount, keyPosition, keyLength, keyText,
                             firstTypeFieldCount, 0);
}

}  // namespace tabload::fixedwidth
