#include "delimited/value_check.hpp"

#include <string_view>

#include "text/sql_literal.hpp"

namespace tabload::delimited {

namespace {

// Moves `pos` past the blanks at it.
void skipBlanks(const char* list, int length, int& pos) {
    while (pos < length && list[pos] == ' ') ++pos;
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
    if (count >= 2 && text[0] == '-' && text[1] == '-') {
        SqlLiteral literal;
        std::size_t end = 0;
        const std::string_view value(text, static_cast<std::size_t>(count));
        if (readSqlLiteral(value, 1, literal, end) == SqlLiteralRead::Read && end == value.size() &&
            (literal.kind == SqlLiteralKind::Integer || literal.kind == SqlLiteralKind::Decimal)) {
            return LineProblem::TwoMinusSigns;
        }
    }
    return LineProblem::NotANumber;
}

// The outcome for value `number`, which runs from `start` to `end`.
ValueCheckOutcome failure(LineProblem problem, std::int32_t number, int start, int end) {
    return ValueCheckOutcome{problem, number, start, end - start};
}

}  // namespace

ValueCheckOutcome checkValueList(const char* list, int length, const ValueMarks& marks, SqlLiteral* literals) {
    if (list == nullptr || length <= 0) return ValueCheckOutcome{LineProblem::EmptyLine, 0, 0, 0};
    const std::string_view whole(list, static_cast<std::size_t>(length));
    const std::size_t negationAt =
        marks.negationAt >= 0 ? static_cast<std::size_t>(marks.negationAt) : NEGATION_NOWHERE;
    int pos = 0;
    for (std::int32_t number = 1;; ++number) {
        const bool mustBeNumber = pos < VALUE_LIST_ROOM && marks.numberStarts.test(static_cast<std::size_t>(pos));
        skipBlanks(list, length, pos);
        const int start = pos;
        if (pos >= length || list[pos] == ',') return failure(LineProblem::EmptyValue, number, start, start);
        SqlLiteral literal;
        std::size_t end = 0;
        const SqlLiteralRead read = readSqlLiteral(whole, static_cast<std::size_t>(pos), literal, end, negationAt);
        if (read == SqlLiteralRead::QuoteNotClosed) return failure(LineProblem::QuoteNotClosed, number, start, length);
        if (read == SqlLiteralRead::NulInQuote) {
            return failure(LineProblem::HoldsNul, number, start, valueEnd(list, length, static_cast<int>(end)));
        }
        if (read == SqlLiteralRead::Read) pos = static_cast<int>(end);
        skipBlanks(list, length, pos);
        if (read != SqlLiteralRead::Read || (pos < length && list[pos] != ',')) {
            if (read == SqlLiteralRead::Read && literal.kind == SqlLiteralKind::Text) {
                return failure(LineProblem::TextAfterQuote, number, start, valueEnd(list, length, pos));
            }
            const int valueStop = valueEnd(list, length, start);
            return failure(classifyBadValue(list + start, valueStop - start), number, start, valueStop);
        }
        // A number column's field in quotes gives a quoted literal: its text must be a number.
        if (mustBeNumber && literal.kind == SqlLiteralKind::Text &&
            !isSqlNumber(whole.substr(literal.start, literal.length))) {
            const int textStart = static_cast<int>(literal.start);
            return failure(LineProblem::NotANumber, number, textStart, textStart + static_cast<int>(literal.length));
        }
        if (literals != nullptr) literals[number - 1] = literal;
        if (pos == length) {
            ValueCheckOutcome passed;
            passed.valueCount = number;
            return passed;
        }
        ++pos;  // the comma
    }
}

bool isPlainValueList(const char* list, int length, const ValueMarks& marks) {
    return checkValueList(list, length, marks).problem == LineProblem::None;
}

}  // namespace tabload::delimited
