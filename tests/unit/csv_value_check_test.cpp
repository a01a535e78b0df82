// The value check of the delimited import: which value lists go to the database.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "delimited/value_check.hpp"

namespace tabload::delimited {
namespace {

struct CheckCase {
    std::string list;  // the value list
    bool plain;        // whether it passes
};

const CheckCase CHECK_CASES[] = {
    {"1,2,3", true},
    {"null,NULL,NuLl", true},
    {" 1 , 'a' ,null ", true},
    {"'abc',1234.50,-12.00,'x'", true},
    {"5 ", true},
    {"+5,-.5,5.", true},
    {"'O\"Neil'", true},
    {"'O''Neil'", true},
    {"'a,b',''", true},
    {"'01.02.2003','08:15:00'", true},
    {"''''", true},
    {"", false},
    {" ", false},
    {"1,", false},
    {",1", false},
    {"1,,2", false},
    {"01.02.2003", false},
    {"abc", false},
    {"1.2.3", false},
    {"+", false},
    {"-", false},
    {".", false},
    {"1 2", false},
    {"1*(-1)x", false},
    {"1 *(-1)", false},
    {"1*(-2)", false},
    // The factor "*(-1)" is the sign rewrite's: without its mark it is no number.
    {"12*(-1)", false},
    {"'abc',1234.50,12.00*(-1)", false},
    {"'abc", false},
    {"'a'b'", false},
    {"'a''", false},
    {"nul ", false},
    {"nullx", false},
    {"x'a,b'", false},
    {"1);drop table T;--", false},
    {std::string("1,\0"
                 "2",
                 4),
     false},
    {std::string("'a\0b'", 5), false},
};

TEST(CsvValueCheck, PlainListsPassAndOthersFail) {
    for (const CheckCase& c : CHECK_CASES) {
        EXPECT_EQ(isPlainValueList(c.list.data(), static_cast<int>(c.list.size())), c.plain) << "[" << c.list << "]";
    }
}

// Lists with what the converter marked: where its sign rewrite wrote "*(-1)", and which
// values stand for a "#" or "+" field.
struct MarkedCase {
    std::string list;               // the value list
    int negationAt;                 // the mark of the rewrite's "*(-1)"; -1: none
    std::vector<int> numberStarts;  // where number fields' values begin
    LineProblem problem;            // the check's answer
    std::int32_t valueNumber;       // the failing value, from 1
    std::string named;              // the text the answer names
};

TEST(CsvValueCheck, MarksDecideTheFactorAndTheQuotedNumbers) {
    using P = LineProblem;
    const std::vector<MarkedCase> cases = {
        {"'abc',1234.50,12.00*(-1)", 19, {14}, P::None, 0, ""},
        {"5*(-1)", 1, {0}, P::None, 0, ""},
        // A factor anywhere but at the mark: a field of the file that holds it.
        {"12*(-1),5*(-1)", 9, {}, P::NotANumber, 1, "12*(-1)"},
        {"12*(-1)", 3, {}, P::NotANumber, 1, "12*(-1)"},
        // A quoted number field: its text must be a number.
        {"'2.647.74'", -1, {0}, P::NotANumber, 1, "2.647.74"},
        {"'x','2.647.74'", -1, {4}, P::NotANumber, 2, "2.647.74"},
        {"'1234.5', '-0.5'", -1, {0, 9}, P::None, 0, ""},
        {"'12.50-'", -1, {0}, P::NotANumber, 1, "12.50-"},
        {"''", -1, {0}, P::NotANumber, 1, ""},
        {"'5*(-1)'", -1, {0}, P::NotANumber, 1, "5*(-1)"},
        {"null,1", -1, {0, 5}, P::None, 0, ""},
        // Texts of other columns stay texts.
        {"'2.647.74','x'", -1, {}, P::None, 0, ""},
        {"'x',1", -1, {4}, P::None, 0, ""},
    };
    for (const MarkedCase& c : cases) {
        ValueMarks marks;
        marks.negationAt = c.negationAt;
        for (int at : c.numberStarts) marks.numberStarts.set(static_cast<std::size_t>(at));
        const ValueCheckOutcome got = checkValueList(c.list.data(), static_cast<int>(c.list.size()), marks);
        EXPECT_EQ(got.problem, c.problem) << "[" << c.list << "]";
        if (c.problem == P::None) continue;
        EXPECT_EQ(got.valueNumber, c.valueNumber) << "[" << c.list << "]";
        EXPECT_EQ(c.list.substr(static_cast<std::size_t>(got.valueStart), static_cast<std::size_t>(got.valueLength)),
                  c.named)
            << "[" << c.list << "]";
    }
}

}  // namespace
}  // namespace tabload::delimited
