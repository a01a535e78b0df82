#include "fixedwidth/fixed_date_time.hpp"

#include <cstring>

#include "import/notices.hpp"
#include "text/calendar.hpp"
#include "text/date_pattern.hpp"
#include "text/decimal.hpp"

namespace tabload::fixedwidth {

namespace {

const char* const WRONG_CHARACTER = "Format-Zeichen ist Falsch";
const char* const NO_DATE = "Kein g\xFC"
                            "ltiges Datumsformat";
const char* const NO_TIME = "Keine g\xFC"
                            "ltige Zeitformat";
const char* const NEITHER_OR_BOTH = "Kein g\xFC"
                                    "ltiges Format (Datum/Zeit)";

// The characters that separate in a fixed-width pattern.
const char SEPARATORS[] = "-./:";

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

// Writes `value` with at least `width` digits as formatDecimal does; the day, month, year
// and time of day of a valid value go digit by digit.
int writePart(char* out, std::int32_t value, int width) {
    if (width == 2 && value >= 0 && value < 100) {
        out[0] = static_cast<char>('0' + value / 10);
        out[1] = static_cast<char>('0' + value % 10);
        return 2;
    }
    if (width == 4 && value >= 0 && value < 10000) {
        out[0] = static_cast<char>('0' + value / 1000);
        out[1] = static_cast<char>('0' + value / 100 % 10);
        out[2] = static_cast<char>('0' + value / 10 % 10);
        out[3] = static_cast<char>('0' + value % 10);
        return 4;
    }
    return formatDecimal(out, value, width);
}

}  // namespace

bool convertFixedDateTime(const char* value, int length, const char* pattern,
                          BoundedText<DATE_TIME_LITERAL_ROOM>& literal, const FieldNoticeTarget& target,
                          import::DateStyle dates) {
    literal.clear();
    if (length < 0) length = 0;
    const int patternLength = static_cast<int>(std::strlen(pattern));

    // The pattern over the value as far as both reach. An empty value still ends the group
    // of the pattern's first character.
    PatternWalk walk(pattern[0], SEPARATORS);
    for (int p = 0; p < length && p < patternLength; ++p) walk.step(pattern[p], static_cast<unsigned char>(value[p]));
    const PatternValues& w = walk.end();
    if (w.wrongGroups > 0) {
        const LineReport wrongCharacter = fieldReport(target, value, length, pattern, LineProblem::WrongPatternChar);
        for (int i = 0; i < w.wrongGroups; ++i) {
            import::postNotice(target.host, target.hostWindow, target.recordNumber, 'F', WRONG_CHARACTER,
                               wrongCharacter);
        }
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
    } else if (w.hour >= 0 && length > 0) {
        // The first hour of a day is a time too; an empty value or no hour group is none.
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
    if (w.wrongGroups > 0) return false;
    if (isNull) {
        literal.append("null");
        return true;
    }
    // '%02d.%02d.%04d', '%04d-%02d-%02d' or '%02d:%02d:%02d', written whole and then taken
    // into the literal's room (three numbers of 11 characters at most and four more fit it).
    char text[2 + 3 * DECIMAL_ROOM + 2];
    int n = 0;
    text[n++] = '\'';
    for (int i = 0; i < 3; ++i) {
        if (i > 0) text[n++] = separator;
        n += writePart(text + n, parts[i], widths[i]);
    }
    text[n++] = '\'';
    literal.append(text, n);
    return true;
}

}  // namespace tabload::fixedwidth
