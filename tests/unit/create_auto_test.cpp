// The table that --create auto makes: column names from the input's own names, types from
// the formats.
#include "import/create_auto.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tabload::import {
namespace {

// Umlauts and sharp s are written out from either encoding, and a run of blanks or punctuation
// becomes one underscore, or nothing at the ends. A name starting with a digit gets a "c" in
// front; "***" leaves an empty name.
TEST(CreateAuto, MakesColumnNamesOfTheInputsNames) {
    const struct {
        std::string name;
        std::string column;
    } cases[] = {
        {"Betrag (EUR)", "betrag_eur"},
        {"Auftraggeber / Beg\xFCnstigter", "auftraggeber_beguenstigter"},      // Windows-1252
        {"Auftraggeber / Beg\xC3\xBCnstigter", "auftraggeber_beguenstigter"},  // UTF-8
        {"Stra\xDF"
         "e",
         "strasse"},
        {"\xC3\x84nderung", "aenderung"},
        {"  VK-Preis  ", "vk_preis"},
        {"2024", "c2024"},
        {"Caf\xC3\xA9", "caf"},
        {"***", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sqlColumnName(c.name), c.column) << c.name;
}

// The two leading columns take their names first, so the input's "Line" becomes line_2, and
// "betrag" collides with "Betrag" once lowered.
TEST(CreateAuto, NamesEveryColumnOnceAfterFvAndLine) {
    // Six types meet five names: the empty fourth and the absent sixth become c4 and c6, counted
    // from 1 without fv and line.
    EXPECT_EQ(createTableStatement("t", {"Line", "Betrag", "betrag", "", "fv"},
                                   {ColumnType::Text, ColumnType::Numeric, ColumnType::Numeric, ColumnType::Date,
                                    ColumnType::Timestamp, ColumnType::Time}),
              "create table if not exists t (fv integer, line integer, \"line_2\" text, \"betrag\" numeric, "
              "\"betrag_2\" numeric, \"c4\" date, \"fv_2\" timestamp, \"c6\" time)");
}

// Date and time letters together make a timestamp.
TEST(CreateAuto, TypesAPatternByItsLetters) {
    EXPECT_EQ(patternType("DD.MM.YYYY"), ColumnType::Date);
    EXPECT_EQ(patternType("HH:mm"), ColumnType::Time);
    EXPECT_EQ(patternType("DD.MM.YYYY HH:mm:ss"), ColumnType::Timestamp);
}

}  // namespace
}  // namespace tabload::import
