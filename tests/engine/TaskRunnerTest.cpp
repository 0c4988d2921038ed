/*
 * Drives TaskRunner through the engine fixture and a fake SDK. It checks how a started task logs
 * in, requests its selected files one at a time, moves on at each end-of-file report and finishes
 * with a posted logout. Reports come in through tasks.report or dvrfetchProgressCallback, with the
 * task key as the SDK user value. Results are read back from row cells, from registry snapshots
 * taken under the session lock, from the fake SDK's recorded calls and from the poster's logouts.
 * Further cases cover login retries and failure reasons, account lookup, refused requests, reports
 * for deleted tasks, errors in the middle of an update, trace texts, and reports racing monitor
 * ticks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "text/IntegerText.h"
#include "tests/support/DownloadSessionProbe.h"
#include "engine/DebugTrace.h"
#include "engine/RecordingFiles.h"
#include "engine/TaskRunner.h"
#include "sdk/LoginErrorCodes.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"

using namespace dvr;
using dvr::test::makeJob;

namespace {

struct RunnerTest : test::EngineTest {
    void report(TaskKey key, std::int32_t total, std::int32_t received) {
        tasks.report(key, total, received);
    }
    // Sends kFileEnded in the received position with a total of 0; this is the end signal that
    // moves the runner on to the next selected file.
    void endOfFile(TaskKey key) { report(key, 0, kFileEnded); }
    std::string cell(TaskKey key, TaskCell which) { return tasks.cell(key, which); }
};

// Files 0 and 2 are unselected, so they are passed over without any SDK call; file 1 goes to its
// part path under login 77, with the task key as the user value.
TEST_F(RunnerTest, OnlyTheMiddleOfThreeFilesIsDownloaded) {
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{77}; };
    const auto job = makeJob({100, 200, 300}, {0, 1, 0});
    const TaskKey key = tasks.add(job);
    runner.startTask(key);

    ASSERT_EQ(sdk.downloads.size(), 1u);
    EXPECT_EQ(sdk.downloads[0].login, 77);
    EXPECT_EQ(sdk.downloads[0].savePath, partPathOf(job->names[1]));
    EXPECT_EQ(sdk.downloads[0].file.size, 200);
    EXPECT_EQ(sdk.downloads[0].userValue, static_cast<SdkUserValue>(key));
    EXPECT_EQ(sdk.downloads[0].callback, &dvrfetchProgressCallback);
    EXPECT_EQ(cell(key, TaskCell::State), "正在下载");
    EXPECT_EQ(cell(key, TaskCell::LoginState), "成功");
    // Progress is the file index over the file count, truncated: skipping file 0 puts the index at
    // 1, so 1 of 3 shows 33%.
    EXPECT_EQ(cell(key, TaskCell::Progress), "33%");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "0");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "0");
    EXPECT_TRUE(tasks.inTaskRows(tasks.row(key)));
    const DownloadTask started = tasks.snapshot(key);
    EXPECT_EQ(started.fileIndex, 1);
    EXPECT_EQ(started.pendingSize, 0);  // selectedSize 200 minus the requested file's 200
    EXPECT_EQ(started.loginHandle, 77);

    // Remaining size is pending plus the file's reported total minus what has arrived: 0 + 200 −
    // 50 = 150, with fileDone holding the 50.
    report(key, 200, 50);
    EXPECT_EQ(tasks.snapshot(key).fileDone, 50);
    EXPECT_EQ(tasks.snapshot(key).remainingSize, 150);

    // Filling the rate and time cells first shows that finishing the task clears them.
    tasks.row(key).setCellText(TaskCell::Rate, "400 kbps");
    tasks.row(key).setCellText(TaskCell::RemainingTime, "3秒");
    const SdkHandle downloadHandle = started.downloadHandle;
    endOfFile(key);

    EXPECT_EQ(cell(key, TaskCell::Progress), "100%");
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "1");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "0");
    EXPECT_EQ(cell(key, TaskCell::Rate), "");
    EXPECT_EQ(cell(key, TaskCell::RemainingTime), "");
    // The finished file's download is stopped by its handle. The logout goes through the poster,
    // not straight to the SDK, and the record's login and download handles are both zeroed.
    EXPECT_EQ(sdk.stops, std::vector<SdkHandle>{downloadHandle});
    EXPECT_EQ(job->done, (std::vector<std::int32_t>{0, 1, 0}));
    EXPECT_EQ(poster.loggedOut(), std::vector<SdkHandle>{77});
    const DownloadTask finished = tasks.snapshot(key);
    EXPECT_EQ(finished.loginHandle, 0);
    EXPECT_EQ(finished.downloadHandle, 0);
    // The index runs one past the last file (3 of 3) once the task is done, and no further request
    // follows.
    EXPECT_EQ(finished.fileIndex, 3);
    EXPECT_EQ(sdk.downloads.size(), 1u);
    // Every update batch opened while the end was handled has been closed again.
    EXPECT_EQ(list.openBatches(), 0);
}

TEST_F(RunnerTest, ThreeSelectedFilesAdvanceOneByOne) {
    const auto job = makeJob({100, 200, 300});
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    EXPECT_EQ(cell(key, TaskCell::Progress), "0%");
    // pendingSize is the selected total minus the file just requested: 100 + 200 + 300 − 100 =
    // 500.
    EXPECT_EQ(tasks.snapshot(key).pendingSize, 500);

    report(key, 200, 20);  // a total that differs from the record's size is taken as reported
    // 500 pending plus the reported total of 200 minus the 20 received gives 680.
    EXPECT_EQ(tasks.snapshot(key).remainingSize, 680);

    endOfFile(key);
    EXPECT_EQ(cell(key, TaskCell::Progress), "33%");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "1");
    const DownloadTask second = tasks.snapshot(key);
    EXPECT_EQ(second.fileIndex, 1);
    EXPECT_EQ(second.fileDone, 0);
    // Requesting file 1 takes its 200 off pending, leaving 300, and fileDone starts again from 0.
    EXPECT_EQ(second.pendingSize, 300);

    endOfFile(key);
    EXPECT_EQ(cell(key, TaskCell::Progress), "66%");
    endOfFile(key);
    EXPECT_EQ(cell(key, TaskCell::Progress), "100%");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "3");
    // Each file's done flag is set as its end is counted, so all three read 1 after three ends.
    EXPECT_EQ(job->done, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(sdk.downloads.size(), 3u);
}

TEST_F(RunnerTest, NothingSelectedCompletesRightAfterTheLogin) {
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{5}; };
    const TaskKey key = tasks.add(makeJob({10, 20, 30, 40}, {0, 0, 0, 0}));
    runner.startTask(key);

    // With nothing selected, the runner passes all four files right after login. The task
    // completes at 100% with both counts 0, no request and one posted logout for handle 5.
    EXPECT_TRUE(sdk.downloads.empty());
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(cell(key, TaskCell::Progress), "100%");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "0");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "0");
    EXPECT_EQ(poster.loggedOut(), std::vector<SdkHandle>{5});
    EXPECT_EQ(tasks.snapshot(key).loginHandle, 0);
    EXPECT_TRUE(tasks.inTaskRows(tasks.row(key)));
}

TEST(RunnerLogin, LoginAttemptsStopAtTheFirstHandleAndGiveUpAfterFive) {
    struct Case {
        int succeedOnAttempt;  // 0: never
        int expectedAttempts;
    };
    for (const Case c : {Case{0, 5}, Case{1, 1}, Case{3, 3}, Case{5, 5}}) {
        test::FakeSdk localSdk;
        PlainTaskList localList;
        test::RecordingOwner localOwner;
        // The session's fixed account is what every login attempt passes, as lastUser and
        // lastPassword show below.
        DownloadSession localSession{localSdk, localList, localOwner, LoginAccount{"operator", "secret"}};
        localSession.setTransferPolicy(test::classicPolicy());
        TaskRunner& localRunner = DownloadSessionProbe(localSession).runner();
        test::TaskTable localTasks{localSession};
        // attempt is counted inside the mutable lambda, so handle 9 comes back only on attempt
        // number succeedOnAttempt. With 0 no attempt ever matches, and all five return 0.
        localSdk.onLogin = [&, attempt = 0](const char*, std::uint16_t) mutable {
            return ++attempt == c.succeedOnAttempt ? SdkHandle{9} : SdkHandle{0};
        };
        const TaskKey key = localTasks.add(makeJob({10}), "127.0.0.3", 9902);
        localRunner.startTask(key);

        EXPECT_EQ(localSdk.loginCount.load(), c.expectedAttempts) << c.succeedOnAttempt;
        EXPECT_EQ(localSdk.lastAddress, "127.0.0.3");
        EXPECT_EQ(localSdk.lastPort, 9902);
        EXPECT_EQ(localSdk.lastUser, "operator");
        EXPECT_EQ(localSdk.lastPassword, "secret");
        // The row joins the task rows whether or not the login succeeded.
        EXPECT_TRUE(localTasks.inTaskRows(localTasks.row(key)));
        // A failed login leaves progress and counts blank and requests nothing. It posts no
        // logout, since there is no handle to close.
        if (c.succeedOnAttempt == 0) {
            EXPECT_EQ(localTasks.cell(key, TaskCell::State), "连接失败");
            EXPECT_EQ(localTasks.cell(key, TaskCell::LoginState), "失败");
            EXPECT_EQ(localTasks.cell(key, TaskCell::Progress), "");
            EXPECT_EQ(localTasks.cell(key, TaskCell::DoneCount), "");
            EXPECT_EQ(localTasks.cell(key, TaskCell::FailedCount), "");
            EXPECT_TRUE(localSdk.downloads.empty());
            EXPECT_TRUE(localOwner.loggedOut().empty());
        } else {
            EXPECT_EQ(localTasks.cell(key, TaskCell::State), "正在下载");
            EXPECT_EQ(localSdk.downloads.size(), 1u);
        }
    }
}

TEST_F(RunnerTest, EachTaskLogsInWithItsAddresssAccountLookedUpOnTheOwningThread) {
    std::vector<std::string> lookedUp;
    session.setAccountLookup([&](const std::string& address, std::uint16_t port) {
        lookedUp.push_back(address + ":" + std::to_string(port));
        return address == "10.0.0.5" ? LoginAccount{"cam", "pw9"} : LoginAccount{"admin", "qorvu"};
    });
    const TaskKey own = tasks.add(makeJob({10}), "10.0.0.5", 9901);
    const TaskKey other = tasks.add(makeJob({10}), "10.0.0.6", 9901);

    // prepareStart runs the account lookup on the calling thread and puts the account into the
    // returned target, so every lookup has happened before any login. login then needs only the
    // target and the SDK.
    const auto ownTarget = runner.prepareStart(own);
    const auto otherTarget = runner.prepareStart(other);
    ASSERT_TRUE(ownTarget && otherTarget);
    EXPECT_EQ(lookedUp, (std::vector<std::string>{"10.0.0.5:9901", "10.0.0.6:9901"}));  // before any login, here

    TaskRunner::login(sdk, *ownTarget);
    EXPECT_EQ(sdk.lastUser, "cam");
    EXPECT_EQ(sdk.lastPassword, "pw9");
    TaskRunner::login(sdk, *otherTarget);
    EXPECT_EQ(sdk.lastUser, "admin");
    EXPECT_EQ(sdk.lastPassword, "qorvu");
}

TEST_F(RunnerTest, RefusedRequestsCountAsFailedAndTheNextFileIsTried) {
    // downloadCount reads 1 only during the first request, so file 0 is refused with handle 0 and
    // every later request gets 200.
    sdk.onDownload = [this](const test::FakeSdk::DownloadRequest&) {
        return sdk.downloadCount.load() == 1 ? SdkHandle{0} : SdkHandle{200};
    };
    const auto job = makeJob({100, 200, 300});
    const TaskKey key = tasks.add(job);
    runner.startTask(key);

    // The refusal counts as failed and the runner moves on at once: the second request is for file
    // 1, with no report in between.
    ASSERT_EQ(sdk.downloads.size(), 2u);
    EXPECT_EQ(sdk.downloads[1].savePath, partPathOf(job->names[1]));
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "1");
    EXPECT_EQ(cell(key, TaskCell::Progress), "33%");
    EXPECT_EQ(tasks.snapshot(key).pendingSize, 300);  // the refused file was subtracted too
}

TEST_F(RunnerTest, EveryRequestRefusedRunsStraightToCompletion) {
    sdk.onDownload = [](const test::FakeSdk::DownloadRequest&) { return SdkHandle{0}; };
    const TaskKey key = tasks.add(makeJob({1, 2, 3}));
    runner.startTask(key);
    // Refusals never wait on a report: all three files are requested and counted failed, and the
    // task completes with a single logout.
    EXPECT_EQ(sdk.downloads.size(), 3u);
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "0");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "3");
    EXPECT_EQ(cell(key, TaskCell::Progress), "100%");
    EXPECT_EQ(poster.loggedOut().size(), 1u);
}

// Why a login failed: the library's table where it has a meaning for the code; for a code
// nobody knows, a login that took seconds was not answered, one that came back at once is
// only its number.
TEST(RunnerLogin, TheLastAttemptsFailureIsKeptByTheLibrarysMeaningOrItsTime) {
    // Code 17 has no meaning in a default LoginErrorTable, so the time taken decides: 20 ms gives
    // Unknown and 5 s gives NoAnswer, and 17 is kept either way.
    const LoginErrorTable vendorTable;
    // A code the table knows keeps that meaning even after a 5 s login.
    EXPECT_EQ(loginFailureOf(standInLoginErrors(), login_error::kWrongAccount, std::chrono::seconds(5)),
              (LoginFailure{LoginProblem::WrongAccount, login_error::kWrongAccount}));
    EXPECT_EQ(loginFailureOf(vendorTable, 17, std::chrono::milliseconds(20)), (LoginFailure{LoginProblem::Unknown, 17}));
    EXPECT_EQ(loginFailureOf(vendorTable, 17, std::chrono::seconds(5)), (LoginFailure{LoginProblem::NoAnswer, 17}));

    test::FakeSdk sdk;
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{0}; };
    // loginErrorCode is what the fake reports after the failed attempt; kNoAnswer comes back as
    // NoAnswer while the handle stays 0.
    sdk.loginErrorCode = login_error::kNoAnswer;
    const LoginResult failed = TaskRunner::login(sdk, LoginTarget{1, "127.0.0.2", 9901, {}});
    EXPECT_EQ(failed.handle, 0);
    EXPECT_EQ(failed.failure.problem, LoginProblem::NoAnswer);
    // Any handle other than 0 is a success, and it carries problem None.
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{4}; };
    const LoginResult succeeded = TaskRunner::login(sdk, LoginTarget{1, "127.0.0.2", 9901, {}});
    EXPECT_EQ(succeeded.failure.problem, LoginProblem::None);
}

TEST_F(RunnerTest, AnEndWithoutADownloadHandleCountsAsFailed) {
    const auto job = makeJob({100, 200});
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    {
        std::lock_guard lock(DownloadSessionProbe(session).lock());
        // With downloadHandle zeroed, the next end signal counts as failed. No stop call is made
        // and done[0] stays 0, yet the runner still requests file 1.
        DownloadSessionProbe(session).tasks().find(key)->downloadHandle = 0;
    }
    endOfFile(key);
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "1");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "0");
    EXPECT_TRUE(sdk.stops.empty());
    EXPECT_EQ(job->done[0], 0);
    EXPECT_EQ(sdk.downloads.size(), 2u);
}

TEST_F(RunnerTest, AnAccountLookupThatThrowsStopsTheStartBeforeAnyLogin) {
    runner.setAccountLookup(
        [](const std::string&, std::uint16_t) -> LoginAccount { throw std::runtime_error("settings unreadable"); });
    const TaskKey key = tasks.add(makeJob({10}));
    // The lookup's exception leaves startTask before any login. The row keeps its first state text
    // and is never added to the task rows.
    EXPECT_THROW(runner.startTask(key), std::runtime_error);
    EXPECT_EQ(sdk.loginCount.load(), 0);
    EXPECT_EQ(cell(key, TaskCell::State), "正在连接");
    EXPECT_FALSE(tasks.inTaskRows(tasks.row(key)));
}

// The task logs in to the address it was made with, whatever its row's cells show.
TEST_F(RunnerTest, TheLoginUsesTheTasksAddressNotTheRowsText) {
    const TaskKey key = tasks.add(makeJob({10}), "127.0.0.2", 65535);
    // The Port cell now shows other text, yet the login uses 65535, the port the task was added
    // with.
    tasks.row(key).setCellText(TaskCell::Port, "9901");
    runner.startTask(key);
    EXPECT_EQ(sdk.lastAddress, "127.0.0.2");
    EXPECT_EQ(sdk.lastPort, 65535);
}

TEST_F(RunnerTest, TasksThatAreGoneAreNotStarted) {
    // A key with no registered task is ignored without a login.
    runner.startTask(987654321);
    EXPECT_EQ(sdk.loginCount.load(), 0);

    // The start is done here in its three steps (prepareStart, login, finishStart), so the task
    // can be removed between the login and finishStart. finishStart must then log the new handle
    // out, request nothing and add no task row.
    const TaskKey key = tasks.add(makeJob({10}));
    const auto target = runner.prepareStart(key);
    ASSERT_TRUE(target.has_value());
    const LoginResult login = TaskRunner::login(sdk, *target);
    const SdkHandle handle = login.handle;
    {
        std::lock_guard lock(DownloadSessionProbe(session).lock());
        DownloadSessionProbe(session).tasks().remove(key);  // the user deleted it while the login ran
    }
    const auto rowsBefore = DownloadSessionProbe(session).taskRows().size();
    runner.finishStart(key, login);
    // The logout runs on a worker, so the workers are waited for before sdk.logouts is read.
    session.waitForWorkers();
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{handle});
    EXPECT_TRUE(sdk.downloads.empty());
    EXPECT_EQ(DownloadSessionProbe(session).taskRows().size(), rowsBefore);
}

TEST_F(RunnerTest, ReportsForUnknownOrDeletedTasksAreDropped) {
    const auto job = makeJob({100, 200});
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    TaskRow& row = tasks.row(key);
    // request holds the task key as the SDK returns it. After the removal, it, a zero value and a
    // value no task has must all be dropped.
    const SdkUserValue request = sdk.downloads.back().userValue;
    {
        std::lock_guard lock(DownloadSessionProbe(session).lock());
        DownloadSessionProbe(session).tasks().remove(key);
    }
    dvrfetchProgressCallback(0, 100, kFileEnded, request);
    dvrfetchProgressCallback(0, 100, 10, request);
    dvrfetchProgressCallback(0, 100, 10, 0);
    dvrfetchProgressCallback(0, 100, 10, request + 1000);
    session.waitForWorkers();
    EXPECT_EQ(row.cellText(TaskCell::DoneCount), "0");
    EXPECT_EQ(sdk.downloads.size(), 1u);
    EXPECT_TRUE(sdk.stops.empty());
}

TEST_F(RunnerTest, AnErrorWhileAFileIsCountedEndsThatWorkQuietly) {
    const auto job = makeJob({100, 200});
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    {
        // A record whose bookkeeping no longer fits its files: counting the file throws.
        DownloadSessionProbe probe(session);
        std::lock_guard lock(probe.lock());
        // Emptying job->done makes counting the ended file throw partway through the end handling.
        probe.tasks().find(key)->job->done.clear();
    }

    // The runner catches the error itself; it closes the update batch and releases the session
    // lock on the way out.
    EXPECT_NO_THROW(endOfFile(key));
    EXPECT_EQ(list.openBatches(), 0);  // the update batch was closed
    ASSERT_TRUE(DownloadSessionProbe(session).lock().try_lock());  // and the lock released
    DownloadSessionProbe(session).lock().unlock();
    // The work stopped where the error arose: the download was stopped but nothing advanced.
    EXPECT_EQ(sdk.stops.size(), 1u);
    EXPECT_EQ(sdk.downloads.size(), 1u);
    EXPECT_EQ(tasks.snapshot(key).fileIndex, 0);

    // The ended request is over: a second end signal for it is dropped, not counted again.
    dvrfetchProgressCallback(0, 0, kFileEnded, sdk.downloads.back().userValue);
    session.waitForWorkers();
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "0");
    EXPECT_EQ(session.progress(key)->done, 0);
    EXPECT_EQ(sdk.downloads.size(), 1u);
}

TEST_F(RunnerTest, TraceTextsComeFromTheCallbackOnly) {
    std::vector<std::string> traces;
    std::mutex tracesMutex;
    // Trace texts may come from any thread that emits them, so the sink guards its vector with a
    // mutex.
    setDebugTraceSink([&](std::string_view text) {
        std::lock_guard lock(tracesMutex);
        traces.emplace_back(text);
    });
    // Files 0 and 2 are selected, so the start requests file 0, and its end leads on to file 2.
    const TaskKey key = tasks.add(makeJob({1, 2, 3}, {1, 0, 1}));
    runner.startTask(key);
    EXPECT_TRUE(traces.empty());
    endOfFile(key);  // file 1 is skipped: two advances, one closing text
    EXPECT_EQ(traces, (std::vector<std::string>{"开始下载下一个", "开始下载下一个", "开始下载下一完成"}));
    setDebugTraceSink({});
}

TEST_F(RunnerTest, AReportRacingTheFirstRequestWaitsForItsHandle) {
    // The SDK may report the first file's end before the request has returned; that report
    // must find the download handle stored, or a good file would count as failed.
    std::thread early;
    // The first request fires the end report on another thread, then sleeps 20 ms before returning
    // handle 300, so the report reaches the runner before the handle is returned.
    sdk.onDownload = [&](const test::FakeSdk::DownloadRequest& request) {
        if (!early.joinable())
            early = std::thread([request] { request.callback(1, 10, kFileEnded, request.userValue); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return SdkHandle{300};
    };
    const TaskKey key = tasks.add(makeJob({10, 10}));
    runner.startTask(key);
    early.join();
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "1");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "0");
    // The stop goes to 300, so the early report waited for the handle to be stored rather than
    // reading 0.
    EXPECT_EQ(sdk.stops, std::vector<SdkHandle>{300});
}

TEST_F(RunnerTest, ReleasingATaskStopsItsDownloadAndSessionAndDropsLaterReports) {
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{41}; };
    const TaskKey key = tasks.add(makeJob({10, 10}));
    runner.startTask(key);
    TaskRow& row = tasks.row(key);
    const SdkHandle download = tasks.snapshot(key).downloadHandle;
    // Deleting by key does what deleting by row does: stop and logout on a worker, after which
    // reports for the request find no task.
    session.deleteTask(key);
    session.waitForWorkers();
    EXPECT_EQ(sdk.stops, std::vector<SdkHandle>{download});
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{41});
    // Had it been taken, this end signal would count file 0 and request file 1.
    dvrfetchProgressCallback(0, 10, kFileEnded, sdk.downloads.back().userValue);
    session.waitForWorkers();
    EXPECT_EQ(row.cellText(TaskCell::DoneCount), "0");
    EXPECT_EQ(sdk.downloads.size(), 1u);
}

TEST_F(RunnerTest, ConcurrentReportsAndTicksKeepEveryTaskConsistent) {
    // Each task's files are reported from a thread of their own, as the SDK does, while the
    // monitor ticks: every task must end with all its files counted.
    constexpr int kTasks = 4;
    constexpr int kFiles = 5;
    std::vector<TaskKey> keys;
    for (int i = 0; i < kTasks; ++i) {
        // Each task its own folder: files are moved into place by name.
        const std::string folder = test::jobFolder() + "concurrent" + std::to_string(i) + "/";
        std::filesystem::create_directories(folder);
        keys.push_back(tasks.add(makeJob(std::vector<std::int32_t>(kFiles, 1000), {}, folder)));
        runner.startTask(keys.back());
    }
    // The ticker calls monitorTick without a pause for the whole run, competing with every report
    // for the session lock.
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) runner.monitorTick();
    });
    std::vector<std::thread> reporters;
    for (const TaskKey key : keys) {
        reporters.emplace_back([this, key] {
            for (int file = 0; file < kFiles; ++file) {
                // Each file gets 21 reports, received 0 to 1000 in steps of 50, before its end
                // signal.
                for (int received = 0; received <= 1000; received += 50) report(key, 1000, received);
                endOfFile(key);
            }
        });
    }
    for (auto& reporter : reporters) reporter.join();
    stop = true;
    ticker.join();
    for (const TaskKey key : keys) {
        EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
        EXPECT_EQ(cell(key, TaskCell::DoneCount), std::to_string(kFiles));
        EXPECT_EQ(cell(key, TaskCell::Progress), "100%");
    }
    // One logout for each task shows each one finished exactly once, despite the interleaving.
    EXPECT_EQ(poster.loggedOut().size(), static_cast<std::size_t>(kTasks));
}

}  // namespace
