// What the fuzz harnesses share: reporting a broken invariant, handing out the input's
// bytes, scratch files, the reading of a file as a text-mode reader sees it, database
// failures chosen by one byte, and the literals of value lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_targets.hpp"
#include "unit/fakes.hpp"

namespace tabload::fuzz {

// Hands a broken invariant to the installed handler.
void fail(const std::string& what);

// Reports `what` when `condition` does not hold.
void check(bool condition, const std::string& what);

// The first 300 bytes of `text` in C escapes, for a readable report.
std::string shown(std::string_view text);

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
std::int32_t pickNumber(std::uint8_t b);

// The path of the scratch file `name` of this process (in a folder removed at exit).
std::string scratchFile(const char* name);

// Writes `bytes` to `path` exactly as given.
void writeFile(const std::string& path, const std::string& bytes);

// The bytes of the file at `path` exactly as on disk; empty when it cannot be read.
std::string readFile(const std::string& path);

// The data of a file as a text-mode reader sees it: up to the first Ctrl-Z, each CR LF
// read as LF.
std::string textModeData(const std::string& bytes);

// The lines of text-mode data, a last line without its line feed included.
std::vector<std::string> linesOf(const std::string& text);

// Whether `text` begins with `head`.
bool startsWith(std::string_view text, std::string_view head);

// A database failure chosen by one byte: none, the n-th execute, every execute, the
// connect, the disconnect, or the cursor set-up.
void injectFailure(testing::FakeSql& sql, std::uint8_t b);

// Whether the failure chosen by `b` makes an execute fail.
bool failsExecute(std::uint8_t b);

// One valid literal from the input: null in some case, a quoted text, or a number; with
// blanks around it.
std::string validLiteral(FuzzBytes& in);

// The core's value check on a whole string.
bool valueCheck(const std::string& list);

// The values of a plain list of literals, split at the commas outside quoted literals,
// blanks at both ends removed.
std::vector<std::string> splitValues(const std::string& list);

// A number literal as the recogniser must read it: whether it has a point, whether it ends
// in "*(-1)", and for a whole number its value with both signs applied.
struct NumberReading {
    bool point = false;         // a decimal point among the digits
    bool negated = false;       // followed by "*(-1)"
    bool fits = true;           // a whole number whose magnitude fits a signed 64-bit integer
    bool negativeZero = false;  // a minus sign before a real whose digits are all 0
    std::int64_t value = 0;     // a whole number's value, when it fits
};

// Reads the number literal `v` (one that passes the value check).
NumberReading readNumber(std::string_view v);

// Whether a value of a plain list is a whole number beyond 64 bits or a negative zero real:
// only such a value may send a plain statement past the recogniser to the database.
bool needsDatabaseRules(const std::vector<std::string>& values);

}  // namespace tabload::fuzz
