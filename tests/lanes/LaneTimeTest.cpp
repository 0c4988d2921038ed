// Civil times as seconds and back, and the axis ticks drawn from them.

#include <gtest/gtest.h>

#include "lanes/LaneTime.h"
#include "lanes/TimeTicks.h"

using namespace dvr;

namespace {

TEST(LaneTime, CountsSecondsAcrossMonthsLeapDaysAndYearsAndBack) {
    const CivilTime epoch{1970, 1, 1, 0, 0, 0};
    EXPECT_EQ(civilSeconds(epoch), 0);
    EXPECT_EQ(civilSeconds({2024, 3, 1, 0, 0, 0}) - civilSeconds({2024, 2, 28, 0, 0, 0}), 2 * 86400);  // leap year
    EXPECT_EQ(civilSeconds({2023, 3, 1, 0, 0, 0}) - civilSeconds({2023, 2, 28, 0, 0, 0}), 86400);
    EXPECT_EQ(civilSeconds({2008, 6, 2, 9, 5, 0}), 1212397500);
    for (const CivilTime& time : {CivilTime{2008, 6, 2, 9, 5, 0}, CivilTime{1969, 12, 31, 23, 59, 59},
                                  CivilTime{2000, 2, 29, 12, 0, 1}, CivilTime{2100, 12, 31, 0, 0, 0}})
        EXPECT_EQ(civilTimeOf(civilSeconds(time)), time) << formatTimeText(time);
}

TEST(TimeTicks, ChoosesRoundStepsThatKeepLabelsApartAtEveryWidth) {
    const std::int64_t day = civilSeconds({2024, 5, 1, 0, 0, 0});
    struct Case {
        double pixels;
        std::int64_t step;
    };
    // A day at 56 px spacing: 2 h over 800 px, 1 h over 2000 px, 6 h over 300 px.
    for (const Case& c : {Case{800, 7200}, Case{2000, 3600}, Case{300, 21600}, Case{100000, 60}}) {
        const auto ticks = timeTicks(day, day + 86400, c.pixels, 56);
        ASSERT_GE(ticks.size(), 2u) << c.pixels;
        EXPECT_EQ(ticks[1].at - ticks[0].at, c.step) << c.pixels;
        EXPECT_EQ(ticks[0].at, day);
        EXPECT_GE(static_cast<double>(ticks[1].at - ticks[0].at) * c.pixels / 86400.0, 56.0);
    }
    // Zoomed into a few minutes, the ticks fall on whole minutes, not on the view's edge.
    const auto close = timeTicks(day + 3600 + 17, day + 3600 + 17 + 600, 600, 56);
    ASSERT_FALSE(close.empty());
    EXPECT_EQ(close[0].at % 60, 0);
    EXPECT_EQ(close[0].label, "01:01");
}

TEST(TimeTicks, NamesTheDayWhereTheSpanCrossesMidnight) {
    const std::int64_t evening = civilSeconds({2024, 5, 1, 18, 0, 0});
    const auto english = timeTicks(evening, evening + 12 * 3600, 600, 56);
    const auto chinese = timeTicks(evening, evening + 12 * 3600, 600, 56, true);
    const auto midnight = [](const std::vector<TimeTick>& ticks) {
        for (const TimeTick& tick : ticks)
            if (civilTimeOf(tick.at).hour == 0) return tick.label;
        return std::string();
    };
    EXPECT_EQ(midnight(english), "05-02");
    EXPECT_EQ(midnight(chinese), "5月2日");
    EXPECT_EQ(english.front().label, "18:00");
}

}  // namespace
