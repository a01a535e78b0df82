/*
 * Turns fuzz input into test data and works out by plain rules what the results should be. Input
 * bytes become numbers, SQL literals or a planned database failure, while file contents go through
 * scratch files. The text helpers then cut file data into lines and value lists into literals,
 * which gives expected counts and values to compare with. A broken expectation runs from check
 * through fail to the one process-wide handler.
 */
#include "fuzz/fuzz_support.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "delimited/value_check.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::fuzz {

namespace {

// Prints the broken invariant and aborts, so that libFuzzer keeps the input.
void defaultFailure(const std::string& what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
    std::abort();
}

// Never null, because setFailureHandler replaces a null with the default, so fail calls it without
// a test.
FailureHandler failureHandler = defaultFailure;

}  // namespace

// Returns the handler that was in place, so a caller can put it back afterwards; passing nullptr
// reinstates the aborting default.
FailureHandler setFailureHandler(FailureHandler handler) {
    FailureHandler previous = failureHandler;
    failureHandler = handler != nullptr ? handler : defaultFailure;
    return previous;
}

// An installed handler may return, and then the code after a failed check goes on running and must
// cope with the broken state.
void fail(const std::string& what) { failureHandler(what); }

std::string shown(std::string_view text) {
    std::string out;
    // The unsigned type keeps bytes from 0x80 up positive: 0xFC prints as \xFC, where a
    // sign-extended value would need eight hex digits. The backslash is escaped too, so an escape
    // in the report cannot be confused with input text.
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

void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

std::int32_t pickNumber(std::uint8_t b) {
    static constexpr std::int32_t SPECIALS[16] = {-1,   -2,   -100, INT_MIN, INT_MAX,    4095,  4096, 2047,
                                                  2048, 4094, 63,   1 << 30, -(1 << 30), 65535, 79,   80};
    // For example, 0x2A (42) gives 2 and 0xF3 gives SPECIALS[3], INT_MIN. The table needs its
    // sixteen entries, one for each byte from 0xF0 to 0xFF.
    return b < 0xF0 ? b % 40 : SPECIALS[b - 0xF0];
}

std::string scratchFile(const char* name) {
    // A folder of this process for the files of the harnesses, removed at exit.
    static const tabload::testing::TempDir dir;
    return dir.file(name);
}

void writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps line feeds from being translated, and truncation drops what an earlier
    // input left under the same name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const std::string& path) { return tabload::testing::TempDir::read(path); }

std::string textModeData(const std::string& bytes) {
    std::string out;
    // Without a Ctrl-Z, find returns npos, the largest size, so the minimum is the whole length.
    const std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
    for (std::size_t i = 0; i < end; ++i) {
        // Only the CR directly before an LF goes: "a\r\r\n" becomes "a\r\n". A CR that is last
        // before the end stays.
        if (bytes[i] == '\r' && i + 1 < end && bytes[i + 1] == '\n') continue;
        out.push_back(bytes[i]);
    }
    return out;
}

// Empty lines count, but a final line feed opens no further line: "a\n\nb\n" gives "a", "" and
// "b", and empty text gives no lines.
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

// The low three bits choose the kind of failure, with 0 and 7 meaning none; the bits above matter
// only to kind 1. For example, 0x19 has kind 1 and n = 1 + 3 % 6 = 4, the fourth execute.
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

// Must stay in step with the cases of injectFailure. Kind 6, the refused commit, does not count
// here although a commit is also sent as an execute.
bool failsExecute(std::uint8_t b) { return (b & 7) == 1 || (b & 7) == 2; }

// One byte sets the form (kind % 3), the leading blanks (top two bits) and the trailing blanks
// (bits 4 and 5): 0x51 gives null with one blank on each side. Used-up input yields zeros and so a
// plain "null".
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
                // A NUL would make the list invalid, and a quote must be doubled so that it does
                // not close the literal early.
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
            // Gives 1 to 8 digits, or 13 to 20 with the top bit set, so whole numbers beyond 64
            // bits occur as well.
            const int digits = 1 + (shape >> 2) % 8 + ((shape & 0x80) ? 12 : 0);
            // A position equal to the digit count puts the point after the last digit, which the
            // loop never reaches and the line after it handles. With three digits, 0 gives ".123"
            // and 3 gives "123.".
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

bool valueCheck(const std::string& list) {
    return delimited::isPlainValueList(list.data(), static_cast<int>(list.size()));
}

// Quotes stay in the values, doubled ones as they are: "1 , 'a,''b'" gives "1" and "'a,''b'".
// Starting with one value makes the result one longer than the number of separating commas, so an
// empty list gives one empty value.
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
        // An all-blank value has no first non-blank, and substr would throw on npos.
        v = first == std::string::npos ? std::string() : v.substr(first, last - first + 1);
    }
    return values;
}

NumberReading readNumber(std::string_view v) {
    NumberReading r;
    constexpr std::string_view NEGATE = "*(-1)";
    // The suffix must come off before the digit loop, which takes every character other than a
    // point for a digit.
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
        // Tests before multiplying, so the sum never passes INT64_MAX: after 922337203685477580 a
        // 7 still fits and an 8 does not. The bound holds for the magnitude alone, so
        // -9223372036854775808 does not fit either, and the negations below cannot overflow.
        if (magnitude > (static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(c - '0')) / 10) {
            r.fits = false;
        } else {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    // The "*(-1)" plays no part here: "-0.0*(-1)" still counts, while "-0" has no point and reads
    // as the integer 0.
    r.negativeZero = r.point && minus && zero;
    if (!r.point && r.fits) {
        r.value = static_cast<std::int64_t>(magnitude);
        if (minus) r.value = -r.value;
        if (r.negated) r.value = -r.value;
    }
    return r;
}

bool needsDatabaseRules(const std::vector<std::string>& values) {
    for (const std::string& v : values) {
        if (v.empty() || v[0] == '\'' || v[0] == 'n' || v[0] == 'N') continue;
        const NumberReading r = readNumber(v);
        // Many digits can clear fits in a real too, so the point is tested along with it.
        if ((!r.point && !r.fits) || r.negativeZero) return true;
    }
    return false;
}

}  // namespace tabload::fuzz
