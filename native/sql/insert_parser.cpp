#include "native/sql/insert_parser.hpp"

#include <array>
#include <limits>

#include "text/sql_literal.hpp"

namespace tabload::native::sql {

namespace {

// Character classes of the bytes, as SQLite's tokenizer sees them.
constexpr unsigned char BLANK = 1;       // white space between tokens
constexpr unsigned char DIGIT = 2;       // 0 to 9
constexpr unsigned char WORD = 4;        // may stand inside an identifier (bytes from 0x80 too)
constexpr unsigned char NAME_START = 8;  // an ASCII letter or '_'
constexpr unsigned char NAME = 16;       // may stand in a plain table name: ASCII word characters and '.'

constexpr std::array<unsigned char, 256> makeClasses() {
    std::array<unsigned char, 256> c{};
    for (unsigned char b : {' ', '\t', '\n', '\r', '\f'}) c[b] |= BLANK;
    for (int b = '0'; b <= '9'; ++b) c[static_cast<std::size_t>(b)] |= DIGIT | WORD | NAME;
    for (int b = 'a'; b <= 'z'; ++b) c[static_cast<std::size_t>(b)] |= WORD | NAME_START | NAME;
    for (int b = 'A'; b <= 'Z'; ++b) c[static_cast<std::size_t>(b)] |= WORD | NAME_START | NAME;
    c['_'] |= WORD | NAME_START | NAME;
    c['.'] |= NAME;
    for (int b = 0x80; b < 0x100; ++b) c[static_cast<std::size_t>(b)] |= WORD;
    return c;
}

constexpr std::array<unsigned char, 256> CLASSES = makeClasses();

// Reads a plain INSERT left to right; every step either consumes what it expects or fails.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    bool atEnd() const { return pos_ >= s_.size(); }

    // Skips SQL white space.
    void blanks() {
        while (pos_ < s_.size() && is(pos_, BLANK)) ++pos_;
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
        if (after < s_.size() && is(after, WORD)) return false;
        pos_ = after;
        return true;
    }

    // Consumes `text` when it follows exactly as given.
    bool literally(std::string_view text) {
        if (s_.substr(pos_, text.size()) != text) return false;
        pos_ += text.size();
        return true;
    }

    // Consumes one character.
    bool expect(char c) {
        if (pos_ >= s_.size() || s_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // Consumes a table name of ASCII letters, digits, '_' and '.', starting with a letter or
    // '_' and not ending with '.'.
    bool tableName(std::string_view& name) {
        std::size_t start = pos_;
        if (pos_ >= s_.size() || !is(pos_, NAME_START)) return false;
        while (pos_ < s_.size() && is(pos_, NAME)) ++pos_;
        if (s_[pos_ - 1] == '.' || (pos_ < s_.size() && is(pos_, WORD))) return false;
        name = s_.substr(start, pos_ - start);
        return true;
    }

    // Consumes a column list after its opening parenthesis, up to and with its closing one:
    // names between commas, each plain (an ASCII letter or '_', then letters, digits and
    // '_', ended by no other word character) or quoted ("" inside for one quote, no NUL);
    // `list` views the text between the parentheses.
    bool columnList(std::string_view& list) {
        blanks();
        const std::size_t start = pos_;
        for (;;) {
            if (pos_ < s_.size() && s_[pos_] == '"') {
                if (!quotedName()) return false;
            } else {
                if (pos_ >= s_.size() || !is(pos_, NAME_START)) return false;
                while (pos_ < s_.size() && is(pos_, NAME) && s_[pos_] != '.') ++pos_;
                if (pos_ < s_.size() && (is(pos_, WORD) || s_[pos_] == '$' || s_[pos_] == '.')) return false;
            }
            const std::size_t end = pos_;
            blanks();
            if (expect(',')) {
                blanks();
                continue;
            }
            if (!expect(')')) return false;
            list = s_.substr(start, end - start);
            return true;
        }
    }

    // Consumes one literal of the value list.
    bool literal(PlainLiteral& out) {
        SqlLiteral read;
        std::size_t end = 0;
        if (readSqlLiteral(s_, pos_, read, end) != SqlLiteralRead::Read) return false;
        pos_ = end;
        out = PlainLiteral{};
        const std::string_view text = s_.substr(read.start, read.length);
        switch (read.kind) {
            case SqlLiteralKind::Null: out.kind = PlainLiteral::Kind::Null; return true;
            case SqlLiteralKind::Text:
                out.kind = PlainLiteral::Kind::Text;
                out.text = text;
                out.doubledQuotes = read.doubledQuotes;
                return true;
            case SqlLiteralKind::Decimal:
                // A negative zero is left to the database itself.
                if (text[0] == '-' && text.find_first_of("123456789") == std::string_view::npos) return false;
                out.kind = PlainLiteral::Kind::Real;
                out.text = text;
                out.negated = read.negated;
                return true;
            case SqlLiteralKind::Integer: return integer(text, read.negated, out);
        }
        return false;
    }

private:
    // Consumes a quoted name, its quotes with it; false when it is empty or not closed.
    bool quotedName() {
        const std::size_t open = pos_++;
        for (;;) {
            if (pos_ >= s_.size() || s_[pos_] == '\0') return false;
            if (s_[pos_] != '"') {
                ++pos_;
            } else if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '"') {
                pos_ += 2;
            } else {
                ++pos_;
                return pos_ - open > 2;
            }
        }
    }

    bool is(std::size_t at, unsigned char cls) const {
        return (CLASSES[static_cast<unsigned char>(s_[at])] & cls) != 0;
    }

    // The value of a whole number that fits 64 bits, its sign and "*(-1)" applied; false
    // beyond 64 bits, where the database makes it a real.
    static bool integer(std::string_view text, bool negated, PlainLiteral& out) {
        const bool negative = text[0] == '-';
        if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
        constexpr std::uint64_t MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        std::uint64_t magnitude = 0;
        for (char c : text) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (magnitude > (MAX - digit) / 10) return false;
            magnitude = magnitude * 10 + digit;
        }
        std::int64_t value = static_cast<std::int64_t>(magnitude);
        if (negative) value = -value;
        if (negated) value = -value;
        out.kind = PlainLiteral::Kind::Integer;
        out.integer = value;
        out.negated = negated;
        return true;
    }

    std::string_view s_;   // the statement
    std::size_t pos_ = 0;  // next character to read
};

}  // namespace

namespace {

// Reads "insert into T values (" from the start, or with a non-null `columns` also
// "insert into T (a, b) values (" with the list viewed in `columns` (empty without one);
// the imports write it exactly so, any other spelling is read word by word.
bool readHead(Scanner& in, std::string_view& table, std::string_view* columns) {
    if (!in.literally("insert into ")) {
        in.blanks();
        if (!in.keyword("insert")) return false;
        in.blanks();
        if (!in.keyword("into")) return false;
    }
    in.blanks();
    if (!in.tableName(table)) return false;
    if (columns != nullptr) *columns = {};
    if (!in.literally(" values (")) {
        in.blanks();
        if (columns != nullptr && in.expect('(')) {
            if (!in.columnList(*columns)) return false;
            in.blanks();
        }
        if (!in.keyword("values")) return false;
        in.blanks();
        if (!in.expect('(')) return false;
    }
    return true;
}

}  // namespace

bool parsePlainHead(std::string_view head, std::string_view& table, std::string_view* columns) {
    Scanner in(head);
    if (!readHead(in, table, columns)) return false;
    in.blanks();
    return in.atEnd();
}

bool parsePlainInsert(std::string_view statement, PlainInsert& out, ColumnList list) {
    Scanner in(statement);
    out.literals.clear();
    out.columns = {};
    if (!readHead(in, out.table, list == ColumnList::Read ? &out.columns : nullptr)) return false;
    for (;;) {
        in.blanks();
        PlainLiteral& literal = out.literals.emplace_back();
        if (!in.literal(literal)) return false;
        in.blanks();
        if (in.expect(',')) continue;
        if (in.expect(')')) break;
        return false;
    }
    in.blanks();
    if (in.expect(';')) in.blanks();
    return in.atEnd();
}

}  // namespace tabload::native::sql
