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

struct MonitorTest : test::EngineTest {
    TaskKey downloadingTask() {
        const TaskKey key = tasks.add(makeJob({100000}));
        runner.startTask(key);
        return key;
    }
    std::string cell(TaskKey key, TaskCell which) { return tasks.cell(key, which); }
};

// The rate is what arrived over the last two ticks (six seconds), the time left what is still
// to come at that rate; once nothing arrives the rate is 0 within the window and the time left
// is blank, never a figure that grows.
TEST_F(MonitorTest, TheRateSpansTheLastTicksAndFallsToZeroWhenNothingArrives) {
    const TaskKey key = downloadingTask();
    tasks.report(key, 100000, 4500);
    runner.monitorTick();
    EXPECT_EQ(cell(key, TaskCell::Rate), "12000 kbps");          // 4500 KB in 3 s
    EXPECT_EQ(cell(key, TaskCell::RemainingTime), "1分4秒");     // 95500 KB at 1500 KB/s
    tasks.report(key, 100000, 6000);
    runner.monitorTick();
    EXPECT_EQ(cell(key, TaskCell::Rate), "8000 kbps");           // 6000 KB in 6 s
    EXPECT_EQ(cell(key, TaskCell::RemainingTime), "1分34秒");
    runner.monitorTick();
    EXPECT_EQ(cell(key, TaskCell::Rate), "2000 kbps");           // 1500 KB in the last 6 s
    runner.monitorTick();
    EXPECT_EQ(cell(key, TaskCell::Rate), "0 kbps");
    EXPECT_EQ(cell(key, TaskCell::RemainingTime), "");
    EXPECT_EQ(list.openBatches(), 0);
}

// A new file does not start the rate afresh: the task's bytes run on across it.
TEST_F(MonitorTest, AFileBoundaryKeepsTheRate) {
    const TaskKey key = tasks.add(makeJob({100, 100}));
    runner.startTask(key);
    tasks.report(key, 100, 100);
    runner.monitorTick();
    EXPECT_EQ(cell(key, TaskCell::Rate), "266 kbps");
    tasks.endOfFile(key);
    tasks.report(key, 100, 50);
    runner.monitorTick();
    EXPECT_EQ(cell(key, TaskCell::Rate), "200 kbps");  // 150 KB in 6 s, not 50 KB of a new file
    EXPECT_EQ(cell(key, TaskCell::RemainingTime), "2秒");
}

TEST_F(MonitorTest, OnlyDownloadingRowsAreVisited) {
    sdk.onLogin = [](const char* address, std::uint16_t) { return std::string(address) == "fail" ? 0 : 1; };
    const TaskKey failed = tasks.add(makeJob({10}), "fail");
    runner.startTask(failed);
    const TaskKey finished = tasks.add(makeJob({10}, {0}));
    runner.startTask(finished);
    const TaskKey connecting = tasks.add(makeJob({10}));  // never started: still 正在连接
    const TaskKey downloading = downloadingTask();
    tasks.report(downloading, 100000, 30);

    runner.monitorTick();
    for (const TaskKey key : {failed, finished, connecting}) {
        EXPECT_EQ(cell(key, TaskCell::Rate), "") << key;
        EXPECT_EQ(cell(key, TaskCell::RemainingTime), "") << key;
    }
    EXPECT_EQ(cell(downloading, TaskCell::Rate), "80 kbps");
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
    EXPECT_EQ(tasks.cell(first, TaskCell::Rate), "");
    EXPECT_EQ(tasks.cell(second, TaskCell::Rate), "");  // never reached

    runner.monitorTick();
    EXPECT_EQ(tasks.cell(first, TaskCell::Rate), "0 kbps");
    EXPECT_EQ(tasks.cell(second, TaskCell::Rate), "0 kbps");
}

}  // namespace
