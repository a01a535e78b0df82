#include "native/sql/statement_text.hpp"

#include <algorithm>

namespace tabload::native::sql {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

// Reads one text left to right, skipping what the dialect quotes or comments out.
class StatementScanner {
public:
    StatementScanner(std::string_view text, SqlDialect dialect) : s_(text), dialect_(dialect) {}

    std::size_t secondStatement() {
        bool ended = false;  // a ';' ended the first statement
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (isBlank(c)) {
                ++pos_;
            } else if (c == '-' && next() == '-') {
                std::size_t lineEnd = s_.find('\n', pos_);
                pos_ = lineEnd == std::string_view::npos ? s_.size() : lineEnd + 1;
            } else if (c == '/' && next() == '*') {
                blockComment();
            } else if (ended && c != ';') {
                return pos_;
            } else if (c == ';') {
                ended = true;
                ++pos_;
            } else {
                token();
            }
        }
        return std::string_view::npos;
    }

private:
    char next() const { return pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0'; }

    // Whether the byte before `at` may belong to a name, so that `at` does not start a token.
    bool afterName(std::size_t at) const { return at > 0 && isNamePart(s_[at - 1]); }

    void blockComment() {
        int depth = 0;
        while (pos_ < s_.size()) {
            if (s_[pos_] == '/' && next() == '*' && (depth == 0 || dialect_ == SqlDialect::Postgres)) {
                ++depth;
                pos_ += 2;
            } else if (s_[pos_] == '*' && next() == '/') {
                pos_ += 2;
                if (--depth == 0) return;
            } else {
                ++pos_;
            }
        }
    }

    // Skips to after the closing `close`, a doubled one standing for itself; with
    // `backslash`, a backslash takes the next byte along.
    void quoted(char close, bool backslash) {
        ++pos_;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (backslash && c == '\\') {
                if (pos_ < s_.size()) ++pos_;
            } else if (c == close) {
                if (pos_ < s_.size() && s_[pos_] == close) {
                    ++pos_;
                } else {
                    return;
                }
            }
        }
    }

    // A dollar quote $tag$...$tag$ when one starts here; else false and nothing consumed.
    bool dollarQuote() {
        std::size_t end = pos_ + 1;
        if (end < s_.size() && isNameStart(s_[end])) {
            while (end < s_.size() && isNamePart(s_[end]) && s_[end] != '$') ++end;
        }
        if (end >= s_.size() || s_[end] != '$') return false;
        const std::string_view tag = s_.substr(pos_, end - pos_ + 1);
        const std::size_t close = s_.find(tag, end + 1);
        pos_ = close == std::string_view::npos ? s_.size() : close + tag.size();
        return true;
    }

    void token() {
        const char c = s_[pos_];
        const bool postgres = dialect_ == SqlDialect::Postgres;
        if (c == '\'') {
            // E'...' (any case) escapes with backslashes where the E starts a token.
            const bool escaped =
                postgres && pos_ > 0 && (s_[pos_ - 1] == 'E' || s_[pos_ - 1] == 'e') && !afterName(pos_ - 1);
            quoted('\'', escaped);
        } else if (c == '"') {
            quoted('"', false);
        } else if (!postgres && c == '`') {
            quoted('`', false);
        } else if (!postgres && c == '[') {
            std::size_t close = s_.find(']', pos_ + 1);
            pos_ = close == std::string_view::npos ? s_.size() : close + 1;
        } else if (!(postgres && c == '$' && !afterName(pos_) && dollarQuote())) {
            ++pos_;
        }
    }

    std::string_view s_;   // the text
    SqlDialect dialect_;   // whose reading applies
    std::size_t pos_ = 0;  // next byte to read
};

}  // namespace

std::size_t secondStatementAt(std::string_view text, SqlDialect dialect) {
    if (dialect == SqlDialect::Any) return secondStatementAtAny(text);
    return StatementScanner(text, dialect).secondStatement();
}

std::size_t secondStatementAtAny(std::string_view text) {
    return std::min(secondStatementAt(text, SqlDialect::Sqlite), secondStatementAt(text, SqlDialect::Postgres));
}

namespace {

// The position after the closing quote of the quoted name part whose opening quote stands
// at `open` ("" inside stands for one quote); npos when the part is empty, is not closed or
// holds a NUL.
std::size_t quotedPartEnd(std::string_view name, std::size_t open) {
    std::size_t pos = open + 1;
    for (;;) {
        if (pos >= name.size() || name[pos] == '\0') return std::string_view::npos;
        if (name[pos] != '"') {
            ++pos;
        } else if (pos + 1 < name.size() && name[pos + 1] == '"') {
            pos += 2;
        } else {
            return pos == open + 1 ? std::string_view::npos : pos + 1;
        }
    }
}

}  // namespace

bool isTableName(std::string_view name) {
    std::size_t pos = 0;
    for (int part = 0; part < 3; ++part) {
        if (pos < name.size() && name[pos] == '"') {
            pos = quotedPartEnd(name, pos);
            if (pos == std::string_view::npos) return false;
        } else {
            if (pos >= name.size() || !isNameStart(name[pos])) return false;
            while (pos < name.size() && isNamePart(name[pos])) ++pos;
        }
        if (pos == name.size()) return true;
        if (name[pos] != '.') return false;
        ++pos;
    }
    return false;
}

}  // namespace tabload::native::sql
