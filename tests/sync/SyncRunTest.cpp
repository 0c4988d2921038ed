// A sync's listings run on threads of their own, and a stop does not wait for a slow one.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ledger/Ledger.h"
#include "sync/SyncRun.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

// A query the stop gave up on finishes after the run, its ledger and its folder are gone: its
// thread must touch none of them (under the address sanitizer a touch fails the test).
TEST(SyncRun, AQueryGivenUpAtAStopTouchesNothingOfTheRunWhenItEnds) {
    test::FakeSdk sdk;
    std::mutex mutex;
    std::condition_variable released;
    bool listingEntered = false, release = false;
    sdk.onRecordQuery = [&](std::int32_t, const SdkTime&, const SdkTime&, RecordFileInfo*, std::int32_t,
                            std::int32_t* count) {
        std::unique_lock lock(mutex);
        listingEntered = true;
        released.wait(lock, [&] { return release; });
        *count = 0;
        return 1;
    };
    std::promise<void> loggedOut;
    sdk.onLogout = [&](SdkHandle) { loggedOut.set_value(); };

    {
        test::TempFolder out;
        Ledger ledger(out.path());
        SyncOptions options;
        options.targets = {{"10.0.0.1", 37777}};
        options.from = {2024, 5, 1, 0, 0, 0};
        options.to = {2024, 5, 2, 0, 0, 0};
        options.outputFolder = out.path();
        SyncRun run(sdk, ledger, options);
        const SyncOutcome outcome = run.run([&] {
            std::lock_guard lock(mutex);
            return listingEntered;
        }, {});
        EXPECT_TRUE(outcome.stopped);
        EXPECT_TRUE(outcome.queriesLeftRunning);
    }
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_EQ(loggedOut.get_future().wait_for(30s), std::future_status::ready);
    // The thread hands its result to its own slot after the log-out; give it the moment.
    std::this_thread::sleep_for(200ms);
}

}  // namespace
