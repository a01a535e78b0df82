#include "delimited/csv_field_value.hpp"

#include <cstring>

#include "text/calendar.hpp"
#include "text/date_pattern.hpp"
#include "text/decimal.hpp"

namespace tabload::delimited {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// `text` without the blanks at its ends.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Whether the whole part `digits` (thousands separators `thousands` among its digits) has a
// separator after every three digits counted from its end, and one or more digits.
bool thousandsInPlace(std::string_view digits, char thousands) {
    int group = 0;       // digits of the group being read, from the right
    bool split = false;  // a separator has been seen
    for (std::size_t i = digits.size(); i-- > 0;) {
        const char c = digits[i];
        if (c == thousands) {
            if (group != 3) return false;
            group = 0;
            split = true;
        } else {
            ++group;
        }
    }
    return group >= 1 && (!split || group <= 3);
}

// The characters that separate in a pattern of the standard reading.
const char SEPARATORS[] = " -./:T\"";

// Appends `a`, `separator`, `b`, `separator`, `c` with at least `w1`, `w2`, `w3` digits.
int writeThree(char* out, std::int32_t a, int w1, std::int32_t b, int w2, std::int32_t c, int w3, char separator) {
    int n = formatDecimal(out, a, w1);
    out[n++] = separator;
    n += formatDecimal(out + n, b, w2);
    out[n++] = separator;
    n += formatDecimal(out + n, c, w3);
    return n;
}

// Lays `pattern` over `s`, one character under each pattern character, and gathers the
// groups. A field longer or shorter than its pattern does not fit; so does a digit under
// any position but a day, month, year, hour, minute or second.
PatternValues walkPattern(std::string_view s, const char* pattern) {
    const std::size_t patternLength = std::strlen(pattern);
    PatternWalk walk(pattern[0], SEPARATORS, true);
    for (std::size_t position = 0; position < patternLength; ++position) {
        walk.step(pattern[position], position < s.size() ? static_cast<unsigned char>(s[position]) : -1);
    }
    PatternValues w = walk.end();
    w.misfit = w.misfit || s.size() != patternLength;
    return w;
}

// Writes the date of `w` (the year completed) as `dates` says; 0 when it is no valid date.
int writeDate(char* out, const PatternValues& w, import::DateStyle dates) {
    const std::int32_t year = completeYear(w.year);
    const bool valid = !w.misfit && w.day != 0 && w.month != 0 &&
                       (dates == import::DateStyle::German || isCalendarDate(w.day, w.month, year));
    if (!valid) return 0;
    return dates == import::DateStyle::German ? writeThree(out, w.day, 2, w.month, 2, year, 4, '.')
                                              : writeThree(out, year, 4, w.month, 2, w.day, 2, '-');
}

// Writes the time of `w`; 0 when it is no valid time. 24:00:00 is 00:00:00 for a time alone.
int writeTime(char* out, const PatternValues& w) {
    std::int32_t hour = w.hour;
    if (!w.dateSeen && hour == 24 && w.minute == 0 && w.second == 0) hour = 0;
    const bool valid =
        !w.misfit && hour >= 0 && hour <= 23 && w.minute >= 0 && w.minute <= 59 && w.second >= 0 && w.second <= 59;
    if (!valid) return 0;
    return writeThree(out, hour, 2, w.minute, 2, w.second, 2, ':');
}

}  // namespace

ColumnKind columnKindOf(const char* text) {
    switch (text != nullptr ? text[0] : '\0') {
        case '\0': return ColumnKind::Plain;
        case '@': return ColumnKind::Text;
        case '#':
        case '+': return ColumnKind::Number;
        default: return ColumnKind::Pattern;
    }
}

LineProblem readNumberField(std::string_view text, char thousands, char* out, int& length) {
    length = 0;
    std::string_view s = trimmed(text);
    if (s.empty()) return LineProblem::EmptyValue;
    const bool signFront = s.front() == '-' || s.front() == '+';
    const bool signEnd = s.size() > 1 && (s.back() == '-' || s.back() == '+');
    if (signFront && signEnd) return LineProblem::SignAtBothEnds;
    const bool negative = (signFront && s.front() == '-') || (signEnd && s.back() == '-');
    if (signFront) s.remove_prefix(1);
    if (signEnd) s.remove_suffix(1);

    if (s.empty() || isBlank(s.front()) || isBlank(s.back())) return LineProblem::NotANumber;  // "- 12"

    // A blank between the digits groups them as a named separator does: it can be nothing else.
    int points = 0, commas = 0;
    for (const char c : s) {
        if (c == '.') ++points;
        if (c == ',') ++commas;
        if (!isDigit(c) && c != '.' && c != ',' && c != thousands && c != ' ') return LineProblem::NotANumber;
    }
    char decimal = ',';
    if (thousands == ',') {
        decimal = '.';
    } else if (thousands != '.') {
        if (points > 0 && commas > 0) return LineProblem::PointAndComma;
        decimal = points > 0 ? '.' : ',';
    }
    const std::size_t decimalAt = s.find(decimal);
    const std::string_view whole = s.substr(0, decimalAt);
    const std::string_view fraction =
        decimalAt == std::string_view::npos ? std::string_view() : s.substr(decimalAt + 1);
    for (const char c : fraction) {
        if (c == thousands || c == ' ') return LineProblem::BadThousands;
        if (!isDigit(c)) return LineProblem::NotANumber;
    }
    const bool named = thousands != '\0' && whole.find(thousands) != std::string_view::npos;
    const bool blanks = whole.find(' ') != std::string_view::npos;
    if (named && blanks && thousands != ' ') return LineProblem::NotANumber;
    const char group = named ? thousands : ' ';
    for (const char c : whole) {
        if (!isDigit(c) && c != group) return LineProblem::NotANumber;
    }
    if ((named || blanks) && !thousandsInPlace(whole, group)) return LineProblem::BadThousands;
    if (whole.empty() && fraction.empty()) return LineProblem::NotANumber;

    if (negative) out[length++] = '-';
    for (const char c : whole) {
        if (c != group) out[length++] = c;
    }
    if (decimalAt != std::string_view::npos) {
        out[length++] = '.';
        for (const char c : fraction) out[length++] = c;
    }
    return LineProblem::None;
}

bool isPlainNumber(std::string_view text, bool* point) {
    const std::string_view s = trimmed(text);
    std::size_t i = !s.empty() && (s.front() == '-' || s.front() == '+') ? 1 : 0;
    const std::size_t first = i;
    bool pointSeen = false;
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned>(s[i] - '0') <= 9) continue;
        if (s[i] != '.' || pointSeen) return false;
        pointSeen = true;
    }
    if (point != nullptr) *point = pointSeen;
    // At least one digit: the characters after the sign, the point not counted.
    return s.size() - first > (pointSeen ? 1u : 0u);
}

DateTimeRead readDateTimeField(std::string_view text, const char* pattern, import::DateStyle dates) {
    DateTimeRead read;
    const PatternValues w = walkPattern(trimmed(text), pattern);
    read.wrongGroups = w.wrongGroups;
    read.day = w.day;
    read.month = w.month;
    read.year = w.year;
    if (!w.dateSeen && !w.timeSeen) {
        read.problem = LineProblem::WrongPatternChar;
        return read;
    }
    char* out = read.literal;
    int n = 0;
    out[n++] = '\'';
    if (w.dateSeen) {
        const int written = writeDate(out + n, w, dates);
        if (written == 0) {
            read.problem = w.misfit ? LineProblem::DoesNotFitPattern : LineProblem::NoValidDate;
            return read;
        }
        n += written;
        if (w.timeSeen) out[n++] = ' ';
    }
    if (w.timeSeen) {
        const int written = writeTime(out + n, w);
        if (written == 0) {
            read.problem = w.misfit ? LineProblem::DoesNotFitPattern : LineProblem::NoValidTime;
            return read;
        }
        n += written;
    }
    out[n++] = '\'';
    out[n] = '\0';
    read.length = n;
    return read;
}

}  // namespace tabload::delimited
