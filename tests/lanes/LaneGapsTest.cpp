// The gaps of a lane: what of the drawn span no recording covers.

#include <gtest/gtest.h>

#include "lanes/LaneGaps.h"

using namespace dvr;

namespace {

// Builds marks of kind 0 with no text from (start, end) pairs, so each case lists only the spans
// that decide its gaps.
std::vector<LaneMark> marks(std::initializer_list<std::pair<std::int64_t, std::int64_t>> spans) {
    std::vector<LaneMark> list;
    for (const auto& [start, end] : spans) list.push_back({start, end, 0, ""});
    return list;
}

TEST(LaneGaps, FindsTheUncoveredSpansOfTheRange) {
    struct Case {
        const char* what;
        std::vector<LaneMark> marks;
        std::int64_t shortest;
        std::vector<TimeSpan> gaps;
    };
    // With shortest 60, the one-second hole 300..301 is dropped, and with shortest 1 it is kept;
    // the overlapping marks 0..500 and 400..900 join into 0..900, leaving only 900..1000.
    const std::vector<Case> cases = {
        {"nothing listed: the whole range", {}, 60, {{0, 1000}}},
        {"before, between and after", marks({{100, 200}, {500, 600}}), 60, {{0, 100}, {200, 500}, {600, 1000}}},
        {"a second between files is no gap", marks({{0, 300}, {301, 700}, {700, 1000}}), 60, {}},
        {"overlapping and out of order", marks({{400, 900}, {0, 500}, {450, 460}}), 60, {{900, 1000}}},
        {"marks beyond the range are clipped", marks({{-500, 100}, {900, 5000}}), 60, {{100, 900}}},
        {"a mark inside a longer one", marks({{0, 800}, {100, 200}}), 60, {{800, 1000}}},
        {"every gap counts when the shortest is 1", marks({{0, 300}, {301, 1000}}), 1, {{300, 301}}},
    };
    // Every case asks about the same range, 0 to 1000, with its own shortest gap.
    for (const Case& c : cases) EXPECT_EQ(gapsOf(c.marks, 0, 1000, c.shortest), c.gaps) << c.what;
}

}  // namespace
