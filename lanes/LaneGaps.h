#pragma once
// Where a lane shows nothing: the spans of the drawn range that no mark covers. A DVR that was
// off, a disk that failed or motion-only recording leaves such spans, and a table of rows
// hides them.

#include <cstdint>
#include <vector>

#include "lanes/LaneChart.h"

namespace dvr {

struct TimeSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

/// The spans of [from, to) that none of `marks` covers, at least `shortest` seconds long (the
/// second or two DVRs leave between one file and the next is no gap), in time order. Marks
/// may overlap and come in any order.
std::vector<TimeSpan> gapsOf(const std::vector<LaneMark>& marks, std::int64_t from, std::int64_t to,
                             std::int64_t shortest);

}  // namespace dvr
