#pragma once
// The status bar's time left for the whole list. Each task's rate dips now and then (a file
// ends, the next one starts, a DVR pauses), and one task's dip must not make the list's
// estimate jump: the list's rate is smoothed over tens of seconds (an exponentially weighted
// average, weighted by the time between samples, which come irregularly) and the KB still to
// come are divided by it.

#include <chrono>
#include <cstdint>
#include <optional>

namespace dvr {

class SmoothedTimeLeft {
public:
    using Clock = std::chrono::steady_clock;

    /// `timeConstant`: after that long a lasting change of rate has come through by about 63%.
    explicit SmoothedTimeLeft(Clock::duration timeConstant = std::chrono::seconds(30)) : timeConstant_(timeConstant) {}

    /// The list's state at `now`: KB still to come and the sum of the tasks' rates (kbit/s).
    /// Returns the seconds left at the smoothed rate; nullopt while no rate is known. With
    /// nothing left to come the average starts afresh.
    std::optional<std::int32_t> update(Clock::time_point now, std::int64_t remainingKb, std::int64_t rateKbps);

private:
    Clock::duration timeConstant_;
    std::optional<double> smoothedKbps_;
    Clock::time_point lastSample_;
};

}  // namespace dvr
