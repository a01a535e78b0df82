/*
 * Reads one SQL literal at a given position and reports its kind, its place and its end.
 * readSqlLiteral() tries a quoted text, then null, then a number. The result holds offsets into
 * the caller's text, with doubled quotes left as they are. isSqlNumber() runs the same reader and
 * also demands that a number fill the whole text.
 */
#include "text/sql_literal.hpp"

#include <cstring>

namespace tabload {

namespace {

constexpr std::string_view NEGATE = "*(-1)";  // the sign rewrite's factor after a number

bool isDigit(char c) { return c >= '0' && c <= '9'; }

SqlLiteralRead quoted(std::string_view text, std::size_t at, SqlLiteral& out, std::size_t& end) {
    out = SqlLiteral{};
    out.kind = SqlLiteralKind::Text;
    const char* base = text.data();
    const std::size_t size = text.size();
    std::size_t pos = at + 1;  // after the opening quote
    for (;;) {
        // The next quote, and a NUL before it (or before the end when none follows).
        const void* quote = pos < size ? std::memchr(base + pos, '\'', size - pos) : nullptr;
        const std::size_t stop =
            quote != nullptr ? static_cast<std::size_t>(static_cast<const char*>(quote) - base) : size;
        // The search ends at the next quote, so a NUL behind the closing quote is not reported
        // here.
        if (const void* nul = std::memchr(base + pos, '\0', stop - pos); nul != nullptr) {
            end = static_cast<std::size_t>(static_cast<const char*>(nul) - base);
            return SqlLiteralRead::NulInQuote;
        }
        if (quote == nullptr) {
            end = size;
            return SqlLiteralRead::QuoteNotClosed;
        }
        // In 'it''s' read from 0, the quote at 3 is followed by one at 4, so the search resumes at
        // 5; the quote at 6 closes, giving start 1, length 5 and end 7.
        if (stop + 1 < size && base[stop + 1] == '\'') {
            out.doubledQuotes = true;
            pos = stop + 2;
            continue;
        }
        out.start = static_cast<std::uint32_t>(at + 1);
        out.length = static_cast<std::uint32_t>(stop - at - 1);
        end = stop + 1;
        return SqlLiteralRead::Read;
    }
}

// Needs `at` within the text, or the subtraction wraps. Only four letters are compared, so
// "nullable" also matches and the caller must check what follows.
bool isNull(std::string_view text, std::size_t at) {
    if (text.size() - at < 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "null"[i]) return false;
    }
    return true;
}

}  // namespace

SqlLiteralRead readSqlLiteral(std::string_view text, std::size_t at, SqlLiteral& out, std::size_t& end,
                              std::size_t negationAt) {
    end = at;
    if (at >= text.size()) return SqlLiteralRead::NotALiteral;
    if (text[at] == '\'') return quoted(text, at, out, end);
    if (isNull(text, at)) {
        out = SqlLiteral{SqlLiteralKind::Null, static_cast<std::uint32_t>(at), 4, false, false};
        end = at + 4;
        return SqlLiteralRead::Read;
    }
    std::size_t pos = at;
    if (text[pos] == '+' || text[pos] == '-') ++pos;
    std::size_t digits = 0;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        if (isDigit(text[pos])) {
            ++digits;
        } else if (text[pos] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A lone sign or point ends here, as neither counts as a digit.
    if (digits == 0) return SqlLiteralRead::NotALiteral;
    out = SqlLiteral{point ? SqlLiteralKind::Decimal : SqlLiteralKind::Integer, static_cast<std::uint32_t>(at),
                     static_cast<std::uint32_t>(pos - at), false, false};
    // `out` is already filled at this point, so it means something only when Read is returned. For
    // "12.00*(-1)" the length stays 5 while `end` becomes 10.
    if (pos < text.size() && text[pos] == '*') {
        // substr stops at the end of the text, so a factor cut short compares unequal.
        if (text.substr(pos, NEGATE.size()) != NEGATE) return SqlLiteralRead::NotALiteral;
        if (negationAt != NEGATION_ANYWHERE && negationAt != pos) return SqlLiteralRead::NotALiteral;
        out.negated = true;
        pos += NEGATE.size();
    }
    end = pos;
    return SqlLiteralRead::Read;
}

bool isSqlNumber(std::string_view text) {
    SqlLiteral literal;
    std::size_t end = 0;
    // "5 " reads as a number but ends at 1 of 2, so the end test refuses it; the kind test refuses
    // null and quoted texts.
    return readSqlLiteral(text, 0, literal, end, NEGATION_NOWHERE) == SqlLiteralRead::Read && end == text.size() &&
           (literal.kind == SqlLiteralKind::Integer || literal.kind == SqlLiteralKind::Decimal);
}

}  // namespace tabload
