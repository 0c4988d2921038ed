#pragma once
// The marks of a time axis: as many as fit at the width drawn, on round steps (a minute, five,
// a quarter, an hour, three, six, a day …) so the labels stay readable at any width and zoom.

#include <cstdint>
#include <string>
#include <vector>

namespace dvr {

struct TimeTick {
    std::int64_t at = 0;  // civil seconds
    std::string label;    // "14:00", "14:05"; a day's first tick "5月2日" / "05-02" when the span crosses days
};

/// Ticks for [from, to] drawn `pixels` wide, no two closer than `spacing` pixels. Day labels
/// are "M月D日" when `chineseDates`, else "MM-DD".
std::vector<TimeTick> timeTicks(std::int64_t from, std::int64_t to, double pixels, double spacing,
                                bool chineseDates = false);

}  // namespace dvr
