#include "sql/insert_parser.hpp"

#include <limits>

namespace tabload::sql {

namespace {

// Reads a plain INSERT left to right; every step either consumes what it expects or fails.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    bool atEnd() const { return pos_ >= s_.size(); }
    char peek() const { return atEnd() ? '\0' : s_[pos_]; }

    // Skips SQL white space.
    void blanks() {
        while (!atEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r' ||
                            s_[pos_] == '\f')) {
            ++pos_;
        }
    }

    // Consumes `word` (lower-case letters) in any case, which must not run on into an
    // identifier character.
    bool keyword(std::string_view word) {
        if (s_.size() - pos_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            // Setting bit 5 makes an upper-case letter lower case and no other byte a letter.
            if ((s_[pos_ + i] | 0x20) != word[i]) return false;
        }
        std::size_t after = pos_ + word.size();
        if (after < s_.size() && isWordChar(s_[after])) return false;
        pos_ = after;
        return true;
    }

    // Consumes one character.
    bool expect(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // Consumes a table name of letters, digits, '_' and '.', starting with a letter or '_'.
    bool tableName(std::string_view& name) {
        std::size_t start = pos_;
        char first = peek();
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return false;
        while (!atEnd() && ((isWordChar(s_[pos_]) && static_cast<unsigned char>(s_[pos_]) < 0x80) || s_[pos_] == '.')) {
            ++pos_;
        }
        if (s_[pos_ - 1] == '.' || (!atEnd() && static_cast<unsigned char>(s_[pos_]) >= 0x80)) return false;
        name = s_.substr(start, pos_ - start);
        return true;
    }

    // Consumes one literal of the value list.
    bool literal(PlainLiteral& out) {
        char c = peek();
        if (c == '\'') return quoted(out);
        if (c == 'n' || c == 'N') {
            if (!keyword("null")) return false;
            out.kind = PlainLiteral::Kind::Null;
            return true;
        }
        return number(out);
    }

private:
    static bool isWordChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool quoted(PlainLiteral& out) {
        ++pos_;  // the opening quote
        std::size_t start = pos_;
        for (;;) {
            while (pos_ < s_.size() && s_[pos_] != '\'') ++pos_;
            if (pos_ >= s_.size()) return false;
            if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                out.doubledQuotes = true;
                pos_ += 2;
                continue;
            }
            break;
        }
        out.kind = PlainLiteral::Kind::Text;
        out.text = s_.substr(start, pos_ - start);
        ++pos_;  // the closing quote
        return true;
    }

    bool number(PlainLiteral& out) {
        std::size_t start = pos_;
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++pos_;
        }
        int digits = 0;
        bool point = false;
        bool nonZero = false;
        std::uint64_t magnitude = 0;
        bool tooBig = false;
        while (!atEnd()) {
            char c = s_[pos_];
            if (isDigit(c)) {
                ++digits;
                if (c != '0') nonZero = true;
                if (!point) {
                    // Up to this bound ten times the magnitude plus a digit stays inside 64 bits.
                    if (magnitude > 1844674407370955160u) tooBig = true;
                    else magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
                }
            } else if (c == '.' && !point) {
                point = true;
            } else {
                break;
            }
            ++pos_;
        }
        if (digits == 0) return false;
        // An exponent, a second point or letters glued on: not a plain number.
        if (!atEnd() && (isWordChar(s_[pos_]) || s_[pos_] == '.')) return false;
        bool timesMinusOne = false;
        if (s_.substr(pos_, 5) == "*(-1)") {
            timesMinusOne = true;
            pos_ += 5;
        }
        if (point) {
            if (negative && !nonZero) return false;  // a negative zero: left to SQLite itself
            out.kind = PlainLiteral::Kind::Real;
            out.text = s_.substr(start, pos_ - start - (timesMinusOne ? 5 : 0));
            out.negated = timesMinusOne;
            return true;
        }
        constexpr std::uint64_t MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (tooBig || magnitude > MAX) return false;  // beyond 64 bits: SQLite makes it a real
        std::int64_t value = static_cast<std::int64_t>(magnitude);
        if (negative) value = -value;
        if (timesMinusOne) value = -value;
        out.kind = PlainLiteral::Kind::Integer;
        out.integer = value;
        return true;
    }

    std::string_view s_;  // the statement
    std::size_t pos_ = 0; // next character to read
};

}  // namespace

bool parsePlainInsert(std::string_view statement, PlainInsert& out) {
    Scanner in(statement);
    out.literals.clear();
    in.blanks();
    if (!in.keyword("insert")) return false;
    in.blanks();
    if (!in.keyword("into")) return false;
    in.blanks();
    if (!in.tableName(out.table)) return false;
    in.blanks();
    if (!in.keyword("values")) return false;
    in.blanks();
    if (!in.expect('(')) return false;
    for (;;) {
        in.blanks();
        PlainLiteral literal;
        if (!in.literal(literal)) return false;
        out.literals.push_back(literal);
        in.blanks();
        if (in.expect(',')) continue;
        if (in.expect(')')) break;
        return false;
    }
    in.blanks();
    if (in.expect(';')) in.blanks();
    return in.atEnd();
}

}  // namespace tabload::sql
