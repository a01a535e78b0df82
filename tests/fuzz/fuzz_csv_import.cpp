#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "delimited/csv_import.hpp"
#include "delimited/value_check.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/fuzz_targets.hpp"
#include "unit/import_requests.hpp"

#include "native/sql/insert_parser.hpp"

namespace tabload::fuzz {

namespace {

const char* const CSV_FORMATS[] = {
    "",
    "+",
    "@",
    "#",
    "DD.MM.YYYY",
    "HH:mm:ss",
    "YYMMDD",
    "DDMMYY",
    "hh:mm",
    "D.M.Y",
    "YYYY-MM-DD",
    "dd.MM.yy HH:mm",
    "MM/DD/YY",
    "HHmmss",
    "x",
    "mmss",
    "Y",
    "H",
    "+x",
    "@@",
    "#,",
    "'",
    "\"",
    "%s%n",
    "\xFC",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "DD.MM.YYYY HH:mm:ss DD.MM.YYYY HH:mm:ss DD.MM.YYYY HH:mm:ss DD.MM.YYYY HH:mm:ss",
    "YYYYYYYYYYYY",
    "SSSSSSSSSSSSSSSSSSSS",
    "DD;MM;YYYY",
    "DD,MM,YYYY",
    "HH mm ss",
};
constexpr int CSV_FORMAT_COUNT = sizeof CSV_FORMATS / sizeof CSV_FORMATS[0];

const char* const CSV_DELIMITERS[] = {",", ";", "\t", "|", "", " ", "\"", "'", "#", "-", "\n", "+", ".", ":", "@"};
constexpr int CSV_DELIMITER_COUNT = sizeof CSV_DELIMITERS / sizeof CSV_DELIMITERS[0];

constexpr char CSV_TABLE[] = "T";

// Whether `c` names a day, month, year, hour, minute or second in a pattern.
bool isDigitLetter(char c) { return c != '\0' && std::string_view("DdMYyHhmSs").find(c) != std::string_view::npos; }

// One field of a line, read a second way from the converter's rules for where fields end:
// at a delimiter outside a string; a string opened by a double quote ends at a double
// quote that the delimiter or the line's end follows, or that is the last byte of a block;
// a date or time field's walk takes up to its pattern's length, stopping at a delimiter
// that the pattern does not hold at that place.
struct Field {
    std::string text;          // its characters as read
    std::string format;        // the format it fetched; empty when none
    int walked = 0;            // characters a date or time walk took
    int strings = 0;           // strings opened in it
    bool wholeString = false;  // it is one string, from its first character to its last
};

// The fields of `line`, whose first character is byte `offset` of text-mode data of
// `dataSize` bytes read in blocks of `blockSize`.
std::vector<Field> splitFields(const std::string& line, std::size_t offset, std::size_t dataSize, char delimiter,
                               const std::vector<std::string>& formats, std::int32_t lastFormatIndex, int blockSize) {
    std::vector<Field> fields(1);
    bool inString = false;
    bool atFieldStart = true;
    std::int32_t column = -1;
    const std::size_t n = line.size();
    auto lastOfBlock = [&](std::size_t i) {
        const std::size_t p = offset + i;
        return p % static_cast<std::size_t>(blockSize) == static_cast<std::size_t>(blockSize) - 1 || p + 1 >= dataSize;
    };
    for (std::size_t i = 0; i < n;) {
        Field& field = fields.back();
        const char c = line[i];
        if (inString) {
            field.text.push_back(c);
            if (c == '"' && (lastOfBlock(i) || i + 1 >= n || line[i + 1] == delimiter)) {
                inString = false;
                field.wholeString =
                    field.strings == 1 && field.text.front() == '"' && (i + 1 >= n || line[i + 1] == delimiter);
            }
            ++i;
            continue;
        }
        if (atFieldStart && column < lastFormatIndex) {
            ++column;
            atFieldStart = false;
            const std::string& f = column >= 0 && static_cast<std::size_t>(column) < formats.size()
                                       ? formats[static_cast<std::size_t>(column)]
                                       : std::string();
            field.format = f.substr(0, 63);
            const std::string& pattern = field.format;
            if (!pattern.empty() && std::string_view("+@#").find(pattern[0]) == std::string_view::npos &&
                c != delimiter) {
                for (std::size_t j = 0;
                     i < n && j < pattern.size() && !(line[i] == delimiter && pattern[j] != delimiter); ++j, ++i) {
                    field.text.push_back(line[i]);
                    ++field.walked;
                }
                continue;
            }
        }
        if (c == '"') {
            inString = true;
            ++field.strings;
            field.wholeString = false;
            field.text.push_back(c);
        } else if (c == delimiter) {
            fields.emplace_back();
            atFieldStart = true;
        } else {
            field.text.push_back(c);
            if (field.strings > 0) field.wholeString = false;
        }
        ++i;
    }
    return fields;
}

// Whether `field` is one of a number column.
bool isNumberField(const Field& field) {
    return !field.format.empty() && (field.format[0] == '#' || field.format[0] == '+');
}

// How many values of the list the field gives; -1 when this reading cannot tell.
int valuesOf(const Field& field, char delimiter) {
    const bool quotes = field.text.find_first_of("\"'") != std::string::npos;
    if (quotes) return field.wholeString ? 1 : -1;
    if (isNumberField(field)) return 1;
    if (!field.format.empty() && field.format[0] == '@') return 1;
    if (delimiter == ';') return 1;
    int commas = 0;
    for (std::size_t i = static_cast<std::size_t>(field.walked); i < field.text.size(); ++i) {
        commas += field.text[i] == ',' ? 1 : 0;
    }
    return 1 + commas;
}

// A number as its digits, the place of its decimal separator and its sign.
struct Reading {
    bool number = false;    // the text is a number
    bool isNull = false;    // it stands for no value
    std::string digits;     // its digits in order
    int point = -1;         // digits before the separator; -1: none
    bool negative = false;  // its sign
};

// Reads digits with at most one separator out of `separators`.
Reading readBody(std::string_view body, std::string_view separators) {
    Reading r;
    for (char c : body) {
        if (c >= '0' && c <= '9') {
            r.digits.push_back(c);
        } else if (separators.find(c) != std::string_view::npos && r.point < 0) {
            r.point = static_cast<int>(r.digits.size());
        } else {
            return Reading{};
        }
    }
    r.number = !r.digits.empty();
    return r;
}

// What the file says in a "#" or "+" field: quotes, blanks and CRs aside, a sign at its
// front or its end (a minus at both, or a plus before a trailing minus, is no number; a
// leading minus with a trailing plus is negative), digits and one decimal comma or point.
Reading readField(const std::string& text) {
    std::string t;
    for (char c : text) {
        if (c != '"' && c != '\'' && c != ' ' && c != '\r') t.push_back(c);
    }
    if (t.empty() || (t.size() == 4 && (t[0] | 0x20) == 'n' && (t[1] | 0x20) == 'u' && (t[2] | 0x20) == 'l' &&
                      (t[3] | 0x20) == 'l')) {
        Reading r;
        r.isNull = true;
        return r;
    }
    const char front = t[0];
    const char back = t.size() > 1 ? t.back() : '\0';
    std::string_view body(t);
    const bool leading = front == '+' || front == '-';
    const bool trailing = back == '+' || back == '-';
    if (leading) body.remove_prefix(1);
    if (trailing && !body.empty()) body.remove_suffix(1);
    if (leading && trailing && back == '-') return Reading{};
    Reading r = readBody(body, ",.");
    r.negative = (leading && front == '-') || (trailing && back == '-');
    return r;
}

// What a landed value says: null, or a number (a quoted literal's text, or a number with
// the factor "*(-1)").
Reading readValue(std::string_view v) {
    if (v.size() == 4 && (v[0] | 0x20) == 'n' && (v[1] | 0x20) == 'u' && (v[2] | 0x20) == 'l' && (v[3] | 0x20) == 'l') {
        Reading r;
        r.isNull = true;
        return r;
    }
    bool negated = false;
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
        v = v.substr(1, v.size() - 2);
    } else if (v.size() > 5 && v.substr(v.size() - 5) == "*(-1)") {
        negated = true;
        v.remove_suffix(5);
    }
    bool minus = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        minus = v[0] == '-';
        v.remove_prefix(1);
    }
    Reading r = readBody(v, ".");
    r.negative = minus != negated;
    return r;
}

// Checks the values of an inserted line against its fields: where this reading can tell
// which values each field gives, every "#" and "+" value equals what its own field says
// (its digits, its decimal separator, its sign), and a date or time literal came only
// from a field whose digit positions (those the field reaches) held digits, or blanks
// before a group's first digit.
void checkFieldsKept(const std::string& line, std::size_t offset, std::size_t dataSize, char delimiter,
                     const std::vector<std::string>& formats, std::int32_t lastFormatIndex, int blockSize,
                     const std::vector<std::string>& values) {
    const std::vector<Field> fields =
        splitFields(line, offset, dataSize, delimiter, formats, lastFormatIndex, blockSize);
    std::size_t total = 0;
    for (const Field& f : fields) {
        const int count = valuesOf(f, delimiter);
        if (count < 0) return;
        total += static_cast<std::size_t>(count);
    }
    check(total == values.size(), "csv: " + std::to_string(fields.size()) + " fields of " + shown(line) + " gave " +
                                      std::to_string(values.size()) + " values, not " + std::to_string(total));
    if (total != values.size()) return;
    std::size_t at = 0;
    for (const Field& field : fields) {
        const std::string& value = values[at];
        at += static_cast<std::size_t>(valuesOf(field, delimiter));
        const std::string& format = field.format;
        if (isNumberField(field)) {
            const Reading file = readField(field.text);
            const Reading landed = readValue(value);
            const bool same = file.isNull == landed.isNull &&
                              (file.isNull || (file.number && landed.number && file.digits == landed.digits &&
                                               file.point == landed.point && file.negative == landed.negative));
            check(same, "csv: the " + format.substr(0, 1) + " field " + shown(field.text) + " of " + shown(line) +
                            " became " + shown(value));
        } else if (!format.empty() && format[0] != '@' && format.find(delimiter) == std::string::npos &&
                   field.strings == 0 && value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
            bool groupDigit = false;
            for (std::size_t p = 0; p < format.size() && p < field.text.size(); ++p) {
                if (p > 0 && format[p] != format[p - 1]) groupDigit = false;
                const char c = field.text[p];
                const bool digit = c >= '0' && c <= '9';
                if (isDigitLetter(format[p])) {
                    check(digit || (c == ' ' && !groupDigit),
                          "csv: literal " + shown(value) + " from " + shown(field.text) + " under " + shown(format));
                    groupDigit = groupDigit || digit;
                }
            }
        }
    }
}
constexpr std::int32_t CSV_FIRST_VALUE = 7;

}  // namespace

int fuzzCsvImport(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in(data, size);
    const std::uint8_t delimiterByte = in.byte();
    std::string delimiter;
    if ((delimiterByte & 0x0F) < CSV_DELIMITER_COUNT) {
        delimiter = CSV_DELIMITERS[delimiterByte & 0x0F];
    } else {
        delimiter.push_back(static_cast<char>(in.byte()));
        if (delimiter[0] == '\0') delimiter.clear();
    }
    const std::int32_t lastFormatIndex = static_cast<std::int32_t>(in.byte() % 12) - 2;
    std::vector<std::string> formats(in.byte() % 9);
    for (std::string& f : formats) f = CSV_FORMATS[in.byte() % CSV_FORMAT_COUNT];
    const std::uint8_t blockByte = in.byte();
    const int blockSize = blockByte >= 0xC0 ? delimited::BLOCK_SIZE : 1 + blockByte % 64;
    const std::int32_t commitInterval = static_cast<std::int32_t>(in.byte() % 9) - 4;
    const std::uint8_t failure = in.byte();
    const std::string body = in.rest();

    const std::string path = scratchFile("input.csv");
    writeFile(path, body);
    testing::FakeHost fake;
    injectFailure(fake.sql, failure);
    const HostHandle formatArray = fake.runtime.addStrings(formats);
    const import::ImportOutcome outcome = delimited::runCsvImport(
        fake.host, tabload::testing::csvRequest(0x1234, CSV_FIRST_VALUE, "db", CSV_TABLE, path.c_str(), formatArray,
                                                lastFormatIndex, delimiter.c_str(), commitInterval, blockSize));

    check(outcome.result() == 0 || outcome.result() == 1, "csv: result " + std::to_string(outcome.result()));
    const std::vector<testing::SqlCall>& journal = fake.sql.journal;
    check(!journal.empty() && journal.front().op == "connect", "csv: the first database call is not the connect");
    if (outcome.connected()) {
        check(journal.back().op == "disconnect", "csv: the last database call is not the disconnect");
    } else {
        check(journal.size() == 1, "csv: database calls after a failed connect");
    }

    const std::string textData = textModeData(body);
    const std::vector<std::string> bodyLines = linesOf(textData);
    // Where each line begins in the text-mode data.
    std::vector<std::size_t> lineOffsets;
    for (std::size_t at = 0, i = 0; i < bodyLines.size(); ++i) {
        lineOffsets.push_back(at);
        at += bodyLines[i].size() + 1;
    }
    std::int64_t inserts = 0;
    std::string lastInsert;
    for (const testing::SqlCall& call : journal) {
        if (call.op != "execute") continue;
        const std::string& s = call.text;
        check(s.size() <= 2047, "csv: statement of " + std::to_string(s.size()) + " characters");
        if (s == "commit") continue;
        lastInsert = s;
        const std::string head = std::string("insert into ") + CSV_TABLE + " values (" +
                                 std::to_string(CSV_FIRST_VALUE) + ", " + std::to_string(inserts) + ", ";
        check(startsWith(s, head), "csv: statement with an unexpected head: " + shown(s));
        check(s.size() >= head.size() + 2 && s.compare(s.size() - 2, 2, ") ") == 0,
              "csv: statement without its closing \") \": " + shown(s));
        if (startsWith(s, head) && s.size() >= head.size() + 2) {
            const std::string list = s.substr(head.size(), s.size() - head.size() - 2);
            // The sign rewrite writes "*(-1)" at most once, at the end of the line's last value.
            delimited::ValueMarks marks;
            if (list.size() >= 5 && list.compare(list.size() - 5, 5, "*(-1)") == 0) {
                marks.negationAt = static_cast<int>(list.size() - 5);
            }
            const bool plain = delimited::isPlainValueList(list.data(), static_cast<int>(list.size()), marks);
            check(plain, "csv: executed a list that fails the value check: " + shown(list));
            // The native back end's fast path takes every such statement but those that
            // need the database's own number rules.
            native::sql::PlainInsert parsed;
            const std::vector<std::string> values = splitValues(list);
            if (plain && static_cast<std::size_t>(inserts) < bodyLines.size()) {
                const auto index = static_cast<std::size_t>(inserts);
                checkFieldsKept(bodyLines[index], lineOffsets[index], textData.size(),
                                delimiter.empty() ? '\0' : delimiter[0], formats, lastFormatIndex, blockSize, values);
            }
            if (plain && native::sql::parsePlainInsert(s, parsed)) {
                check(parsed.literals.size() == values.size() + 2, "csv: the INSERT recogniser reads " +
                                                                       std::to_string(parsed.literals.size()) +
                                                                       " literals from " + shown(s));
            } else if (plain) {
                check(needsDatabaseRules(values), "csv: the INSERT recogniser refuses " + shown(s));
            }
        }
        ++inserts;
    }

    std::vector<std::string> notices = fake.ui.notices();
    // A failed commit is told last, numbered with the line after which it came.
    if ((outcome.status == import::ImportStatus::CommitFailed)) {
        const std::string commitNotice = std::to_string(outcome.commitFailedAfter) + "@F@Commit nicht erfolgreich - ";
        check(!notices.empty() && startsWith(notices.back(), commitNotice),
              "csv: a failed commit without its notice" +
                  (notices.empty() ? std::string() : ": " + shown(notices.back())));
        check(outcome.result() == 0, "csv: result 1 after a failed commit");
        check(outcome.recordsKept() <= outcome.recordsInserted, "csv: more lines kept than inserted");
        if (!notices.empty()) notices.pop_back();
    }
    if ((outcome.recordsRefused > 0)) {
        check(!notices.empty() && startsWith(notices.back(), "0@F@"), "csv: a line refused without its notice");
        if (outcome.refusedByDatabase && !notices.empty()) {
            check(notices.back() == "0@F@" + lastInsert,
                  "csv: the notice of a refused INSERT is not its statement: " + shown(notices.back()));
        }
    }

    const std::vector<std::int32_t> progress = fake.ui.progress();
    for (std::size_t i = 0; i < progress.size(); ++i) {
        check(progress[i] == static_cast<std::int32_t>(i + 1), "csv: progress count out of order");
    }
    check(static_cast<std::int64_t>(progress.size()) == outcome.recordsRead,
          "csv: " + std::to_string(progress.size()) + " progress messages for " + std::to_string(outcome.recordsRead) +
              " lines");

    // A line ends at its line feed whatever its fields hold: one INSERT a line.
    const std::size_t lines = linesOf(textModeData(body)).size();
    check(outcome.recordsRead <= static_cast<std::int64_t>(lines), "csv: more lines handled than the file holds");
    if (outcome.result() == 1) {
        check(inserts == static_cast<std::int64_t>(lines),
              "csv: result 1 but " + std::to_string(inserts) + " INSERTs for " + std::to_string(lines) + " lines");
    }
    if (!failsExecute(failure) && outcome.connected() && !(outcome.recordsRefused > 0) &&
        !(outcome.status == import::ImportStatus::CommitFailed)) {
        check(static_cast<std::int64_t>(lines) == outcome.recordsRead,
              "csv: no line refused but only " + std::to_string(outcome.recordsRead) + " of " + std::to_string(lines) +
                  " lines handled");
    }
    return 0;
}

}  // namespace tabload::fuzz
