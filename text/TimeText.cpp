/*
 * Builds the two texts of a CivilTime and reads the dashed one back. parseTimeText checks the
 * exact character shape first and the calendar second, so the text formatTimeText writes for a
 * valid time with a four-digit year parses back to equal fields.
 */
#include "text/TimeText.h"

#include <chrono>
#include <cstdio>

namespace dvr {

std::string chineseTimeText(const CivilTime& time) {
    std::string text;
    text.reserve(40);
    text += std::to_string(time.year);
    text += "年";
    text += std::to_string(time.month);
    text += "月";
    text += std::to_string(time.day);
    text += "日";
    text += std::to_string(time.hour);
    text += "时";
    text += std::to_string(time.minute);
    text += "分";
    text += std::to_string(time.second);
    text += "秒";
    return text;
}

std::optional<CivilTime> parseTimeText(std::string_view text) {
    static constexpr std::string_view kPattern = "0000-00-00 00:00:00";  // '0' stands for a digit
    if (text.size() != kPattern.size()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '0' in the pattern accepts only a digit and every other position must match exactly,
        // so "2008/06/02 09:05:00" fails at index 4.
        if (kPattern[i] == '0' ? !digit : text[i] != kPattern[i]) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        std::int32_t value = 0;
        // At most four digits are read, so value stays within 9999 and cannot overflow.
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const CivilTime time{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
    const std::chrono::year_month_day date{std::chrono::year(time.year),
                                           std::chrono::month(static_cast<unsigned>(time.month)),
                                           std::chrono::day(static_cast<unsigned>(time.day))};
    // date.ok() rejects days that never existed, such as 2009-02-29 or month 00; year 0000 passes
    // ok(), so the year is checked apart.
    if (time.year < 1 || !date.ok() || time.hour > 23 || time.minute > 59 || time.second > 59) return std::nullopt;
    return time;
}

std::string formatTimeText(const CivilTime& time) {
    char text[96];  // six fields of up to 11 characters each, never cut short
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

}  // namespace dvr
