#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "engine/TaskRunner.h"
#include "tests/support/DownloadSessionProbe.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"

using namespace dvr;
using dvr::test::makeJob;

namespace {

TEST(RemainingTime, HoursAndMinutesOnlyWhenNotZeroSecondsAlways) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {360, "6分0秒"}, {3725, "1小时2分5秒"}, {3605, "1小时5秒"}, {59, "59秒"},
        {3600, "1小时0秒"}, {60, "1分0秒"}, {90061, "25小时1分1秒"}, {-61, "-1分-1秒"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatRemainingTime(seconds), text) << seconds;
}

TEST(RemainingTime, EstimateIsZeroWhenThereIsNoRateOrADivisionFails) {
    EXPECT_EQ(estimateRemainingSeconds(1500, 6, 90000), 360);
    EXPECT_EQ(estimateRemainingSeconds(1500, 0, 90000), 0);   // nothing elapsed
    EXPECT_EQ(estimateRemainingSeconds(5, 6, 90000), 0);      // under 1 KB/s
    EXPECT_EQ(estimateRemainingSeconds(-3, 3, std::numeric_limits<std::int32_t>::min()), 0);  // traps
    EXPECT_EQ(estimateRemainingSeconds(1000, 3, -999), -3);   // truncates toward zero
}

struct MonitorTest : test::EngineTest {
    TaskKey downloadingTask() {
        const TaskKey key = tasks.add(makeJob({100000}));
        runner.startTask(key);
        return key;
    }
    void setCounters(TaskKey key, std::int32_t fileDone, std::int32_t elapsed, std::int32_t remaining) {
        std::lock_guard lock(DownloadSessionProbe(session).lock());
        DownloadTask* task = DownloadSessionProbe(session).tasks().find(key);
        task->fileDone = fileDone;
        task->elapsed = elapsed;
        task->remainingSize = remaining;
    }
    std::string cell(TaskKey key, TaskCell which) { return tasks.cell(key, which); }
};

TEST_F(MonitorTest, SixSecondsIntoAFileShowRateAndRemainingTime) {
    const TaskKey key = downloadingTask();
    setCounters(key, 1500, 3, 90000);  // one tick has passed
    runner.monitorTick();
    EXPECT_EQ(tasks.snapshot(key).elapsed, 6);
    EXPECT_EQ(cell(key, TaskCell::Rate), "2000 kbps");
    EXPECT_EQ(cell(key, TaskCell::RemainingTime), "6分0秒");
    EXPECT_EQ(list.openBatches(), 0);
}

TEST_F(MonitorTest, BelowOneKilobytePerSecondTheRemainingTimeKeepsItsText) {
    const TaskKey key = downloadingTask();
    tasks.row(key).setCellText(TaskCell::RemainingTime, "7分3秒");
    setCounters(key, 5, 3, 90000);
    runner.monitorTick();
    EXPECT_EQ(cell(key, TaskCell::Rate), "6 kbps");
    EXPECT_EQ(cell(key, TaskCell::RemainingTime), "7分3秒");
}

TEST_F(MonitorTest, FirstTickOfANewFileShowsZeroRateAndKeepsTheLastEstimate) {
    const TaskKey key = tasks.add(makeJob({100, 100}));
    runner.startTask(key);
    setCounters(key, 60, 3, 70);
    runner.monitorTick();
    ASSERT_EQ(cell(key, TaskCell::RemainingTime), "7秒");
    tasks.report(key, 0, kFileEnded);
    runner.monitorTick();
    EXPECT_EQ(tasks.snapshot(key).elapsed, 3);
    EXPECT_EQ(cell(key, TaskCell::Rate), "0 kbps");
    EXPECT_EQ(cell(key, TaskCell::RemainingTime), "7秒");
}

TEST_F(MonitorTest, OnlyDownloadingRowsAreVisited) {
    sdk.onLogin = [](const char* address, std::uint16_t) { return std::string(address) == "fail" ? 0 : 1; };
    const TaskKey failed = tasks.add(makeJob({10}), "fail");
    runner.startTask(failed);
    const TaskKey finished = tasks.add(makeJob({10}, {0}));
    runner.startTask(finished);
    const TaskKey connecting = tasks.add(makeJob({10}));  // never started: still 正在连接
    const TaskKey downloading = downloadingTask();
    setCounters(downloading, 30, 0, 10);

    runner.monitorTick();
    for (const TaskKey key : {failed, finished, connecting}) {
        EXPECT_EQ(cell(key, TaskCell::Rate), "") << key;
        EXPECT_EQ(cell(key, TaskCell::RemainingTime), "") << key;
        EXPECT_EQ(tasks.snapshot(key).elapsed, 0) << key;
    }
    EXPECT_EQ(cell(downloading, TaskCell::Rate), "80 kbps");
    EXPECT_EQ(cell(downloading, TaskCell::RemainingTime), "1秒");
}

TEST_F(MonitorTest, AnOwnGuardKeepsTheRowGoingWhenTheEstimateTraps) {
    const TaskKey key = downloadingTask();
    tasks.row(key).setCellText(TaskCell::RemainingTime, "kept");
    setCounters(key, -3, 0, std::numeric_limits<std::int32_t>::min());
    runner.monitorTick();
    EXPECT_EQ(cell(key, TaskCell::Rate), "-8 kbps");
    EXPECT_EQ(cell(key, TaskCell::RemainingTime), "kept");
}

// A task list whose update batch fails on demand, to check that an error ends the tick.
class FailingBatchList final : public TaskList {
public:
    TaskRow& appendRow() override { return inner.appendRow(); }
    void removeRow(TaskRow& row) override { inner.removeRow(row); }
    void beginUpdate() override {
        if (failNext) {
            failNext = false;
            throw std::runtime_error("batch failed");
        }
        inner.beginUpdate();
    }
    void endUpdate() override { inner.endUpdate(); }
    PlainTaskList inner;
    bool failNext = false;
};

TEST(MonitorErrors, AnErrorEndsTheTickAndTheNextTickStartsOver) {
    test::FakeSdk sdk;
    FailingBatchList list;
    test::RecordingOwner owner;
    DownloadSession session{sdk, list, owner};
    session.setTransferPolicy(test::classicPolicy());
    TaskRunner& runner = DownloadSessionProbe(session).runner();
    test::TaskTable tasks{session};
    const TaskKey first = tasks.add(makeJob({1000}));
    const TaskKey second = tasks.add(makeJob({1000}));
    runner.startTask(first);
    runner.startTask(second);

    list.failNext = true;
    EXPECT_NO_THROW(runner.monitorTick());
    ASSERT_TRUE(DownloadSessionProbe(session).lock().try_lock());
    DownloadSessionProbe(session).lock().unlock();
    EXPECT_EQ(tasks.snapshot(first).elapsed, 3);   // advanced before the batch failed
    EXPECT_EQ(tasks.cell(first, TaskCell::Rate), "");
    EXPECT_EQ(tasks.snapshot(second).elapsed, 0);  // never reached
    EXPECT_EQ(tasks.cell(second, TaskCell::Rate), "");

    runner.monitorTick();
    EXPECT_EQ(tasks.snapshot(first).elapsed, 6);
    EXPECT_EQ(tasks.snapshot(second).elapsed, 3);
    EXPECT_EQ(tasks.cell(second, TaskCell::Rate), "0 kbps");
}

}  // namespace
