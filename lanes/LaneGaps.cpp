#include "lanes/LaneGaps.h"

#include <algorithm>

namespace dvr {

// Finds uncovered spans by sweeping the marks sorted by start and tracking the furthest end
// reached. Any start beyond that end opens a gap, which is clipped to [from, to) and dropped when
// shorter than shortest.
std::vector<TimeSpan> gapsOf(const std::vector<LaneMark>& marks, std::int64_t from, std::int64_t to,
                             std::int64_t shortest) {
    std::vector<TimeSpan> covered;
    covered.reserve(marks.size());
    // A reversed mark becomes zero-length, so it covers nothing.
    for (const LaneMark& mark : marks) covered.push_back({mark.start, std::max(mark.start, mark.end)});
    std::sort(covered.begin(), covered.end(), [](const TimeSpan& a, const TimeSpan& b) { return a.start < b.start; });
    std::vector<TimeSpan> gaps;
    const auto addGap = [&](std::int64_t start, std::int64_t end) {
        start = std::max(start, from);
        end = std::min(end, to);
        if (end > start && end - start >= shortest) gaps.push_back({start, end});
    };
    // Example: marks 0–10, 5–20 and 30–40 over 0–50, with shortest 5, give the gaps 20–30 and
    // 40–50.
    std::int64_t reached = from;
    for (const TimeSpan& span : covered) {
        if (span.start > reached) addGap(reached, span.start);
        reached = std::max(reached, span.end);
        if (reached >= to) break;
    }
    addGap(reached, to);
    return gaps;
}

}  // namespace dvr
