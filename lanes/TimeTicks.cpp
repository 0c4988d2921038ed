/*
 * Chooses a round tick step for a time span and labels each tick. The step is the smallest in a
 * fixed list that keeps ticks at least `spacing` pixels apart, or a week when none does. Ticks
 * fall on every multiple of the step from the first at or after `from` through `to`. Midnights get
 * a date label when the span crosses days, and other ticks show seconds only when the step is
 * under a minute.
 */
#include "lanes/TimeTicks.h"

#include <array>
#include <cstdio>

#include "lanes/LaneTime.h"

namespace dvr {

std::vector<TimeTick> timeTicks(std::int64_t from, std::int64_t to, double pixels, double spacing, bool chineseDates) {
    std::vector<TimeTick> ticks;
    if (to <= from || pixels <= 0) return ticks;
    static constexpr std::array<std::int64_t, 16> kSteps{
        1, 5, 10, 30, 60, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 7 * 86400};
    const double secondsPerPixel = static_cast<double>(to - from) / pixels;
    std::int64_t step = kSteps.back();
    for (const std::int64_t candidate : kSteps) {
        // From 0 to 3600 over 600 pixels is 6 seconds per pixel: a 60-second step is 10 pixels and
        // a 300-second step is 50, so a spacing of 50 picks 300.
        if (static_cast<double>(candidate) / secondsPerPixel >= spacing) {
            step = candidate;
            break;
        }
    }
    // Comparing the day of month alone would miss a span exactly a month long, hence the length
    // test too.
    const bool crossesDays = civilTimeOf(from).day != civilTimeOf(to).day || to - from > 86400;
    // Round steps on the civil clock: the first multiple of the step at or after `from`.
    std::int64_t at = from % step == 0 ? from : from + (step - ((from % step) + step) % step);
    for (; at <= to; at += step) {
        const CivilTime time = civilTimeOf(at);
        char label[32];
        if (crossesDays && time.hour == 0 && time.minute == 0 && time.second == 0) {
            if (chineseDates)
                std::snprintf(label, sizeof label, "%d月%d日", time.month, time.day);
            else
                std::snprintf(label, sizeof label, "%02d-%02d", time.month, time.day);
        } else if (step < 60) {
            std::snprintf(label, sizeof label, "%02d:%02d:%02d", time.hour, time.minute, time.second);
        } else {
            std::snprintf(label, sizeof label, "%02d:%02d", time.hour, time.minute);
        }
        ticks.push_back({at, label});
    }
    return ticks;
}

}  // namespace dvr
