#include "fixedwidth/fixed_import.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fixedwidth/fixed_date_time.hpp"
#include "host/db_state.hpp"
#include "import/import_session.hpp"
#include "import/notices.hpp"
#include "text/bounded.hpp"
#include "text/decimal.hpp"
#include "text/text_file.hpp"
#include "text/utf8.hpp"

namespace tabload::fixedwidth {

using import::ImportOutcome;
using import::ImportStatus;

namespace {

const char* const TOO_SHORT = "Datensatz zu kurz";
const char* const FILE_NOT_FOUND = ": FIXED-File nicht gefunden";
const char* const CONNECT_FAILED = ": Fehler beim Connect zur Datenbank";
const char* const INSERT_FAILED = "Insert nicht erfolgreich - ";
const char* const NOT_UTF8 = "not valid UTF-8";

// Longest head a notice puts before its text: "%ld@%c@" with a ten-digit number and a sign.
constexpr int NOTICE_HEAD_ROOM = 14;

using NoticeText = BoundedText<import::NOTICE_ROOM - NOTICE_HEAD_ROOM>;

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// `name` (its first `nameLength` characters) followed by `suffix`; the name is shortened
// when both would not fit a notice, so the suffix always arrives whole.
void nameWithSuffix(NoticeText& out, const char* name, int nameLength, const char* suffix) {
    const int suffixLength = static_cast<int>(std::strlen(suffix));
    const int nameRoom = NoticeText::capacity() - suffixLength;
    out.append(name, nameLength < nameRoom ? nameLength : nameRoom);
    out.append(suffix);
}

// The text of element `index` of a host array of strings; empty when the host gives none.
const char* hostText(HostRuntime& runtime, HostHandle array, std::int32_t index) {
    HostHandle element = 0;
    runtime.hostArrayGetString(array, &element, index);
    std::int32_t length = 0;
    return orEmpty(runtime.hostStringLock(element, &length));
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

// Reads on to the end of a line that filled the line buffer. True when the line went on
// beyond it, false when the buffer held all of it (the file ended right there).
bool skipRestOfLine(TextFile& input) {
    char rest[LINE_ROOM];
    bool more = false;
    for (;;) {
        const int got = input.readLine(rest, LINE_ROOM);
        if (got == 0) return more;
        more = true;
        if (rest[got - 1] == '\n') return true;
    }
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
        }
    }

    // The name of table 0 or 1.
    const char* table(std::int32_t table) const {
        return once_ ? tables_[table].c_str() : hostText(runtime_, tableNames_, table);
    }
    // Entry i's start, length and format; `format` receives the format text.
    void entry(std::int32_t i, std::int32_t& start, std::int32_t& length, BoundedText<LINE_ROOM>& format) const {
        format.clear();
        if (once_ && i >= 0 && static_cast<std::size_t>(i) < entries_.size()) {
            const Entry& e = entries_[static_cast<std::size_t>(i)];
            start = e.start;
            length = e.length;
            format.append(e.format.c_str(), static_cast<int>(e.format.size()));
            return;
        }
        start = hostInt(runtime_, fieldStarts_, i);
        length = hostInt(runtime_, fieldLengths_, i);
        format.append(hostText(runtime_, fieldFormats_, i));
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
};

// The record number after `n`, wrapping past the largest 32-bit number.
std::int32_t nextRecordNumber(std::int32_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u); }

// How the records of one call are told apart.
struct RecordTypes {
    std::int32_t fieldCount;           // layout entries of both record types
    std::int32_t keyPosition;          // where the record-type key lies in the line
    std::int32_t keyLength;            // key characters compared
    const char* keyText;               // the key of the first record type
    std::int32_t firstTypeFieldCount;  // entries of the first type; below 1: one type
};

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

// The counts of the outcome that a record can change, as they stood at one moment.
struct Tally {
    std::int64_t read = 0;              // records read
    std::int64_t tooShort = 0;          // records with a field beyond their end
    std::int64_t lineTooLong = 0;       // records whose line did not fit its room
    std::int64_t statementTooLong = 0;  // records whose statement did not fit its room
    std::int64_t leftOut = 0;           // records left out for a date or time
    std::int64_t notUtf8 = 0;           // records of a UTF-8 input that were not UTF-8
};

// The line loop of one call: reads the records, builds their INSERTs and hands them to
// the session, and keeps the outcome's counts. A refusal that the database gives late
// ends the loop at the refused record with the counts as they stood there.
class RecordLoop {
public:
    RecordLoop(HostWindow hostWindow, import::ImportSession& session, const Layout& layout, const RecordTypes& types,
               std::int32_t firstValue, const import::ImportOptions& options)
        : host_(session.reporting()),
          window_(hostWindow),
          session_(session),
          layout_(layout),
          types_(types),
          firstValue_(firstValue),
          options_(options),
          handedOn_(session.windowSize() + 1) {}

    // Handles every record to the end of the input (or a NUL at a line's start) or to the
    // INSERT the database refuses, and waits for every INSERT in flight. Fills the counts
    // and the refusal of `outcome` and returns the call result so far: 1, or 0 after a
    // record that was too short or too long or a refused INSERT.
    std::int32_t run(TextFile& input, import::ImportOutcome& outcome) {
        char* line = line_;
        bool refused = false;
        bool interrupted = false;  // the observer asked to stop
        bool atStart = true;       // the next read is the first of the file
        while (!refused) {
            int lineLength = input.readLine(line, LINE_ROOM);
            if (atStart && lineLength > 0) {
                atStart = false;
                if (startOfInput(line, lineLength)) continue;
            }
            if (lineLength == 0 || line[0] == '\0') break;
            if (outcome.linesSkipped < options_.skipLines) {
                if (line[lineLength - 1] == '\n' || lineLength < LINE_ROOM - 1) ++outcome.linesSkipped;
                continue;
            }
            ++tally_.read;
            lineNumber_ = outcome.linesSkipped + tally_.read;
            rawLength_ = lineLength > 0 && line[lineLength - 1] == '\n' ? lineLength - 1 : lineLength;
            const bool tooLong = lineLength == LINE_ROOM - 1 && line[lineLength - 1] != '\n' && skipRestOfLine(input);
            if (tooLong) {
                recordNumber_ = nextRecordNumber(recordNumber_);
                import::postNotice(host_, window_, recordNumber_, 'F', import::RECORD_TOO_LONG,
                                   recordReport(LineProblem::LineTooLong, lineAsRead(line, lineLength, true), true));
                ++tally_.lineTooLong;
                result_ = 0;
                import::sendProgress(host_, window_, recordNumber_);
                handled(true, true);
                continue;
            }
            // The record's text ends at a NUL inside the line: a field over it is too short.
            const void* nul = std::memchr(line, '\0', static_cast<std::size_t>(lineLength));
            const int textLength = nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - line) : lineLength;
            bool notUtf8 = false;
            if (options_.utf8) {
                Utf8Validator validator;
                validator.feed(line, lineLength);
                notUtf8 = !validator.complete();
            }
            shown_ = lineAsRead(line, textLength, false);
            if (compose(line, textLength, notUtf8)) {
                refused = !insert();
                handled(false, refused);
                if (refused) break;
            } else {
                handled(false, true);
            }
            import::sendProgress(host_, window_, recordNumber_);
            if (options_.observer != nullptr && options_.observer->stopRequested()) {
                interrupted = true;
                break;
            }
        }
        if (!refused && session_.settle() != 0) endAtRefusal();
        // A refusal still in flight comes first: the import then ends at that record.
        if (refused_) interrupted = false;
        if (interrupted) result_ = 0;

        using import::ImportStatus;
        outcome.recordsRead = tally_.read;
        outcome.refusedBy[static_cast<std::size_t>(LineProblem::FieldBeyondLine)] = tally_.tooShort;
        outcome.refusedBy[static_cast<std::size_t>(LineProblem::LineTooLong)] = tally_.lineTooLong;
        outcome.refusedBy[static_cast<std::size_t>(LineProblem::StatementTooLong)] = tally_.statementTooLong;
        outcome.refusedBy[static_cast<std::size_t>(LineProblem::NotUtf8)] = tally_.notUtf8;
        outcome.refusedBy[static_cast<std::size_t>(LineProblem::RefusedByDatabase)] = refused_ ? 1 : 0;
        outcome.recordsLeftOut = tally_.leftOut;
        outcome.recordsRefused = tally_.tooShort + tally_.lineTooLong + tally_.statementTooLong + tally_.notUtf8 +
                                 tally_.leftOut + (refused_ ? 1 : 0);
        outcome.recordsInserted = session_.inserted();
        if (refused_) {
            outcome.refusal = LineProblem::RefusedByDatabase;
            outcome.refusedByDatabase = true;
            outcome.refusedRecord = refusedRecord_;
            outcome.note(ImportStatus::RecordRefused);
        }
        if (commitFailed_) {
            outcome.commitFailedAfter = recordNumber_;
            outcome.note(ImportStatus::CommitFailed);
        }
        if (interrupted) outcome.note(ImportStatus::Interrupted);
        if (result_ == 0) outcome.note(ImportStatus::RecordsRefused);
        outcome.recordsCommitted = session_.committed();
        std::memcpy(outcome.databaseReason, commitReason_, sizeof commitReason_);
        return result_;
    }

    // The number of the last record read (0 before the first); after a refusal, the
    // refused record's.
    std::int32_t recordNumber() const { return recordNumber_; }

private:
    // At the first line of the file: drops a UTF-8 byte order mark from it when the input
    // is UTF-8, or tells the observer when input read as Windows-1252 looks like UTF-8.
    // True when nothing of the line is left.
    bool startOfInput(char* line, int& lineLength) {
        if (options_.utf8 && lineLength >= UTF8_BOM_LENGTH && std::memcmp(line, UTF8_BOM, UTF8_BOM_LENGTH) == 0) {
            lineLength -= UTF8_BOM_LENGTH;
            std::memmove(line, line + UTF8_BOM_LENGTH, static_cast<std::size_t>(lineLength) + 1);
            return lineLength == 0;
        }
        if (!options_.utf8 && options_.sniffUtf8 && options_.observer != nullptr && looksLikeUtf8(line, lineLength)) {
            options_.observer->inputLooksUtf8();
        }
        return false;
    }

    // Tells the observer about the record just handled.
    void handled(bool cut, bool recordRefused) {
        if (options_.observer != nullptr)
            options_.observer->lineHandled(lineNumber_, line_, rawLength_, cut, recordRefused);
    }

    // Where the field of `start` and `length` lies in the line (character positions with
    // a UTF-8 input); false when it reaches beyond the record's end.
    bool fieldBytes(const char* line, int textLength, std::int32_t start, std::int32_t length, int& begin,
                    int& end) const {
        if (options_.utf8) {
            return utf8Span(line, textLength, start, length, begin, end) &&
                   utf8ByteOffset(line, textLength, static_cast<std::int64_t>(start) + length) >= 0;
        }
        if (start < 0 || length < 0 || static_cast<std::int64_t>(start) + length > textLength) return false;
        begin = start;
        end = start + length;
        return true;
    }

    // Builds the record's statement and raises the record number. True when the record is
    // to be inserted; false after posting why not (`notUtf8`: the line is not UTF-8).
    bool compose(const char* line, int textLength, bool notUtf8) {
        std::int32_t table = 0;
        std::int32_t begin = 0;
        std::int32_t end = types_.fieldCount;
        if (types_.firstTypeFieldCount >= 1) {
            if (options_.utf8 ? isFirstTypeUtf8(line, textLength, types_.keyPosition, types_.keyLength, types_.keyText)
                              : isFirstType(line, textLength, types_.keyPosition, types_.keyLength, types_.keyText)) {
                end = types_.firstTypeFieldCount;
            } else {
                table = 1;
                begin = types_.firstTypeFieldCount;
            }
        }

        statement_.clear();
        char number[DECIMAL_ROOM];
        statement_.append("insert into ");
        statement_.append(layout_.table(table));
        statement_.append(" values (");
        values_->begin(static_cast<std::uint32_t>(statement_.size()));
        appendValue([&] { statement_.append(number, formatDecimal(number, firstValue_)); });
        statement_.append(", ");
        appendValue([&] { statement_.append(number, formatDecimal(number, recordNumber_)); });
        statement_.append(", ");
        recordNumber_ = nextRecordNumber(recordNumber_);
        if (notUtf8) {
            import::postNotice(host_, window_, recordNumber_, 'F', NOT_UTF8,
                               recordReport(LineProblem::NotUtf8, shown_, false));
            ++tally_.notUtf8;
            result_ = 0;
            return false;
        }

        bool badDateTime = false;
        for (std::int32_t i = begin; i < end; ++i) {
            std::int32_t start = 0;
            std::int32_t length = 0;
            layout_.entry(i, start, length, format_);
            const bool firstEntry = i == begin;
            if (!firstEntry && start == 0 && length == 0) continue;
            int byteBegin = 0;
            int byteEnd = 0;
            if (!fieldBytes(line, textLength, start, length, byteBegin, byteEnd)) {
                LineReport report = recordReport(LineProblem::FieldBeyondLine, shown_, false);
                report.item = i - begin + 1;
                report.itemIsField = true;
                report.fieldStart = start;
                report.fieldLength = length;
                report.lineLength = textLength;
                import::postNotice(host_, window_, recordNumber_, 'F', TOO_SHORT, report);
                ++tally_.tooShort;
                result_ = 0;
                return false;
            }
            const char* value = line + byteBegin;
            int valueLength = byteEnd - byteBegin;
            while (valueLength > 0 && value[valueLength - 1] == ' ') --valueLength;
            if (!firstEntry) statement_.push(',');
            if (format_.size() == 0) {
                appendValue([&] { appendTextValue(statement_, value, valueLength); });
            } else {
                BoundedText<DATE_TIME_LITERAL_ROOM> literal;
                const FieldNoticeTarget target{host_, window_, recordNumber_, i - begin + 1, shown_, false};
                if (convertFixedDateTime(value, valueLength, format_.c_str(), literal, target, options_.dates)) {
                    appendValue([&] { statement_.append(literal.c_str(), literal.size()); });
                } else {
                    badDateTime = true;
                }
            }
        }
        statement_.push(')');
        if (statement_.wasCut()) {
            import::postNotice(host_, window_, recordNumber_, 'F', import::RECORD_TOO_LONG,
                               recordReport(LineProblem::StatementTooLong, shown_, false));
            ++tally_.statementTooLong;
            result_ = 0;
            return false;
        }
        if (badDateTime) ++tally_.leftOut;
        return !badDateTime;
    }

    // Writes one value into the statement by `write` and notes where it stands.
    template <class Write>
    void appendValue(Write write) {
        const auto at = static_cast<std::size_t>(statement_.size());
        write();
        values_->addWritten(std::string_view(statement_.c_str(), static_cast<std::size_t>(statement_.size())), at);
    }

    // Hands the record's INSERT to the session and counts it towards the next commit.
    // False when the database refused it, or one handed on before it.
    bool insert() {
        handedOn_[handed_ % handedOn_.size()] = HandedOn{recordNumber_, tally_};
        ++handed_;
        if (session_.insert(statement_.c_str(), recordNumber_, shown_, values_.get()) != 0) {
            endAtRefusal();
            return false;
        }
        const import::CommitStep step = session_.countStep();
        if (step.refused != 0) {
            endAtRefusal();
            return false;
        }
        if (step.committed && step.code != 0) {
            // The commit has lost the rows since the last one: the import ends here as at a
            // refused INSERT, without this record's progress count.
            session_.reportCommitFailure(window_, recordNumber_, 'W', commitReason_);
            commitFailed_ = true;
            result_ = 0;
            return false;
        }
        return true;
    }

    // Ends the loop at the refused INSERT: its notice with the database's error text, and
    // the counts and the record number as they stood when it was handed on.
    void endAtRefusal() {
        const import::StatementsInFlight::Refusal& refusal = session_.refusal();
        recordNumber_ = static_cast<std::int32_t>(refusal.record);
        for (const HandedOn& h : handedOn_) {
            if (h.record == recordNumber_) tally_ = h.tally;
        }
        char errorText[import::ERROR_TEXT_ROOM];
        session_.errorText(errorText);
        NoticeText notice;
        notice.append(INSERT_FAILED);
        notice.append(errorText);
        notice.append(" (");
        notice.append(refusal.statement);
        notice.append(").");
        LineReport report = recordReport(LineProblem::RefusedByDatabase, refusal.line, false);
        report.detail = errorText;
        import::postNotice(host_, window_, recordNumber_, 'W', notice.c_str(), report);
        refused_ = true;
        refusedRecord_ = recordNumber_;
        result_ = 0;
    }

    // One INSERT handed to the session, with the counts as they stood then.
    struct HandedOn {
        std::int32_t record = 0;  // its record number
        Tally tally;              // the counts, that record included
    };

    const Host& host_;                                 // the seams the loop reports through
    HostWindow window_;                                // receives notices and progress
    import::ImportSession& session_;                   // the connection
    const Layout& layout_;                             // the tables and layout entries
    const RecordTypes& types_;                         // how records are told apart
    std::int32_t firstValue_;                          // first value of every INSERT
    const import::ImportOptions& options_;             // what the caller asks beyond the exports' rules
    char line_[LINE_ROOM];                             // the line in hand
    int rawLength_ = 0;                                // its length without the line feed
    std::int64_t lineNumber_ = 0;                      // its number in the file, from 1
    std::vector<HandedOn> handedOn_;                   // the last INSERTs handed on: those in flight and the newest
    std::uint64_t handed_ = 0;                         // INSERTs handed on so far
    Tally tally_;                                      // the counts so far
    std::string_view shown_;                           // the current record's line as read, without its line feed
    std::int32_t recordNumber_ = 0;                    // records read so far
    bool refused_ = false;                             // the database refused an INSERT
    std::int32_t refusedRecord_ = 0;                   // the record whose INSERT it was
    bool commitFailed_ = false;                        // a commit failed, which ended the import
    char commitReason_[import::ERROR_TEXT_ROOM] = {};  // the database's text for that commit
    std::int32_t result_ = 1;                          // the call result so far
    BoundedText<import::STATEMENT_ROOM> statement_;    // the record's statement
    std::unique_ptr<import::InsertValues> values_ = std::make_unique<import::InsertValues>();  // where its values stand
    BoundedText<LINE_ROOM> format_;  // the format of the entry in hand
};

// Posts the notice of a failed connect: the connect text up to its first '/' (the user
// and password follow it), then ": Fehler beim Connect zur Datenbank".
void postConnectFailed(const Host& host, HostWindow hostWindow, const char* connect) {
    const char* slash = std::strchr(connect, '/');
    const int shown = slash != nullptr ? static_cast<int>(slash - connect) : static_cast<int>(std::strlen(connect));
    NoticeText notice;
    nameWithSuffix(notice, connect, shown, CONNECT_FAILED);
    import::postNotice(host, hostWindow, 0, 'F', notice.c_str());
}

}  // namespace

ImportOutcome runFixedImport(const Host& host, const FixedImportRequest& request) {
    import::ImportOutcome outcome;
    const HostWindow hostWindow = request.hostWindow;
    const import::ImportOptions& options = request.options;
    const char* file = orEmpty(request.fileName);
    const char* connect = orEmpty(request.connectString);

    TextFile input;
    if (!input.open(file, TextFile::Mode::ReadUpdate)) {
        outcome.fileError = input.error();
        outcome.note(ImportStatus::InputNotOpened);
        NoticeText notice;
        nameWithSuffix(notice, file, static_cast<int>(std::strlen(file)), FILE_NOT_FOUND);
        import::postNotice(host, hostWindow, 0, 'F', notice.c_str());
        return outcome;
    }

    import::ImportSession session(host, import::CommitCount::Inserts, request.commitInterval);
    if (session.connect(connect) != 0) {
        postConnectFailed(host, hostWindow, connect);
        input.close();
        outcome.note(ImportStatus::NotConnected);
        return outcome;
    }
    if (session.setUpCursor() != 0) {
        session.abandon();
        input.close();
        outcome.note(ImportStatus::CursorNotSetUp);
        return outcome;
    }
    const bool setupFailed = !import::runSetupStatements(host, options);

    const Layout layout(host, request.tableNames, request.fieldStarts, request.fieldLengths, request.fieldFormats,
                        request.fieldCount);
    const RecordTypes types{request.fieldCount, request.keyPosition, request.keyLength, orEmpty(request.keyText),
                            request.firstTypeFieldCount};
    session.beginRecords();
    RecordLoop loop{hostWindow, session, layout, types, request.firstValue, options};
    if (setupFailed) {
        outcome.note(ImportStatus::SetupRefused);
    } else {
        loop.run(input, outcome);
    }

    input.close();
    // A read that failed part way ended the data early: the records behind it are not loaded.
    outcome.fileError = input.error();
    if (outcome.fileError != FileError::None) outcome.note(ImportStatus::InputNotRead);
    if ((options.atomic || outcome.status == ImportStatus::Interrupted) && outcome.status != ImportStatus::Done) {
        outcome.rolledBack =
            returnCodeOf(host.sql->dbExecute(static_cast<std::uint32_t>(dbCursor), "rollback", 0)) == 0;
    }
    session.releaseCursor();
    if (session.disconnect() != 0) {
        outcome.note(ImportStatus::DisconnectFailed);
        import::postNotice(host, hostWindow, loop.recordNumber(), 'W', import::DISCONNECT_FAILED);
    }
    return outcome;
}

std::int32_t importFIXEDTable2(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                               const char* connectString, HostHandle tableNames, const char* fileName,
                               HostHandle fieldStarts, HostHandle fieldLengths, HostHandle fieldFormats,
                               std::int32_t fieldCount, std::int32_t keyPosition, std::int32_t keyLength,
                               const char* keyText, std::int32_t firstTypeFieldCount, std::int32_t commitInterval) {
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
    return runFixedImport(host, request).result();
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
