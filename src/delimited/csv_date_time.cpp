#include "delimited/csv_date_time.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "delimited/csv_line.hpp"
#include "import/notices.hpp"
#include "text/calendar.hpp"
#include "text/date_pattern.hpp"
#include "text/decimal.hpp"

namespace tabload::delimited {

namespace {

const char NO_VALID_FORMAT[] = "Kein g\xFC"
                               "ltiges Format (Datum/Zeit)";

// The characters that separate in a pattern of the host's reading.
const char SEPARATORS[] = "\n\"-./:";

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
LineProblem decide(PatternValues& v, ValueList& valueList, char* notice, std::size_t noticeRoom, bool& appended,
                   import::DateStyle dates) {
    notice[0] = '\0';
    if (v.dateSeen && v.timeSeen) {
        // One field holds a date or a time, never both.
        std::snprintf(notice, noticeRoom, "%s", NO_VALID_FORMAT);
        return LineProblem::DateAndTime;
    }
    if (v.dateSeen) {
        if (!v.misfit && v.month != 0 && v.day != 0) {
            const std::int32_t year = completeYear(v.year);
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

}  // namespace

DateTimeOutcome convertCSVDateTime(const Host& host, const char* pattern, BlockReader& reader, ValueList& valueList,
                                   HostWindow hostWindow, char delimiter, std::int32_t fieldNumber,
                                   import::DateStyle dates) {
    DateTimeOutcome outcome;
    const char first = reader.current();
    if (first == delimiter || first == '\n') return outcome;

    PatternWalk walk(pattern[0], SEPARATORS);
    char field[FORMAT_ROOM];  // the characters the walk took
    int fieldLength = 0;
    for (int position = 0;; ++position) {
        if (!reader.look()) {
            // The input ended inside the field: the open group ends here as at the pattern's end.
            outcome.end = DateTimeEnd::InputEnded;
            break;
        }
        const char p = pattern[position];
        const char c = reader.current();
        // The field ends at the pattern's end, at its line's line feed, and at the delimiter
        // unless the pattern holds the delimiter at this place: a short field never takes
        // the next field or line into its walk. The character there is not taken.
        if (p == '\0' || c == '\n' || (c == delimiter && p != delimiter)) break;
        walk.step(p, static_cast<unsigned char>(c));
        if (fieldLength < FORMAT_ROOM) field[fieldLength++] = c;
        reader.take();
    }
    PatternValues values = walk.end();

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
        // A host that shows the field as read needs not the values the notice was filled with.
        if (problem == LineProblem::NoValidDate || problem == LineProblem::DoesNotFitPattern) {
            if (values.dateSeen) report.message = NO_VALID_DATE_WORDS;
        }
        import::postNotice(host, hostWindow, 0, 'F', notice, report);
        ++outcome.notices;
        outcome.problem = problem;
    }
    return outcome;
}

}  // namespace tabload::delimited
