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

// The sign rewrite at the start of the next field: the field just ended stands before the
// comma at the list's end. A minus sign at its end moves to its front; any other last
// character becomes a blank.
void rewriteSignBeforeComma(ValueList& list) {
    const int n = list.size();
    if (list.tooLong() || n < 2 || list.back() != ',') return;
    const int s = n - 2;
    if (list.at(s) != '-') {
        list.at(s) = ' ';
        return;
    }
    int start = s;
    while (start > 0 && list.at(start - 1) != ',') --start;
    if (start == s) return;  // the field is the minus sign alone
    char* data = list.data();
    std::memmove(data + start + 1, data + start, static_cast<std::size_t>(s - start));
    data[start] = '-';
}

// The sign rewrite at the end of the line: a plus sign at the end becomes a blank, any
// other last character becomes "*(-1)" so that the database negates the number.
void rewriteSignAtLineEnd(ValueList& list) {
    if (list.tooLong() || list.empty()) return;
    if (list.back() == '+') {
        list.at(list.size() - 1) = ' ';
    } else {
        list.at(list.size() - 1) = '*';
        list.append("(-1)", 4);
    }
}

// Finishes the line: the pending sign and the open quote. When the line ends with an empty
// field that has a format, the signed field before it has ended at the delimiter, and its
// sign is rewritten as that field's first character would have rewritten it.
void endLine(LineState& state, ValueList& list, std::int32_t lastFormatIndex) {
    if (state.signPending) {
        const bool emptyFormattedField = state.atFieldStart && state.columnIndex < lastFormatIndex && !list.empty() &&
                                         list.back() == ',';
        if (emptyFormattedField) {
            rewriteSignBeforeComma(list);
        } else {
            rewriteSignAtLineEnd(list);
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
                            std::int32_t lastFormatIndex, HostWindow hostWindow, char delimiter, DateStyle dates) {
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
            if (state.signPending) rewriteSignBeforeComma(list);
            ++state.columnIndex;
            state.signPending = false;
            state.atFieldStart = false;
            state.numberMode = false;
            state.quoteOpened = false;
            fetchFormat(host, columnFormats, state.columnIndex, state.formatText);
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
                    if (convertCSVDateTime(host, state.formatText, reader, list, hostWindow, delimiter, dates) ==
                        DateTimeEnd::InputEnded) {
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
        } else if (c == ',' && delimiter == ';') {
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
