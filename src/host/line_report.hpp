// Why a line of an import is refused or warned about: the reason that goes with a notice,
// for a host that shows more than the notice's text. The Windows host window receives the
// notice alone; the native command prints the reason with the line's number and text.
#pragma once

#include <cstdint>
#include <string_view>

namespace tabload {

// What is wrong with a value, a field or a whole line.
enum class LineProblem : std::uint8_t {
    None,               // nothing: the notice stands on its own
    EmptyLine,          // the line holds no value at all
    ListTooLong,        // the values of the line do not fit their 2047 characters
    EmptyValue,         // a value of blanks only, or nothing between two commas
    NotANumber,         // a value that is no number, no quoted text and no null
    TwoMinusSigns,      // a number with a minus sign at its front and one more after it
    QuoteNotClosed,     // a quoted text that runs to the end of the line
    TextAfterQuote,     // characters after the closing quote of a quoted text
    HoldsNul,           // a NUL byte among the values
    NotUtf8,            // a line of an input read as UTF-8 that is not
    DoesNotFitPattern,  // a date or time field whose characters do not stand where its pattern wants them
    NoValidDate,        // a date whose day or month is 0
    NoValidTime,        // a time whose hour, minute or second is out of range, or that has no hour
    WrongPatternChar,   // a date or time pattern with a character that names no part of a date or time
    DateAndTime,        // a pattern that names a date and a time together, or neither
    FieldBeyondLine,    // a fixed-width field that reaches beyond the end of its line
    LineTooLong,        // a line longer than the import reads as one record
    StatementTooLong,   // an INSERT that does not fit its 2047 characters
    RefusedByDatabase,  // the database refused the INSERT
    FieldCount,         // a record with more or fewer fields than the formats name
    PointAndComma,      // a number with a point and a comma, and no thousands separator named
    BadThousands,       // a number whose thousands separators do not stand every three digits
    SignAtBothEnds,     // a number with a sign at its front and one at its end
    QuoteOpenAtEnd,     // a quoted field that the end of the input leaves open
};

// One notice's meaning for its line. The texts are Windows-1252 and live only as long as
// the call that delivers the report.
struct LineReport {
    bool refused = false;                     // true: the line is not inserted; false: a warning, the line goes on
    LineProblem problem = LineProblem::None;  // what is wrong
    std::int32_t item = 0;                    // number of the value or field in the line, from 1; 0: the whole line
    bool itemIsField = false;                 // the item counts the fields of the input, not the values of the INSERT
    std::string_view itemText;                // the value's or field's text
    std::string_view pattern;                 // the date or time pattern the problem concerns
    std::string_view lineText;                // the line as read (refusals), at most its first 4095 characters
    bool lineTextCut = false;                 // the line went on beyond lineText
    std::int32_t fieldStart = 0;              // FieldBeyondLine: the field's first position, from 0
    std::int32_t fieldLength = 0;             // FieldBeyondLine: its length
    std::int32_t lineLength = 0;              // FieldBeyondLine: the characters the line has
    std::string_view detail;                  // RefusedByDatabase: the database's error text, when the import has it
    std::string_view message;                 // the notice's words without the values it was filled with, for a
                                              // host that shows the field as read instead; empty: the notice's text
    std::int32_t fieldCount = 0;              // FieldCount: the fields the record has
    std::int32_t formatCount = 0;             // FieldCount: the formats named (at least, when the last repeats)
    bool formatsRepeat = false;               // FieldCount: the last format stands for every further field
    std::int64_t fileLine = 0;                // the input line (from 1) on which the record begins; 0: not told
};

}  // namespace tabload
