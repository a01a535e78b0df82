#include "fixedwidth/fixed_import.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "fixedwidth/fixed_date_time.hpp"
#include "text/decimal.hpp"
#include "host/db_state.hpp"
#include "host/notices.hpp"
#include "host/statements_in_flight.hpp"
#include "text/bounded.hpp"
#include "text/text_file.hpp"

namespace tabload::fixedwidth {

namespace {

const char* const TOO_SHORT = "Datensatz zu kurz";
const char* const TOO_LONG = "Datensatz zu lang";
const char* const FILE_NOT_FOUND = ": FIXED-File nicht gefunden";
const char* const CONNECT_FAILED = ": Fehler beim Connect zur Datenbank";
const char* const INSERT_FAILED = "Insert nicht erfolgreich - ";
const char* const DISCONNECT_FAILED = "Fehler beim Disconnect";
const char* const DISCONNECT_CAPTION = "Import DBASE";

// Longest head a notice puts before its text: "%ld@%c@" with a ten-digit number and a sign.
constexpr int NOTICE_HEAD_ROOM = 14;

using NoticeText = BoundedText<NOTICE_ROOM - NOTICE_HEAD_ROOM>;

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// The cursor as every database operation after the connect receives it.
std::uint32_t cursor() { return static_cast<std::uint32_t>(dbCursor); }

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
void appendTextValue(BoundedText<STATEMENT_ROOM>& statement, const char* value, int length) {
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
        : runtime_(*host.runtime), tableNames_(tableNames), fieldStarts_(fieldStarts), fieldLengths_(fieldLengths),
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
        std::int32_t start;  // position in the line
        std::int32_t length; // characters
        std::string format;  // empty for a text field
    };
    HostRuntime& runtime_;                    // the host arrays' runtime
    HostHandle tableNames_, fieldStarts_, fieldLengths_, fieldFormats_;  // the arrays
    bool once_ = false;                       // the arrays were read once, into what follows
    std::string tables_[2];                   // the two table names
    std::vector<Entry> entries_;              // the layout entries
};

// The record number after `n`, wrapping past the largest 32-bit number.
std::int32_t nextRecordNumber(std::int32_t n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u);
}

}  // namespace

std::int32_t importFIXEDTable2(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                               const char* connectString, HostHandle tableNames, const char* fileName,
                               HostHandle fieldStarts, HostHandle fieldLengths, HostHandle fieldFormats,
                               std::int32_t fieldCount, std::int32_t keyPosition, std::int32_t keyLength,
                               const char* keyText, std::int32_t firstTypeFieldCount, std::int32_t commitInterval) {
    SqlClient& sql = *host.sql;
    const char* file = orEmpty(fileName);
    const char* connect = orEmpty(connectString);
    const char* key = orEmpty(keyText);

    TextFile input;
    if (!input.open(file, TextFile::Mode::ReadUpdate)) {
        NoticeText notice;
        nameWithSuffix(notice, file, static_cast<int>(std::strlen(file)), FILE_NOT_FOUND);
        postNotice(host, hostWindow, 0, 'F', notice.c_str());
        return 0;
    }

    lastReturnCode = returnCodeOf(sql.dbConnect(&dbCursor, connect, 0));
    if (lastReturnCode != 0) {
        const char* slash = std::strchr(connect, '/');
        const int shown = slash != nullptr ? static_cast<int>(slash - connect) : static_cast<int>(std::strlen(connect));
        NoticeText notice;
        nameWithSuffix(notice, connect, shown, CONNECT_FAILED);
        postNotice(host, hostWindow, 0, 'F', notice.c_str());
        input.close();
        return 0;
    }
    if (returnCodeOf(sql.dbSetMode(cursor(), 1)) != 0 ||
        returnCodeOf(sql.dbSetParameter(cursor(), CURSOR_PARAMETER)) != 0) {
        sql.dbDisconnect(cursor());
        input.close();
        return 0;
    }

    std::int32_t recordNumber = 0;
    lastReturnCode = 0;
    std::int32_t result = 1;
    std::int64_t countdown = commitInterval;  // wide enough to count down from any interval
    char line[LINE_ROOM];
    BoundedText<STATEMENT_ROOM> statement;
    BoundedText<LINE_ROOM> format;
    const Layout layout(host, tableNames, fieldStarts, fieldLengths, fieldFormats, fieldCount);

    StatementsInFlight inFlight(host, cursor());
    const Host& reporting = inFlight.host();
    bool refused = false;
    // The refused INSERT ends the import with its notice, which carries the database's
    // error text. A refusal that the database gives late names an earlier record than
    // the one read last.
    auto endAtRefusal = [&](std::int32_t rc) {
        lastReturnCode = returnCodeOf(rc);
        const StatementsInFlight::Refusal& refusal = inFlight.refusal();
        recordNumber = static_cast<std::int32_t>(refusal.record);
        std::int32_t code = 0;
        sql.dbGetErrorCode(cursor(), &code);
        char errorText[ERROR_TEXT_ROOM] = {};
        sql.dbGetErrorText(code, errorText);
        errorText[ERROR_TEXT_ROOM - 1] = '\0';
        NoticeText notice;
        notice.append(INSERT_FAILED);
        notice.append(errorText);
        notice.append(" (");
        notice.append(refusal.statement);
        notice.append(").");
        postNotice(reporting, hostWindow, recordNumber, 'W', notice.c_str());
        result = 0;
        refused = true;
    };

    for (;;) {
        const int lineLength = input.readLine(line, LINE_ROOM);
        if (lineLength == 0 || line[0] == '\0') break;
        const bool tooLong = lineLength == LINE_ROOM - 1 && line[lineLength - 1] != '\n' && skipRestOfLine(input);
        // The record's text ends at a NUL inside the line: a field over it is too short.
        const void* nul = std::memchr(line, '\0', static_cast<std::size_t>(lineLength));
        const int textLength = nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - line) : lineLength;

        if (tooLong) {
            recordNumber = nextRecordNumber(recordNumber);
            postNotice(reporting, hostWindow, recordNumber, 'F', TOO_LONG);
            result = 0;
            sendProgress(reporting, hostWindow, recordNumber);
            continue;
        }

        bool insertFlag = true;
        std::int32_t table = 0;
        std::int32_t begin = 0;
        std::int32_t end = fieldCount;
        if (firstTypeFieldCount >= 1) {
            if (isFirstType(line, textLength, keyPosition, keyLength, key)) {
                end = firstTypeFieldCount;
            } else {
                table = 1;
                begin = firstTypeFieldCount;
            }
        }

        statement.clear();
        char number[DECIMAL_ROOM];
        statement.append("insert into ");
        statement.append(layout.table(table));
        statement.append(" values (");
        statement.append(number, formatDecimal(number, firstValue));
        statement.append(", ");
        statement.append(number, formatDecimal(number, recordNumber));
        statement.append(", ");
        recordNumber = nextRecordNumber(recordNumber);

        for (std::int32_t i = begin; i < end; ++i) {
            std::int32_t start = 0;
            std::int32_t length = 0;
            layout.entry(i, start, length, format);
            const bool firstEntry = i == begin;
            if (!firstEntry && start == 0 && length == 0) continue;
            if (start < 0 || length < 0 || static_cast<std::int64_t>(start) + length > textLength) {
                postNotice(reporting, hostWindow, recordNumber, 'F', TOO_SHORT);
                insertFlag = false;
                result = 0;
                break;
            }
            const char* value = line + start;
            int valueLength = length;
            while (valueLength > 0 && value[valueLength - 1] == ' ') --valueLength;
            if (!firstEntry) statement.push(',');
            if (format.size() == 0) {
                appendTextValue(statement, value, valueLength);
            } else {
                BoundedText<DATE_TIME_LITERAL_ROOM> literal;
                const FieldNoticeTarget target{reporting, hostWindow, recordNumber};
                if (convertFixedDateTime(value, valueLength, format.c_str(), literal, target)) {
                    statement.append(literal.c_str(), literal.size());
                } else {
                    insertFlag = false;
                }
            }
        }
        statement.push(')');
        if (statement.wasCut()) {
            postNotice(reporting, hostWindow, recordNumber, 'F', TOO_LONG);
            insertFlag = false;
            result = 0;
        }

        if (insertFlag) {
            if (const std::int32_t rc = inFlight.execute(statement.c_str(), recordNumber); rc != 0) {
                endAtRefusal(rc);
                break;
            }
            lastReturnCode = 0;
            if (commitInterval != 0 && --countdown <= 0) {
                if (const std::int32_t rc = inFlight.settle(); rc != 0) {
                    endAtRefusal(rc);
                    break;
                }
                lastReturnCode = returnCodeOf(sql.dbExecute(cursor(), "commit", 0));
                countdown = commitInterval;
            }
        }
        sendProgress(reporting, hostWindow, recordNumber);
    }

    if (!refused) {
        if (const std::int32_t rc = inFlight.settle(); rc != 0) endAtRefusal(rc);
    }

    input.close();
    sql.dbComplete(cursor());
    sql.dbSetMode(cursor(), 0);
    sql.dbSetParameter(cursor(), 0);
    lastReturnCode = returnCodeOf(sql.dbDisconnect(cursor()));
    if (lastReturnCode != 0) {
        showErrorBox(host, lastReturnCode, DISCONNECT_FAILED, DISCONNECT_CAPTION);
        postNotice(host, hostWindow, recordNumber, 'W', DISCONNECT_FAILED);
        return 0;
    }
    return result;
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
