// Tasks deleted at random moments of their lives (logging in, between and during files, after
// completion) while the rest download from a simulated DVR: no crash, no hang, no sanitizer
// report, and the tasks left alone finish with the right counters and bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/e2e/ChildProcess.h"
#include "tests/support/DownloadSessionProbe.h"
#include "tests/e2e/E2eSupport.h"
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

// Rounds times deletions per round gives the count checked at the end: 10 × 32 = 320 deletions,
// each run from the loop.
constexpr int kRounds = 10;
constexpr int kTasksPerRound = 40;
// Of each round's 40 tasks, the first 32 get a deletion posted and only the last 8 are left to
// finish all four files and be checked.
constexpr int kDeletedPerRound = 32;

/// The same recordings as `job`, saved into `folder` instead.
std::shared_ptr<FileInfo> copyJob(const FileInfo& job, const std::string& folder) {
    // Each task gets a FileInfo of its own, so no two tasks share a job object or a save path; the
    // recording descriptions are copied from the queried job.
    auto copy = std::make_shared<FileInfo>();
    for (std::int32_t i = 0; i < job.count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        copy->infos.push_back(std::make_unique<RecordFileInfo>(*job.infos[index]));
        // Names go by index, so file 2 of the task in folder t3-5 is t3-5/2.mpg, which is what the
        // check after each round reads back; each file starts not done and selected.
        copy->names.push_back(folder + "/" + std::to_string(i) + ".mpg");
        copy->done.push_back(0);
        copy->selected.push_back(1);
    }
    // Every file is selected, so the selected count equals the count, and the sizes carry over
    // unchanged from the query.
    copy->count = job.count;
    copy->selectedCount = job.count;
    copy->selectedSize = job.selectedSize;
    copy->totalSize = job.totalSize;
    return copy;
}

TEST(DeleteStress, TasksDeletedAtRandomMomentsLeaveTheOthersIntact) {
    test::TempFolder folder;
    const std::string dir = folder.path();
    nlohmann::json config = {{"rate_kb_per_s", 4000}, {"recordings", nlohmann::json::array()}};
    std::vector<std::string> served;
    // Four recordings of 150 KiB plus their slot, 153600 to 153603 bytes, so each differs from the
    // others in length; served keeps their bytes for comparing with what each task saved.
    for (int slot = 0; slot < 4; ++slot) {
        config["recordings"].push_back(test::recordingAt(slot));
        const std::string path = test::writeRecording(dir, "r" + std::to_string(slot) + ".bin", 150 * 1024 + slot);
        config["recordings"].back()["file"] = path;
        served.push_back(test::readWholeFile(path));
    }
    test::Dvrsim sim(dir, "sim", "127.0.0.2", 0, test::writeConfig(dir, "sim.json", config));

    QueryRequest request;
    request.dvr = {"127.0.0.2", sim.port()};
    request.start = *parseTimeText(test::kFrom);
    request.end = *parseTimeText(test::kTo);
    request.outputDirectory = withTrailingSeparator(dir);
    // A single query, run directly; every task downloads a copy of its job, so it must report Done
    // with all 4 recordings before anything else is worth running.
    const QueryResult queried = RecordQuery().run(test::standInSdk(), LoginAccount{}, request);
    ASSERT_EQ(queried.outcome, QueryOutcome::Done);
    ASSERT_EQ(queried.total, 4);

    PlainTaskList list;
    MessageLoop loop;
    LoopOwningThread window(loop, test::standInSdk(), list);
    window.startMonitor(50ms);
    // A fixed seed gives the same deletion delays on every run, so a failing run can be repeated.
    std::mt19937 random(20240501);
    int deletions = 0;

    for (int round = 0; round < kRounds; ++round) {
        struct Started {
            TaskKey key;
            TaskRow* row;
            std::string folder;
            bool deleted;
        };
        std::vector<Started> started;
        for (int i = 0; i < kTasksPerRound; ++i) {
            const std::string taskFolder = dir + "/t" + std::to_string(round) + "-" + std::to_string(i);
            std::filesystem::create_directories(taskFolder);
            const TaskKey key = startDownloadTask(window.session(), copyJob(*queried.job, taskFolder),
                                                  {request.dvr, "全", taskFolder + "/"});
            TaskRow* row = nullptr;
            {
                // The session's task map is read under its lock; only the row pointer is kept, and
                // deletion and the checks below go through the row.
                std::lock_guard lock(DownloadSessionProbe(window.session()).lock());
                row = DownloadSessionProbe(window.session()).tasks().find(key)->row;
            }
            started.push_back({key, row, taskFolder, i < kDeletedPerRound});
            if (i < kDeletedPerRound) {
                // From at once (still logging in) to after completion (log-out pending).
                const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400000)(random));
                // The row is captured by value and the counter by reference; the callback runs
                // inside runUntil on this thread, so deletions needs no lock.
                loop.postAfter(delay, [&window, row, &deletions] {
                    window.session().deleteTaskOfRow(*row);
                    ++deletions;
                });
            }
        }
        // Settled when every deleted task's row has left the list, every other task shows
        // Finished, and the session has no work pending; the rows are read afresh on each check.
        const auto settled = [&] {
            for (const Started& task : started) {
                if (task.deleted) {
                    const auto rows = list.rows();
                    if (std::find(rows.begin(), rows.end(), task.row) != rows.end()) return false;
                    continue;
                }
                if (task.row->cellText(TaskCell::State) != TaskState::Finished) return false;
            }
            return window.pendingWork() == 0;
        };
        const auto deadline = MessageLoop::Clock::now() + 120s;
        while (!settled() && MessageLoop::Clock::now() < deadline) loop.runUntil(MessageLoop::Clock::now() + 10ms);
        ASSERT_TRUE(settled()) << "round " << round << "; dvrsim said: " << sim.errors();

        for (const Started& task : started) {
            if (task.deleted) continue;
            // Each file's reason as its integer value, printed only if a counter check fails.
            std::string reasons;  // why files failed, should they have
            if (const auto snapshot = window.session().snapshot(task.key))
                for (const FileStatus& file : snapshot->files) reasons += std::to_string(static_cast<int>(file.reason));
            EXPECT_EQ(task.row->cellText(TaskCell::DoneCount), "4") << task.folder << " failure reasons " << reasons;
            EXPECT_EQ(task.row->cellText(TaskCell::FailedCount), "0") << task.folder;
            EXPECT_EQ(task.row->cellText(TaskCell::Progress), "100%") << task.folder;
            for (int file = 0; file < 4; ++file)
                EXPECT_EQ(test::readWholeFile(task.folder + "/" + std::to_string(file) + ".mpg"), served[file])
                    << task.folder << " file " << file;
            // Survivors are deleted once checked, so the list must be empty after the last round.
            window.session().deleteTaskOfRow(*task.row);
        }
    }
    // dvrsim's standard error is attached once, at the end, whatever failed.
    if (HasFailure()) ADD_FAILURE() << "dvrsim said: " << sim.errors();
    EXPECT_EQ(deletions, kRounds * kDeletedPerRound);
    EXPECT_TRUE(list.rows().empty());
    // The monitor thread is stopped before the list, loop and session it uses go out of scope.
    window.shutdown({});
}

}  // namespace
