// What a task does when a DVR cuts, stalls or refuses: short files fail, stalled downloads are
// stopped, failed files are retried, and no SDK call runs on the owning thread or under TaskLock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "engine/DownloadSession.h"
#include "tests/support/DownloadSessionProbe.h"
#include "engine/RecordingFiles.h"
#include "sdk/LoginErrorCodes.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
using namespace std::chrono_literals;
using dvr::test::makeJob;

namespace {

void writeFileOfSize(const std::string& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'r');
}

struct TransferFaults : test::EngineTest {
    test::TempFolder folder;
    std::vector<FileEndEvent> ended;
    std::mutex endedMutex;

    TransferFaults() {
        TransferPolicy policy;
        policy.retries = 0;
        policy.retryPause = 0ms;
        session.setTransferPolicy(policy);
        session.setFileEndListener([this](const std::vector<FileEndEvent>& events) {
            std::lock_guard lock(endedMutex);
            ended.insert(ended.end(), events.begin(), events.end());
        });
    }
    // The listener writes into this fixture: no worker may still be at it once the fixture's
    // members are gone (the session, in the base, goes after them).
    ~TransferFaults() override { session.waitForWorkers(); }

    void setPolicy(int retries, int stallSeconds = 60) {
        TransferPolicy policy = session.policy();
        policy.retries = retries;
        policy.stallSeconds = stallSeconds;
        session.setTransferPolicy(policy);
    }
    std::string dir() const { return folder.path() + "/"; }
    /// Until every SDK call has returned, stuck ones too (a test's locals they wait on must
    /// outlive them).
    void waitForEveryLibraryCall() {
        while (!session.libraryCallsRunningFor(0s).empty()) std::this_thread::sleep_for(1ms);
    }
    std::string cell(TaskKey key, TaskCell which) { return tasks.cell(key, which); }
    FileStatus fileOf(TaskKey key, std::size_t index) { return session.snapshot(key)->files.at(index); }
};

// The end signal alone says nothing about how much arrived, and a library's reports need not
// reach the total: the file on disk decides, once the stop call has returned.
TEST_F(TransferFaults, AFileCountsDoneOnlyWhenItsBytesAreWholeAfterTheStop) {
    struct Case {
        const char* what;
        std::int32_t lastReportKb;  // of 300 KB
        std::size_t bytesOnDisk;
        FailureReason reason;
    } cases[] = {
        {"whole", 300, 300 * 1024, FailureReason::None},
        {"last KB rounded up", 300, 299 * 1024 + 17, FailureReason::None},
        {"reports on a timer stop short, file whole", 120, 300 * 1024, FailureReason::None},
        {"reports stop short, file short (a cut connection)", 100, 100 * 1024, FailureReason::Cut},
        {"reports whole, file short (a write that failed)", 300, 2048, FailureReason::WriteFailed},
        {"reports whole, no file at all", 300, 0, FailureReason::WriteFailed},
    };
    for (const Case& c : cases) {
        const bool whole = c.reason == FailureReason::None;
        const auto job = makeJob({300}, {}, dir());
        const TaskKey key = tasks.add(job);
        runner.startTask(key);
        const std::string part = partPathOf(job->names[0]);
        if (c.bytesOnDisk > 0) writeFileOfSize(part, c.bytesOnDisk);
        else std::filesystem::remove(part);
        tasks.report(key, 300, c.lastReportKb);
        tasks.endOfFile(key);
        EXPECT_EQ(cell(key, TaskCell::DoneCount), whole ? "1" : "0") << c.what;
        EXPECT_EQ(cell(key, TaskCell::FailedCount), whole ? "0" : "1") << c.what;
        EXPECT_EQ(job->done[0], whole ? 1 : 0) << c.what;
        EXPECT_EQ(fileOf(key, 0).reason, c.reason) << c.what;
        EXPECT_EQ(cell(key, TaskCell::State), "下载完成") << c.what;
        // A whole file is moved to its name; a partial one stays as NAME.part, never under it.
        EXPECT_EQ(std::filesystem::exists(job->names[0]), whole) << c.what;
        if (c.bytesOnDisk > 0) {
            EXPECT_EQ(fileSizeOf(whole ? job->names[0] : part), c.bytesOnDisk) << c.what;
        }
        std::filesystem::remove(job->names[0]);
    }
}

// The listing counts too: a transfer of a smaller recording than the one listed is not whole,
// even when the library's own total agrees with what arrived.
TEST_F(TransferFaults, AFileShorterThanItsListingIsCutWhateverTheLibrarySaysItsTotalIs) {
    const auto job = makeJob({3136}, {}, dir());
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    writeFileOfSize(partPathOf(job->names[0]), 100 * 1024);
    tasks.report(key, 100, 100);
    tasks.endOfFile(key);
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "1");
    EXPECT_EQ(fileOf(key, 0).failureText(), "cut: 102,400 of 3,211,264 bytes");
}

// A size of 0 is no size, and a file larger than its listing shows the listing was out of
// date: unless the library's own total vouches for it, such a file is kept under its name but
// not counted done, and its end says why. A shorter fetch never replaces a longer copy there.
TEST_F(TransferFaults, AFileWithoutASizeThatProvesItIsKeptUnconfirmed) {
    struct Case {
        const char* what;
        std::int32_t listedKb, libraryTotalKb;
        std::size_t earlierCopy, bytesOnDisk;
        FailureReason reason;
        std::size_t keptUnderName;  // bytes under the recording's name afterwards
    } cases[] = {
        {"listed 0 KB, no total", 0, 0, 0, 100 * 1024, FailureReason::SizeNotListed, 100 * 1024},
        {"listed 0 KB, no file at all", 0, 0, 0, 0, FailureReason::WriteFailed, 0},
        {"listed 0 KB, the library's total says whole", 0, 300, 0, 300 * 1024, FailureReason::None, 300 * 1024},
        {"listed 0 KB, the library's total says cut", 0, 300, 0, 100 * 1024, FailureReason::Cut, 0},
        {"listed 100 KB, 150 KB arrived", 100, 100, 0, 150 * 1024, FailureReason::ListingOutOfDate, 150 * 1024},
        {"listed 100 KB, the last KB beyond it", 100, 100, 0, 100 * 1024 + 1023, FailureReason::None, 100 * 1024 + 1023},
        {"listed 100 KB, the library's total is 300", 100, 300, 0, 300 * 1024, FailureReason::None, 300 * 1024},
        {"a longer earlier copy stays", 0, 0, 300 * 1024, 100 * 1024, FailureReason::SizeNotListed, 300 * 1024},
        {"a shorter earlier copy is replaced", 0, 0, 50 * 1024, 100 * 1024, FailureReason::SizeNotListed, 100 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto job = makeJob({c.listedKb}, {}, dir());
        if (c.earlierCopy > 0) writeFileOfSize(job->names[0], c.earlierCopy);
        const TaskKey key = tasks.add(job);
        runner.startTask(key);
        const std::string part = partPathOf(job->names[0]);
        if (c.bytesOnDisk > 0) writeFileOfSize(part, c.bytesOnDisk);
        else std::filesystem::remove(part);
        if (c.libraryTotalKb > 0) tasks.report(key, c.libraryTotalKb, static_cast<std::int32_t>(c.bytesOnDisk / 1024));
        tasks.endOfFile(key);
        const bool done = c.reason == FailureReason::None;
        EXPECT_EQ(cell(key, TaskCell::DoneCount), done ? "1" : "0");
        EXPECT_EQ(fileOf(key, 0).reason, c.reason);
        EXPECT_EQ(fileSizeOf(job->names[0]), c.keptUnderName);
        if (isUnconfirmed(c.reason)) {
            EXPECT_FALSE(std::filesystem::exists(part));
        }
        session.waitForWorkers();
        {
            std::lock_guard lock(endedMutex);
            ASSERT_FALSE(ended.empty());
            EXPECT_EQ(ended.back().earlierCopyKept, c.earlierCopy > c.bytesOnDisk);
            ended.clear();
        }
        std::filesystem::remove(job->names[0]);
        std::filesystem::remove(part);
    }
}

// An unconfirmed file is fetched again by a later run, not by the task's own retry rounds: the
// DVR needs time to finish (or list) the recording before a second fetch can prove anything.
TEST_F(TransferFaults, AnUnconfirmedFileIsNotRetriedByTheTaskItself) {
    setPolicy(2);
    const auto job = makeJob({0}, {}, dir());
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    writeFileOfSize(partPathOf(job->names[0]), 4096);
    tasks.endOfFile(key);
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(fileOf(key, 0).failureText(), "size not listed: 4,096 bytes");
}

// A library that closes files in its stop call: the judging waits for the stop, and the next
// request waits for the judging (a library may allow one transfer per login).
TEST_F(TransferFaults, TheFileIsJudgedAfterTheStopReturnsAndTheNextRequestFollowsIt) {
    const auto job = makeJob({64, 64}, {}, dir());
    std::vector<std::string> order;
    std::mutex orderMutex;
    sdk.onDownload = [&](const test::FakeSdk::DownloadRequest& request) {
        std::lock_guard lock(orderMutex);
        order.push_back("request " + request.savePath.substr(request.savePath.size() - 14));
        return SdkHandle{60 + static_cast<SdkHandle>(order.size())};
    };
    sdk.writesFiles = false;
    sdk.onStop = [&](SdkHandle handle) {
        std::lock_guard lock(orderMutex);
        order.push_back("stop " + std::to_string(handle));
        // The library's buffered bytes land now: before this, the file held nothing.
        writeFileOfSize(partPathOf(job->names[order.size() < 3 ? 0 : 1]), 64 * 1024);
    };
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    tasks.endOfFile(key);  // no report at the total, nothing on disk yet
    tasks.endOfFile(key);
    EXPECT_EQ(order, (std::vector<std::string>{"request file0.mpg.part", "stop 61", "request file1.mpg.part",
                                               "stop 63"}));
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "2");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "0");
}

// A stop call that never returns fails its file as stalled, and the task goes on.
TEST_F(TransferFaults, AStopThatDoesNotReturnFailsTheFileAsStalledAndTheTaskGoesOn) {
    setPolicy(0, 1);
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    sdk.onStop = [&](SdkHandle) {
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
    };
    const auto job = makeJob({4, 4}, {}, dir());
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    session.waitForWorkers();
    dvrfetchProgressCallback(0, 4, kFileEnded, tasks.snapshot(key).requestId);  // its stop hangs
    std::this_thread::sleep_for(1100ms);
    runner.monitorTick();
    EXPECT_EQ(fileOf(key, 0).reason, FailureReason::Stalled);
    // The next file is requested all the same (on another worker: this one still hangs).
    for (int i = 0; i < 500 && sdk.downloadCount.load() < 2; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(sdk.downloadCount.load(), 2);
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    waitForEveryLibraryCall();
    tasks.endOfFile(key);
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "1");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "1") << "the late stop changes nothing";
}

TEST_F(TransferFaults, TheClassicCountingCanBeAskedFor) {
    TransferPolicy policy = session.policy();
    policy.checkComplete = false;
    session.setTransferPolicy(policy);
    const auto job = makeJob({300}, {}, dir());
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    tasks.report(key, 300, 100);
    tasks.endOfFile(key);
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "1");
}

// A file refused once arrives on the retry: it counts as done and not as failed. While the
// round waits, the row stays "正在下载" and its percentage holds.
TEST_F(TransferFaults, ARefusedFileArrivesOnTheRetryRound) {
    setPolicy(2);
    std::atomic<int> requestsOfFile1{0};
    sdk.onDownload = [&](const test::FakeSdk::DownloadRequest& request) {
        if (request.savePath.ends_with("file1.mpg.part") && requestsOfFile1++ == 0) return SdkHandle{0};
        return SdkHandle{500 + requestsOfFile1.load()};
    };
    const auto job = makeJob({1, 1}, {}, dir());
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    tasks.report(key, 1, 1);
    tasks.endOfFile(key);  // file 0 done; file 1 refused; the pass is over
    EXPECT_EQ(cell(key, TaskCell::State), "正在下载");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "1");
    EXPECT_EQ(cell(key, TaskCell::Progress), "50%");
    EXPECT_TRUE(poster.loggedOut().empty());

    ASSERT_EQ(poster.runPosted(), 1);  // the pause is over
    session.waitForWorkers();
    EXPECT_EQ(requestsOfFile1.load(), 2);
    tasks.report(key, 1, 1);
    tasks.endOfFile(key);
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "2");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "0");
    EXPECT_EQ(cell(key, TaskCell::Progress), "100%");
    EXPECT_EQ(poster.loggedOut().size(), 1u);
}

TEST_F(TransferFaults, RetryRoundsEndAndAFileFailingEveryTimeStaysFailedOnce) {
    setPolicy(2);
    sdk.onDownload = [](const test::FakeSdk::DownloadRequest&) { return SdkHandle{0}; };
    const TaskKey key = tasks.add(makeJob({1}, {}, dir()));
    runner.startTask(key);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(poster.runPosted(), 1) << round;
        session.waitForWorkers();
    }
    EXPECT_EQ(poster.runPosted(), 0);
    EXPECT_EQ(sdk.downloadCount.load(), 3);
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "1");
    EXPECT_EQ(fileOf(key, 0).reason, FailureReason::Refused);
}

TEST_F(TransferFaults, AStalledDownloadIsStoppedByTheWatchdogAndTheNextFileStarts) {
    setPolicy(0, 1);
    const auto job = makeJob({300, 10}, {}, dir());
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    tasks.report(key, 300, 50);
    const SdkHandle stalled = tasks.snapshot(key).downloadHandle;
    runner.monitorTick();  // within the limit: nothing happens
    EXPECT_EQ(sdk.downloadCount.load(), 1);
    std::this_thread::sleep_for(1100ms);
    runner.monitorTick();
    session.waitForWorkers();
    EXPECT_EQ(sdk.stops, std::vector<SdkHandle>{stalled});
    EXPECT_EQ(sdk.downloadCount.load(), 2);
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "1");
    EXPECT_EQ(fileOf(key, 0).reason, FailureReason::Stalled);
    EXPECT_TRUE(fileOf(key, 0).incomplete());
    EXPECT_EQ(session.snapshot(key)->incomplete, 1);
}

// Some SDKs report from inside the request or the stop, on the caller's thread.
TEST_F(TransferFaults, ReportsFromInsideTheRequestAndTheStopNeitherDeadlockNorGetLost) {
    const auto job = makeJob({4, 4}, {}, dir());
    sdk.onDownload = [&](const test::FakeSdk::DownloadRequest& request) {
        request.callback(7, 4, 4, request.userValue);
        request.callback(7, 4, kFileEnded, request.userValue);
        return SdkHandle{7};
    };
    DownloadProgressCallback callback = nullptr;
    SdkUserValue lastUserValue = 0;
    sdk.onStop = [&](SdkHandle handle) {
        {
            std::lock_guard lock(sdk.mutex);
            callback = sdk.downloads.back().callback;
            lastUserValue = sdk.downloads.back().userValue;
        }
        callback(handle, 4, kFileEnded, lastUserValue);  // a late end of a stopped transfer
    };
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    for (int i = 0; i < 100 && cell(key, TaskCell::State) != "下载完成"; ++i) session.waitForWorkers();
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "2");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "0");
}

TEST_F(TransferFaults, DeletingATaskWhoseRequestIsInFlightLeavesNothingBehind) {
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> requestRunning{false};
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{33}; };
    sdk.onDownload = [&](const test::FakeSdk::DownloadRequest&) {
        requestRunning = true;
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
        return SdkHandle{901};
    };
    const auto job = makeJob({10}, {}, dir());
    const TaskKey key = tasks.add(job);
    const auto target = runner.prepareStart(key);
    runner.finishStart(key, TaskRunner::login(sdk, *target));  // the request now hangs on its own thread
    while (!requestRunning) std::this_thread::yield();
    TaskRow* row = &tasks.row(key);
    session.deleteTaskOfRow(*row);  // the owning thread does not wait for the DVR
    EXPECT_TRUE(list.rows().empty());
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    session.waitForWorkers();
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{33});
    EXPECT_EQ(sdk.stops, std::vector<SdkHandle>{901});  // the transfer that came back too late
    EXPECT_EQ(job->done[0], 0);
    std::lock_guard lock(endedMutex);
    EXPECT_TRUE(ended.empty());
}

TEST_F(TransferFaults, DeletingATaskDuringItsRetryPauseLeavesNothingBehind) {
    setPolicy(1);
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{34}; };
    sdk.onDownload = [](const test::FakeSdk::DownloadRequest&) { return SdkHandle{0}; };
    const TaskKey key = tasks.add(makeJob({10}, {}, dir()));
    runner.startTask(key);
    session.deleteTaskOfRow(tasks.row(key));
    EXPECT_EQ(poster.runPosted(), 1);  // the pause ends and finds no task
    session.waitForWorkers();
    EXPECT_EQ(sdk.downloadCount.load(), 1);
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{34});
}

TEST_F(TransferFaults, AFinishedTaskFetchesItsFailedFilesAgainOnRequest) {
    std::atomic<bool> refuse{true};
    sdk.onDownload = [&](const test::FakeSdk::DownloadRequest& request) {
        return refuse && request.savePath.ends_with("file0.mpg.part") ? SdkHandle{0} : SdkHandle{77};
    };
    const auto job = makeJob({1, 1}, {}, dir());
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    tasks.report(key, 1, 1);
    tasks.endOfFile(key);
    ASSERT_EQ(cell(key, TaskCell::State), "下载完成");
    ASSERT_EQ(cell(key, TaskCell::FailedCount), "1");

    refuse = false;
    ASSERT_TRUE(session.retryFailedFiles(key));
    EXPECT_EQ(cell(key, TaskCell::State), "正在连接");
    // The pass fetches the one failed file: views show its progress, not the task's 100 %.
    auto progress = session.progress(key);
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->retrying);
    EXPECT_EQ(progress->retryFiles, 1);
    EXPECT_EQ(progress->retryEnded, 0);
    session.waitForWorkers();
    poster.runPosted();  // the login came back
    session.waitForWorkers();
    tasks.report(key, 1, 1);
    tasks.endOfFile(key);
    progress = session.progress(key);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->retryEnded, 1);
    EXPECT_FALSE(progress->retrying);
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    EXPECT_EQ(cell(key, TaskCell::DoneCount), "2");
    EXPECT_EQ(cell(key, TaskCell::FailedCount), "0");
    EXPECT_EQ(sdk.downloadCount.load(), 3);
    EXPECT_FALSE(session.retryFailedFiles(key));  // nothing failed any more
    EXPECT_EQ(DownloadSessionProbe(session).timesInTaskRows(tasks.row(key)), 1);

    session.waitForWorkers();
    std::lock_guard lock(endedMutex);
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[0].outcome, FileOutcome::Failed);
    EXPECT_EQ(ended[0].reason, FailureReason::Refused);
    EXPECT_EQ(ended[2].outcome, FileOutcome::Downloaded);
    EXPECT_EQ(ended[2].savePath, job->names[0]);
    EXPECT_EQ(ended[2].bytesOnDisk, 1024u);
    EXPECT_EQ(ended[2].dvr, (DvrAddress{"127.0.0.2", 9901}));
}

}  // namespace

// A library in code page 936 would get '?' for a character that code page lacks, and could not
// open the file we made for it: such a file fails before its request, saying why, while files
// of the same task whose paths the library can hold go on.
TEST_F(TransferFaults, APathTheLibraryCannotHoldFailsBeforeTheRequestSayingWhy) {
    const std::string folderOutsideCp936 = dir() + "\xF0\x9F\x93\xBC/";  // U+1F4FC, a videocassette
    std::filesystem::create_directories(folderOutsideCp936);
    const auto job = makeJob({300, 300}, {}, dir());
    job->names[0] = folderOutsideCp936 + "a.mpg";
    const TaskKey key = tasks.add(job);
    runner.startTask(key);

    ASSERT_EQ(sdk.downloads.size(), 1u);
    EXPECT_EQ(sdk.downloads[0].savePath, partPathOf(job->names[1]));
    EXPECT_EQ(fileOf(key, 0).reason, FailureReason::NameNotRepresentable);
    EXPECT_EQ(fileOf(key, 0).failureText(), "name not representable in code page 936");
    EXPECT_FALSE(std::filesystem::exists(partPathOf(job->names[0])));
}

// More stops that never return than the engine has workers: each holds only a thread of its own,
// so another task's file is still stopped, judged and handed to the listener (the ledger).
TEST_F(TransferFaults, StopsThatNeverReturnHoldOnlyTheirOwnThreads) {
    setPolicy(0, 1);
    constexpr SdkHandle kAnsweringTransfer = 7;
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    sdk.onDownload = [this](const test::FakeSdk::DownloadRequest& request) {
        return request.savePath.find("/answering/") != std::string::npos ? kAnsweringTransfer
                                                                           : SdkHandle{100 + sdk.downloadCount.load()};
    };
    sdk.onStop = [&](SdkHandle handle) {
        if (handle == kAnsweringTransfer) return;
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
    };
    const int hangingTasks = static_cast<int>(DownloadSession::kWorkerThreads) + 8;
    std::vector<TaskKey> hanging;
    for (int i = 0; i < hangingTasks; ++i) {
        const std::string folder = dir() + "hanging" + std::to_string(i) + "/";
        std::filesystem::create_directories(folder);
        hanging.push_back(tasks.add(makeJob({4}, {}, folder)));
        runner.startTask(hanging.back());
        dvrfetchProgressCallback(0, 4, kFileEnded, tasks.snapshot(hanging.back()).requestId);  // its stop hangs
    }
    std::filesystem::create_directories(dir() + "answering/");
    const TaskKey answering = tasks.add(makeJob({4}, {}, dir() + "answering/"));
    runner.startTask(answering);
    tasks.endOfFile(answering);
    EXPECT_EQ(cell(answering, TaskCell::DoneCount), "1");

    std::this_thread::sleep_for(1100ms);
    runner.monitorTick();
    session.waitForWorkers();
    for (const TaskKey key : hanging) {
        EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
        EXPECT_EQ(fileOf(key, 0).reason, FailureReason::Stalled);
    }
    {
        std::lock_guard lock(endedMutex);
        EXPECT_EQ(ended.size(), static_cast<std::size_t>(hangingTasks + 1));
    }
    EXPECT_EQ(session.libraryCallsRunningFor(1s).size(), static_cast<std::size_t>(hangingTasks));
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    waitForEveryLibraryCall();
}

// A transfer that ends short is the DVR's cut while the DVR still answers, and the connection
// lost when a fresh login finds nothing there; from then on the session's refusals are the
// connection lost too. Only the library's login tells them apart.
TEST_F(TransferFaults, AShortTransferIsTheConnectionLostOnlyWhenAFreshLoginFindsTheDvrGone) {
    struct Case {
        const char* what;
        SdkHandle probeHandle;    // what the second login (the probe) returns
        std::int32_t probeError;  // and its error code when it returns 0
        FailureReason cutFile, refusedFile;
    } cases[] = {
        {"the DVR answers: its cut, then its refusal", 90, 0, FailureReason::Cut, FailureReason::Refused},
        {"the DVR turns the login down: it answers", 0, login_error::kWrongAccount, FailureReason::Cut,
         FailureReason::Refused},
        {"a code nobody knows, at once: something answered", 0, 4711, FailureReason::Cut, FailureReason::Refused},
        {"nothing at the address", 0, login_error::kConnectFailed, FailureReason::ConnectionLost,
         FailureReason::ConnectionLost},
        {"no answer", 0, login_error::kNoAnswer, FailureReason::ConnectionLost, FailureReason::ConnectionLost},
    };
    for (const Case& c : cases) {
        const int loginsBefore = sdk.loginCount.load();
        sdk.onLogin = [&, loginsBefore](const char*, std::uint16_t) {
            return sdk.loginCount.load() == loginsBefore + 1 ? SdkHandle{70} : c.probeHandle;
        };
        sdk.loginErrorCode = c.probeError;
        const int downloadsBefore = sdk.downloadCount.load();
        sdk.onDownload = [&, downloadsBefore](const test::FakeSdk::DownloadRequest&) {
            return sdk.downloadCount.load() == downloadsBefore + 1 ? SdkHandle{61} : SdkHandle{0};
        };
        const std::size_t logoutsBefore = sdk.logouts.size();
        const auto job = makeJob({300, 300}, {}, dir());
        const TaskKey key = tasks.add(job);
        runner.startTask(key);
        writeFileOfSize(partPathOf(job->names[0]), 100 * 1024);
        tasks.report(key, 300, 100);
        tasks.endOfFile(key);
        session.waitForWorkers();

        EXPECT_EQ(sdk.loginCount.load(), loginsBefore + 2) << c.what;
        const FileStatus cut = fileOf(key, 0);
        EXPECT_EQ(cut.reason, c.cutFile) << c.what;
        EXPECT_EQ(cut.bytesOnDisk, 100u * 1024) << c.what << ": the figures stay";
        EXPECT_EQ(cut.bytesExpected, 300u * 1024) << c.what;
        EXPECT_EQ(fileOf(key, 1).reason, c.refusedFile) << c.what;
        EXPECT_EQ(cell(key, TaskCell::State), "下载完成") << c.what;
        // A probe that got in is logged out at once, on its own; the task's session later.
        std::vector<SdkHandle> probeLogouts(sdk.logouts.begin() + static_cast<std::ptrdiff_t>(logoutsBefore),
                                            sdk.logouts.end());
        EXPECT_EQ(probeLogouts, c.probeHandle ? std::vector<SdkHandle>{c.probeHandle} : std::vector<SdkHandle>{})
            << c.what;
    }
}

// A probe whose login never returns does not hold the task: the monitor takes the DVR as gone.
TEST_F(TransferFaults, AProbeThatDoesNotReturnIsTakenAsTheDvrGone) {
    TransferPolicy policy = session.policy();
    policy.probeGiveUp = 50ms;
    session.setTransferPolicy(policy);
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    sdk.onLogin = [&](const char*, std::uint16_t) {
        if (sdk.loginCount.load() == 1) return SdkHandle{70};
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
        return SdkHandle{91};
    };
    const auto job = makeJob({300}, {}, dir());
    const TaskKey key = tasks.add(job);
    runner.startTask(key);
    writeFileOfSize(partPathOf(job->names[0]), 100 * 1024);
    tasks.report(key, 300, 100);
    dvrfetchProgressCallback(0, 0, kFileEnded, tasks.snapshot(key).requestId);
    for (int i = 0; i < 1000 && sdk.loginCount.load() < 2; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(sdk.loginCount.load(), 2);
    std::this_thread::sleep_for(60ms);
    runner.monitorTick();
    EXPECT_EQ(fileOf(key, 0).reason, FailureReason::ConnectionLost);
    EXPECT_EQ(fileOf(key, 0).bytesOnDisk, 100u * 1024);
    EXPECT_EQ(cell(key, TaskCell::State), "下载完成");
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    waitForEveryLibraryCall();
    // The late session is closed; the file keeps what the monitor settled.
    EXPECT_EQ(std::count(sdk.logouts.begin(), sdk.logouts.end(), SdkHandle{91}), 1);
    EXPECT_EQ(fileOf(key, 0).reason, FailureReason::ConnectionLost);
}
