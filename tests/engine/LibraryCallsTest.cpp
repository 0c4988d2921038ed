// SDK calls on threads of their own: what follows a call runs only while the calls are open,
// and closing waits a grace period, then leaves a call that does not return behind.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/LibraryCalls.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

// A library call that blocks until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

TEST(LibraryCalls, WhatFollowsACallRunsOnceItReturnsAndWaitingCountsOnlyCallsNotYetStuck) {
    LibraryCalls calls;
    Gate gate;
    std::atomic<int> followed{0};
    calls.run("quick", [] {}, [&] { ++followed; });
    calls.run("hanging", [&] { gate.wait(); }, [&] { followed += 10; });

    // The quick call is waited for; the hanging one only until it has run for the given time.
    EXPECT_TRUE(calls.waitUntilOnlyStuck(200ms));
    EXPECT_EQ(followed.load(), 1);
    const auto stuck = calls.runningFor(200ms);
    ASSERT_EQ(stuck.size(), 1u);
    EXPECT_EQ(stuck[0].what, "hanging");
    EXPECT_FALSE(calls.waitUntilOnlyStuck(200ms));  // nothing left that is not stuck

    gate.release();
    calls.close(5s);
    EXPECT_EQ(followed.load(), 11);
    EXPECT_TRUE(calls.runningFor(0s).empty());
}

TEST(LibraryCalls, ClosingLeavesACallThatDoesNotReturnBehindAndNothingFollowsItLater) {
    Gate gate;
    std::atomic<bool> followed{false};
    std::atomic<bool> returned{false};
    {
        LibraryCalls calls;
        calls.run("stop of a transfer", [&] { gate.wait(); returned = true; }, [&] { followed = true; });
        const auto leftBehind = calls.close(50ms);
        ASSERT_EQ(leftBehind.size(), 1u);
        EXPECT_EQ(leftBehind[0].what, "stop of a transfer");
        calls.run("after closing", [&] { followed = true; });  // runs nothing
    }
    gate.release();  // the call comes back after its owner went
    for (int i = 0; i < 1000 && !returned; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(followed.load());
}

}  // namespace
