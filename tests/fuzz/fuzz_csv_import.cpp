#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "delimited/csv_import.hpp"
#include "delimited/value_check.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/fuzz_targets.hpp"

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

// The digits of `text` in order.
std::string digitsOf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= '0' && c <= '9') out.push_back(c);
    }
    return out;
}

// Whether `c` names a day, month, year, hour, minute or second in a pattern.
bool isDigitLetter(char c) { return c != '\0' && std::string_view("DdMYyHhmSs").find(c) != std::string_view::npos; }

// Checks the values of an inserted line against its fields, where a line without quotes
// splits at its delimiter into exactly its values: a "#" or "+" value keeps every digit of
// its field, and a date or time literal came only from a field whose digit positions
// (those the field reaches) held digits, or blanks before a group's first digit.
void checkFieldsKept(const std::string& line, char delimiter, const std::vector<std::string>& formats,
                     std::int32_t lastFormatIndex, const std::vector<std::string>& values) {
    if (line.find_first_of("\"'") != std::string::npos || delimiter == '\0' || delimiter == '\n') return;
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == delimiter) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    if (fields.size() != values.size()) return;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (static_cast<std::int64_t>(i) > lastFormatIndex || i >= formats.size() || fields[i].empty()) continue;
        const std::string& format = formats[i];
        std::string_view value = values[i];
        if (format[0] == '#' || format[0] == '+') {
            if (value.size() >= 5 && value.substr(value.size() - 5) == "*(-1)") value.remove_suffix(5);
            check(digitsOf(value) == digitsOf(fields[i]),
                  "csv: the " + format.substr(0, 1) + " field " + shown(fields[i]) + " became " + shown(values[i]));
        } else if (!format.empty() && format[0] != '@' && format.find(delimiter) == std::string::npos &&
                   value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
            bool groupDigit = false;
            for (std::size_t p = 0; p < format.size() && p < fields[i].size(); ++p) {
                if (p > 0 && format[p] != format[p - 1]) groupDigit = false;
                const char c = fields[i][p];
                const bool digit = c >= '0' && c <= '9';
                if (isDigitLetter(format[p])) {
                    check(digit || (c == ' ' && !groupDigit),
                          "csv: literal " + shown(values[i]) + " from " + shown(fields[i]) + " under " + shown(format));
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
    const delimited::CsvImportOutcome outcome =
        delimited::runCsvImport(fake.host, 0x1234, CSV_FIRST_VALUE, "db", CSV_TABLE, path.c_str(), formatArray,
                                lastFormatIndex, delimiter.c_str(), commitInterval, blockSize);

    check(outcome.result == 0 || outcome.result == 1, "csv: result " + std::to_string(outcome.result));
    const std::vector<testing::SqlCall>& journal = fake.sql.journal;
    check(!journal.empty() && journal.front().op == "connect", "csv: the first database call is not the connect");
    if (outcome.connected) {
        check(journal.back().op == "disconnect", "csv: the last database call is not the disconnect");
    } else {
        check(journal.size() == 1, "csv: database calls after a failed connect");
    }

    const std::vector<std::string> bodyLines = linesOf(textModeData(body));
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
            const bool plain = delimited::isPlainValueList(list.data(), static_cast<int>(list.size()));
            check(plain, "csv: executed a list that fails the value check: " + shown(list));
            // The native back end's fast path takes every such statement but those that
            // need the database's own number rules.
            native::sql::PlainInsert parsed;
            const std::vector<std::string> values = splitValues(list);
            if (plain && static_cast<std::size_t>(inserts) < bodyLines.size()) {
                checkFieldsKept(bodyLines[static_cast<std::size_t>(inserts)], delimiter.empty() ? '\0' : delimiter[0],
                                formats, lastFormatIndex, values);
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
    if (outcome.commitFailed) {
        const std::string commitNotice = std::to_string(outcome.failedCommitLine) + "@F@Commit nicht erfolgreich - ";
        check(!notices.empty() && startsWith(notices.back(), commitNotice),
              "csv: a failed commit without its notice" +
                  (notices.empty() ? std::string() : ": " + shown(notices.back())));
        check(outcome.result == 0, "csv: result 1 after a failed commit");
        check(outcome.linesKept() <= outcome.linesInserted, "csv: more lines kept than inserted");
        if (!notices.empty()) notices.pop_back();
    }
    if (outcome.lineRefused) {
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
    check(static_cast<std::int64_t>(progress.size()) == outcome.linesHandled,
          "csv: " + std::to_string(progress.size()) + " progress messages for " + std::to_string(outcome.linesHandled) +
              " lines");

    // A line ends at its line feed whatever its fields hold: one INSERT a line.
    const std::size_t lines = linesOf(textModeData(body)).size();
    check(outcome.linesHandled <= static_cast<std::int64_t>(lines), "csv: more lines handled than the file holds");
    if (outcome.result == 1) {
        check(inserts == static_cast<std::int64_t>(lines),
              "csv: result 1 but " + std::to_string(inserts) + " INSERTs for " + std::to_string(lines) + " lines");
    }
    if (!failsExecute(failure) && outcome.connected && !outcome.lineRefused && !outcome.commitFailed) {
        check(static_cast<std::int64_t>(lines) == outcome.linesHandled,
              "csv: no line refused but only " + std::to_string(outcome.linesHandled) + " of " + std::to_string(lines) +
                  " lines handled");
    }
    return 0;
}

}  // namespace tabload::fuzz
