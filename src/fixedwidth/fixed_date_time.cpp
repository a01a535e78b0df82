#include "fixedwidth/fixed_date_time.hpp"

#include <cstring>

#include "text/calendar.hpp"
#include "text/decimal.hpp"
#include "host/notices.hpp"

namespace tabload::fixedwidth {

namespace {

constexpr std::int32_t NUMBER_CEILING = 2147483647;  // where a digit group stops growing

const char* const WRONG_CHARACTER = "Format-Zeichen ist Falsch";
const char* const NO_DATE = "Kein g\xFC" "ltiges Datumsformat";
const char* const NO_TIME = "Keine g\xFC" "ltige Zeitformat";
const char* const NEITHER_OR_BOTH = "Kein g\xFC" "ltiges Format (Datum/Zeit)";

// The working values of one field.
struct Walk {
    std::int32_t day = 0;     // last day group
    std::int32_t month = 0;   // last month group
    std::int32_t year = 0;    // last year group
    std::int32_t hour = -1;   // last hour group; -1 while none was seen
    std::int32_t minute = 0;  // last minute group
    std::int32_t second = 0;  // last second group
    bool dateSeen = false;    // a day, month or year group was seen
    bool timeSeen = false;    // an hour, minute or second group was seen
    bool failed = false;      // a notice was posted
};

// Adds one digit to a group's number, staying at the ceiling once it is reached.
std::int32_t addDigit(std::int32_t number, int digit) {
    if (number > (NUMBER_CEILING - digit) / 10) return NUMBER_CEILING;
    return number * 10 + digit;
}

// Stores a finished group by its pattern character; a wrong character is reported.
void storeGroup(Walk& w, char groupChar, std::int32_t number, const FieldNoticeTarget& target) {
    switch (groupChar) {
        case 'D': case 'd': w.day = number; w.dateSeen = true; break;
        case 'M': w.month = number; w.dateSeen = true; break;
        case 'Y': case 'y': w.year = number; w.dateSeen = true; break;
        case 'H': case 'h': w.hour = number; w.timeSeen = true; break;
        case 'm': w.minute = number; w.timeSeen = true; break;
        case 'S': case 's': w.second = number; w.timeSeen = true; break;
        case '-': case '.': case '/': case ':': break;
        default:
            postNotice(target.host, target.hostWindow, target.recordNumber, 'F', WRONG_CHARACTER);
            w.failed = true;
            break;
    }
}

// A year of two digits or fewer, completed to four.
std::int32_t completeYear(std::int32_t year) {
    if (year >= 0 && year <= 49) return year + 2000;
    if (year >= 50 && year <= 99) return year + 1900;
    return year;
}

}  // namespace

bool convertFixedDateTime(const char* value, int length, const char* pattern,
                          BoundedText<DATE_TIME_LITERAL_ROOM>& literal, const FieldNoticeTarget& target,
                          DateStyle dates) {
    literal.clear();
    if (length < 0) length = 0;
    const int patternLength = static_cast<int>(std::strlen(pattern));
    Walk w;

    // Groups of equal pattern characters, as far as both the value and the pattern reach.
    // An empty value still ends the group of the pattern's first character.
    int p = 0;
    for (;;) {
        const char groupChar = pattern[p];
        std::int32_t number = 0;
        while (p < length && p < patternLength && pattern[p] == groupChar) {
            const char c = value[p];
            if (c >= '0' && c <= '9') number = addDigit(number, c - '0');
            ++p;
        }
        storeGroup(w, groupChar, number, target);
        if (p >= length || p >= patternLength) break;
    }

    const char* refusal = nullptr;
    std::int32_t parts[3] = {0, 0, 0};  // the numbers of the literal, in writing order
    int widths[3] = {2, 2, 2};           // their least digit counts
    char separator = '.';
    bool isNull = false;
    if (w.dateSeen == w.timeSeen) {
        refusal = NEITHER_OR_BOTH;
    } else if (w.dateSeen) {
        if (w.day == 0 && w.month == 0 && w.year == 0) {
            isNull = true;
        } else if (w.day != 0 && w.month != 0 && dates == DateStyle::German) {
            parts[0] = w.day;
            parts[1] = w.month;
            parts[2] = completeYear(w.year);
            widths[2] = 4;
        } else if (dates == DateStyle::Iso && isCalendarDate(w.day, w.month, completeYear(w.year))) {
            parts[0] = completeYear(w.year);
            parts[1] = w.month;
            parts[2] = w.day;
            widths[0] = 4;
            separator = '-';
        } else {
            refusal = NO_DATE;
        }
    } else if (w.hour > 0) {
        parts[0] = w.hour;
        parts[1] = w.minute;
        parts[2] = w.second;
        separator = ':';
    } else {
        refusal = NO_TIME;
    }

    if (refusal != nullptr) {
        postNotice(target.host, target.hostWindow, target.recordNumber, 'F', refusal);
        return false;
    }
    if (w.failed) return false;
    if (isNull) {
        literal.append("null");
        return true;
    }
    // '%02d.%02d.%04d', '%04d-%02d-%02d' or '%02d:%02d:%02d'
    char number[DECIMAL_ROOM];
    literal.push('\'');
    for (int i = 0; i < 3; ++i) {
        if (i > 0) literal.push(separator);
        literal.append(number, formatDecimal(number, parts[i], widths[i]));
    }
    literal.push('\'');
    return true;
}

}  // namespace tabload::fixedwidth
