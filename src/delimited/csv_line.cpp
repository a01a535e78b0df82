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
    bool numberMode = false;        // the fetched format begins with "#"
    bool signPending = false;       // the current field's last character is a sign to rewrite
    bool quoteOpened = false;       // an opening quote was written for an "@" column and must be closed
    int fieldBegin = 0;             // where the current field's values begin in the value list
    int signFieldBegin = -1;        // where the field whose sign is pending begins
    bool signOfPlus = false;        // the pending sign is that of a "+" column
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

// Whether `c` is a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the field that begins at `begin` in the list and ends at `last` (its last
// character) begins with a minus sign, blanks before it allowed, that is not its last
// character.
bool hasLeadingMinus(ValueList& list, int begin, int last) {
    if (begin < 0) return false;
    int p = begin;
    while (p < last && list.at(p) == ' ') ++p;
    return p < last && list.at(p) == '-';
}

// Whether the signed field ending at `last` keeps its characters as they are: a leading
// minus, or a "+" field without a sign character, followed by a last digit.
bool keepsItsSign(ValueList& list, const LineState& state, int last) {
    return isDigit(list.at(last)) && (state.signOfPlus || hasLeadingMinus(list, state.signFieldBegin, last));
}

// Moves the minus sign at `s` to the front of its field, the characters after the nearest
// comma before it (or from the list's start). A field of the minus sign alone stays.
void moveMinusToFront(ValueList& list, int s) {
    int start = s;
    while (start > 0 && list.at(start - 1) != ',') --start;
    if (start == s) return;
    char* data = list.data();
    std::memmove(data + start + 1, data + start, static_cast<std::size_t>(s - start));
    data[start] = '-';
}

// The sign rewrite at the start of the next field: the field just ended stands before the
// comma at the list's end. A minus sign at its end moves to its front; a last digit after
// a leading minus, or of a "+" field, stays; any other last character becomes a blank.
void rewriteSignBeforeComma(ValueList& list, const LineState& state) {
    const int n = list.size();
    if (list.tooLong() || n < 2 || list.back() != ',') return;
    const int s = n - 2;
    if (keepsItsSign(list, state, s)) return;
    if (list.at(s) != '-') {
        list.at(s) = ' ';
        return;
    }
    moveMinusToFront(list, s);
}

// The sign rewrite at the end of the line: a plus sign at the end becomes a blank; a last
// digit after a leading minus, or of a "+" field, stays; a trailing minus after a leading
// one moves to the front, as between fields; any other last character becomes "*(-1)" so
// that the database negates the number. Only when the signed field is the line's last
// does its front count.
void rewriteSignAtLineEnd(ValueList& list, const LineState& state) {
    if (list.tooLong() || list.empty()) return;
    const int last = list.size() - 1;
    const bool lastField = state.signFieldBegin == state.fieldBegin;
    if (list.back() == '+') {
        list.at(last) = ' ';
    } else if (lastField && keepsItsSign(list, state, last)) {
        // kept
    } else if (lastField && list.back() == '-' && hasLeadingMinus(list, state.signFieldBegin, last)) {
        moveMinusToFront(list, last);
    } else {
        list.at(last) = '*';
        list.append("(-1)", 4);
    }
}

// Finishes the line: the pending sign and the open quote. When the line ends with an empty
// field that has a format, the signed field before it has ended at the delimiter, and its
// sign is rewritten as that field's first character would have rewritten it.
void endLine(LineState& state, ValueList& list, std::int32_t lastFormatIndex) {
    if (state.signPending) {
        const bool emptyFormattedField =
            state.atFieldStart && state.columnIndex < lastFormatIndex && !list.empty() && list.back() == ',';
        if (emptyFormattedField) {
            rewriteSignBeforeComma(list, state);
        } else {
            rewriteSignAtLineEnd(list, state);
        }
    }
    if (state.quoteOpened) list.push('\'');
}

// Characters that some rule treats apart from appending them as they are, outside a
// string (the delimiter besides) and inside one.
struct SpecialCharacters {
    SpecialCharacters() {
        for (unsigned char c : {'\n', '"', ',', ' ', '-', '\''}) outside[c] = true;
        for (unsigned char c : {'\n', '"', ',', ' ', '\''}) inside[c] = true;
    }
    bool outside[256] = {};  // true: the character goes through the rules outside a string
    bool inside[256] = {};   // true: the character goes through the string rules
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

std::int32_t convertCSVLine(const Host& host, BlockReader& reader, ValueList& list, HostHandle columnFormats,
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
            endLine(state, list, lastFormatIndex);  // a last line without a line feed ends with the input
            return 1;
        }
        // Characters that every rule appends unchanged go in as one run.
        const bool fetching = state.atFieldStart && state.columnIndex < lastFormatIndex;
        if (!fetching) {
            int count = 0;
            const char* text = reader.rest(count);
            const int run = plainLength(state.inString ? SPECIAL.inside : SPECIAL.outside, delimiter, text, count);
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
            endLine(state, list, lastFormatIndex);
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
            if (state.signPending) rewriteSignBeforeComma(list, state);
            ++state.columnIndex;
            state.signPending = false;
            state.atFieldStart = false;
            state.numberMode = false;
            state.quoteOpened = false;
            fetchFormat(host, columnFormats, state.columnIndex, state.formatText);
            switch (state.formatText[0]) {
                case '+':
                    // An empty field has no sign: it stays null.
                    if (c != delimiter) {
                        state.signPending = true;
                        state.signFieldBegin = state.fieldBegin;
                        state.signOfPlus = true;
                    }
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
                        endLine(state, list, lastFormatIndex);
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
            endLine(state, list, lastFormatIndex);
            return 1;
        }
        if (c == '"') {
            list.push('\'');
            state.inString = true;
        } else if (c == delimiter) {
            state.atFieldStart = true;
            if (list.empty() || list.back() == ',') list.append("null", 4);
            if (state.quoteOpened) {
                list.push('\'');
                state.quoteOpened = false;
            }
            list.push(',');
            state.fieldBegin = list.size();
        } else if (c == ',' && delimiter == ';') {
            list.push('.');
        } else if (c == ' ' && state.numberMode) {
            // dropped
        } else if (c == '-' && state.numberMode) {
            list.push('-');
            if (!state.signPending || state.signFieldBegin != state.fieldBegin) {
                state.signFieldBegin = state.fieldBegin;
                state.signOfPlus = false;
            }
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
