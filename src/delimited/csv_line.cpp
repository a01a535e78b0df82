#include "delimited/csv_line.hpp"

#include <cstring>
#include <initializer_list>

#include "delimited/csv_date_time.hpp"

namespace tabload::delimited {

namespace {

// The state of the converter over one line.
struct LineState {
    bool inString = false;          // inside a double-quoted string of the input
    bool atFieldStart = true;       // the next character outside a string begins a field
    std::int32_t columnIndex = -1;  // column whose format was fetched last
    char formatText[FORMAT_ROOM];   // that column's format; its first character is cleared after the field's first
    bool numberMode = false;        // the fetched format begins with "#": blanks are dropped, a minus is a sign
    bool numberField = false;       // the current field's own format begins with "#" or "+"
    bool signPending = false;       // the current field's last character is a sign to rewrite when the field ends
    bool quoteOpened = false;       // an opening quote was written for an "@" column and must be closed
    int fieldBegin = 0;             // where the current field's values begin in the value list
};

// Copies the text of element `index` of the host array into `formatText`, cut to its room.
void fetchFormat(const Host& host, HostHandle columnFormats, std::int32_t index, char* formatText) {
    HostHandle element = 0;
    host.runtime->hostArrayGetString(columnFormats, &element, index);
    std::int32_t length = 0;
    const char* text = host.runtime->hostStringLock(element, &length);
    std::size_t n = 0;
    if (text != nullptr) {
        while (n < FORMAT_ROOM - 1 && text[n] != '\0') ++n;
        std::memcpy(formatText, text, n);
    }
    formatText[n] = '\0';
}

// Moves the minus sign at `s` to `first`, the field's first character that is not a
// blank: the characters from `first` on move one place to the right, over the sign.
void moveMinusTo(ValueList& list, int first, int s) {
    char* data = list.data();
    std::memmove(data + first + 1, data + first, static_cast<std::size_t>(s - first));
    data[first] = '-';
}

// The sign rewrite of the signed field that begins at `begin` and ends with the list,
// done when the field ends: at its delimiter or, for the line's last field, at the line's
// end (`lineEnd`). Blanks and CRs at the field's end are not its sign: a CR becomes a
// blank, and at the line's end they are dropped. The field's last other character s
// decides:
//   - a plus sign becomes a blank;
//   - a minus sign moves to the field's front, past its leading blanks; at the line's end
//     it becomes "*(-1)" so that the database negates the number, unless the field
//     begins with a sign itself (the front then gets both, and the value check refuses
//     the value). A minus alone stays as it is;
//   - a digit or any other character stays: the value check judges the value.
// The rewrite never reaches before `begin`, so no other field's characters change.
void rewriteSign(ValueList& list, int begin, bool lineEnd) {
    if (list.tooLong()) return;
    int last = list.size() - 1;
    while (last >= begin && (list.at(last) == ' ' || list.at(last) == '\r')) --last;
    if (lineEnd) {
        list.truncate(last + 1);
    } else {
        for (int p = last + 1; p < list.size(); ++p) list.at(p) = ' ';
    }
    if (last < begin) return;
    const char s = list.at(last);
    if (s == '+') {
        list.at(last) = ' ';
        return;
    }
    if (s != '-') return;
    int first = begin;
    while (first < last && list.at(first) == ' ') ++first;
    if (first == last) return;
    if (lineEnd && list.at(first) != '-' && list.at(first) != '+') {
        list.at(last) = '*';
        list.append("(-1)", 4);
        if (!list.tooLong()) list.markNegation(last);
        return;
    }
    moveMinusTo(list, first, last);
}

// Finishes the line: the pending sign of its last field and the open quote.
void endLine(LineState& state, ValueList& list) {
    if (state.signPending) rewriteSign(list, state.fieldBegin, true);
    state.signPending = false;
    if (state.quoteOpened) list.push('\'');
}

// Characters that some rule treats apart from appending them as they are, outside a
// string (the delimiter besides) and inside one. Blanks and minus signs matter only to a
// "#" field, so the other fields take them in runs.
struct SpecialCharacters {
    SpecialCharacters() {
        for (unsigned char c : {'\n', '"', ',', '\''}) outside[c] = outsideNumber[c] = true;
        for (unsigned char c : {' ', '-'}) outsideNumber[c] = true;
        for (unsigned char c : {'\n', '"', '\''}) inside[c] = insideNumber[c] = true;
        for (unsigned char c : {',', ' '}) insideNumber[c] = true;
    }
    bool outside[256] = {};        // true: the character goes through the rules outside a string
    bool outsideNumber[256] = {};  // the same where a "#" format drops blanks and takes minus signs
    bool inside[256] = {};         // true: the character goes through the string rules
    bool insideNumber[256] = {};   // the same in a string that begins a "#" field
};

const SpecialCharacters SPECIAL;

// The number of characters at the start of `text` (of `count`) that are neither special
// nor `delimiter`.
int plainLength(const bool* special, char delimiter, const char* text, int count) {
    int n = 0;
    while (n < count && !special[static_cast<unsigned char>(text[n])] && text[n] != delimiter) ++n;
    return n;
}

}  // namespace

void ColumnFormats::fetch(const Host& host, std::int32_t index, char* formatText) {
    if (!keep_ || index < 0 || index >= KEPT_LIMIT) {
        fetchFormat(host, array_, index, formatText);
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    if (at >= kept_.size()) kept_.resize(at + 1);
    Kept& kept = kept_[at];
    if (!kept.fetched) {
        fetchFormat(host, array_, index, kept.text);
        kept.fetched = true;
    }
    std::memcpy(formatText, kept.text, FORMAT_ROOM);
}

std::int32_t convertCSVLine(const Host& host, BlockReader& reader, ValueList& list, HostHandle columnFormats,
                            std::int32_t lastFormatIndex, HostWindow hostWindow, char delimiter,
                            import::DateStyle dates, int* warnings) {
    ColumnFormats formats(columnFormats, false);
    return convertCSVLine(host, reader, list, formats, lastFormatIndex, hostWindow, delimiter, dates, warnings);
}

std::int32_t convertCSVLine(const Host& host, BlockReader& reader, ValueList& list, ColumnFormats& formats,
                            std::int32_t lastFormatIndex, HostWindow hostWindow, char delimiter,
                            import::DateStyle dates, int* warnings) {
    if (warnings != nullptr) *warnings = 0;
    list.clear();
    LineState state;
    state.formatText[0] = '\0';
    bool lineBegun = false;  // a character of the line other than its line feed has been read

    for (;;) {
        // The line is refused whatever follows: the rest of it is not read (a line
        // without end would otherwise be read to the end of the input).
        if (list.tooLong()) return 1;
        if (!reader.look()) {
            if (!lineBegun) return 0;
            endLine(state, list);  // a last line without a line feed ends with the input
            return 1;
        }
        // Characters that every rule appends unchanged go in as one run.
        const bool fetching = state.atFieldStart && state.columnIndex < lastFormatIndex;
        if (!fetching) {
            int count = 0;
            const char* text = reader.rest(count);
            const bool* special = state.inString ? (state.formatText[0] == '#' ? SPECIAL.insideNumber : SPECIAL.inside)
                                  : state.numberMode ? SPECIAL.outsideNumber
                                                     : SPECIAL.outside;
            const int run = plainLength(special, delimiter, text, count);
            if (run > 0) {
                list.append(text, run);
                reader.skip(run);
                if (!state.inString) state.formatText[0] = '\0';
                lineBegun = true;
                continue;
            }
        }
        char c = reader.current();
        if (c == '\n') {
            reader.take();
            endLine(state, list);
            return 1;
        }
        lineBegun = true;

        if (state.inString) {
            if (c == '"') {
                const int after = reader.next();
                if (after < 0 || after == static_cast<unsigned char>(delimiter) || after == '\n') {
                    list.push('\'');
                    state.inString = false;
                } else {
                    list.push('\'');
                }
            } else if (c == '\'') {
                list.push('\'');
                list.push('\'');
            } else if (c == ',' && state.formatText[0] == '#') {
                list.push('.');
            } else if (c == ' ' && state.formatText[0] == '#') {
                // dropped
            } else {
                list.push(c);
            }
            reader.take();
            continue;
        }

        if (state.atFieldStart && state.columnIndex < lastFormatIndex) {
            ++state.columnIndex;
            state.atFieldStart = false;
            state.numberMode = false;
            state.quoteOpened = false;
            formats.fetch(host, state.columnIndex, state.formatText);
            state.numberField = state.formatText[0] == '+' || state.formatText[0] == '#';
            if (state.numberField) list.markNumberValue(state.fieldBegin);
            switch (state.formatText[0]) {
                case '+':
                    // An empty field has no sign: it stays null.
                    if (c != delimiter) state.signPending = true;
                    break;
                case '@':
                    if (c != '\'' && c != '"') {
                        list.push('\'');
                        state.quoteOpened = true;
                    }
                    break;
                case '#': state.numberMode = true; break;
                case '\0': break;
                default:
                    const DateTimeOutcome field = convertCSVDateTime(host, state.formatText, reader, list, hostWindow,
                                                                     delimiter, state.columnIndex + 1, dates);
                    if (warnings != nullptr) *warnings += field.notices;
                    if (field.end == DateTimeEnd::InputEnded) {
                        endLine(state, list);
                        return 1;
                    }
                    c = reader.current();
                    break;
            }
        } else {
            state.formatText[0] = '\0';
        }

        // The character rules outside a string.
        if (c == '\n') {
            reader.take();
            endLine(state, list);
            return 1;
        }
        if (c == '"') {
            list.push('\'');
            state.inString = true;
        } else if (c == delimiter) {
            // The field ends here, and its sign with it.
            if (state.signPending) rewriteSign(list, state.fieldBegin, false);
            state.signPending = false;
            state.numberField = false;
            state.atFieldStart = true;
            if (list.empty() || list.back() == ',') list.append("null", 4);
            if (state.quoteOpened) {
                list.push('\'');
                state.quoteOpened = false;
            }
            list.push(',');
            state.fieldBegin = list.size();
        } else if (c == ',' && (delimiter == ';' || (state.numberField && delimiter != ','))) {
            // The decimal comma of a number field, and with the semicolon every comma.
            list.push('.');
        } else if (c == ' ' && state.numberMode) {
            // dropped
        } else if (c == '-' && state.numberMode) {
            list.push('-');
            state.signPending = true;
        } else if (c == '\'' && state.quoteOpened) {
            list.push('"');
        } else {
            list.push(c);
        }
        reader.take();
    }
}

void skipRestOfLine(BlockReader& reader) {
    while (reader.look()) {
        int count = 0;
        const char* rest = reader.rest(count);
        const void* lineFeed = std::memchr(rest, '\n', static_cast<std::size_t>(count));
        if (lineFeed != nullptr) {
            reader.skip(static_cast<int>(static_cast<const char*>(lineFeed) - rest) + 1);
            return;
        }
        reader.skip(count);
    }
}

}  // namespace tabload::delimited
