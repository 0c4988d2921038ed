/*
 * Exercises the session's actions on tasks, using the engine fixture and the fake SDK: deleting a
 * task by its row, and listing the selected files of a task. Deletion is checked for order and
 * thread: the record and row are gone under the session lock before the stop and logout run on a
 * worker. It is also checked to make no SDK call when there is no login. The file listing is
 * checked for job order, for each file's outcome, and for empty results when nothing is selected
 * or the row has no key.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/DownloadSession.h"
#include "tests/support/DownloadSessionProbe.h"
#include "engine/TaskRunner.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"

using namespace dvr;
using dvr::test::makeJob;

namespace {

struct TaskActionsTest : test::EngineTest {
    // Compares row addresses with the list's current rows, so a removed row reads as gone without
    // being dereferenced.
    bool listHas(const TaskRow* row) {
        const auto rows = list.rows();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }
};

// The record and the row go first, under TaskLock, so no report can reach them; the stop and
// the log-out follow on a worker, in that order, since either may wait for the DVR.
TEST_F(TaskActionsTest, DeletingADownloadingTaskRemovesItThenStopsAndLogsOutOffTheCallingThread) {
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{64}; };
    const auto job = makeJob({100, 200, 300});
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    TaskRow* row = &tasks.row(key);
    const SdkHandle download = tasks.snapshot(key).downloadHandle;

    std::vector<std::string> seen;
    const auto testThread = std::this_thread::get_id();
    // Each SDK hook records, under the session lock, whether the record and row still exist and
    // which thread it runs on. Because it takes the lock, it cannot run while a deletion still
    // holds the lock.
    const auto look = [&](const char* call) {
        std::lock_guard lock(DownloadSessionProbe(session).lock());
        const bool own = std::this_thread::get_id() == testThread;
        seen.push_back(std::string(call) + ", task " + (DownloadSessionProbe(session).tasks().find(key) ? "there" : "gone") + ", row " +
                       (listHas(row) ? "there" : "gone") + (own ? ", on the caller" : ", on a worker"));
    };
    sdk.onStop = [&](SdkHandle) { look("stop"); };
    sdk.onLogout = [&](SdkHandle) { look("logout"); };
    // waitForWorkers must follow the delete so the worker's stop and logout have both run before
    // seen is compared.
    session.deleteTaskOfRow(*row);
    session.waitForWorkers();

    EXPECT_EQ(seen, (std::vector<std::string>{"stop, task gone, row gone, on a worker",
                                              "logout, task gone, row gone, on a worker"}));
    EXPECT_EQ(sdk.stops, std::vector<SdkHandle>{download});
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{64});
    EXPECT_FALSE(listHas(row));
    EXPECT_FALSE(tasks.inTaskRows(*row));
    {
        std::lock_guard lock(DownloadSessionProbe(session).lock());
        EXPECT_EQ(DownloadSessionProbe(session).tasks().find(key), nullptr);
    }
    // A late report and a tick find nothing; the job is untouched.
    dvrfetchProgressCallback(0, 100, kFileEnded, sdk.downloads.back().userValue);
    session.waitForWorkers();
    runner.monitorTick();
    EXPECT_EQ(sdk.downloads.size(), 1u);
    EXPECT_EQ(job->done, (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_EQ(job->selectedCount, 3);
}

TEST_F(TaskActionsTest, DeletingATaskThatIsNotLoggedInMakesNoSdkCall) {
    sdk.onLogin = [](const char* address, std::uint16_t) { return std::string(address) == "down" ? 0 : 5; };
    const TaskKey failed = tasks.add(makeJob({10}), "down");
    const TaskKey finished = tasks.add(makeJob({10}, {0}));
    const TaskKey stale = tasks.add(makeJob({10, 10}));
    for (const TaskKey key : {failed, finished, stale}) runner.startTask(key);
    ASSERT_EQ(tasks.cell(failed, TaskCell::State), "连接失败");
    ASSERT_EQ(tasks.cell(finished, TaskCell::State), "下载完成");
    {
        // A download handle without a session: still no call.
        std::lock_guard lock(DownloadSessionProbe(session).lock());
        // Zeroing loginHandle leaves a download handle with no session; deleting still makes
        // neither a stop nor a logout call, so the stop also depends on there being a login.
        DownloadSessionProbe(session).tasks().find(stale)->loginHandle = 0;
    }
    const auto logoutsBefore = sdk.logouts.size();
    for (const TaskKey key : {failed, finished, stale}) session.deleteTaskOfRow(tasks.row(key));
    session.waitForWorkers();
    EXPECT_TRUE(sdk.stops.empty());
    EXPECT_EQ(sdk.logouts.size(), logoutsBefore);
    EXPECT_TRUE(list.rows().empty());
}

TEST_F(TaskActionsTest, FileStatusListsTheSelectedFilesInJobOrder) {
    const auto job = makeJob({10, 20, 30, 40}, {0, 1, 0, 1});
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    tasks.report(key, 20, kFileEnded);

    const auto files = session.fileStatus(tasks.row(key));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, job->names[1]);
    EXPECT_EQ(files[0].outcome, FileOutcome::Downloaded);
    EXPECT_EQ(files[1].name, job->names[3]);
    EXPECT_EQ(files[1].outcome, FileOutcome::Pending);

    const TaskKey none = tasks.add(makeJob({10, 20}, {0, 0}));
    EXPECT_TRUE(session.fileStatus(tasks.row(none)).empty());
    PlainTaskRow keyless;
    EXPECT_TRUE(session.fileStatus(keyless).empty());
}

}  // namespace
