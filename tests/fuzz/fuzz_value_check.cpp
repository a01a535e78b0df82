#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "delimited/value_check.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/fuzz_targets.hpp"

namespace tabload::fuzz {

namespace {

// Additions that make a valid list invalid.
const char* const SPOILERS[] = {
    ",",  ", ",   ",'abc",        ",'",      ",x",     ",nul",  ",nulll", ",1.2.3",     ",--1",   ",+",
    ",.", ",1 2", ",1*(-1)*(-1)", ",1*(-2)", ",1*(-1", ",'a''", ",'a'b'", ",null null", ",\"a\"", ",1e5",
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

constexpr std::string_view NEGATE = "*(-1)";

// Whether `v`, which begins at `at` of its list, is a number: a sign, digits with at most
// one point, at least one digit, and "*(-1)" only when it begins at `negationAt`.
bool isNumberLiteral(std::string_view v, std::size_t at, std::size_t negationAt) {
    if (v.size() >= NEGATE.size() && v.substr(v.size() - NEGATE.size()) == NEGATE) {
        if (at + v.size() - NEGATE.size() != negationAt) return false;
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

// The whole rule on a list whose sign rewrite wrote "*(-1)" at `negationAt` (npos: nowhere).
bool referenceValueCheck(std::string_view list, std::size_t negationAt) {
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
        const auto at = static_cast<std::size_t>(v.data() - list.data());
        if (!isNullWord(v) && !isQuotedLiteral(v) && !isNumberLiteral(v, at, negationAt)) return false;
    }
    return true;
}

// The check with the mark of a "*(-1)" at `negationAt` (npos: none).
bool checkWithFactorAt(std::string_view list, std::size_t negationAt) {
    delimited::ValueMarks marks;
    if (negationAt < static_cast<std::size_t>(delimited::VALUE_LIST_ROOM))
        marks.negationAt = static_cast<int>(negationAt);
    return delimited::isPlainValueList(list.data(), static_cast<int>(list.size()), marks);
}

}  // namespace

int fuzzValueCheck(const std::uint8_t* data, std::size_t size) {
    const std::size_t capped = size < (1u << 20) ? size : (1u << 20);
    const std::string_view raw(reinterpret_cast<const char*>(data), capped);
    const bool passes = delimited::isPlainValueList(raw.data(), static_cast<int>(raw.size()));
    check(passes == referenceValueCheck(raw, std::string_view::npos),
          std::string("value check: ") + (passes ? "accepts " : "refuses ") + shown(raw) + ", the rule says otherwise");
    // The same bytes with a factor marked as the rewrite's: the first one, or the last.
    for (const std::size_t factor : {raw.find(NEGATE), raw.rfind(NEGATE)}) {
        if (factor == std::string_view::npos || factor >= static_cast<std::size_t>(delimited::VALUE_LIST_ROOM))
            continue;
        const bool marked = checkWithFactorAt(raw, factor);
        check(marked == referenceValueCheck(raw, factor),
              std::string("value check: ") + (marked ? "accepts " : "refuses ") + shown(raw) + " with its factor at " +
                  std::to_string(factor) + ", the rule says otherwise");
    }

    FuzzBytes in(data, size);
    const int count = 1 + in.byte() % 8;
    std::string list;
    std::size_t factor = std::string::npos;  // where the last literal's "*(-1)" begins
    for (int i = 0; i < count; ++i) {
        if (i > 0) list.push_back(',');
        std::string literal = validLiteral(in);
        // The rewrite writes "*(-1)" once, in the line's last value.
        const std::size_t at = literal.find('\'') == std::string::npos ? literal.find(NEGATE) : std::string::npos;
        if (at != std::string::npos) {
            if (i + 1 < count) {
                literal.erase(at, NEGATE.size());
            } else {
                factor = list.size() + at;
            }
        }
        list += literal;
    }
    check(checkWithFactorAt(list, factor), "value check: refuses the valid list " + shown(list));
    if (factor != std::string::npos) {
        check(!valueCheck(list), "value check: accepts a factor that the rewrite did not write: " + shown(list));
    }
    const char* spoiler = SPOILERS[in.byte() % SPOILER_COUNT];
    // The spoilt lists keep the mark on the same factor, wherever it moved to.
    const auto shifted = [&](std::size_t by) { return factor == std::string::npos ? factor : factor + by; };
    check(!checkWithFactorAt(list + spoiler, factor), "value check: accepts " + shown(list + spoiler));
    const std::string spoiltFront = std::string(spoiler + 1) + "," + list;
    check(!checkWithFactorAt(spoiltFront, shifted(std::strlen(spoiler))), "value check: accepts " + shown(spoiltFront));
    check(!checkWithFactorAt("," + list, shifted(1)),
          "value check: accepts a list that begins with a comma: " + shown("," + list));
    check(!checkWithFactorAt(list + std::string(1, '\0'), factor), "value check: accepts a list that holds a NUL");
    check(!valueCheck(""), "value check: accepts the empty list");
    return 0;
}

}  // namespace tabload::fuzz
