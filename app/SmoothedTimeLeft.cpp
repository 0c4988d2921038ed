/*
 * Keeps an exponentially weighted average of the list's rate. Each sample's weight is 1 −
 * exp(−elapsed / timeConstant_), so irregular samples count by the time they cover. The KB still
 * to come are divided by that average.
 */
#include "app/SmoothedTimeLeft.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dvr {

std::optional<std::int32_t> SmoothedTimeLeft::update(Clock::time_point now, std::int64_t remainingKb,
                                                     std::int64_t rateKbps) {
    if (remainingKb <= 0) {
        smoothedKbps_.reset();
        return std::nullopt;
    }
    // Zero rates before the first positive one leave the average unset; once it exists, a zero
    // rate pulls it down.
    if (rateKbps > 0 || smoothedKbps_) {
        const auto rate = static_cast<double>(std::max<std::int64_t>(rateKbps, 0));
        if (!smoothedKbps_) {
            smoothedKbps_ = rate;
        } else {
            const double elapsed = std::chrono::duration<double>(now - lastSample_).count();
            const double constant = std::chrono::duration<double>(timeConstant_).count();
            // With the 30 s constant and samples 3 s apart the weight is about 0.095, so each
            // sample moves the average about a tenth of the way.
            const double weight = 1.0 - std::exp(-std::max(elapsed, 0.0) / constant);
            *smoothedKbps_ += weight * (rate - *smoothedKbps_);
        }
        lastSample_ = now;
    }
    // Below 1 kbit/s no estimate is given rather than a huge one.
    if (!smoothedKbps_ || *smoothedKbps_ < 1.0) return std::nullopt;
    // The rate is in kbit/s, so KB are multiplied by 8: 1000 KB at 800 kbit/s gives 10 s.
    const double seconds = static_cast<double>(remainingKb) * 8.0 / *smoothedKbps_;
    return static_cast<std::int32_t>(std::min(seconds, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace dvr
