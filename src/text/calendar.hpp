// The Gregorian calendar, for the dates the imports write in the ISO form.
#pragma once

#include <cstdint>

namespace tabload {

// Whether day `day` of month `month` of year `year` (1 to 9999) exists.
inline bool isCalendarDate(std::int32_t day, std::int32_t month, std::int32_t year) {
    static constexpr std::int32_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace tabload
