// The value check of the delimited import: which value lists go to the database.
#include <gtest/gtest.h>
#include <string>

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
    {"'abc',1234.50,12.00*(-1)", true},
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

}  // namespace
}  // namespace tabload::delimited
