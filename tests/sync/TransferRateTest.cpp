// The progress line's rate: bytes over the last few seconds, from the samples it was given.

#include <gtest/gtest.h>

#include "sync/TransferRate.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

TEST(TransferRate, IsTheBytesOverTheLastFewSeconds) {
    TransferRate rate(3000ms);
    const auto start = TransferRate::Clock::time_point{} + 100s;
    EXPECT_EQ(rate.bytesPerSecond(), 0);
    rate.note(start, 0);
    EXPECT_EQ(rate.bytesPerSecond(), 0);  // one sample says nothing yet
    // 1 MB/s for 5 s in quarter-second samples, as the progress view takes them.
    for (int tick = 1; tick <= 20; ++tick) rate.note(start + tick * 250ms, tick * 256 * 1024);
    EXPECT_EQ(rate.bytesPerSecond(), 1024 * 1024);
    // Then the DVR slows to a quarter: after a window, the old pace is forgotten.
    for (int tick = 1; tick <= 16; ++tick) rate.note(start + 5s + tick * 250ms, 5 * 1024 * 1024 + tick * 64 * 1024);
    EXPECT_EQ(rate.bytesPerSecond(), 256 * 1024);
}

TEST(TransferRate, StartsAnewWhenTheCountDrops) {
    TransferRate rate(3000ms);
    const auto start = TransferRate::Clock::time_point{} + 100s;
    rate.note(start, 0);
    rate.note(start + 1s, 500000);
    rate.note(start + 2s, 1000);  // a failed file's partial bytes were dropped
    EXPECT_EQ(rate.bytesPerSecond(), 0);
    rate.note(start + 3s, 201000);
    EXPECT_EQ(rate.bytesPerSecond(), 200000);
}

}  // namespace
