// Where the values of one INSERT stand in its text, as the import wrote them: the head up
// to the first value and each literal's kind and place. An import that knows them (the
// value check has just read them, or the import has just written them) hands them on with
// the statement, so that a client that binds values (SqlPipeline::rowText) never reads the
// text again.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/sql_literal.hpp"

namespace tabload::import {

struct InsertValues {
    static constexpr std::uint32_t MAX = 1026;  // literals that a statement of 2047 characters can hold, and two

    std::uint32_t valuesAt = 0;  // the statement's first valuesAt characters are its head, "insert into T values ("
    std::uint32_t count = 0;     // literals[0 .. count) hold the values in order
    bool complete = true;        // false: a value is no plain literal, and the statement goes as text only
    SqlLiteral literals[MAX];    // each value's kind and place in the statement

    // Starts over for a statement whose first value begins at `head`.
    void begin(std::uint32_t head) {
        valuesAt = head;
        count = 0;
        complete = true;
    }

    // Adds a whole number that was written from `at` to `end` of the statement: its sign
    // and digits, as the import wrote them.
    void addInteger(std::size_t at, std::size_t end) { add(SqlLiteralKind::Integer, at, end - at); }

    // Adds a quoted text that was written from `at` to `end` of the statement (its quotes
    // included) and holds no quote inside.
    void addQuoted(std::size_t at, std::size_t end) {
        if (end < at + 2) {
            complete = false;
            return;
        }
        add(SqlLiteralKind::Text, at + 1, end - at - 2);
    }

    // Adds the literal that was written at `at` of `statement`, up to its end; a value that
    // is no plain literal, or does not end there, makes the values incomplete.
    void addWritten(std::string_view statement, std::size_t at) {
        std::size_t end = 0;
        if (!complete || count >= MAX || readSqlLiteral(statement, at, literals[count], end) != SqlLiteralRead::Read ||
            end != statement.size()) {
            complete = false;
            return;
        }
        ++count;
    }

private:
    void add(SqlLiteralKind kind, std::size_t start, std::size_t length) {
        if (!complete || count >= MAX) {
            complete = false;
            return;
        }
        literals[count++] =
            SqlLiteral{kind, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length), false, false};
    }
};

}  // namespace tabload::import
