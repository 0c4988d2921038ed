#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/SmoothedTimeLeft.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

// 20 tasks at 1000 kbit/s each; every 3 seconds (the monitor's tick) some of them dip to a
// twentieth of that for one tick, as a task does between two files. The list's time left goes
// down steadily: no tick moves it by more than a few percent beyond the seconds that passed.
TEST(SmoothedTimeLeft, MomentaryDipsOfSomeOfTwentyTasksDoNotMakeTheTotalJump) {
    constexpr int kTasks = 20;
    SmoothedTimeLeft timeLeft;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> dippers(0, 4);
    auto now = SmoothedTimeLeft::Clock::time_point{} + 1h;
    std::int64_t remainingKb = 20LL * 1024 * 1024;  // 20 GB
    std::optional<std::int32_t> previous;
    for (int tick = 0; tick < 200; ++tick) {
        std::int64_t kbps = 0;
        const int dipping = tick == 0 ? 0 : dippers(random);
        for (int task = 0; task < kTasks; ++task) kbps += task < dipping ? 50 : 1000;
        const auto seconds = timeLeft.update(now, remainingKb, kbps);
        ASSERT_TRUE(seconds.has_value());
        if (previous) {
            const double expected = *previous - 3.0;
            EXPECT_LT(std::abs(*seconds - expected), 0.03 * expected)
                << "tick " << tick << ": " << *previous << " s, then " << *seconds << " s";
        }
        previous = seconds;
        // 20 tasks at 1000 kbit/s bring 2500 KB a second, less while some dip.
        remainingKb -= kbps * 3 / 8;
        now += 3s;
    }
}

// A lasting change of rate does come through, within a minute or two.
TEST(SmoothedTimeLeft, ALastingChangeOfRateComesThroughAndNothingLeftResets) {
    SmoothedTimeLeft timeLeft;
    auto now = SmoothedTimeLeft::Clock::time_point{} + 1h;
    const std::int64_t remainingKb = 1000000;
    EXPECT_EQ(timeLeft.update(now, remainingKb, 0), std::nullopt);  // no rate known yet
    EXPECT_EQ(timeLeft.update(now, remainingKb, 8000), 1000);       // 1000 KB/s
    for (int tick = 0; tick < 60; ++tick) timeLeft.update(now += 3s, remainingKb, 4000);
    const auto halved = timeLeft.update(now += 3s, remainingKb, 4000);
    ASSERT_TRUE(halved.has_value());
    EXPECT_NEAR(*halved, 2000, 40);
    EXPECT_EQ(timeLeft.update(now += 3s, 0, 4000), std::nullopt);
    EXPECT_EQ(timeLeft.update(now += 3s, remainingKb, 16000), 500);  // started afresh
}

}  // namespace
