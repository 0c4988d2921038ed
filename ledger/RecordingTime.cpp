/*
 * Reads six integers with std::from_chars, each after the separator the layout puts before it, and
 * gives the fields only when all six parsed and the text ends right after the last.
 */
#include "ledger/RecordingTime.h"

#include <charconv>

namespace dvr {

std::optional<RecordingTime> parseRecordingTime(std::string_view text) {
    RecordingTime time;
    std::int32_t* const fields[] = {&time.year, &time.month, &time.day, &time.hour, &time.minute, &time.second};
    const char separators[] = {'-', '-', ' ', ':', ':'};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) {
            if (at == end || *at != separators[i - 1]) {
                return std::nullopt;
            }
            ++at;
        }
        // A leading minus is taken, so "2024-13-99 -1:00:00" reads back as those fields, while a
        // number too big for 32 bits fails.
        const auto [next, error] = std::from_chars(at, end, *fields[i]);
        if (error != std::errc{}) {
            return std::nullopt;
        }
        at = next;
    }
    if (at != end) {
        return std::nullopt;
    }
    return time;
}

}  // namespace dvr
