// The SQL literal grammar: what each literal is and where its parts stand, and the two
// readers built on it (the value check and the INSERT recogniser) taking the same values;
// the heads that the INSERT recogniser reads, with and without a column list.
#include "text/sql_literal.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>

#include "delimited/value_check.hpp"

#include "native/sql/insert_parser.hpp"

namespace tabload {
namespace {

struct LiteralCase {
    std::string text;     // read from position 0
    SqlLiteralRead read;  // how reading ends
    SqlLiteralKind kind;  // on Read
    const char* part;     // on Read: the characters that start and length name
    std::size_t end;      // where reading stopped
    bool negated;         // on Read
    bool doubled;         // on Read
};

using K = SqlLiteralKind;
using R = SqlLiteralRead;

const LiteralCase LITERAL_CASES[] = {
    {"null", R::Read, K::Null, "null", 4, false, false},
    {"NuLl,", R::Read, K::Null, "NuLl", 4, false, false},
    {"nullx", R::Read, K::Null, "null", 4, false, false},  // what follows is the caller's
    {"nul", R::NotALiteral, K::Null, "", 0, false, false},
    {"7", R::Read, K::Integer, "7", 1, false, false},
    {"-12,3", R::Read, K::Integer, "-12", 3, false, false},
    {"+5)", R::Read, K::Integer, "+5", 2, false, false},
    {"5*(-1)", R::Read, K::Integer, "5", 6, true, false},
    {"-5*(-1) ", R::Read, K::Integer, "-5", 7, true, false},
    {"5*(-2)", R::NotALiteral, K::Integer, "", 0, false, false},
    {"5*(-1", R::NotALiteral, K::Integer, "", 0, false, false},
    {"5 *(-1)", R::Read, K::Integer, "5", 1, false, false},
    {"1234.50", R::Read, K::Decimal, "1234.50", 7, false, false},
    {".5", R::Read, K::Decimal, ".5", 2, false, false},
    {"5.", R::Read, K::Decimal, "5.", 2, false, false},
    {"-.5*(-1)", R::Read, K::Decimal, "-.5", 8, true, false},
    {"1.2.3", R::Read, K::Decimal, "1.2", 3, false, false},
    {"1e5", R::Read, K::Integer, "1", 1, false, false},
    {"+", R::NotALiteral, K::Integer, "", 0, false, false},
    {"-.", R::NotALiteral, K::Integer, "", 0, false, false},
    {"--5", R::NotALiteral, K::Integer, "", 0, false, false},
    {"x", R::NotALiteral, K::Integer, "", 0, false, false},
    {"''", R::Read, K::Text, "", 2, false, false},
    {"'abc' ", R::Read, K::Text, "abc", 5, false, false},
    {"'it''s'", R::Read, K::Text, "it''s", 7, false, true},
    {"''''", R::Read, K::Text, "''", 4, false, true},
    {"'a,b)'", R::Read, K::Text, "a,b)", 6, false, false},
    {"'a'b'", R::Read, K::Text, "a", 3, false, false},
    {"'abc", R::QuoteNotClosed, K::Text, "", 4, false, false},
    {"'a''", R::QuoteNotClosed, K::Text, "", 4, false, false},
    {std::string("'a\0b'", 5), R::NulInQuote, K::Text, "", 2, false, false},
};

TEST(SqlLiteral, EachLiteralIsReadWithItsKindPartsAndEnd) {
    for (const LiteralCase& c : LITERAL_CASES) {
        SqlLiteral literal;
        std::size_t end = 99;
        ASSERT_EQ(readSqlLiteral(c.text, 0, literal, end), c.read) << "[" << c.text << "]";
        EXPECT_EQ(end, c.end) << "[" << c.text << "]";
        if (c.read != R::Read) continue;
        EXPECT_EQ(literal.kind, c.kind) << "[" << c.text << "]";
        EXPECT_EQ(c.text.substr(literal.start, literal.length), c.part) << "[" << c.text << "]";
        EXPECT_EQ(literal.negated, c.negated) << "[" << c.text << "]";
        EXPECT_EQ(literal.doubledQuotes, c.doubled) << "[" << c.text << "]";
    }
}

TEST(SqlLiteral, PositionsCountFromTheStartOfTheText) {
    const std::string list = "1, 'ab''c' ,-2.5*(-1)";
    SqlLiteral literal;
    std::size_t end = 0;
    ASSERT_EQ(readSqlLiteral(list, 3, literal, end), R::Read);
    EXPECT_EQ(list.substr(literal.start, literal.length), "ab''c");
    EXPECT_EQ(end, 10u);
    ASSERT_EQ(readSqlLiteral(list, 12, literal, end), R::Read);
    EXPECT_EQ(list.substr(literal.start, literal.length), "-2.5");
    EXPECT_EQ(end, list.size());
    EXPECT_EQ(readSqlLiteral(list, list.size(), literal, end), R::NotALiteral) << "nothing at the end";
}

TEST(SqlLiteral, TheFactorIsTakenOnlyWhereTheReaderAllowsIt) {
    struct Case {
        std::string text;
        std::size_t negationAt;
        SqlLiteralRead read;
    };
    const Case cases[] = {
        {"5*(-1)", NEGATION_ANYWHERE, R::Read},
        {"5*(-1)", 1, R::Read},
        {"5*(-1)", NEGATION_NOWHERE, R::NotALiteral},
        {"5*(-1)", 0, R::NotALiteral},
        {"-12.5*(-1)", 5, R::Read},
        {"-12.5*(-1)", 4, R::NotALiteral},
        {"12", NEGATION_NOWHERE, R::Read},
    };
    for (const Case& c : cases) {
        SqlLiteral literal;
        std::size_t end = 0;
        EXPECT_EQ(readSqlLiteral(c.text, 0, literal, end, c.negationAt), c.read) << c.text << " at " << c.negationAt;
    }
    for (const char* number : {"1234.5", "-0.5", "+7", ".5", "5."}) EXPECT_TRUE(isSqlNumber(number)) << number;
    for (const char* text : {"", "2.647.74", "12.50-", "5*(-1)", " 5", "5 ", "1e5", "null", "-"}) {
        EXPECT_FALSE(isSqlNumber(text)) << "[" << text << "]";
    }
}

// Whether the recogniser leaves a value that the check passes to the database's own rules:
// a whole number beyond 64 bits or a negative zero with a point.
bool leftToTheDatabase(const std::string& value) {
    std::string v = value;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    if (v.size() > 5 && v.compare(v.size() - 5, 5, "*(-1)") == 0) v.resize(v.size() - 5);
    if (v.empty() || v[0] == '\'' || v[0] == 'n' || v[0] == 'N') return false;
    const bool negative = v[0] == '-';
    if (v[0] == '+' || v[0] == '-') v.erase(0, 1);
    if (v.find('.') != std::string::npos) return negative && v.find_first_not_of("0.") == std::string::npos;
    v.erase(0, std::min(v.find_first_not_of('0'), v.size()));
    return v.size() > 19 || (v.size() == 19 && v > "9223372036854775807");
}

// The value check and the INSERT recogniser read one grammar: a single value passes the
// check exactly when "insert into t values (VALUE)" is recognised, but for the values left
// to the database's own rules.
TEST(SqlLiteral, TheValueCheckAndTheInsertRecogniserTakeTheSameValues) {
    std::vector<std::string> values = {"9223372036854775807",
                                       "9223372036854775808",
                                       "-9223372036854775808",
                                       "00000000000000000000000000001",
                                       "-0.0",
                                       "-00.",
                                       "-.0*(-1)",
                                       "+0.0",
                                       "-0",
                                       "'x' ",
                                       " null",
                                       "1 *(-1)"};
    std::mt19937 random(16006);
    const std::string alphabet = "0159.+-*()'nulNLx e";
    for (int i = 0; i < 40000; ++i) {
        std::string v;
        const int length = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k) v.push_back(alphabet[random() % alphabet.size()]);
        values.push_back(v);
    }
    // A few known values end up in both sets, so the comparison cannot pass trivially.
    int passed = 0;
    for (const std::string& v : values) {
        // The check takes "*(-1)" where the sign rewrite wrote it: here, the first one.
        delimited::ValueMarks marks;
        if (const std::size_t factor = v.find("*(-1)"); factor != std::string::npos) {
            marks.negationAt = static_cast<int>(factor);
        }
        const bool checked = delimited::isPlainValueList(v.data(), static_cast<int>(v.size()), marks);
        native::sql::PlainInsert insert;
        const bool recognised = native::sql::parsePlainInsert("insert into t values (" + v + ")", insert);
        if (checked && leftToTheDatabase(v)) {
            EXPECT_FALSE(recognised) << "[" << v << "]";
            continue;
        }
        EXPECT_EQ(recognised, checked) << "[" << v << "]";
        if (recognised) {
            ASSERT_EQ(insert.literals.size(), 1u) << "[" << v << "]";
            ++passed;
        }
    }
    EXPECT_GT(passed, 1000) << "the random values hardly ever form a literal";
}

// The heads of plain INSERTs: a column list (names plain or quoted, as the imports' column
// options take them) is read only where the caller asks for it, and viewed as written; a
// list that is no plain list of names leaves the statement to the database.
TEST(InsertHead, ColumnListsAreReadWhereAskedForAndNothingElse) {
    struct Case {
        std::string head;     // up to the first value
        bool read;            // read with a column list asked for
        const char* table;    // then its table
        const char* columns;  // and its list
    };
    const Case cases[] = {
        {"insert into t values (", true, "t", ""},
        {"insert into s.t (fv, line, b) values (", true, "s.t", "fv, line, b"},
        {"INSERT INTO T(a,b)VALUES(", true, "T", "a,b"},
        {"insert into t ( a , b ) values ( ", true, "t", "a , b"},
        {"insert into t (\"Line No\", \"it\"\"s\", x_1) values (", true, "t", "\"Line No\", \"it\"\"s\", x_1"},
        {"insert into t (\"a,b)\") values (", true, "t", "\"a,b)\""},
        {"insert into t (\"\xE4\") values (", true, "t", "\"\xE4\""},
        {"insert into t () values (", false, "", ""},
        {"insert into t (a,) values (", false, "", ""},
        {"insert into t (a b) values (", false, "", ""},
        {"insert into t (a, \"\") values (", false, "", ""},
        {"insert into t (\"a) values (", false, "", ""},
        {"insert into t (a$) values (", false, "", ""},
        {"insert into t (a.b) values (", false, "", ""},
        {"insert into t (a[1]) values (", false, "", ""},
        {"insert into t (\xE4) values (", false, "", ""},
        {"insert into t (1a) values (", false, "", ""},
        {"insert into t (a) select (", false, "", ""},
        {std::string("insert into t (\"a\0\") values (", 29), false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        std::string_view table, columns;
        EXPECT_EQ(native::sql::parsePlainHead(c.head, table, &columns), c.read);
        if (c.read) {
            EXPECT_EQ(table, c.table);
            EXPECT_EQ(columns, c.columns);
        }
        // Asked for none, a head with a list is refused, and the statement too.
        const bool listed = c.read && *c.columns != '\0';
        EXPECT_EQ(native::sql::parsePlainHead(c.head, table), c.read && !listed);
        const std::string statement = c.head + "1, 'x')";
        native::sql::PlainInsert insert;
        EXPECT_EQ(native::sql::parsePlainInsert(statement, insert), c.read && !listed);
        EXPECT_EQ(native::sql::parsePlainInsert(statement, insert, native::sql::ColumnList::Read), c.read);
        if (c.read) {
            EXPECT_EQ(insert.columns, c.columns);
            EXPECT_EQ(insert.literals.size(), 2u);
        }
    }
}

}  // namespace
}  // namespace tabload
