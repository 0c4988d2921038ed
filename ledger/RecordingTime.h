#pragma once
// A recording's start or end as the DVR reports it: six plain fields, the same as the SDK's
// time record, so callers copy them over without any calendar arithmetic.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace dvr {

struct RecordingTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend auto operator<=>(const RecordingTime&, const RecordingTime&) = default;
};

/// "YYYY-MM-DD HH:MM:SS", the form the ledger stores: it sorts by time and reads well in any
/// SQLite tool. Fields out of their usual range (a confused DVR) are written as they are,
/// signs included, so two different times never share a text.
std::string formatRecordingTime(const RecordingTime& time);

/// The time formatRecordingTime wrote; nothing for any other text.
std::optional<RecordingTime> parseRecordingTime(std::string_view text);

}  // namespace dvr
