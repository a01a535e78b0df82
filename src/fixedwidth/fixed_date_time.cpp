#include "fixedwidth/fixed_date_time.hpp"

#include <cstring>

#include "import/notices.hpp"
#include "text/calendar.hpp"
#include "text/decimal.hpp"

namespace tabload::fixedwidth {

namespace {

constexpr std::int32_t NUMBER_CEILING = 2147483647;  // where a digit group stops growing

const char* const WRONG_CHARACTER = "Format-Zeichen ist Falsch";
const char* const NO_DATE = "Kein g\xFC"
                            "ltiges Datumsformat";
const char* const NO_TIME = "Keine g\xFC"
                            "ltige Zeitformat";
const char* const NEITHER_OR_BOTH = "Kein g\xFC"
                                    "ltiges Format (Datum/Zeit)";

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
    bool misfit = false;      // a character did not fit the pattern position it lay under
};

// The reason that goes with a notice about the field.
LineReport fieldReport(const FieldNoticeTarget& target, const char* value, int length, const char* pattern,
                       LineProblem problem) {
    LineReport report;
    report.refused = true;
    report.problem = problem;
    report.item = target.fieldNumber;
    report.itemIsField = true;
    report.itemText = std::string_view(value, static_cast<std::size_t>(length));
    report.pattern = pattern;
    report.lineText = target.lineText;
    report.lineTextCut = target.lineTextCut;
    return report;
}

// Adds one digit to a group's number, staying at the ceiling once it is reached.
std::int32_t addDigit(std::int32_t number, int digit) {
    if (number > (NUMBER_CEILING - digit) / 10) return NUMBER_CEILING;
    return number * 10 + digit;
}

// Stores a finished group by its pattern character; a wrong character is reported.
void storeGroup(Walk& w, char groupChar, std::int32_t number, const FieldNoticeTarget& target,
                const LineReport& wrongCharacter) {
    switch (groupChar) {
        case 'D':
        case 'd':
            w.day = number;
            w.dateSeen = true;
            break;
        case 'M':
            w.month = number;
            w.dateSeen = true;
            break;
        case 'Y':
        case 'y':
            w.year = number;
            w.dateSeen = true;
            break;
        case 'H':
        case 'h':
            w.hour = number;
            w.timeSeen = true;
            break;
        case 'm':
            w.minute = number;
            w.timeSeen = true;
            break;
        case 'S':
        case 's':
            w.second = number;
            w.timeSeen = true;
            break;
        case '-':
        case '.':
        case '/':
        case ':': break;
        default:
            import::postNotice(target.host, target.hostWindow, target.recordNumber, 'F', WRONG_CHARACTER,
                               wrongCharacter);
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

// Whether `c` is a pattern character of a day, month, year, hour, minute or second.
bool isDigitPosition(char c) { return c != '\0' && std::strchr("DdMYyHhmSs", c) != nullptr; }

// Whether `c` is a pattern character whose value characters are ignored.
bool isSeparator(char c) { return c == '-' || c == '.' || c == '/' || c == ':'; }

}  // namespace

bool convertFixedDateTime(const char* value, int length, const char* pattern,
                          BoundedText<DATE_TIME_LITERAL_ROOM>& literal, const FieldNoticeTarget& target,
                          import::DateStyle dates) {
    literal.clear();
    if (length < 0) length = 0;
    const int patternLength = static_cast<int>(std::strlen(pattern));
    Walk w;

    // Groups of equal pattern characters, as far as both the value and the pattern reach.
    // An empty value still ends the group of the pattern's first character.
    const LineReport wrongCharacter = fieldReport(target, value, length, pattern, LineProblem::WrongPatternChar);
    int p = 0;
    for (;;) {
        const char groupChar = pattern[p];
        const bool digitGroup = isDigitPosition(groupChar);
        std::int32_t number = 0;
        bool groupHasDigit = false;  // a digit stood under the group
        while (p < length && p < patternLength && pattern[p] == groupChar) {
            const char c = value[p];
            const bool digit = c >= '0' && c <= '9';
            if (digit) number = addDigit(number, c - '0');
            if (digitGroup) {
                // A blank counts as a leading zero; nothing else but a digit fits.
                if (digit) {
                    groupHasDigit = true;
                } else if (c != ' ' || groupHasDigit) {
                    w.misfit = true;
                }
            } else if (digit && isSeparator(groupChar)) {
                w.misfit = true;
            }
            ++p;
        }
        storeGroup(w, groupChar, number, target, wrongCharacter);
        if (p >= length || p >= patternLength) break;
    }

    const char* refusal = nullptr;
    LineProblem problem = LineProblem::None;
    std::int32_t parts[3] = {0, 0, 0};  // the numbers of the literal, in writing order
    int widths[3] = {2, 2, 2};          // their least digit counts
    char separator = '.';
    bool isNull = false;
    if (w.dateSeen == w.timeSeen) {
        refusal = NEITHER_OR_BOTH;
        problem = LineProblem::DateAndTime;
    } else if (w.dateSeen && w.misfit) {
        refusal = NO_DATE;
        problem = LineProblem::DoesNotFitPattern;
    } else if (w.dateSeen) {
        if (w.day == 0 && w.month == 0 && w.year == 0) {
            isNull = true;
        } else if (w.day != 0 && w.month != 0 && dates == import::DateStyle::German) {
            parts[0] = w.day;
            parts[1] = w.month;
            parts[2] = completeYear(w.year);
            widths[2] = 4;
        } else if (dates == import::DateStyle::Iso && isCalendarDate(w.day, w.month, completeYear(w.year))) {
            parts[0] = completeYear(w.year);
            parts[1] = w.month;
            parts[2] = w.day;
            widths[0] = 4;
            separator = '-';
        } else {
            refusal = NO_DATE;
            problem = LineProblem::NoValidDate;
        }
    } else if (w.misfit) {
        refusal = NO_TIME;
        problem = LineProblem::DoesNotFitPattern;
    } else if (w.hour > 0) {
        parts[0] = w.hour;
        parts[1] = w.minute;
        parts[2] = w.second;
        separator = ':';
    } else {
        refusal = NO_TIME;
        problem = LineProblem::NoValidTime;
    }

    if (refusal != nullptr) {
        import::postNotice(target.host, target.hostWindow, target.recordNumber, 'F', refusal,
                           fieldReport(target, value, length, pattern, problem));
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
