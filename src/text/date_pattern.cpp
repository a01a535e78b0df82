/*
 * Walks a pattern and a field side by side and turns the digits under each run of equal pattern
 * characters into a number. step() stores the open group when the pattern character changes, and
 * end() stores the last one. Misfits and wrong groups are recorded without stopping the walk.
 */
#include "text/date_pattern.hpp"

#include <cstring>

namespace tabload {

namespace {

constexpr std::int32_t NUMBER_CEILING = 2147483647;  // where a group's number stops growing

// Whether pattern character `c` names a day, month, year, hour, minute or second.
bool isDigitPosition(char c) {
    switch (c) {
        case 'D':
        case 'd':
        case 'M':
        case 'Y':
        case 'y':
        case 'H':
        case 'h':
        case 'm':
        case 'S':
        case 's': return true;
        default: return false;
    }
}

}  // namespace

PatternWalk::PatternWalk(char first, const char* separators, bool digitMisfitsWrong)
    : separators_(separators), digitMisfitsWrong_(digitMisfitsWrong), letter_(first) {}

void PatternWalk::step(char p, int c) {
    // The exact character is compared, so "Dd" makes two day groups and the second number replaces
    // the first.
    if (p != letter_) {
        store();
        letter_ = p;
        number_ = 0;
        groupHasDigit_ = false;
    }
    // A missing field character is no misfit; an hour group without any digits still stores 0, not
    // -1.
    if (c < 0) return;
    const bool digit = c >= '0' && c <= '9';
    if (isDigitPosition(p)) {
        if (digit) {
            // From here on a blank is a misfit: " 1" fits a two-character group, "1 " does not.
            groupHasDigit_ = true;
        } else if (c != ' ' || groupHasDigit_) {
            values_.misfit = true;
        }
    } else if (digit && (digitMisfitsWrong_ || (p != '\0' && std::strchr(separators_, p) != nullptr))) {
        values_.misfit = true;
    }
    if (digit) {
        const int d = c - '0';
        // The test comes before the multiplication, which could overflow: 214748364 followed by 7
        // gives 2147483647 exactly, followed by 8 it exceeds the limit of 214748363 and is held at
        // the ceiling.
        number_ = number_ > (NUMBER_CEILING - d) / 10 ? NUMBER_CEILING : number_ * 10 + d;
    }
}

const PatternValues& PatternWalk::end() {
    // A second call must not store again, or a wrong group would be counted twice.
    if (!ended_) store();
    ended_ = true;
    return values_;
}

void PatternWalk::store() {
    switch (letter_) {
        case 'D':
        case 'd':
            values_.day = number_;
            values_.dateSeen = true;
            break;
        case 'M':
            values_.month = number_;
            values_.dateSeen = true;
            break;
        case 'Y':
        case 'y':
            values_.year = number_;
            values_.dateSeen = true;
            break;
        case 'H':
        case 'h':
            values_.hour = number_;
            values_.timeSeen = true;
            break;
        case 'm':
            values_.minute = number_;
            values_.timeSeen = true;
            break;
        case 'S':
        case 's':
            values_.second = number_;
            values_.timeSeen = true;
            break;
        default:
            // strchr also finds the terminating NUL, so a NUL letter needs its own test to count
            // as wrong.
            if (letter_ == '\0' || std::strchr(separators_, letter_) == nullptr) ++values_.wrongGroups;
            break;
    }
}

std::int32_t completeYear(std::int32_t year) {
    if (year >= 0 && year < 50) return year + 2000;
    if (year >= 50 && year < 100) return year + 1900;
    return year;
}

}  // namespace tabload
