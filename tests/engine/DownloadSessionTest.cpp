/*
 * Checks DownloadSession on a fake SDK: only one session may be live at a time,
 * DownloadSession::live() points at it while it exists and is null afterwards, and each new
 * session starts with empty rows and keys from 1. DownloadSessionProbe reaches the runner, the
 * task rows and reportFileEnd, while test::TaskTable adds jobs and feeds progress reports. Further
 * tests cover snapshots of phase and per-file outcome, progress callbacks from another thread
 * across 50 session lifetimes, and end events that must all reach a slow listener before
 * destruction finishes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/DownloadSession.h"
#include "tests/support/DownloadSessionProbe.h"
#include "engine/PlainTaskList.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"

using namespace dvr;
using dvr::test::makeJob;

namespace {

// Declared before the session in each test, so these outlive the session built on them.
struct SessionParts {
    test::FakeSdk sdk;
    PlainTaskList list;
    test::RecordingOwner owner;
};

}  // namespace

// State belongs to the session: one made after another starts empty, and reports reach
// whichever session is live now.
TEST(DownloadSession, SessionsOneAfterAnotherEachStartEmptyAndGetTheirOwnReports) {
    // The session is destroyed at the end of each round, before the next one is made.
    for (int round = 0; round < 2; ++round) {
        SessionParts parts;
        DownloadSession session(parts.sdk, parts.list, parts.owner);
        session.setTransferPolicy(test::classicPolicy());
        EXPECT_EQ(DownloadSession::live(), &session);
        EXPECT_TRUE(DownloadSessionProbe(session).taskRows().empty());
        EXPECT_EQ(session.currentJob(), nullptr);

        test::TaskTable tasks(session);
        const TaskKey key = tasks.add(makeJob({100}));
        EXPECT_EQ(key, 1u) << "keys start again in every session";
        DownloadSessionProbe(session).runner().startTask(key);
        tasks.report(key, 100, 40);
        // The fileDone figure comes from the report just fed.
        EXPECT_EQ(tasks.snapshot(key).fileDone, 40);
        EXPECT_EQ(DownloadSessionProbe(session).taskRows().size(), 1u);
    }
    // Once the last session is gone, nothing is live.
    EXPECT_EQ(DownloadSession::live(), nullptr);
}

TEST(DownloadSession, ASecondLiveSessionIsRefused) {
    SessionParts first, second;
    DownloadSession session(first.sdk, first.list, first.owner);
    session.setTransferPolicy(test::classicPolicy());
    // Building the second session throws SessionAlreadyLive and leaves the first one live.
    EXPECT_THROW(DownloadSession(second.sdk, second.list, second.owner), SessionAlreadyLive);
    EXPECT_EQ(DownloadSession::live(), &session);
}

// The SDK's threads may still report after a session is gone; nothing may reach freed state.
TEST(DownloadSession, ReportsAfterTheSessionIsGoneAreDropped) {
    std::atomic<bool> stop{false};
    // Calls the progress callback nonstop while 50 sessions are created and destroyed, so some
    // calls land with no session live.
    std::thread reporter([&] {
        while (!stop.load()) dvrfetchProgressCallback(0, 100, 10, 1);
    });
    for (int round = 0; round < 50; ++round) {
        SessionParts parts;
        DownloadSession session(parts.sdk, parts.list, parts.owner);
        session.setTransferPolicy(test::classicPolicy());
        test::TaskTable tasks(session);
        DownloadSessionProbe(session).runner().startTask(tasks.add(makeJob({100})));
    }
    stop = true;
    reporter.join();
    EXPECT_EQ(DownloadSession::live(), nullptr);
}

TEST(DownloadSession, SnapshotGivesTypedStateAndFileOutcomes) {
    SessionParts parts;
    DownloadSession session(parts.sdk, parts.list, parts.owner);
    session.setTransferPolicy(test::classicPolicy());
    test::TaskTable tasks(session);
    // The second request (file 1) is refused.
    parts.sdk.onDownload = [&](const test::FakeSdk::DownloadRequest& request) {
        // Downloads are requested to the .part path. Handle 0 for file 1's part is what marks that
        // request refused; every other request gets handle 100.
        return request.savePath.ends_with("file1.mpg.part") ? SdkHandle{0} : SdkHandle{100};
    };
    const TaskKey key = tasks.add(makeJob({10, 20, 30}));
    // Before the task is started, the phase is Connecting.
    EXPECT_EQ(session.snapshot(key)->phase, TaskPhase::Connecting);
    DownloadSessionProbe(session).runner().startTask(key);
    tasks.report(key, 10, kFileEnded);  // file 0 done, 1 refused
    auto snapshot = session.snapshot(key);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->phase, TaskPhase::Downloading);
    EXPECT_EQ(snapshot->done, 1);
    EXPECT_EQ(snapshot->failed, 1);
    ASSERT_EQ(snapshot->files.size(), 3u);
    EXPECT_EQ(snapshot->files[0].outcome, FileOutcome::Downloaded);
    EXPECT_EQ(snapshot->files[1].outcome, FileOutcome::Failed);
    EXPECT_EQ(snapshot->files[2].outcome, FileOutcome::Pending);

    // Ends the third file, so every file has an outcome and the phase becomes Finished.
    tasks.report(key, 30, kFileEnded);
    snapshot = session.snapshot(key);
    EXPECT_EQ(snapshot->phase, TaskPhase::Finished);
    EXPECT_TRUE(snapshot->settled());
    EXPECT_EQ(snapshot->files[2].outcome, FileOutcome::Downloaded);

    session.deleteTask(key);
    // After deleteTask, snapshot returns an empty optional.
    EXPECT_FALSE(session.snapshot(key));
}

// A program that closes right after files ended still records every one of them (the ledger
// would otherwise fetch them again), in the order they ended, even when the listener is slow
// and the workers are behind.
TEST(DownloadSession, EveryEndedFileReachesTheListenerInOrderBeforeTheSessionIsGone) {
    constexpr int kFiles = 60;
    std::vector<int> delivered;  // outlives the session, as the listener must
    {
        SessionParts parts;
        DownloadSession session(parts.sdk, parts.list, parts.owner);
        // Sleeps 2 ms per batch so delivery lags behind the reports; the session's destruction at
        // the end of the block must still deliver every event.
        session.setFileEndListener([&delivered](const std::vector<FileEndEvent>& events) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (const FileEndEvent& event : events) delivered.push_back(event.channel);
        });
        for (int file = 0; file < kFiles; ++file) {
            FileEndEvent event;
            event.channel = file;
            DownloadSessionProbe(session).reportFileEnd(event);
        }
    }
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kFiles));
    // Each event's channel is its index, so equality shows the order was kept.
    for (int file = 0; file < kFiles; ++file) EXPECT_EQ(delivered[static_cast<std::size_t>(file)], file);
}
