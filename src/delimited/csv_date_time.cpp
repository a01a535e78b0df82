#include "delimited/csv_date_time.hpp"

#include <cstdint>
#include <cstdio>

#include "host/notices.hpp"
#include "text/calendar.hpp"
#include "text/decimal.hpp"

namespace tabload::delimited {

namespace {

const char WRONG_FORMAT_CHARACTER[] = "Format-Zeichen ist Falsch";
const char NO_VALID_DATE[] = "Kein g\xFC" "ltiges Datumsformat ('%02d.%02d.%04d')";
const char NO_VALID_TIME[] = "Keine g\xFC" "ltige Zeitformat";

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
};

// Whether `c` is a pattern character whose input characters are ignored.
bool isSeparator(char c) {
    return c == '\n' || c == '"' || c == '-' || c == '.' || c == '/' || c == ':';
}

// Stores the number of a group that ends, by its letter; a group of a character that
// names nothing posts its notice.
void storeGroup(const Host& host, HostWindow hostWindow, char letter, std::int32_t number, DateTimeValues& v) {
    switch (letter) {
        case 'D': case 'd': v.day = number; v.dateSeen = true; break;
        case 'M': v.month = number; v.dateSeen = true; break;
        case 'Y': case 'y': v.year = number; v.dateSeen = true; break;
        case 'H': case 'h': v.hour = number; v.timeSeen = true; break;
        case 'm': v.minute = number; v.timeSeen = true; break;
        case 'S': case 's': v.second = number; v.timeSeen = true; break;
        default:
            if (!isSeparator(letter)) postNotice(host, hostWindow, 0, 'F', WRONG_FORMAT_CHARACTER);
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

// Appends the literal the values make, or posts why there is none.
void decide(const Host& host, HostWindow hostWindow, DateTimeValues& v, ValueList& valueList, DateStyle dates) {
    char text[96];
    if (v.dateSeen && v.timeSeen) return;
    if (v.dateSeen) {
        if (v.month != 0 && v.day != 0) {
            std::int32_t year = v.year;
            if (year < 0) {
                year += 1900;
            } else if (year < 50) {
                year += 2000;
            } else if (year < 100) {
                year += 1900;
            }
            if (dates == DateStyle::German) {
                appendLiteral(valueList, v.day, 2, v.month, 2, year, 4, '.');
                return;
            }
            if (isCalendarDate(v.day, v.month, year)) {
                appendLiteral(valueList, year, 4, v.month, 2, v.day, 2, '-');
                return;
            }
        }
        std::snprintf(text, sizeof text, NO_VALID_DATE, static_cast<int>(v.day), static_cast<int>(v.month),
                      static_cast<int>(v.year));
        postNotice(host, hostWindow, 0, 'F', text);
        return;
    }
    if (v.timeSeen) {
        if (v.hour == 24 && v.minute == 0 && v.second == 0) v.hour = 0;
        if (v.hour >= 0 && v.hour <= 23 && v.minute >= 0 && v.minute <= 59 && v.second >= 0 && v.second <= 59) {
            appendLiteral(valueList, v.hour, 2, v.minute, 2, v.second, 2, ':');
        } else {
            postNotice(host, hostWindow, 0, 'F', NO_VALID_TIME);
        }
    }
}

// number * 10 + digit, held at the largest 32-bit value instead of overflowing.
std::int32_t addDigit(std::int32_t number, int digit) {
    constexpr std::int32_t MAX = 2147483647;
    if (number > (MAX - digit) / 10) return MAX;
    return number * 10 + digit;
}

}  // namespace

DateTimeEnd convertCSVDateTime(const Host& host, const char* pattern, BlockReader& reader, ValueList& valueList,
                               HostWindow hostWindow, char delimiter, DateStyle dates) {
    const char first = reader.current();
    if (first == delimiter || first == '\n') return DateTimeEnd::FieldRead;

    DateTimeValues values;
    char letter = pattern[0];
    std::int32_t number = 0;
    for (int position = 0;; ++position) {
        if (!reader.look()) {
            // The input ended inside the field: the open group ends here as at the pattern's end.
            storeGroup(host, hostWindow, letter, number, values);
            decide(host, hostWindow, values, valueList, dates);
            return DateTimeEnd::InputEnded;
        }
        const char p = pattern[position];
        const bool last = p == '\0';
        if (!last && reader.current() == '\n') {
            // A field shorter than its pattern ends with its line: the walk never takes the
            // line feed, so the next line is never joined onto this one. The open group ends
            // here as at the pattern's end.
            storeGroup(host, hostWindow, letter, number, values);
            decide(host, hostWindow, values, valueList, dates);
            return DateTimeEnd::FieldRead;
        }
        if (p != letter) {
            storeGroup(host, hostWindow, letter, number, values);
            if (!last) {
                number = 0;
                letter = p;
            }
        }
        const char c = reader.current();
        if (c >= '0' && c <= '9') number = addDigit(number, c - '0');
        reader.take();
        if (last) break;
    }
    // The character under the pattern's end belongs to what follows the field.
    reader.giveBack();
    decide(host, hostWindow, values, valueList, dates);
    return DateTimeEnd::FieldRead;
}

}  // namespace tabload::delimited
