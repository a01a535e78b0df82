#include "delimited/value_check.hpp"

namespace tabload::delimited {

namespace {

// Moves `pos` past the blanks at it.
void skipBlanks(const char* list, int length, int& pos) {
    while (pos < length && list[pos] == ' ') ++pos;
}

// Moves `pos` past a quoted literal that begins at it; false when it is not closed.
bool skipQuoted(const char* list, int length, int& pos) {
    ++pos;  // the opening quote
    while (pos < length) {
        if (list[pos] == '\0') return false;
        if (list[pos] == '\'') {
            if (pos + 1 < length && list[pos + 1] == '\'') {
                pos += 2;
                continue;
            }
            ++pos;
            return true;
        }
        ++pos;
    }
    return false;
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

}  // namespace

bool isPlainValueList(const char* list, int length) {
    if (list == nullptr || length <= 0) return false;
    int pos = 0;
    for (;;) {
        skipBlanks(list, length, pos);
        if (pos >= length) return false;  // an empty value
        const bool ok = list[pos] == '\'' ? skipQuoted(list, length, pos)
                                          : (skipNull(list, length, pos) || skipNumber(list, length, pos));
        if (!ok) return false;
        skipBlanks(list, length, pos);
        if (pos == length) return true;
        if (list[pos] != ',') return false;
        ++pos;
    }
}

}  // namespace tabload::delimited
