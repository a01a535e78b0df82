/*
 * Builds a create table statement from field names and column types. Each name is reduced to
 * lower-case ASCII letters, digits and underscores, then made unique within the table, and joined
 * with the SQL word for its type. The types decide how many columns there are: surplus names are
 * ignored and missing ones replaced. Two integer columns, fv and line, come before them.
 */
#include "import/create_auto.hpp"

#include <algorithm>
#include <cstring>

namespace tabload::import {

namespace {

// What a German letter is written as in a column name, for its Windows-1252 byte and its
// UTF-8 second byte (after 0xC3); null for any other character.
const char* spelledOut(unsigned char c) {
    switch (c) {
        case 0xE4:
        case 0xC4: return "ae";
        case 0xF6:
        case 0xD6: return "oe";
        case 0xFC:
        case 0xDC: return "ue";
        case 0xDF: return "ss";
        default: return nullptr;
    }
}

// The UTF-8 second byte after 0xC3 as the Windows-1252 byte of the same letter.
unsigned char latin1Of(unsigned char second) { return static_cast<unsigned char>(second + 0x40); }

const char* typeName(ColumnType type) {
    switch (type) {
        case ColumnType::Numeric: return "numeric";
        case ColumnType::Text: return "text";
        case ColumnType::Date: return "date";
        case ColumnType::Time: return "time";
        case ColumnType::Timestamp: return "timestamp";
    }
    return "text";
}

}  // namespace

ColumnType patternType(const char* pattern) {
    // Case matters: M counts as a date letter and m as a time letter, so "HH:mm" gives Time but
    // "HH:MM" gives Timestamp. A pattern with neither kind gives Date.
    const bool date = std::strpbrk(pattern, "DdMYy") != nullptr;
    const bool time = std::strpbrk(pattern, "HhmSs") != nullptr;
    if (date && time) return ColumnType::Timestamp;
    return time ? ColumnType::Time : ColumnType::Date;
}

std::string sqlColumnName(std::string_view name) {
    std::string out;
    bool gap = false;  // characters that are no letter or digit came since the last one written
    auto put = [&](const char* text) {
        // The underscore is written only when a further character follows, so runs shrink to one
        // and none stands at either end: "Größe (cm)" becomes groesse_cm.
        if (gap && !out.empty()) out += '_';
        gap = false;
        out += text;
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // 0xC3 is also a letter in Windows-1252, so it is taken as a UTF-8 lead byte only if the
        // next byte completes a German letter: 0xC3 0xA4 gives 0xE4, hence "ae". The index then
        // skips the second byte.
        if (c == 0xC3 && i + 1 < name.size() &&
            spelledOut(latin1Of(static_cast<unsigned char>(name[i + 1]))) != nullptr) {
            c = latin1Of(static_cast<unsigned char>(name[++i]));
        }
        if (const char* letters = spelledOut(c)) {
            put(letters);
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            const char one[2] = {static_cast<char>(c), '\0'};
            put(one);
        } else if (c >= 'A' && c <= 'Z') {
            const char one[2] = {static_cast<char>(c - 'A' + 'a'), '\0'};
            put(one);
        } else {
            gap = true;
        }
    }
    // A leading digit gets a c in front: "2nd Name" becomes c2nd_name.
    if (!out.empty() && out[0] >= '0' && out[0] <= '9') {
        std::string prefixed(1, 'c');
        prefixed += out;
        return prefixed;
    }
    return out;
}

std::string createTableStatement(const std::string& table, const std::vector<std::string>& names,
                                 const std::vector<ColumnType>& types) {
    std::string statement = "create table if not exists ";
    statement += table;
    statement += " (";
    statement += columnDefinitions(names, types);
    statement += ')';
    return statement;
}

std::string columnDefinitions(const std::vector<std::string>& names, const std::vector<ColumnType>& types) {
    // Seeded with the two fixed columns, so that a field called "Line" becomes line_2.
    std::vector<std::string> taken = {"fv", "line"};
    std::string statement = "fv integer, line integer";
    for (std::size_t i = 0; i < types.size(); ++i) {
        std::string base = i < names.size() ? sqlColumnName(names[i]) : std::string();
        // Without a usable name the column is called by its position from 1, the third one c3.
        if (base.empty()) {
            base = 'c';
            base += std::to_string(i + 1);
        }
        std::string column = base;
        // Tries suffixes from 2 until one is free, checking suffixed names too: the fields "a",
        // "a" and "a 2" become a, a_2 and a_2_2.
        for (int n = 2; std::find(taken.begin(), taken.end(), column) != taken.end(); ++n) {
            column = base;
            column += '_';
            column += std::to_string(n);
        }
        taken.push_back(column);
        // Quoted so that a reserved word such as order can be a column name; sqlColumnName leaves
        // no quote inside it.
        statement += ", \"";
        statement += column;
        statement += "\" ";
        statement += typeName(types[i]);
    }
    return statement;
}

}  // namespace tabload::import
