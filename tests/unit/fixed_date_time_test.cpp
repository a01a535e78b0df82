// Date and time fields of the fixed-width import: the positional walk of the pattern over
// the value, the decision between date, time and null, and the notices of a refusal.
#include "fixedwidth/fixed_date_time.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "text/decimal.hpp"
#include "unit/fakes.hpp"

namespace tabload::fixedwidth {
namespace {

using testing::FakeHost;

const std::string WRONG = "9@F@Format-Zeichen ist Falsch";
const std::string NO_DATE = "9@F@Kein g\xFC"
                            "ltiges Datumsformat";
const std::string NO_TIME = "9@F@Keine g\xFC"
                            "ltige Zeitformat";
const std::string MIXED = "9@F@Kein g\xFC"
                          "ltiges Format (Datum/Zeit)";

struct DateTimeCase {
    std::string pattern;
    std::string value;                 // as it reaches the conversion, trailing blanks removed
    std::string literal;               // what is appended; empty when refused
    std::vector<std::string> notices;  // in the order they are posted
};

void expectCase(const DateTimeCase& c) {
    SCOPED_TRACE("pattern '" + c.pattern + "' value '" + c.value + "'");
    FakeHost f;
    BoundedText<DATE_TIME_LITERAL_ROOM> literal;
    literal.append("stale");
    const FieldNoticeTarget target{f.host, 0x77, 9};
    const bool ok =
        convertFixedDateTime(c.value.data(), static_cast<int>(c.value.size()), c.pattern.c_str(), literal, target);
    EXPECT_EQ(ok, c.notices.empty());
    EXPECT_EQ(std::string(literal.c_str()), c.literal);
    EXPECT_EQ(f.ui.notices(), c.notices);
    for (HostWindow w : f.ui.windows) EXPECT_EQ(w, 0x77u);
}

TEST(FixedDateTime, Dates) {
    const std::vector<DateTimeCase> cases = {
        {"DD.MM.YYYY", "01.02.2005", "'01.02.2005'", {}},
        {"YYYY-MM-DD", "2005-02-01", "'01.02.2005'", {}},
        {"dd/MM/yy", "03/04/07", "'03.04.2007'", {}},
        {"DD.MM.YY", "31.12.49", "'31.12.2049'", {}},
        {"DD.MM.YY", "01.01.50", "'01.01.1950'", {}},
        {"DD.MM.YY", "01.01.99", "'01.01.1999'", {}},
        {"DDMMYYYY", "01020005", "'01.02.2005'", {}},
        {"DDMMYYYY", "01020100", "'01.02.0100'", {}},
        {"DD.MM.YYYY", "01.02", "'01.02.2000'", {}},
        {"DD.MM.YYYY", "", "null", {}},
        {"DD.MM.YYYY", "00.00.0000", "null", {}},
        {"DD.MM.YYYY", "00.05.2005", "", {NO_DATE}},
        {"DD.MM.YYYY", "05.00.2005", "", {NO_DATE}},
        {"DD", "1", "", {NO_DATE}},
        {"DD.MM.YYYY", "45.13.2005", "'45.13.2005'", {}},
        // A digit under a separator: the field is misaligned, no date.
        {"DD.MM", "01902", "", {NO_DATE}},
        {"DDMMYY", "010205XYZ", "'01.02.2005'", {}},
        {"DD.MM.YYYYX", "01.02.2005", "'01.02.2005'", {}},
        // A non-digit under a group is no date; a later group of a kind replaces an earlier one.
        {"DD.MM.YYYY", "1a.2b.2c0d", "", {NO_DATE}},
        {"DDMMDD", "010203", "'03.02.2000'", {}},
        {"DDdd.MM", "1234.05", "'34.05.2000'", {}},
    };
    for (const DateTimeCase& c : cases) expectCase(c);
}

TEST(FixedDateTime, Times) {
    const std::vector<DateTimeCase> cases = {
        {"HH:mm:ss", "08:30:00", "'08:30:00'", {}},
        {"hh:mm:SS", "23:59:58", "'23:59:58'", {}},
        {"HH:mm:ss", "24:00:00", "'24:00:00'", {}},
        {"HH:mm:ss", "01:00:00", "'01:00:00'", {}},
        // The first hour of a day is a time; an empty value and no hour group are none.
        {"HH:mm:ss", "00:30:00", "'00:30:00'", {}},
        {"HHmm", "0015", "'00:15:00'", {}},
        {"HHmm", "0000", "'00:00:00'", {}},
        {"HHmm", "  15", "'00:15:00'", {}},
        {"HH:mm:ss", "", "", {NO_TIME}},
        {"mmHH", "15", "", {NO_TIME}},
        {"HHmm", "1230", "'12:30:00'", {}},
        // The 3 under the colon: misaligned, no time.
        {"HH:mm", "0830", "", {NO_TIME}},
        {"HH", "08", "'08:00:00'", {}},
        {"mm:ss", "30:00", "", {NO_TIME}},
        {"HH:mm:ss", "99:99:99", "'99:99:99'", {}},
    };
    for (const DateTimeCase& c : cases) expectCase(c);
}

TEST(FixedDateTime, MisalignedValuesGiveNoDateOrTime) {
    const std::vector<DateTimeCase> cases = {
        // One digit short: every later group slides under the wrong pattern characters.
        {"DD.MM.YYYY", "1.5.2025", "", {NO_DATE}},
        {"DD.MM.YYYY", "01.5.2025", "", {NO_DATE}},
        {"HH:mm", "8:15", "", {NO_TIME}},
        {"HH:mm:ss", "08:15:3", "'08:15:03'", {}},
        // Blanks before a group's first digit are leading zeros; after a digit they are not.
        {"DD.MM.YYYY", " 1. 5.2025", "'01.05.2025'", {}},
        {"HH:mm", " 8:15", "'08:15:00'", {}},
        {"DD.MM.YYYY", "1 .05.2025", "", {NO_DATE}},
        {"DD.MM.YYYY", "  .  .", "null", {}},
        // A letter under a separator is no digit: the separators only refuse digits.
        {"DD.MM.YYYY", "01x02x2025", "'01.02.2025'", {}},
        {"DD.MM.YYYY", "01.02.20x5", "", {NO_DATE}},
        // Where no date or time can be, the pattern's own notice stands.
        {"--", "1.", "", {MIXED}},
        {"DD.MM.YYYY HH:mm", "1.02.2005 08:30", "", {WRONG, MIXED}},
    };
    for (const DateTimeCase& c : cases) expectCase(c);
}

TEST(FixedDateTime, WrongCharactersAndMixedPatterns) {
    const std::vector<DateTimeCase> cases = {
        {"DD MM YYYY", "01 02 2005", "", {WRONG, WRONG}},
        {"DD.MM.YYYY HH:mm", "01.02.2005 08:30", "", {WRONG, MIXED}},
        {"--", "12", "", {MIXED}},
        {"XX", "", "", {WRONG, MIXED}},
        // Every group of a wrong character posts once, however long the group.
        {"DDxxxMM", "01abc02", "", {WRONG}},
        {"DDxMMxYY", "01.02.05", "", {WRONG, WRONG}},
        // The decision still follows the wrong characters: a wrong group and no date.
        {"xxDD", "9901", "", {WRONG, NO_DATE}},
        // Pattern characters beyond the value's end are never looked at.
        {"DD.MMZZZZ", "01.02", "'01.02.2000'", {}},
        // Case matters between M (month) and m (minute) only.
        {"DD.mm", "01.02", "", {MIXED}},
        // Digits in the pattern are wrong characters, each its own group.
        {"DD.MM.20YY", "01.02.2005", "", {WRONG, WRONG}},
    };
    for (const DateTimeCase& c : cases) expectCase(c);
}

TEST(FixedDateTime, LongDigitGroupsAreClampedWithoutFault) {
    const std::vector<DateTimeCase> cases = {
        {"DD.MM.YYYYYYYYYYYYYYYYYYYY", "01.02.99999999999999999999", "'01.02.2147483647'", {}},
        // 4294967296 wraps to 0 in 32 bits; clamped it stays a day, so the date holds.
        {"DDDDDDDDDD.MM", "4294967296.02", "'2147483647.02.2000'", {}},
        {"DD.MM.YYYYYYYYYY", "01.02.2147483647", "'01.02.2147483647'", {}},
        {"DD.MM.YYYYYYYYYY", "01.02.2147483648", "'01.02.2147483647'", {}},
        {"HHHHHHHHHHHHHHHH:mm", "0000002147483646:05", "'2147483646:05:00'", {}},
        {"HHHHHHHHHHHH:mmmmmmmmmmmm:ssssssssssss",
         "999999999999:999999999999:999999999999",
         "'2147483647:2147483647:2147483647'",
         {}},
    };
    for (const DateTimeCase& c : cases) expectCase(c);
}

TEST(FixedDateTime, ReadsOnlyTheGivenLength) {
    // The value is a window into a longer line: nothing past its length counts.
    FakeHost f;
    const std::string line = "01.02.2005 08:30";
    BoundedText<DATE_TIME_LITERAL_ROOM> literal;
    const FieldNoticeTarget target{f.host, 1, 3};
    EXPECT_TRUE(convertFixedDateTime(line.data(), 5, "DD.MM.YYYY HH:mm", literal, target));
    EXPECT_EQ(std::string(literal.c_str()), "'01.02.2000'");
    EXPECT_TRUE(f.ui.notices().empty());
}

}  // namespace
}  // namespace tabload::fixedwidth

namespace tabload::fixedwidth {
namespace {

TEST(FixedDecimal, WritesAsPrintfDoes) {
    struct Case {
        std::int64_t value;
        int minDigits;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 1, "0"},
        {7, 2, "07"},
        {2005, 4, "2005"},
        {100, 4, "0100"},
        {123456, 2, "123456"},
        {-5, 1, "-5"},
        {-5, 3, "-005"},
        {-2147483647 - 1, 1, "-2147483648"},
        {INT64_MIN, 1, "-9223372036854775808"},
        {INT64_MAX, 1, "9223372036854775807"},
        {3, 0, "3"},
        {3, 99, "00000000000000000003"},
    };
    for (const Case& c : cases) {
        char out[DECIMAL_ROOM];
        const int length = formatDecimal(out, c.value, c.minDigits);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.text) << c.value << " " << c.minDigits;
    }
}

}  // namespace
}  // namespace tabload::fixedwidth
