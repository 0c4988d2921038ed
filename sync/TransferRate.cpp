#include "sync/TransferRate.h"

namespace dvr {

void TransferRate::note(Clock::time_point at, std::int64_t bytes) {
    if (!samples_.empty() && bytes < samples_.back().second) samples_.clear();
    samples_.emplace_back(at, bytes);
    // Keep one sample at or before the window's start, so the window is always covered.
    while (samples_.size() > 2 && samples_[1].first <= at - window_) samples_.pop_front();
}

std::int64_t TransferRate::bytesPerSecond() const {
    if (samples_.size() < 2) return 0;
    const auto& [firstAt, firstBytes] = samples_.front();
    const auto& [lastAt, lastBytes] = samples_.back();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(lastAt - firstAt).count();
    if (elapsed <= 0) return 0;
    return (lastBytes - firstBytes) * 1000 / elapsed;
}

}  // namespace dvr
