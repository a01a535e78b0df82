// The check that a value list is a plain list of SQL literals before it is sent.
#pragma once

#include <cstdint>

#include "delimited/value_list.hpp"
#include "host/line_report.hpp"
#include "text/sql_literal.hpp"

namespace tabload::delimited {

// The answer of the check: the first value that fails it and what is wrong with it.
struct ValueCheckOutcome {
    LineProblem problem = LineProblem::None;  // None: the list passes
    std::int32_t valueNumber = 0;             // the failing value's number in the list, from 1; 0: the list as a whole
    int valueStart = 0;                       // where its text begins in the list, blanks before it skipped
    int valueLength = 0;                      // its length, blanks after it removed
    std::int32_t valueCount = 0;              // the list passes: how many values it holds
};

// Checks that the `length` characters at `list` are a plain list of SQL literals: values
// split at the commas outside quoted literals, each of them, blanks at both ends
// removed, one of
//   - null, in any mix of upper and lower case;
//   - a quoted literal: a single quote, characters in which every single quote stands
//     doubled, and a closing single quote;
//   - a number: an optional sign, digits with at most one point among them and at least
//     one digit, followed directly by "*(-1)" only where `marks` says that the sign
//     rewrite wrote it (a field of the file that holds the factor is not a number).
// A value that `marks` names as a "#" or "+" field's must be null, a number, or a quoted
// literal whose text is a number. An empty list fails as EmptyLine; a value that fails is
// named with the first problem found in it: EmptyValue, QuoteNotClosed, TextAfterQuote,
// HoldsNul, TwoMinusSigns or NotANumber (for a quoted literal its text alone is named).
// When the list passes and `literals` is not null, literals[0 .. valueCount) tell each
// value's kind and where it stands in the list (text/sql_literal.hpp); `literals` has room
// for (length + 1) / 2 of them, which is as many as a list of `length` characters holds.
ValueCheckOutcome checkValueList(const char* list, int length, const ValueMarks& marks = ValueMarks{},
                                 SqlLiteral* literals = nullptr);

// Whether checkValueList passes the list.
bool isPlainValueList(const char* list, int length, const ValueMarks& marks = ValueMarks{});

}  // namespace tabload::delimited
