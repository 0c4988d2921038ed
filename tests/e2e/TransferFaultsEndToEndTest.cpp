// Transfers that go wrong on a real connection: dvrsim processes that cut, stall, refuse or
// never answer, a DVR killed mid-transfer and a full disk, through the stand-in SDK library.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "engine/LoopOwningThread.h"
#include "engine/RecordingFiles.h"
#include "engine/PlainTaskList.h"
#include "query/RecordQuery.h"
#include "query/SavePaths.h"
#include "query/TaskCreation.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/TempFolder.h"
#include "text/TimeText.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

// Each test gets its own folder, task list, loop and LoopOwningThread. Members are destroyed in
// reverse order, and the destructor body runs first, so shutdown(keys) happens while the loop and
// list it was given still exist.
struct TransferFaultsEndToEnd : ::testing::Test {
    test::TempFolder folder;
    PlainTaskList list;
    MessageLoop loop;
    LoopOwningThread owner{loop, test::standInSdk(), list};
    // Every key started through start() is kept here so the destructor can hand them all to
    // shutdown.
    std::vector<TaskKey> keys;
    std::mutex endedMutex;
    // Keyed by save path and appended in arrival order, so a file that ended, was retried and
    // ended again has two entries; endsOf reads it under the same endedMutex the listener takes.
    std::map<std::string, std::vector<FileEndEvent>> endedByPath;

    TransferFaultsEndToEnd() {
        TransferPolicy policy;
        // One retry means a file that fails in a retryable way is fetched at most twice, which the
        // cut-file test counts as two end events; stallSeconds of 1 keeps the stall and no-answer
        // cases short.
        policy.retries = 1;
        policy.retryPause = 100ms;
        policy.stallSeconds = 1;
        session().setTransferPolicy(policy);
        // Registered before any task starts, so no end event is missed.
        session().setFileEndListener([this](const std::vector<FileEndEvent>& events) {
            std::lock_guard lock(endedMutex);
            for (const FileEndEvent& event : events) endedByPath[event.savePath].push_back(event);
        });
        owner.startMonitor(200ms);
    }
    ~TransferFaultsEndToEnd() override { owner.shutdown(keys); }

    DownloadSession& session() { return owner.session(); }
    std::string dir() const { return folder.path(); }

    // Each host gets its own out-<host> folder, so two DVRs in one test never save into the same
    // place; the time window is parsed on the assumption that test::kFrom and test::kTo are valid.
    QueryResult query(const std::string& host, std::uint16_t port) {
        const std::string out = dir() + "/out-" + host;
        std::filesystem::create_directories(out);
        QueryRequest request;
        request.dvr = {host, port};
        request.start = *parseTimeText(test::kFrom);
        request.end = *parseTimeText(test::kTo);
        request.outputDirectory = withTrailingSeparator(out);
        return RecordQuery().run(test::standInSdk(), LoginAccount{}, request);
    }
    // Uses the same out-<host> folder as query, so the task saves under exactly the names in
    // result.job.
    TaskKey start(const QueryResult& result, const std::string& host, std::uint16_t port) {
        keys.push_back(startDownloadTask(session(), result.job,
                                         {{host, port}, "全", withTrailingSeparator(dir() + "/out-" + host)}));
        return keys.back();
    }
    template <typename Done>
    bool runUntil(Done done, std::chrono::seconds limit = 60s) {
        const auto deadline = MessageLoop::Clock::now() + limit;
        while (!done()) {
            if (MessageLoop::Clock::now() > deadline) return false;
            loop.runUntil(MessageLoop::Clock::now() + 20ms);
        }
        return true;
    }
    // Dereferences the optional, so it assumes the task has not been deleted.
    TaskSnapshot snapshot(TaskKey key) { return *session().snapshot(key); }
    bool finished(TaskKey key) { return snapshot(key).phase == TaskPhase::Finished; }
    // operator[] inserts an empty list for a path never seen, so an unseen path counts 0.
    std::size_t endsOf(const std::string& path) {
        std::lock_guard lock(endedMutex);
        return endedByPath[path].size();
    }
};

TEST_F(TransferFaultsEndToEnd, ACutADvrKilledMidTransferAndALinkInTheWayEachFailTheFileAndTheCutOneIsRetried) {
    // Recording 0 is 1024 KB and the connection drops after 100 KB; recording 1 is 512 KB and its
    // save name is later replaced by a symlink.
    nlohmann::json cuts = {{"recordings", nlohmann::json::array()}};
    cuts["recordings"].push_back(test::recordingAt(0));
    cuts["recordings"][0]["size_kb"] = 1024;
    cuts["recordings"][0]["drop_after_kb"] = 100;
    cuts["recordings"].push_back(test::recordingAt(1));
    cuts["recordings"][1]["size_kb"] = 512;  // its file's name is a link to elsewhere
    // 4096 KB at 256 KB/s takes about 16 s, which leaves time to kill the process mid-transfer.
    nlohmann::json slow = {{"rate_kb_per_s", 256}, {"recordings", nlohmann::json::array()}};
    slow["recordings"].push_back(test::recordingAt(0));
    slow["recordings"][0]["size_kb"] = 4096;
    // Each simulator gets its own loopback address and port 0, and the port actually used is read
    // back through port().
    test::Dvrsim cutting(dir(), "cut", "127.0.0.5", 0, test::writeConfig(dir(), "cut.json", cuts));
    test::Dvrsim dying(dir(), "dying", "127.0.0.6", 0, test::writeConfig(dir(), "dying.json", slow));

    const QueryResult cutJob = query("127.0.0.5", cutting.port());
    const QueryResult dyingJob = query("127.0.0.6", dying.port());
    ASSERT_EQ(cutJob.total, 2);
    ASSERT_EQ(dyingJob.total, 1);
    const std::string elsewhere = dir() + "/elsewhere.txt";
    test::writeRecording(dir(), "elsewhere.txt", 10);
    const std::string before = test::readWholeFile(elsewhere);
    // A download of recording 1 would write through this link into elsewhere.txt; before holds
    // that file's contents for the check below.
    std::filesystem::create_symlink(elsewhere, cutJob.job->names[1]);

    const TaskKey cutTask = start(cutJob, "127.0.0.5", cutting.port());
    const TaskKey dyingTask = start(dyingJob, "127.0.0.6", dying.port());
    const std::string dyingPart = partPathOf(dyingJob.job->names[0]);
    // Kill only once more than 102,400 bytes are on disk, so the loss lands in the middle of a
    // transfer.
    ASSERT_TRUE(runUntil([&] { return fileSizeOf(dyingPart) > 100 * 1024; }));
    dying.killNow();
    // Waiting for pendingWork() to reach 0 as well lets every late result land before the
    // snapshots are read.
    ASSERT_TRUE(runUntil([&] { return finished(cutTask) && finished(dyingTask) && owner.pendingWork() == 0; }));

    const TaskSnapshot cut = snapshot(cutTask);
    EXPECT_EQ(cut.done, 0);
    EXPECT_EQ(cut.failed, 2);
    // Only the cut file leaves partial bytes; the symlinked file is failed without any being
    // written.
    EXPECT_EQ(cut.incomplete, 1);
    EXPECT_EQ(cut.files[0].reason, FailureReason::Cut);
    EXPECT_EQ(cut.files[1].reason, FailureReason::UnsafePath);
    EXPECT_EQ(test::readWholeFile(elsewhere), before) << "nothing written through the link";
    // The original attempt plus the one retry allowed by retries = 1.
    EXPECT_EQ(endsOf(cutJob.job->names[0]), 2u) << "the cut file is fetched once more";
    // 100 × 1024 = 102,400 bytes, the drop point; the retry cut at the same point leaves the same
    // size.
    EXPECT_EQ(fileSizeOf(partPathOf(cutJob.job->names[0])), 100u * 1024) << "the partial file stays";
    EXPECT_FALSE(std::filesystem::exists(cutJob.job->names[0])) << "nothing partial under the recording's name";
    EXPECT_EQ(cutJob.job->done, (std::vector<std::int32_t>{0, 0}));

    // The DVR that went away is told from the one that cut: a fresh login finds nothing there.
    // The file keeps the figures of its transfer, and it is not asked for again on the session
    // the DVR dropped.
    const TaskSnapshot died = snapshot(dyingTask);
    EXPECT_EQ(died.done, 0);
    EXPECT_EQ(died.failed, 1);
    EXPECT_EQ(died.files[0].reason, FailureReason::ConnectionLost) << died.files[0].failureText();
    // Above 102,400 because the kill came only after that size had been seen.
    EXPECT_GT(died.files[0].bytesOnDisk, 100u * 1024);
    // 4096 × 1024 = 4,194,304 bytes, the full recording.
    EXPECT_EQ(died.files[0].bytesExpected, 4096u * 1024);
    EXPECT_EQ(died.incomplete, 1) << "its partial bytes stay";
    EXPECT_EQ(endsOf(dyingJob.job->names[0]), 1u);
    EXPECT_EQ(dyingJob.job->done[0], 0);
    // The snapshot's figure agrees with what is actually in the part file.
    EXPECT_EQ(fileSizeOf(dyingPart), died.files[0].bytesOnDisk);
    EXPECT_LT(fileSizeOf(dyingPart), 4096u * 1024);
}

#if !defined(_WIN32)
// A disk that takes no more (here a file-size limit, as `ulimit -f` sets) is our failure, not
// the DVR's: the file fails as "write failed" and says how much it holds.
TEST_F(TransferFaultsEndToEnd, AFileTheDiskWillNotTakeFailsAsAWriteFailure) {
    // No retry, so the write failure ends the file on its first attempt.
    TransferPolicy policy = session().policy();
    policy.retries = 0;
    session().setTransferPolicy(policy);
    nlohmann::json config = {{"recordings", nlohmann::json::array()}};
    config["recordings"].push_back(test::recordingAt(0));
    config["recordings"][0]["size_kb"] = 512;
    test::Dvrsim sim(dir(), "limit", "127.0.0.11", 0, test::writeConfig(dir(), "limit.json", config));
    const QueryResult job = query("127.0.0.11", sim.port());
    ASSERT_EQ(job.total, 1);
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the process being killed
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = 256 * 1024;
    // The soft limit is 256 × 1024 = 262,144 bytes, half of the 524,288-byte recording.
    setrlimit(RLIMIT_FSIZE, &limit);
    const TaskKey key = start(job, "127.0.0.11", sim.port());
    const bool ended = runUntil([&] { return finished(key); });
    // The limit is restored before any assertion, so a failing ASSERT cannot leave it in force for
    // the rest of the test process.
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(ended);
    const TaskSnapshot task = snapshot(key);
    EXPECT_EQ(task.failed, 1);
    EXPECT_EQ(task.files[0].reason, FailureReason::WriteFailed);
    // The figures are the file-size limit and 512 × 1024 bytes.
    EXPECT_EQ(task.files[0].failureText(), "write failed: 262,144 of 524,288 bytes");
}
#endif

TEST_F(TransferFaultsEndToEnd, AFileRefusedOnceArrivesOnTheRetry) {
    nlohmann::json config = {{"recordings", nlohmann::json::array()}};
    config["recordings"].push_back(test::recordingAt(0));
    // 204,809 bytes, not a whole number of KB; the first request for it is refused and the
    // fixture's single retry fetches it.
    config["recordings"][0]["file"] = test::writeRecording(dir(), "once.bin", 200 * 1024 + 9);
    config["recordings"][0]["refuse_times"] = 1;
    test::Dvrsim sim(dir(), "once", "127.0.0.7", 0, test::writeConfig(dir(), "once.json", config));
    const QueryResult job = query("127.0.0.7", sim.port());
    const TaskKey key = start(job, "127.0.0.7", sim.port());
    ASSERT_TRUE(runUntil([&] { return finished(key); }));
    EXPECT_EQ(snapshot(key).done, 1);
    EXPECT_EQ(snapshot(key).failed, 0);
    // Byte-identical to the source, so the refused attempt left nothing mixed in.
    EXPECT_EQ(test::readWholeFile(job.job->names[0]), test::readWholeFile(dir() + "/once.bin"));
}

TEST_F(TransferFaultsEndToEnd, AStalledTransferIsFailedAndTheNextFileStillDownloads) {
    TransferPolicy policy = session().policy();
    // Without a retry, the stalled file fails once and the task moves on.
    policy.retries = 0;
    session().setTransferPolicy(policy);
    nlohmann::json config = {{"recordings", nlohmann::json::array()}};
    config["recordings"].push_back(test::recordingAt(0));
    config["recordings"][0]["size_kb"] = 512;
    // After 64 KB no more data comes; with stallSeconds = 1 the transfer is failed as stalled.
    config["recordings"][0]["stall_after_kb"] = 64;
    config["recordings"].push_back(test::recordingAt(1));
    config["recordings"][1]["file"] = test::writeRecording(dir(), "after.bin", 128 * 1024);
    test::Dvrsim sim(dir(), "stall", "127.0.0.8", 0, test::writeConfig(dir(), "stall.json", config));
    const QueryResult job = query("127.0.0.8", sim.port());
    const TaskKey key = start(job, "127.0.0.8", sim.port());
    // Allows 30 s instead of the default 60 s.
    ASSERT_TRUE(runUntil([&] { return finished(key); }, 30s));
    const TaskSnapshot task = snapshot(key);
    EXPECT_EQ(task.files[0].reason, FailureReason::Stalled);
    EXPECT_EQ(task.done, 1);
    EXPECT_EQ(task.failed, 1);
    EXPECT_EQ(test::readWholeFile(job.job->names[1]), test::readWholeFile(dir() + "/after.bin"));
}

// The request to a DVR that never answers waits on a worker: another DVR's task goes on.
TEST_F(TransferFaultsEndToEnd, ARequestThatNeverAnswersDoesNotHoldUpOtherTasks) {
    nlohmann::json silent = {{"recordings", nlohmann::json::array()}};
    silent["recordings"].push_back(test::recordingAt(0));
    silent["recordings"][0]["size_kb"] = 64;
    silent["recordings"][0]["hang_request"] = true;
    // 400 KB at 400 KB/s takes about a second, far less than the default 60 s limit.
    nlohmann::json healthy = {{"rate_kb_per_s", 400}, {"recordings", nlohmann::json::array()}};
    healthy["recordings"].push_back(test::recordingAt(0));
    healthy["recordings"][0]["file"] = test::writeRecording(dir(), "healthy.bin", 400 * 1024);
    test::Dvrsim silentSim(dir(), "silent", "127.0.0.9", 0, test::writeConfig(dir(), "silent.json", silent));
    test::Dvrsim healthySim(dir(), "healthy", "127.0.0.10", 0, test::writeConfig(dir(), "healthy.json", healthy));
    const QueryResult silentJob = query("127.0.0.9", silentSim.port());
    const QueryResult healthyJob = query("127.0.0.10", healthySim.port());

    const TaskKey hung = start(silentJob, "127.0.0.9", silentSim.port());
    const TaskKey flowing = start(healthyJob, "127.0.0.10", healthySim.port());
    // The healthy task finishes while the silent DVR's request is still unanswered.
    ASSERT_TRUE(runUntil([&] { return finished(flowing); }));
    EXPECT_EQ(snapshot(flowing).done, 1);
    EXPECT_EQ(test::readWholeFile(healthyJob.job->names[0]), test::readWholeFile(dir() + "/healthy.bin"));
    // The silent DVR's request is given up once the stall time has passed: "no answer".
    ASSERT_TRUE(runUntil([&] { return finished(hung); }));
    EXPECT_EQ(snapshot(hung).failed, 1);
    EXPECT_EQ(snapshot(hung).files[0].reason, FailureReason::NoAnswer);
}

}  // namespace
