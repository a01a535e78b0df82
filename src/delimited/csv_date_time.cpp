#include "delimited/csv_date_time.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "delimited/csv_line.hpp"
#include "import/notices.hpp"
#include "text/calendar.hpp"
#include "text/decimal.hpp"

namespace tabload::delimited {

namespace {

const char WRONG_FORMAT_CHARACTER[] = "Format-Zeichen ist Falsch";
const char NO_VALID_DATE[] = "Kein g\xFC"
                             "ltiges Datumsformat ('%02d.%02d.%04d')";
const char NO_VALID_TIME[] = "Keine g\xFC"
                             "ltige Zeitformat";

// The working values of one field.
struct DateTimeValues {
    std::int32_t day = 0;     // day of the month as read
    std::int32_t month = 0;   // month as read
    std::int32_t year = 0;    // year as read, completed when below 100
    std::int32_t hour = -1;   // hour; -1 while no hour group was read
    std::int32_t minute = 0;  // minute
    std::int32_t second = 0;  // second
    bool dateSeen = false;    // a day, month or year group was read
    bool timeSeen = false;    // an hour, minute or second group was read
    bool misfit = false;      // a character did not fit the pattern position it lay under
    int wrongGroups = 0;      // groups of pattern characters that name nothing
};

// Whether `c` is a pattern character whose input characters are ignored.
bool isSeparator(char c) { return c == '\n' || c == '"' || c == '-' || c == '.' || c == '/' || c == ':'; }

// Whether `c` is a pattern character of a day, month, year, hour, minute or second.
bool isDigitPosition(char c) { return std::strchr("DdMYyHhmSs", c) != nullptr && c != '\0'; }

// Stores the number of a group that ends, by its letter; a group of a character that
// names nothing is counted for its notice.
void storeGroup(char letter, std::int32_t number, DateTimeValues& v) {
    switch (letter) {
        case 'D':
        case 'd':
            v.day = number;
            v.dateSeen = true;
            break;
        case 'M':
            v.month = number;
            v.dateSeen = true;
            break;
        case 'Y':
        case 'y':
            v.year = number;
            v.dateSeen = true;
            break;
        case 'H':
        case 'h':
            v.hour = number;
            v.timeSeen = true;
            break;
        case 'm':
            v.minute = number;
            v.timeSeen = true;
            break;
        case 'S':
        case 's':
            v.second = number;
            v.timeSeen = true;
            break;
        default:
            if (!isSeparator(letter)) ++v.wrongGroups;
            break;
    }
}

// Appends the literal 'A.B.C' (or 'A:B:C') of three values (none negative) of at least
// `w1`, `w2` and `w3` digits, with `separator` between them.
void appendLiteral(ValueList& valueList, std::int32_t a, int w1, std::int32_t b, int w2, std::int32_t c, int w3,
                   char separator) {
    char text[3 * DECIMAL_ROOM + 4];
    int n = 0;
    text[n++] = '\'';
    n += formatDecimal(text + n, a, w1);
    text[n++] = separator;
    n += formatDecimal(text + n, b, w2);
    text[n++] = separator;
    n += formatDecimal(text + n, c, w3);
    text[n++] = '\'';
    valueList.append(text, n);
}

// Appends the literal the values make, or says why there is none: the notice text goes
// into `notice` (empty when none is due) and the reason is returned. `dates` chooses how
// a date is written.
LineProblem decide(DateTimeValues& v, ValueList& valueList, char* notice, std::size_t noticeRoom, bool& appended,
                   import::DateStyle dates) {
    notice[0] = '\0';
    if (v.dateSeen && v.timeSeen) return LineProblem::DateAndTime;
    if (v.dateSeen) {
        if (!v.misfit && v.month != 0 && v.day != 0) {
            std::int32_t year = v.year;
            if (year >= 0 && year < 50) {
                year += 2000;
            } else if (year < 100) {  // negative years count from 1900 as well
                year += 1900;
            }
            if (dates == import::DateStyle::German) {
                appendLiteral(valueList, v.day, 2, v.month, 2, year, 4, '.');
                appended = true;
                return LineProblem::None;
            }
            if (isCalendarDate(v.day, v.month, year)) {
                appendLiteral(valueList, year, 4, v.month, 2, v.day, 2, '-');
                appended = true;
                return LineProblem::None;
            }
        }
        std::snprintf(notice, noticeRoom, NO_VALID_DATE, static_cast<int>(v.day), static_cast<int>(v.month),
                      static_cast<int>(v.year));
        return v.misfit ? LineProblem::DoesNotFitPattern : LineProblem::NoValidDate;
    }
    if (v.timeSeen) {
        if (v.hour == 24 && v.minute == 0 && v.second == 0) v.hour = 0;
        if (!v.misfit && v.hour >= 0 && v.hour <= 23 && v.minute >= 0 && v.minute <= 59 && v.second >= 0 &&
            v.second <= 59) {
            appendLiteral(valueList, v.hour, 2, v.minute, 2, v.second, 2, ':');
            appended = true;
            return LineProblem::None;
        }
        std::snprintf(notice, noticeRoom, "%s", NO_VALID_TIME);
        return v.misfit ? LineProblem::DoesNotFitPattern : LineProblem::NoValidTime;
    }
    return LineProblem::WrongPatternChar;
}

// number * 10 + digit, held at the largest 32-bit value instead of overflowing.
std::int32_t addDigit(std::int32_t number, int digit) {
    constexpr std::int32_t MAX = 2147483647;
    if (number > (MAX - digit) / 10) return MAX;
    return number * 10 + digit;
}

}  // namespace

DateTimeOutcome convertCSVDateTime(const Host& host, const char* pattern, BlockReader& reader, ValueList& valueList,
                                   HostWindow hostWindow, char delimiter, std::int32_t fieldNumber,
                                   import::DateStyle dates) {
    DateTimeOutcome outcome;
    const char first = reader.current();
    if (first == delimiter || first == '\n') return outcome;

    DateTimeValues values;
    char letter = pattern[0];
    std::int32_t number = 0;
    bool groupHasDigit = false;  // a digit stood under the current group
    char field[FORMAT_ROOM];     // the characters the walk took
    int fieldLength = 0;
    for (int position = 0;; ++position) {
        if (!reader.look()) {
            // The input ended inside the field: the open group ends here as at the pattern's end.
            storeGroup(letter, number, values);
            outcome.end = DateTimeEnd::InputEnded;
            break;
        }
        const char p = pattern[position];
        const char c = reader.current();
        // The field ends at the pattern's end, at its line's line feed, and at the delimiter
        // unless the pattern holds the delimiter at this place: a short field never takes
        // the next field or line into its walk. The character there is not taken.
        if (p == '\0' || c == '\n' || (c == delimiter && p != delimiter)) {
            storeGroup(letter, number, values);
            break;
        }
        if (p != letter) {
            storeGroup(letter, number, values);
            number = 0;
            letter = p;
            groupHasDigit = false;
        }
        const bool digit = c >= '0' && c <= '9';
        if (isDigitPosition(p)) {
            if (digit) {
                groupHasDigit = true;
            } else if (c != ' ' || groupHasDigit) {
                values.misfit = true;  // a blank counts as a leading zero, nothing else fits
            }
        } else if (isSeparator(p) && digit) {
            values.misfit = true;
        }
        if (digit) number = addDigit(number, c - '0');
        if (fieldLength < FORMAT_ROOM) field[fieldLength++] = c;
        reader.take();
    }

    char notice[96];
    const LineProblem problem = decide(values, valueList, notice, sizeof notice, outcome.appended, dates);
    LineReport report;
    report.item = fieldNumber;
    report.itemIsField = true;
    report.itemText = std::string_view(field, static_cast<std::size_t>(fieldLength));
    report.pattern = pattern;
    report.problem = LineProblem::WrongPatternChar;
    for (int i = 0; i < values.wrongGroups; ++i) {
        import::postNotice(host, hostWindow, 0, 'F', WRONG_FORMAT_CHARACTER, report);
        ++outcome.notices;
    }
    if (notice[0] != '\0') {
        report.problem = problem;
        import::postNotice(host, hostWindow, 0, 'F', notice, report);
        ++outcome.notices;
        outcome.problem = problem;
    }
    return outcome;
}

}  // namespace tabload::delimited
