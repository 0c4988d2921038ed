// Tasks for three simulated DVRs (127.0.0.2, .3 and .4) run side by side through the engine,
// the stand-in SDK library and real dvrsim processes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/ChildProcess.h"
#include "tests/support/DownloadSessionProbe.h"
#include "tests/e2e/E2eSupport.h"
#include "engine/RecordingFiles.h"
#include "engine/LoopOwningThread.h"
#include "engine/PlainTaskList.h"
#include "query/RecordQuery.h"
#include "query/SavePaths.h"
#include "query/TaskCreation.h"
#include "text/TimeText.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

struct EngineEndToEnd : ::testing::Test {
    test::TempFolder folder;
    PlainTaskList list;
    MessageLoop loop;
    LoopOwningThread window{loop, test::standInSdk(), list};
    std::vector<TaskKey> keys;

    // No retry rounds here: their own tests below use short pauses.
    EngineEndToEnd() {
        TransferPolicy policy;
        policy.retries = 0;
        window.session().setTransferPolicy(policy);
    }

    // Members are destroyed in reverse order, so the window goes before the loop and the list it
    // was built on. Shutting down every recorded task first keeps that teardown from racing a
    // running transfer.
    ~EngineEndToEnd() override { window.shutdown(keys); }

    // Creates the output folder first and passes it on with a trailing separator. The window is
    // the whole of 2024-05-01, so every recordingAt slot falls inside it.
    QueryResult query(const std::string& host, std::uint16_t port, const std::string& outFolder) {
        std::filesystem::create_directories(outFolder);
        QueryRequest request;
        request.dvr = {host, port};
        request.start = *parseTimeText(test::kFrom);
        request.end = *parseTimeText(test::kTo);
        request.outputDirectory = withTrailingSeparator(outFolder);
        return RecordQuery().run(test::standInSdk(), LoginAccount{}, request);
    }

    TaskKey start(const QueryResult& result, const std::string& host, std::uint16_t port, const std::string& out) {
        const TaskKey key =
            startDownloadTask(window.session(), result.job, {{host, port}, "全", withTrailingSeparator(out)});
        keys.push_back(key);
        return key;
    }

    // The result of find is dereferenced without a check, so key must be one that start returned.
    TaskRow& row(TaskKey key) {
        std::lock_guard lock(DownloadSessionProbe(window.session()).lock());
        return *DownloadSessionProbe(window.session()).tasks().find(key)->row;
    }
};

TEST_F(EngineEndToEnd, TasksForThreeDvrsRunSideBySideAndCountTheirFailures) {
    const std::string dir = folder.path();
    // Sizes such as 300 KB + 17 and 200 KB + 5 leave a partial last kilobyte. The byte comparisons
    // at the end then show that the tail is saved too.
    const std::string a1 = test::writeRecording(dir, "a1.bin", 600 * 1024);
    const std::string a2 = test::writeRecording(dir, "a2.bin", 300 * 1024 + 17);
    const std::string c1 = test::writeRecording(dir, "c1.bin", 400 * 1024);
    const std::string c3 = test::writeRecording(dir, "c3.bin", 400 * 1024);
    const std::string c4 = test::writeRecording(dir, "c4.bin", 200 * 1024 + 5);

    nlohmann::json a = {{"rate_kb_per_s", 600}, {"recordings", nlohmann::json::array()}};
    a["recordings"].push_back(test::recordingAt(0, 1));
    a["recordings"].back()["file"] = a1;
    a["recordings"].push_back(test::recordingAt(1, 2));
    a["recordings"].back()["file"] = a2;
    // Both refusal configs copy a, so B and D serve A's two recordings. Only the login behaviour
    // differs.
    nlohmann::json threeRefusals = a;
    threeRefusals["login_failures"] = 3;  // the task's fourth attempt gets in
    nlohmann::json fiveRefusals = a;
    fiveRefusals["login_failures"] = 5;  // every attempt of the task is refused
    nlohmann::json c = {{"rate_kb_per_s", 600}, {"recordings", nlohmann::json::array()}};
    for (int slot = 0; slot < 4; ++slot) c["recordings"].push_back(test::recordingAt(slot));
    c["recordings"][0]["file"] = c1;
    c["recordings"][1]["size_kb"] = 200;
    c["recordings"][1]["refuse_download"] = true;
    c["recordings"][2]["file"] = c3;
    c["recordings"][2]["drop_after_kb"] = 100;  // the transfer is cut after 100 KB
    c["recordings"][3]["file"] = c4;

    test::Dvrsim simA(dir, "a", "127.0.0.2", 0, test::writeConfig(dir, "a.json", a));
    test::Dvrsim simB(dir, "b", "127.0.0.3", 0, test::writeConfig(dir, "b.json", threeRefusals));
    test::Dvrsim simC(dir, "c", "127.0.0.4", 0, test::writeConfig(dir, "c.json", c));
    test::Dvrsim simD(dir, "d", "127.0.0.3", 0, test::writeConfig(dir, "d.json", fiveRefusals));

    // Jobs come from queries of the DVRs at .2 and .4; like the dialog, a task may log in to
    // another address than the one queried (B and D serve the same recordings as A).
    const QueryResult jobA = query("127.0.0.2", simA.port(), dir + "/out-a");
    const QueryResult jobB = query("127.0.0.2", simA.port(), dir + "/out-b");
    const QueryResult jobC = query("127.0.0.4", simC.port(), dir + "/out-c");
    const QueryResult jobD = query("127.0.0.2", simA.port(), dir + "/out-d");
    // ASSERT_EQ inside the loop returns from the test at the first query that did not finish.
    for (const QueryResult* result : {&jobA, &jobB, &jobC, &jobD}) ASSERT_EQ(result->outcome, QueryOutcome::Done);
    ASSERT_EQ(jobA.total, 2);
    ASSERT_EQ(jobC.total, 4);

    const TaskKey taskA = start(jobA, "127.0.0.2", simA.port(), dir + "/out-a");
    const TaskKey taskB = start(jobB, "127.0.0.3", simB.port(), dir + "/out-b");
    const TaskKey taskC = start(jobC, "127.0.0.4", simC.port(), dir + "/out-c");
    const TaskKey taskD = start(jobD, "127.0.0.3", simD.port(), dir + "/out-d");
    window.startMonitor(300ms);

    int mostDownloadingAtOnce = 0;
    // The tasks have settled only when every row is in a final state (Finished or ConnectFailed)
    // and the window has no pending work. A row can reach its final state before the window's
    // queued work drains.
    const auto settled = [&] {
        for (const TaskKey key : keys) {
            const std::string state = row(key).cellText(TaskCell::State);
            if (state != TaskState::Finished && state != TaskState::ConnectFailed) return false;
        }
        return window.pendingWork() == 0;
    };
    const auto deadline = MessageLoop::Clock::now() + 120s;
    // Pumps the loop in 20 ms slices for at most 120 s and counts the Downloading rows after each
    // slice. Only A, B and C ever download, because D's login always fails. A peak of 3 therefore
    // means those three overlapped instead of running one after another.
    while (!settled() && MessageLoop::Clock::now() < deadline) {
        loop.runUntil(MessageLoop::Clock::now() + 20ms);
        const auto downloading = std::count_if(keys.begin(), keys.end(), [&](TaskKey key) {
            return row(key).cellText(TaskCell::State) == TaskState::Downloading;
        });
        mostDownloadingAtOnce = std::max(mostDownloadingAtOnce, static_cast<int>(downloading));
    }
    ASSERT_TRUE(settled());
    EXPECT_GE(mostDownloadingAtOnce, 3);

    struct Expected {
        TaskKey key;
        const char* state;
        const char* login;
        const char* progress;
        const char* done;
        const char* failed;
    };
    // For C: done counts c1 and c4, and failed counts the refused slot 1 and slot 2, whose
    // transfer was cut. D never logs in, so its progress and count cells stay empty. After
    // settling, rate and remaining time are cleared for all four tasks.
    for (const Expected& e : {Expected{taskA, "下载完成", "成功", "100%", "2", "0"},
                              Expected{taskB, "下载完成", "成功", "100%", "2", "0"},
                              // The cut transfer counts as failed, beside the refused one.
                              Expected{taskC, "下载完成", "成功", "100%", "2", "2"},
                              Expected{taskD, "连接失败", "失败", "", "", ""}}) {
        TaskRow& r = row(e.key);
        EXPECT_EQ(r.cellText(TaskCell::State), e.state) << e.key;
        EXPECT_EQ(r.cellText(TaskCell::LoginState), e.login) << e.key;
        EXPECT_EQ(r.cellText(TaskCell::Progress), e.progress) << e.key;
        EXPECT_EQ(r.cellText(TaskCell::DoneCount), e.done) << e.key;
        EXPECT_EQ(r.cellText(TaskCell::FailedCount), e.failed) << e.key;
        EXPECT_EQ(r.cellText(TaskCell::Rate), "") << e.key;
        EXPECT_EQ(r.cellText(TaskCell::RemainingTime), "") << e.key;
        EXPECT_GT(DownloadSessionProbe(window.session()).timesInTaskRows(r), 0) << e.key;
    }

    // Reads the file at the job's names[file], the path the query assigned to that recording.
    const auto saved = [](const QueryResult& result, int file) { return test::readWholeFile(result.job->names[file]); };
    EXPECT_EQ(saved(jobA, 0), test::readWholeFile(a1));
    EXPECT_EQ(saved(jobA, 1), test::readWholeFile(a2));
    EXPECT_EQ(saved(jobB, 0), test::readWholeFile(a1));
    EXPECT_EQ(saved(jobB, 1), test::readWholeFile(a2));
    EXPECT_EQ(saved(jobC, 0), test::readWholeFile(c1));
    EXPECT_FALSE(std::filesystem::exists(jobC.job->names[1]));  // refused before any byte
    EXPECT_FALSE(std::filesystem::exists(partPathOf(jobC.job->names[1])));
    EXPECT_FALSE(std::filesystem::exists(jobC.job->names[2])) << "nothing partial under a recording's name";
    // The part file holds exactly the first 100 KB of c3, the bytes sent before the simulator
    // dropped the transfer.
    EXPECT_TRUE(test::readWholeFile(partPathOf(jobC.job->names[2])) == test::readWholeFile(c3).substr(0, 100 * 1024));
    EXPECT_EQ(saved(jobC, 3), test::readWholeFile(c4));
    EXPECT_EQ(jobC.job->done, (std::vector<std::int32_t>{1, 0, 0, 1}));  // the partial file stays on disk
    // D was refused before any request, so none of its names exists.
    EXPECT_FALSE(std::filesystem::exists(jobD.job->names[0]));
}

}  // namespace
