#pragma once
// The two ways this program writes a civil date and time (no time zone anywhere: DVRs keep
// local wall-clock time): the Chinese text that names recordings and files, and the
// "YYYY-MM-DD HH:MM:SS" text of command lines, configs, ledgers and reports.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dvr {

/// Six plain fields, as DVRs and their SDK exchange them.
struct CivilTime {
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    friend bool operator==(const CivilTime&, const CivilTime&) = default;
    // Field by field, year first: the order of time for any valid time (ledger keys use it).
    friend auto operator<=>(const CivilTime&, const CivilTime&) = default;
};

/// "2008年6月2日9时5分0秒": plain decimal numbers, no leading zeros.
std::string chineseTimeText(const CivilTime& time);

/// Exactly "YYYY-MM-DD HH:MM:SS" with a date that exists and a time of day within its
/// bounds; nullopt for anything else.
std::optional<CivilTime> parseTimeText(std::string_view text);

/// "2008-06-02 09:05:00". Fields are written as they are, without checking them, signs
/// included, so two different times never share a text.
std::string formatTimeText(const CivilTime& time);

}  // namespace dvr
