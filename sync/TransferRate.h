#pragma once
// The rate a person watching a sync expects: bytes that reached the disk over the last few
// seconds. The engine's own rate cell is the current file's average in whole monitor ticks,
// which reads far too low for files shorter than a few ticks.

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace dvr {

class TransferRate {
public:
    using Clock = std::chrono::steady_clock;

    explicit TransferRate(std::chrono::milliseconds window = std::chrono::milliseconds(3000)) : window_(window) {}

    /// Notes that `bytes` had arrived in all by `at` (a count that only grows, but may restart
    /// lower when a failed file's partial bytes are dropped: the window then starts anew).
    void note(Clock::time_point at, std::int64_t bytes);

    /// Bytes per second over the window; 0 until two notes lie apart.
    std::int64_t bytesPerSecond() const;

private:
    std::chrono::milliseconds window_;
    std::deque<std::pair<Clock::time_point, std::int64_t>> samples_;
};

}  // namespace dvr
