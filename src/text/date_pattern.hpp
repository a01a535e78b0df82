// The letters of date and time patterns, read one way for every import: a pattern is laid
// over a field one character under each pattern character, a run of equal pattern
// characters is one group, and the digits under a group make its number.
//
//     D d  day        H h  hour
//     M    month      m    minute
//     Y y  year       S s  second
//
// Case matters only between M and m. Which other characters separate depends on the
// reading (the caller names them); any other character is a wrong one.
#pragma once

#include <cstdint>

namespace tabload {

// The values that a walk over one field gathers.
struct PatternValues {
    std::int32_t day = 0;     // the last day group's number
    std::int32_t month = 0;   // the last month group's number
    std::int32_t year = 0;    // the last year group's number, as read
    std::int32_t hour = -1;   // the last hour group's number; -1 while none was read
    std::int32_t minute = 0;  // the last minute group's number
    std::int32_t second = 0;  // the last second group's number
    bool dateSeen = false;    // a day, month or year group ended
    bool timeSeen = false;    // an hour, minute or second group ended
    bool misfit = false;      // a character did not fit the position it lay under
    int wrongGroups = 0;      // groups of a character that names nothing and does not separate
};

// One walk of a pattern over a field. Positions are stepped in order; the group that is
// open when the walk ends is stored by end(). A group's number stays at 2147483647 once
// its digits reach it. A character fits a day, month, year, hour, minute or second position
// when it is a digit, or a blank before the group's first digit (a leading zero); a digit
// fits no separator position, nor (when the reading says so) a wrong character's.
class PatternWalk {
public:
    // `first`: the pattern's first character, whose group is open from the start.
    // `separators`: the characters that separate in this reading. `digitMisfitsWrong`: a
    // digit under a wrong character does not fit.
    PatternWalk(char first, const char* separators, bool digitMisfitsWrong = false);

    // The next pattern position holds `p`; `c` is the field's character under it, or -1
    // where the field has none.
    void step(char p, int c);

    // Ends the walk and gives what it gathered.
    const PatternValues& end();

private:
    // Stores the open group's number by its letter.
    void store();

    const char* separators_;      // the characters that separate
    bool digitMisfitsWrong_;      // a digit under a wrong character does not fit
    char letter_;                 // the open group's pattern character
    std::int32_t number_ = 0;     // the digits under it so far
    bool groupHasDigit_ = false;  // a digit stood under it
    bool ended_ = false;          // end() has stored the open group
    PatternValues values_;        // what the ended groups gave
};

// A year below 100 completed to four digits: 0 to 49 become 2000 to 2049, 50 to 99 become
// 1950 to 1999; any other year is kept.
std::int32_t completeYear(std::int32_t year);

}  // namespace tabload
