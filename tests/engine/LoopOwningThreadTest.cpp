/*
 * Checks LoopOwningThread on a fake SDK, driving its loop in 5 ms slices. A posted start logs in
 * on another thread, writes results back through the loop and logs out no sooner than a second
 * after completion. A failed account lookup goes to onStartError with no login. A login that never
 * returns is given up after loginGiveUp, and its late session is logged out. The monitor writes
 * the rate cell, and shutdown stops running downloads and logs out every session, waiting for
 * logins still in progress.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/LoopOwningThread.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"

using namespace dvr;
using namespace std::chrono_literals;
using dvr::test::makeJob;

namespace {

// window is built after sdk, list and loop, and tasks on its session, so destruction goes the
// other way.
struct LoopOwnerTest : ::testing::Test {
    test::FakeSdk sdk;
    PlainTaskList list;
    MessageLoop loop;
    LoopOwningThread window{loop, sdk, list};
    test::TaskTable tasks{window.session()};

    // Same pumping as elsewhere, but the deadline test is >=, with 5 ms slices and a 5 s default.
    template <typename Done>
    bool runUntil(Done done, std::chrono::milliseconds limit = 5000ms) {
        const auto deadline = MessageLoop::Clock::now() + limit;
        while (!done()) {
            if (MessageLoop::Clock::now() >= deadline) return false;
            loop.runUntil(MessageLoop::Clock::now() + 5ms);
        }
        return true;
    }
    // Reads the logouts under the fake SDK's mutex.
    std::size_t logoutCount() {
        std::lock_guard lock(sdk.mutex);
        return sdk.logouts.size();
    }
};

TEST_F(LoopOwnerTest, StartRunsTheLoginOffTheLoopAndLogsOutASecondAfterCompletion) {
    std::thread::id loginThread;
    sdk.onLogin = [&](const char*, std::uint16_t) {
        // Records the login's thread so the test can show it was not the loop's.
        loginThread = std::this_thread::get_id();
        return SdkHandle{12};
    };
    const TaskKey key = tasks.add(makeJob({10}, {0}));
    window.postStartTask(key);
    // The posted start counts as pending work as soon as it is posted.
    EXPECT_EQ(window.pendingWork(), 1);
    const auto started = MessageLoop::Clock::now();
    ASSERT_TRUE(runUntil([&] { return tasks.cell(key, TaskCell::State) == "下载完成"; }));
    EXPECT_NE(loginThread, std::this_thread::get_id());
    EXPECT_TRUE(tasks.inTaskRows(tasks.row(key)));
    // No logout yet at completion, since it comes only after a delay.
    EXPECT_EQ(logoutCount(), 0u);

    ASSERT_TRUE(runUntil([&] { return window.pendingWork() == 0; }));
    // At least 1000 ms pass between posting and the logout draining the last pending work.
    EXPECT_GE(MessageLoop::Clock::now() - started, 1000ms);
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{12});
}

TEST_F(LoopOwnerTest, AStartErrorReachesTheHandlerAndTheTaskStaysConnecting) {
    std::vector<std::string> errors;
    window.onStartError = [&](TaskKey, const std::exception& error) { errors.emplace_back(error.what()); };
    // The account lookup throws before any login, so loginCount stays 0.
    window.session().setAccountLookup(
        [](const std::string&, std::uint16_t) -> LoginAccount { throw std::runtime_error("settings unreadable"); });
    const TaskKey key = tasks.add(makeJob({10}));
    window.postStartTask(key);
    ASSERT_TRUE(runUntil([&] { return window.pendingWork() == 0; }));
    EXPECT_EQ(errors, std::vector<std::string>{"settings unreadable"});
    EXPECT_EQ(sdk.loginCount.load(), 0);
    EXPECT_EQ(tasks.cell(key, TaskCell::State), "正在连接");
    // The state cell keeps its first text and the row is not among the task rows.
    EXPECT_FALSE(tasks.inTaskRows(tasks.row(key)));
}

// A library that never returns from a login (an address that swallows packets, a vendor's
// library without a timeout of its own) must not leave its task connecting for ever: the task
// is given up as unable to connect, and a session the library opens after all is closed.
TEST_F(LoopOwnerTest, ALoginThatDoesNotReturnIsGivenUpAndItsLateSessionClosed) {
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    // The login blocks until the test opens the gate, then returns handle 31.
    sdk.onLogin = [&](const char*, std::uint16_t) {
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
        return SdkHandle{31};
    };
    TransferPolicy policy;
    // A 200 ms give-up ends the task while the login is still blocked.
    policy.loginGiveUp = 200ms;
    window.session().setTransferPolicy(policy);
    const TaskKey key = tasks.add(makeJob({10}));
    window.postStartTask(key);
    ASSERT_TRUE(runUntil([&] { return window.pendingWork() == 0; }));
    EXPECT_EQ(tasks.cell(key, TaskCell::State), "连接失败");
    EXPECT_TRUE(tasks.inTaskRows(tasks.row(key)));
    // No logout yet, because the blocked login has returned no handle.
    EXPECT_EQ(logoutCount(), 0u);

    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    // Once the login returns, its session 31 is logged out and no download is ever requested.
    ASSERT_TRUE(runUntil([&] { return logoutCount() == 1; }));
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{31});
    EXPECT_EQ(tasks.cell(key, TaskCell::State), "连接失败");
    EXPECT_EQ(sdk.downloadCount.load(), 0);
}

TEST_F(LoopOwnerTest, TheMonitorTicksOnItsInterval) {
    const TaskKey key = tasks.add(makeJob({1000}));
    window.postStartTask(key);
    ASSERT_TRUE(runUntil([&] { return tasks.cell(key, TaskCell::State) == "正在下载"; }));
    // The monitor starts only after downloading has begun, so the rate it writes is its own.
    window.startMonitor(10ms);
    // Only the monitor writes the rate: nothing arrived, so it says 0.
    ASSERT_TRUE(runUntil([&] { return tasks.cell(key, TaskCell::Rate) == "0 kbps"; }));
}

TEST_F(LoopOwnerTest, ShutdownStopsDownloadsAndLogsOutEverySessionIncludingLoginsInFlight) {
    std::atomic<bool> releaseLogin{false};
    sdk.onLogin = [&](const char* address, std::uint16_t) {
        if (std::string(address) == "slow")
            while (!releaseLogin) std::this_thread::sleep_for(1ms);
        return std::string(address) == "slow" ? SdkHandle{2} : SdkHandle{1};
    };
    const TaskKey running = tasks.add(makeJob({1000}));
    const TaskKey slow = tasks.add(makeJob({1000}), "slow");
    const TaskKey finished = tasks.add(makeJob({1000}, {0}));
    window.postStartTask(running);
    window.postStartTask(slow);
    window.postStartTask(finished);
    // The row says "正在下载" before the download request has returned its handle (the request
    // runs on a worker), so wait for the handle itself.
    ASSERT_TRUE(runUntil([&] {
        return tasks.cell(running, TaskCell::State) == "正在下载" && tasks.snapshot(running).downloadHandle != 0 &&
               tasks.cell(finished, TaskCell::State) == "下载完成";
    }));
    const SdkHandle download = tasks.snapshot(running).downloadHandle;

    // Frees the slow login 20 ms into shutdown, so shutdown must wait for a login still in
    // progress.
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        releaseLogin = true;
    });
    window.shutdown(tasks.keys());
    releaser.join();

    // Only the running task's download is stopped.
    EXPECT_EQ(sdk.stops, std::vector<SdkHandle>{download});
    std::vector<SdkHandle> logouts = sdk.logouts;
    std::sort(logouts.begin(), logouts.end());
    EXPECT_EQ(logouts, (std::vector<SdkHandle>{1, 1, 2}));  // running, finished (posted), slow
    EXPECT_EQ(window.pendingWork(), 0);
    EXPECT_EQ(sdk.downloads.size(), 1u);  // the slow task never started a download
}

}  // namespace
