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

}  // namespace

int fuzzValueCheck(const std::uint8_t* data, std::size_t size) {
    const std::size_t capped = size < (1u << 20) ? size : (1u << 20);
    const std::string_view raw(reinterpret_cast<const char*>(data), capped);
    const bool passes = delimited::isPlainValueList(raw.data(), static_cast<int>(raw.size()));
    check(passes == referenceValueCheck(raw),
          std::string("value check: ") + (passes ? "accepts " : "refuses ") + shown(raw) + ", the rule says otherwise");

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

}  // namespace tabload::fuzz
