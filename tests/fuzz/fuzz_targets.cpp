#include "fuzz/fuzz_targets.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "delimited/csv_import.hpp"
#include "delimited/value_check.hpp"
#include "fixedwidth/fixed_import.hpp"
#include "register/convert.hpp"
#include "register/line_filter.hpp"
#include "sql/insert_parser.hpp"
#include "unit/fakes.hpp"

namespace tabload::fuzz {

namespace {

// Prints the broken invariant and aborts, so that libFuzzer keeps the input.
void defaultFailure(const std::string& what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
    std::abort();
}

FailureHandler failureHandler = defaultFailure;

// Hands a broken invariant to the installed handler.
void fail(const std::string& what) { failureHandler(what); }

// The first 300 bytes of `text` in C escapes, for a readable report.
std::string shown(std::string_view text) {
    std::string out;
    for (unsigned char c : text.substr(0, 300)) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    if (text.size() > 300) out += "...";
    return out;
}

// Reports `what` when `condition` does not hold.
void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

// Hands out the input byte by byte; 0 once it is used up.
class FuzzBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The next byte; 0 when none is left.
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // The next `length` bytes, fewer when the input ends.
    std::string text(std::size_t length) {
        std::string out;
        while (length-- > 0 && pos_ < size_) out.push_back(static_cast<char>(data_[pos_++]));
        return out;
    }
    // Every byte not handed out yet.
    std::string rest() {
        std::string out(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
        pos_ = size_;
        return out;
    }

private:
    const std::uint8_t* data_;  // the input
    std::size_t size_;          // its length
    std::size_t pos_ = 0;       // next byte handed out
};

// A number for a layout or filter argument: mostly small, the top sixteen byte values
// the boundaries and extremes.
std::int32_t pickNumber(std::uint8_t b) {
    static constexpr std::int32_t SPECIALS[16] = {-1,   -2,   -100, INT_MIN,   INT_MAX, 4095,   4096,  2047,
                                                  2048, 4094, 63,   1 << 30, -(1 << 30), 65535, 79,   80};
    return b < 0xF0 ? b % 40 : SPECIALS[b - 0xF0];
}

// A folder of this process for the files of the harnesses, removed at exit.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("tabload-fuzz-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // The path of the file `name` in the folder.
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;  // the folder
};

// The path of the scratch file `name` of this process.
std::string scratchFile(const char* name) {
    static ScratchDir dir;
    return dir.file(name);
}

// Writes `bytes` to `path` exactly as given.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The bytes of the file at `path` exactly as on disk; empty when it cannot be read.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The data of a file as a text-mode reader sees it: up to the first Ctrl-Z, each CR LF
// read as LF.
std::string textModeData(const std::string& bytes) {
    std::string out;
    const std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (bytes[i] == '\r' && i + 1 < end && bytes[i + 1] == '\n') continue;
        out.push_back(bytes[i]);
    }
    return out;
}

// The lines of text-mode data, a last line without its line feed included.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// A database failure chosen by one byte: none, the n-th execute, every execute, the
// connect, the disconnect, or the cursor set-up.
void injectFailure(testing::FakeSql& sql, std::uint8_t b) {
    const int n = 1 + (b >> 3) % 6;
    switch (b & 7) {
        case 1: sql.failAt("execute", n, 1403); break;
        case 2: sql.failAt("execute", 0, -1); break;
        case 3: sql.failAt("connect", 1, 1017); break;
        case 4: sql.failAt("disconnect", 1, 3113); break;
        case 5: sql.failAt("setMode", 1, 1); break;
        case 6: sql.failOnText("execute", "commit", 2091); break;
        default: break;
    }
}

bool failsExecute(std::uint8_t b) { return (b & 7) == 1 || (b & 7) == 2; }

// ---- delimited import -------------------------------------------------------------------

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

std::vector<std::string> splitValues(const std::string& list);
bool needsDatabaseRules(const std::vector<std::string>& values);

constexpr char CSV_TABLE[] = "T";
constexpr std::int32_t CSV_FIRST_VALUE = 7;

}  // namespace

FailureHandler setFailureHandler(FailureHandler handler) {
    FailureHandler previous = failureHandler;
    failureHandler = handler != nullptr ? handler : defaultFailure;
    return previous;
}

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
            sql::PlainInsert parsed;
            const std::vector<std::string> values = splitValues(list);
            if (plain && sql::parsePlainInsert(s, parsed)) {
                check(parsed.literals.size() == values.size() + 2,
                      "csv: the INSERT recogniser reads " + std::to_string(parsed.literals.size()) +
                          " literals from " + shown(s));
            } else if (plain) {
                check(needsDatabaseRules(values), "csv: the INSERT recogniser refuses " + shown(s));
            }
        }
        ++inserts;
    }

    if (outcome.lineRefused) {
        const std::vector<std::string> notices = fake.ui.notices();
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
          "csv: " + std::to_string(progress.size()) + " progress messages for " +
              std::to_string(outcome.linesHandled) + " lines");

    // A line ends at its line feed whatever its fields hold: one INSERT a line.
    const std::size_t lines = linesOf(textModeData(body)).size();
    check(outcome.linesHandled <= static_cast<std::int64_t>(lines), "csv: more lines handled than the file holds");
    if (outcome.result == 1) {
        check(inserts == static_cast<std::int64_t>(lines),
              "csv: result 1 but " + std::to_string(inserts) + " INSERTs for " + std::to_string(lines) + " lines");
    }
    if (!failsExecute(failure) && outcome.connected && !outcome.lineRefused) {
        check(static_cast<std::int64_t>(lines) == outcome.linesHandled,
              "csv: no line refused but only " + std::to_string(outcome.linesHandled) + " of " +
                  std::to_string(lines) + " lines handled");
    }
    return 0;
}

// ---- value check --------------------------------------------------------------------------

namespace {

// One valid literal from the input: null in some case, a quoted text, or a number; with
// blanks around it.
std::string validLiteral(FuzzBytes& in) {
    const std::uint8_t kind = in.byte();
    std::string value(kind >> 6, ' ');
    switch (kind % 3) {
        case 0: {
            const std::uint8_t caseBits = in.byte();
            const char* word = "null";
            for (int i = 0; i < 4; ++i) value.push_back(static_cast<char>(word[i] - ((caseBits >> i) & 1 ? 32 : 0)));
            break;
        }
        case 1: {
            value.push_back('\'');
            int length = in.byte() % 12;
            while (length-- > 0) {
                char c = static_cast<char>(in.byte());
                if (c == '\0') c = 'x';
                value.push_back(c);
                if (c == '\'') value.push_back('\'');
            }
            value.push_back('\'');
            break;
        }
        default: {
            const std::uint8_t shape = in.byte();
            if (shape & 1) value.push_back((shape & 2) ? '-' : '+');
            const int digits = 1 + (shape >> 2) % 8 + ((shape & 0x80) ? 12 : 0);
            const int point = (shape & 0x20) ? in.byte() % (digits + 1) : -1;
            for (int i = 0; i < digits; ++i) {
                if (i == point) value.push_back('.');
                value.push_back(static_cast<char>('0' + in.byte() % 10));
            }
            if (point == digits) value.push_back('.');
            if (shape & 0x40) value += "*(-1)";
            break;
        }
    }
    value.append((kind >> 4) & 3, ' ');
    return value;
}

// Additions that make a valid list invalid.
const char* const SPOILERS[] = {
    ",",      ", ",   ",'abc", ",'",   ",x",    ",nul",  ",nulll", ",1.2.3", ",--1",  ",+",
    ",.",     ",1 2", ",1*(-1)*(-1)", ",1*(-2)", ",1*(-1", ",'a''", ",'a'b'", ",null null", ",\"a\"", ",1e5",
};
constexpr int SPOILER_COUNT = sizeof SPOILERS / sizeof SPOILERS[0];

// The value check written a second way, from its rule: split the list at the commas
// outside quoted literals, then ask of each value, blanks at both ends removed, whether it
// is null, a quoted literal or a number.
// Whether `v` is the word null in any case.
bool isNullWord(std::string_view v) {
    if (v.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        if ((v[i] | 0x20) != "null"[i]) return false;
    }
    return true;
}

// Whether `v` is a quoted literal whose inner single quotes all stand doubled.
bool isQuotedLiteral(std::string_view v) {
    if (v.size() < 2 || v.front() != '\'' || v.back() != '\'') return false;
    const std::string_view inner = v.substr(1, v.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\'') continue;
        if (i + 1 >= inner.size() || inner[i + 1] != '\'') return false;
        ++i;
    }
    return true;
}

// Whether `v` is a number: a sign, digits with at most one point, at least one digit, "*(-1)".
bool isNumberLiteral(std::string_view v) {
    constexpr std::string_view NEGATE = "*(-1)";
    if (v.size() >= NEGATE.size() && v.substr(v.size() - NEGATE.size()) == NEGATE) {
        v.remove_suffix(NEGATE.size());
    }
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
    int digits = 0;
    int points = 0;
    for (char c : v) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return false;
        }
    }
    return digits >= 1 && points <= 1;
}

// The whole rule on a list.
bool referenceValueCheck(std::string_view list) {
    if (list.empty() || list.find('\0') != std::string_view::npos) return false;
    std::vector<std::string_view> values;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (quoted) {
            if (c == '\'') {
                if (i + 1 < list.size() && list[i + 1] == '\'') {
                    ++i;
                } else {
                    quoted = false;
                }
            }
        } else if (c == '\'') {
            quoted = true;
        } else if (c == ',') {
            values.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quoted) return false;
    values.push_back(list.substr(start));
    for (std::string_view v : values) {
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        if (!isNullWord(v) && !isQuotedLiteral(v) && !isNumberLiteral(v)) return false;
    }
    return true;
}

// The core's value check on a whole string.
bool valueCheck(const std::string& list) {
    return delimited::isPlainValueList(list.data(), static_cast<int>(list.size()));
}

}  // namespace

int fuzzValueCheck(const std::uint8_t* data, std::size_t size) {
    const std::size_t capped = size < (1u << 20) ? size : (1u << 20);
    const std::string_view raw(reinterpret_cast<const char*>(data), capped);
    const bool passes = delimited::isPlainValueList(raw.data(), static_cast<int>(raw.size()));
    check(passes == referenceValueCheck(raw),
          std::string("value check: ") + (passes ? "accepts " : "refuses ") + shown(raw) +
              ", the rule says otherwise");

    FuzzBytes in(data, size);
    const int count = 1 + in.byte() % 8;
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i > 0) list.push_back(',');
        list += validLiteral(in);
    }
    check(valueCheck(list), "value check: refuses the valid list " + shown(list));
    const char* spoiler = SPOILERS[in.byte() % SPOILER_COUNT];
    check(!valueCheck(list + spoiler), "value check: accepts " + shown(list + spoiler));
    const std::string spoiltFront = std::string(spoiler + 1) + "," + list;
    check(!valueCheck(spoiltFront), "value check: accepts " + shown(spoiltFront));
    check(!valueCheck("," + list), "value check: accepts a list that begins with a comma: " + shown("," + list));
    check(!valueCheck(list + std::string(1, '\0')), "value check: accepts a list that holds a NUL");
    check(!valueCheck(""), "value check: accepts the empty list");
    return 0;
}

// ---- fixed-width import -------------------------------------------------------------------

namespace {

const char* const FIXED_FORMATS[] = {
    "",         "",        "",         "DD.MM.YY", "DD.MM.YYYY", "HH:MM:SS", "HHMMSS", "YYMMDD", "DDMMYYYY", "hh:mm",
    "YYYY-MM-DD", "D",     "M",        "Y",        "H",          "m",        "x",      "'",      "MMDDYY",
    "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
    "YYYYYYYYYYYY", "HHmmss", "dd.mm.yyyy", "SSSSSSSSSSSSSSSS",
};
constexpr int FIXED_FORMAT_COUNT = sizeof FIXED_FORMATS / sizeof FIXED_FORMATS[0];

const char* const FIXED_KEYS[] = {"", "A", "K1", "X", "AB", "\xFC", "1234567890"};
constexpr int FIXED_KEY_COUNT = sizeof FIXED_KEYS / sizeof FIXED_KEYS[0];

constexpr std::int32_t FIXED_FIRST_VALUE = 7;

// Whether `list` is empty or a plain list of literals.
bool emptyOrPlain(const std::string& list) { return list.empty() || valueCheck(list); }

}  // namespace

int fuzzFixedImport(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in(data, size);
    const std::int32_t fieldCount = static_cast<std::int32_t>(in.byte() % 11) - 1;
    const int entries = in.byte() % 10;
    std::vector<std::int32_t> starts(entries), lengths(entries);
    std::vector<std::string> formats(entries);
    for (int i = 0; i < entries; ++i) {
        starts[i] = pickNumber(in.byte());
        lengths[i] = pickNumber(in.byte());
        formats[i] = FIXED_FORMATS[in.byte() % FIXED_FORMAT_COUNT];
    }
    const std::int32_t keyPosition = pickNumber(in.byte());
    const std::int32_t keyLength = pickNumber(in.byte());
    const char* keyText = FIXED_KEYS[in.byte() % FIXED_KEY_COUNT];
    const std::int32_t firstTypeFieldCount = static_cast<std::int32_t>(in.byte() % 8) - 1;
    const std::int32_t commitInterval = static_cast<std::int32_t>(in.byte() % 7) - 3;
    const std::uint8_t tableByte = in.byte();
    const std::uint8_t failure = in.byte();
    const std::string body = in.rest();

    std::vector<std::string> tables = {"A", "B"};
    tables.resize(tableByte % 3);
    const std::string path = scratchFile("input.fix");
    writeFile(path, body);
    testing::FakeHost fake;
    injectFailure(fake.sql, failure);
    const HostHandle tableArray = fake.runtime.addStrings(tables);
    const HostHandle startArray = fake.runtime.addNumbers(starts);
    const HostHandle lengthArray = fake.runtime.addNumbers(lengths);
    const HostHandle formatArray = fake.runtime.addStrings(formats);
    const std::int32_t result = fixedwidth::importFIXEDTable2(
        fake.host, 0x4321, FIXED_FIRST_VALUE, "db/secret", tableArray, path.c_str(), startArray, lengthArray,
        formatArray, fieldCount, keyPosition, keyLength, keyText, firstTypeFieldCount, commitInterval);

    check(result == 0 || result == 1, "fixed: result " + std::to_string(result));
    const std::vector<testing::SqlCall>& journal = fake.sql.journal;
    check(!journal.empty() && journal.front().op == "connect", "fixed: the first database call is not the connect");
    const bool connected = (failure & 7) != 3;
    if (connected) {
        check(journal.back().op == "disconnect", "fixed: the last database call is not the disconnect");
    } else {
        check(journal.size() == 1 && result == 0, "fixed: database calls or result 1 after a failed connect");
    }

    // The execute that the database refuses, counted from 1 (0: none); after an INSERT is
    // refused the import sends only its closing calls.
    const int failedExecute = (failure & 7) == 1 ? 1 + (failure >> 3) % 6 : (failure & 7) == 2 ? 1 : 0;
    int executes = 0;
    std::int64_t lastRecord = -1;
    std::int64_t inserts = 0;
    for (const testing::SqlCall& call : journal) {
        if (call.op != "execute") continue;
        const std::string& s = call.text;
        check(s.size() <= 2047, "fixed: statement of " + std::to_string(s.size()) + " characters");
        if (s == "commit") {
            ++executes;
            continue;
        }
        ++inserts;
        const bool refused = ++executes == failedExecute;
        std::string head;
        for (const char* table : {"A", "B", ""}) {
            const std::string h = std::string("insert into ") + table + " values (" +
                                  std::to_string(FIXED_FIRST_VALUE) + ", ";
            if (startsWith(s, h)) head = h;
        }
        check(!head.empty(), "fixed: statement with an unexpected head: " + shown(s));
        if (head.empty()) continue;
        std::size_t pos = head.size();
        std::int64_t record = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') record = record * 10 + (s[pos++] - '0');
        check(pos > head.size() && record > lastRecord, "fixed: record numbers do not rise: " + shown(s));
        lastRecord = record;
        if (refused) {
            const std::vector<std::string> notices = fake.ui.notices();
            const std::string expected = std::to_string(record + 1) + "@W@Insert nicht erfolgreich - " +
                                         fake.sql.errorText + " (" + s + ").";
            check(!notices.empty() && notices.back() == expected,
                  "fixed: a refused INSERT without its notice: " + shown(notices.empty() ? "" : notices.back()));
            check(result == 0, "fixed: result 1 after a refused INSERT");
            check(&call == &journal.back() - 6, "fixed: the import went on after a refused INSERT");
        }
        check(s.compare(pos, 2, ", ") == 0 && !s.empty() && s.back() == ')',
              "fixed: statement not closed by \")\": " + shown(s));
        if (s.compare(pos, 2, ", ") == 0 && s.back() == ')') {
            const std::string list = s.substr(pos + 2, s.size() - pos - 3);
            check(emptyOrPlain(list), "fixed: values that are no plain list of literals: " + shown(list));
        }
    }

    // Records are the lines up to the first that begins with a NUL.
    std::int64_t records = 0;
    for (const std::string& line : linesOf(textModeData(body))) {
        if (!line.empty() && line[0] == '\0') break;
        ++records;
    }
    check(inserts <= records, "fixed: more INSERTs than records");
    const std::vector<std::int32_t> progress = fake.ui.progress();
    for (std::size_t i = 0; i < progress.size(); ++i) {
        check(progress[i] == static_cast<std::int32_t>(i + 1), "fixed: progress count out of order");
    }
    const bool cursorReady = connected && (failure & 7) != 5;
    if (cursorReady && !failsExecute(failure)) {
        check(static_cast<std::int64_t>(progress.size()) == records,
              "fixed: " + std::to_string(progress.size()) + " progress messages for " + std::to_string(records) +
                  " records");
    }
    return 0;
}

// ---- register conversion ------------------------------------------------------------------

namespace {

// Whether the arguments lie outside the limits of the conversion: outbound a register
// number outside 0 to 999 or a suffix over 7 characters; outbound framed a record maximum
// over 2048 or not above the prefix of a line's first record; for the filter a text over
// 79 characters, a position below -1 or a negative length.
bool outsideLimits(bool fromRegister, bool framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                   const std::string& suffix, bool withFilter, std::int32_t filterPosition,
                   std::int32_t filterLength, const std::string& filterText) {
    const std::size_t suffixLength = std::strlen(suffix.c_str());
    if (!fromRegister) {
        if (registerNumber < 0 || registerNumber > 999 || suffixLength > 7) return true;
        if (framed && (maxRecordLength > 2048 || maxRecordLength <= static_cast<std::int64_t>(4 + suffixLength))) {
            return true;
        }
    }
    if (withFilter &&
        (std::strlen(filterText.c_str()) > 79 || filterPosition < -1 || filterLength < 0)) {
        return true;
    }
    return false;
}

// Whether two line filters hold the same position, length and text.
bool sameFilter(const LineFilter& a, const LineFilter& b) {
    return a.position == b.position && a.length == b.length && std::strcmp(a.text, b.text) == 0;
}

// Host text that the register character set carries both ways: no NUL, Ctrl-Z, CR or
// ASCII character of the umlaut table; non-empty lines, each with its line feed.
std::string carriedText(const std::string& bytes) {
    std::string text;
    std::string line;
    for (char c : bytes) {
        if (std::strchr("[]{}|\\~\r\x1A", c) != nullptr || c == '\0') continue;
        if (c == '\n') {
            if (!line.empty()) text += line + '\n';
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) text += line + '\n';
    return text;
}

// `text` as a text-mode write puts it on disk: every LF as CR LF.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// Checks the records of a framed outbound file: "D" or "P" records of at most
// `maxRecordLength` characters with the register's number, each ending with CR LF, then
// the end record with the suffix.
void checkFramedFile(const std::string& file, std::int32_t registerNumber, const std::string& suffix,
                     std::int32_t maxRecordLength) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", static_cast<int>(registerNumber));
    const std::string endRecord = withCrLf(std::string("E") + number + suffix.c_str());
    check(file.size() >= endRecord.size() && file.compare(file.size() - endRecord.size(), endRecord.size(),
                                                          endRecord) == 0,
          "convert: framed file without its end record at the end: " + shown(file));
    // A suffix that holds a line end breaks its records apart; only the end is checked then.
    if (std::strpbrk(suffix.c_str(), "\r\n") != nullptr) return;
    std::size_t start = 0;
    const std::size_t recordsEnd = file.size() >= endRecord.size() ? file.size() - endRecord.size() : 0;
    while (start < recordsEnd) {
        std::size_t end = file.find("\r\n", start);
        check(end != std::string::npos && end < recordsEnd, "convert: record without CR LF: " + shown(file));
        if (end == std::string::npos || end >= recordsEnd) return;
        const std::string record = file.substr(start, end - start);
        check(record.size() <= static_cast<std::size_t>(maxRecordLength),
              "convert: record of " + std::to_string(record.size()) + " characters over the maximum " +
                  std::to_string(maxRecordLength) + ": " + shown(record));
        check(record.size() >= 4 && (record[0] == 'D' || record[0] == 'P') && record.compare(1, 3, number) == 0,
              "convert: record without its letter and number: " + shown(record));
        start = end + 2;
    }
}

}  // namespace

int fuzzConvert(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in(data, size);
    const std::uint8_t flags = in.byte();
    const bool fromRegister = flags & 1;
    const bool framed = flags & 2;
    const bool withFilter = flags & 4;
    const std::uint8_t registerByte = in.byte();
    const std::uint8_t maxByte = in.byte();
    static constexpr std::int32_t REGISTER_SPECIALS[16] = {-1,  999, 1000, INT_MIN, INT_MAX, 0,     998, 1001,
                                                           -999, 99, 100,  9999,    -1000,   65535, 1,   10};
    const std::int32_t registerNumber = registerByte < 0xF0 ? registerByte * 4 : REGISTER_SPECIALS[registerByte - 0xF0];
    const std::int32_t maxRecordLength = maxByte < 0xF0 ? maxByte % 64 : pickNumber(maxByte);
    const std::string suffix = in.text(in.byte() % 10);
    const std::int32_t filterPosition = pickNumber(in.byte());
    const std::int32_t filterLength = pickNumber(in.byte());
    const std::uint8_t filterTextByte = in.byte();
    std::string filterText = in.text(filterTextByte % 16);
    if (filterTextByte >= 0xF0) filterText.append(filterTextByte - 0xF0 + 72, 'a');
    const std::string body = in.rest();

    const std::string input = scratchFile("input.reg");
    const std::string output = scratchFile("output.reg");
    writeFile(input, body);
    std::error_code ec;
    std::filesystem::remove(output, ec);
    // The filter is process-wide: each input starts from one of its own and leaves the
    // one it found, so that every run of an input is the same.
    const LineFilter found = lineFilter;
    lineFilter = LineFilter{};
    if (!withFilter && (flags & 8) &&
        !outsideLimits(true, false, 0, 0, "", true, filterPosition, filterLength, filterText)) {
        setLineFilter(filterPosition, filterLength, filterText.c_str());
    }
    const LineFilter before = lineFilter;
    const std::int32_t result =
        withFilter ? convertADSNew(input.c_str(), output.c_str(), fromRegister, framed, registerNumber,
                                   maxRecordLength, suffix.c_str(), filterPosition, filterLength, filterText.c_str())
                   : convertADS(input.c_str(), output.c_str(), fromRegister, framed, registerNumber, maxRecordLength,
                                suffix.c_str());
    const std::string call = std::string(withFilter ? "convertADSNew" : "convertADS") + "(from " +
                             std::to_string(fromRegister) + ", framed " + std::to_string(framed) + ", register " +
                             std::to_string(registerNumber) + ", max " + std::to_string(maxRecordLength) +
                             ", suffix " + shown(suffix) + ", filter " + std::to_string(filterPosition) + ":" +
                             std::to_string(filterLength) + ":" + shown(filterText) + ")";
    check(result == 0 || result == 1, "convert: result " + std::to_string(result) + " of " + call);
    if (outsideLimits(fromRegister, framed, registerNumber, maxRecordLength, suffix, withFilter, filterPosition,
                      filterLength, filterText)) {
        check(result == 0, "convert: arguments outside the limits accepted: " + call);
        check(!std::filesystem::exists(output), "convert: output made for arguments outside the limits: " + call);
        check(sameFilter(before, lineFilter), "convert: filter changed by a refused call: " + call);
    } else {
        check(result == 1, "convert: " + call + " failed on files that exist");
        if (withFilter) {
            check(lineFilter.position == filterPosition && lineFilter.length == filterLength &&
                      std::strcmp(lineFilter.text, filterText.c_str()) == 0,
                  "convert: filter not stored by " + call);
        }
        if (result == 1 && !fromRegister && framed) {
            checkFramedFile(readFile(output), registerNumber, suffix, maxRecordLength);
        }
    }

    // Outbound framed then inbound framed gives the host text back.
    const std::string text = carriedText(body);
    const std::int32_t roundNumber = registerByte * 4 % 1000;
    const std::int32_t roundMax = maxByte < 128 ? 5 + maxByte % 40 : 5 + (maxByte - 128) * 16 % 2044;
    const std::string middle = scratchFile("middle.reg");
    writeFile(input, text);
    check(convertADSNew(input.c_str(), middle.c_str(), 0, 1, roundNumber, roundMax, "", -1, 0, "") == 1,
          "convert: outbound framed conversion failed");
    checkFramedFile(readFile(middle), roundNumber, "", roundMax);
    check(convertADS(middle.c_str(), output.c_str(), 1, 1, 0, 0, "") == 1, "convert: inbound framed conversion failed");
    const std::string back = readFile(output);
    check(back == withCrLf(text), "convert: round trip through register " + std::to_string(roundNumber) +
                                      ", max " + std::to_string(roundMax) + " gave " + shown(back) + " for " +
                                      shown(text));

    // Unframed, only the character set changes: the same text comes back too.
    check(convertADS(input.c_str(), middle.c_str(), 0, 0, 0, 0, "") == 1, "convert: outbound unframed conversion failed");
    check(convertADS(middle.c_str(), output.c_str(), 1, 0, 0, 0, "") == 1, "convert: inbound unframed conversion failed");
    const std::string backUnframed = readFile(output);
    check(backUnframed == withCrLf(text),
          "convert: unframed round trip gave " + shown(backUnframed) + " for " + shown(text));
    lineFilter = found;
    return 0;
}

// ---- INSERT recogniser --------------------------------------------------------------------

namespace {

// The values of a plain list of literals, split at the commas outside quoted literals,
// blanks at both ends removed.
std::vector<std::string> splitValues(const std::string& list) {
    std::vector<std::string> values(1);
    bool quoted = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (quoted) {
            values.back().push_back(c);
            if (c == '\'') {
                if (i + 1 < list.size() && list[i + 1] == '\'') {
                    values.back().push_back(list[++i]);
                } else {
                    quoted = false;
                }
            }
        } else if (c == ',') {
            values.emplace_back();
        } else {
            if (c == '\'') quoted = true;
            values.back().push_back(c);
        }
    }
    for (std::string& v : values) {
        const std::size_t first = v.find_first_not_of(' ');
        const std::size_t last = v.find_last_not_of(' ');
        v = first == std::string::npos ? std::string() : v.substr(first, last - first + 1);
    }
    return values;
}

// A number literal as the recogniser must read it: whether it has a point, whether it ends
// in "*(-1)", and for a whole number its value with both signs applied.
struct NumberReading {
    bool point = false;         // a decimal point among the digits
    bool negated = false;       // followed by "*(-1)"
    bool fits = true;           // a whole number whose magnitude fits a signed 64-bit integer
    bool negativeZero = false;  // a minus sign before a real whose digits are all 0
    std::int64_t value = 0;     // a whole number's value, when it fits
};

NumberReading readNumber(std::string_view v) {
    NumberReading r;
    constexpr std::string_view NEGATE = "*(-1)";
    if (v.size() >= NEGATE.size() && v.substr(v.size() - NEGATE.size()) == NEGATE) {
        r.negated = true;
        v.remove_suffix(NEGATE.size());
    }
    bool minus = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        minus = v[0] == '-';
        v.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    bool zero = true;
    for (char c : v) {
        if (c == '.') {
            r.point = true;
            continue;
        }
        zero = zero && c == '0';
        if (magnitude > (static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(c - '0')) / 10) {
            r.fits = false;
        } else {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    r.negativeZero = r.point && minus && zero;
    if (!r.point && r.fits) {
        r.value = static_cast<std::int64_t>(magnitude);
        if (minus) r.value = -r.value;
        if (r.negated) r.value = -r.value;
    }
    return r;
}

// Whether a value of a plain list is a whole number beyond 64 bits or a negative zero real:
// only such a value may send a plain statement past the recogniser to the database.
bool needsDatabaseRules(const std::vector<std::string>& values) {
    for (const std::string& v : values) {
        if (v.empty() || v[0] == '\'' || v[0] == 'n' || v[0] == 'N') continue;
        const NumberReading r = readNumber(v);
        if ((!r.point && !r.fits) || r.negativeZero) return true;
    }
    return false;
}

// Whether the view `part` lies inside `whole` (an empty view anywhere).
bool within(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

int fuzzInsertParser(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    sql::PlainInsert parsed;
    if (sql::parsePlainInsert(raw, parsed)) {
        check(within(parsed.table, raw) && !parsed.table.empty(), "insert parser: table outside the statement");
        for (const sql::PlainLiteral& literal : parsed.literals) {
            check(within(literal.text, raw), "insert parser: literal outside the statement: " + shown(raw));
        }
    }

    // A statement of the delimited import whose list passes the value check.
    FuzzBytes in(data, size);
    const int count = 1 + in.byte() % 8;
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i > 0) list.push_back(',');
        list += validLiteral(in);
    }
    const std::string statement = "insert into T values (7, 0, " + list + ") ";
    sql::PlainInsert fromImport;
    const std::vector<std::string> values = splitValues(list);
    const bool recognised = sql::parsePlainInsert(statement, fromImport);
    check(recognised || needsDatabaseRules(values), "insert parser: refuses the plain statement " + shown(statement));
    if (recognised) {
        check(fromImport.table == "T", "insert parser: table " + shown(fromImport.table));
        check(fromImport.literals.size() == values.size() + 2,
              "insert parser: " + std::to_string(fromImport.literals.size()) + " literals for " +
                  std::to_string(values.size() + 2) + " values in " + shown(statement));
        if (fromImport.literals.size() == values.size() + 2) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                const sql::PlainLiteral& literal = fromImport.literals[i + 2];
                const std::string& v = values[i];
                if (v[0] == '\'') {
                    check(literal.kind == sql::PlainLiteral::Kind::Text &&
                              literal.text == std::string_view(v).substr(1, v.size() - 2),
                          "insert parser: text literal " + shown(v) + " read as " + shown(literal.text));
                } else if (v[0] == 'n' || v[0] == 'N') {
                    check(literal.kind == sql::PlainLiteral::Kind::Null, "insert parser: null not read as null");
                } else {
                    const NumberReading r = readNumber(v);
                    if (r.point) {
                        check(literal.kind == sql::PlainLiteral::Kind::Real && literal.negated == r.negated,
                              "insert parser: number " + shown(v) + " not read as a real");
                    } else {
                        check(literal.kind == sql::PlainLiteral::Kind::Integer && literal.integer == r.value,
                              "insert parser: number " + shown(v) + " not read as the integer " +
                                  std::to_string(r.value));
                    }
                }
            }
        }
    }
    return 0;
}

}  // namespace tabload::fuzz
