/*
 * Adds the growth of each file's count to a running total. Each tick samples that total, and the
 * rate is the difference between the newest and oldest samples over their span.
 */
#include "engine/SlidingRate.h"

#include <algorithm>
#include <limits>

namespace dvr {

SlidingRate::SlidingRate(std::int32_t tickSeconds, std::int32_t windowTicks)
    : tickSeconds_(std::max(tickSeconds, 1)), windowTicks_(static_cast<std::size_t>(std::max(windowTicks, 1))) {
    samples_.push_back(0);
}

void SlidingRate::fileReport(std::int32_t receivedKb) {
    // A count that goes back (a library starting the file over) adds nothing until it passes
    // what was counted already.
    if (receivedKb > fileKb_) {
        arrivedKb_ += receivedKb - fileKb_;
        fileKb_ = receivedKb;
    }
}

void SlidingRate::nextFile() { fileKb_ = 0; }

std::int32_t SlidingRate::tick() {
    samples_.push_back(arrivedKb_);
    while (samples_.size() > windowTicks_ + 1) samples_.pop_front();
    const auto spanTicks = static_cast<std::int64_t>(samples_.size() - 1);
    const std::int64_t kb = samples_.back() - samples_.front();
    const std::int64_t kbps = kb * 8 / (spanTicks * tickSeconds_);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(kbps, 0, std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::int32_t> secondsLeftAt(std::int64_t remainingKb, std::int64_t kbps) {
    if (kbps <= 0 || remainingKb < 0) return std::nullopt;
    // Rounds up: 100 KB at 300 kbps gives (800+299)/300 = 3 seconds.
    const std::int64_t seconds = (remainingKb * 8 + kbps - 1) / kbps;
    return static_cast<std::int32_t>(std::min<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace dvr
