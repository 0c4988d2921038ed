#pragma once
// A task's transfer rate: the KB that arrived over the last few seconds, across its files.
// The library reports each file's bytes from zero; a rate per file, restarting with every
// file, reads near zero for a task of many small files and never settles on a slow one. Here
// every report adds what is new since the last one of the same file, the monitor takes a
// sample on each of its ticks, and the rate is what arrived over the last ticks' span: the same
// figure across a file boundary, and zero within that span once nothing arrives.

#include <cstdint>
#include <deque>
#include <optional>

namespace dvr {

class SlidingRate {
public:
    /// `tickSeconds`: the monitor's interval; `windowTicks`: how many of them the rate spans.
    explicit SlidingRate(std::int32_t tickSeconds = 3, std::int32_t windowTicks = 2);

    /// The file in flight has received `receivedKb` so far (by the library's count for it).
    void fileReport(std::int32_t receivedKb);
    /// The reports that follow are of another file (or of the same file fetched afresh).
    void nextFile();
    /// One monitor interval has passed: kbit/s over the window (fewer ticks at the start).
    std::int32_t tick();

    /// Everything that arrived since the task began, in KB.
    std::int64_t arrivedKb() const { return arrivedKb_; }

private:
    std::int32_t tickSeconds_;
    std::size_t windowTicks_;
    std::int64_t arrivedKb_ = 0;
    std::int32_t fileKb_ = 0;           // the file in flight, as last reported
    std::deque<std::int64_t> samples_;  // arrivedKb_ at the last ticks, oldest first; starts at 0
};

/// Seconds until `remainingKb` have arrived at `kbps` (rounded up); nullopt while nothing arrives
/// or nothing is left to say (a negative remainder), so no figure is shown rather than a wrong one.
std::optional<std::int32_t> secondsLeftAt(std::int64_t remainingKb, std::int64_t kbps);

}  // namespace dvr
