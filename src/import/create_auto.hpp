// The table that `--create auto` makes: a column for the first value and one for the line
// number, then one column per field, named after the input's own names and typed by the
// field's format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tabload::import {

// The SQL type of a loaded column.
enum class ColumnType { Numeric, Text, Date, Time, Timestamp };

// The type that a date or time pattern's values take: Date for day, month and year
// letters alone, Time for hour, minute and second letters alone, Timestamp for both.
ColumnType patternType(const char* pattern);

// `name` (Windows-1252 or UTF-8) as a column name: lower-case letters, digits and
// underscores, German letters written out (a umlaut ae, sharp s ss), every other run of characters one
// underscore, none at the ends; a name that would begin with a digit gets "c" in front.
// Empty when nothing of it is left.
std::string sqlColumnName(std::string_view name);

// "create table if not exists TABLE (fv integer, line integer, "N1" T1, ...)": the names
// made column names (an empty one becomes cN, N its column from 1; a repeated one, or fv or
// line, gets _2, _3, ... behind it), each in double quotes.
std::string createTableStatement(const std::string& table, const std::vector<std::string>& names,
                                 const std::vector<ColumnType>& types);

// The column list of that statement, "fv integer, line integer, ..." without the parentheses.
std::string columnDefinitions(const std::vector<std::string>& names, const std::vector<ColumnType>& types);

}  // namespace tabload::import
