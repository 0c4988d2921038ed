/*
 * Converts between civil date-and-time fields and one signed count of seconds. civilSeconds turns
 * the date into a day count with daysFromCivil and adds the time of day. civilTimeOf first splits
 * the seconds into whole days and a time of day, then runs the same era arithmetic backwards to
 * recover year, month and day.
 */
#include "lanes/LaneTime.h"

namespace dvr {

namespace {

// Days from a civil date and back, by the proleptic Gregorian calendar's 400-year eras: exact
// for every year, no table, no zone.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Counting years from March puts February's leap day at the end of each year, so January and
    // February belong to the year before; January 1 becomes day 306 of that year.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

}  // namespace

std::int64_t civilSeconds(const CivilTime& time) {
    return daysFromCivil(time.year, static_cast<unsigned>(time.month), static_cast<unsigned>(time.day)) * 86400 +
           time.hour * 3600 + time.minute * 60 + time.second;
}

CivilTime civilTimeOf(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t second = seconds % 86400;
    // Division truncates toward zero, so a negative count borrows a day: -1 gives days -1 and
    // second 86399, which is 23:59:59 the day before.
    if (second < 0) {
        second += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    CivilTime time;
    // Months 1 and 2 were counted in the March year before, so they add that year back.
    time.year = static_cast<std::int32_t>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2));
    time.month = static_cast<std::int32_t>(month);
    time.day = static_cast<std::int32_t>(day);
    time.hour = static_cast<std::int32_t>(second / 3600);
    time.minute = static_cast<std::int32_t>(second / 60 % 60);
    time.second = static_cast<std::int32_t>(second % 60);
    return time;
}

}  // namespace dvr
