#include "delimited/value_check.hpp"

namespace tabload::delimited {

namespace {

// Moves `pos` past the blanks at it.
void skipBlanks(const char* list, int length, int& pos) {
    while (pos < length && list[pos] == ' ') ++pos;
}

// How a quoted literal that begins at `pos` ends.
enum class Quoted { Closed, NotClosed, Nul };

// Moves `pos` past a quoted literal that begins at it; when it is not closed, `pos` is
// left on the end of the list or on the NUL that stops it.
Quoted skipQuoted(const char* list, int length, int& pos) {
    ++pos;  // the opening quote
    while (pos < length) {
        if (list[pos] == '\0') return Quoted::Nul;
        if (list[pos] == '\'') {
            if (pos + 1 < length && list[pos + 1] == '\'') {
                pos += 2;
                continue;
            }
            ++pos;
            return Quoted::Closed;
        }
        ++pos;
    }
    return Quoted::NotClosed;
}

// Moves `pos` past the word null (any case) at it; false when it is not there.
bool skipNull(const char* list, int length, int& pos) {
    static const char WORD[] = "null";
    if (length - pos < 4) return false;
    for (int i = 0; i < 4; ++i) {
        char c = list[pos + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != WORD[i]) return false;
    }
    pos += 4;
    return true;
}

// Moves `pos` past a number at it; false when none stands there.
bool skipNumber(const char* list, int length, int& pos) {
    int p = pos;
    if (p < length && (list[p] == '+' || list[p] == '-')) ++p;
    int digits = 0;
    int points = 0;
    while (p < length) {
        const char c = list[p];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && points == 0) {
            ++points;
        } else {
            break;
        }
        ++p;
    }
    if (digits == 0) return false;
    static const char NEGATE[] = "*(-1)";
    if (length - p >= 5 && list[p] == '*') {
        for (int i = 0; i < 5; ++i) {
            if (list[p + i] != NEGATE[i]) return false;
        }
        p += 5;
    }
    pos = p;
    return true;
}

// The end of the value that begins at `start`: the next comma or the end of the list,
// blanks before it removed.
int valueEnd(const char* list, int length, int start) {
    int end = start;
    while (end < length && list[end] != ',') ++end;
    while (end > start && list[end - 1] == ' ') --end;
    return end;
}

// What is wrong with the value of `count` characters at `text` that is neither null, nor a
// quoted literal, nor a number.
LineProblem classifyBadValue(const char* text, int count) {
    for (int i = 0; i < count; ++i) {
        if (text[i] == '\0') return LineProblem::HoldsNul;
    }
    int p = 1;
    if (count >= 2 && text[0] == '-' && text[1] == '-' && skipNumber(text, count, p) && p == count) {
        return LineProblem::TwoMinusSigns;
    }
    return LineProblem::NotANumber;
}

// The outcome for value `number`, which runs from `start` to `end`.
ValueCheckOutcome failure(LineProblem problem, std::int32_t number, int start, int end) {
    return ValueCheckOutcome{problem, number, start, end - start};
}

}  // namespace

ValueCheckOutcome checkValueList(const char* list, int length) {
    if (list == nullptr || length <= 0) return ValueCheckOutcome{LineProblem::EmptyLine, 0, 0, 0};
    int pos = 0;
    for (std::int32_t number = 1;; ++number) {
        skipBlanks(list, length, pos);
        const int start = pos;
        if (pos >= length || list[pos] == ',') return failure(LineProblem::EmptyValue, number, start, start);
        if (list[pos] == '\'') {
            const Quoted quoted = skipQuoted(list, length, pos);
            if (quoted == Quoted::NotClosed) return failure(LineProblem::QuoteNotClosed, number, start, length);
            if (quoted == Quoted::Nul)
                return failure(LineProblem::HoldsNul, number, start, valueEnd(list, length, pos));
            skipBlanks(list, length, pos);
            if (pos < length && list[pos] != ',') {
                return failure(LineProblem::TextAfterQuote, number, start, valueEnd(list, length, pos));
            }
        } else {
            const bool ok = skipNull(list, length, pos) || skipNumber(list, length, pos);
            skipBlanks(list, length, pos);
            if (!ok || (pos < length && list[pos] != ',')) {
                const int end = valueEnd(list, length, start);
                return failure(classifyBadValue(list + start, end - start), number, start, end);
            }
        }
        if (pos == length) return ValueCheckOutcome{};
        ++pos;  // the comma
    }
}

bool isPlainValueList(const char* list, int length) {
    return checkValueList(list, length).problem == LineProblem::None;
}

}  // namespace tabload::delimited
