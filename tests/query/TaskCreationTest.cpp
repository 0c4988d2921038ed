/*
 * Tests startDownloadTask, totalSizeText and the FileSelection counters against a DownloadSession
 * built on a fake SDK, a recording poster and a task list. LoggingTaskList logs batch edges and
 * cell writes, so the first test can require that the new row is filled inside one
 * beginUpdate/endUpdate batch with one cell written after it. The task must then be found in the
 * session under the returned key and posted once. jobOfSizes builds a FileInfo whose parallel
 * vectors and counters agree, with every file ticked, and the selection helpers must keep them in
 * step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "engine/PlainTaskList.h"
#include "tests/support/DownloadSessionProbe.h"
#include "engine/DownloadSession.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"
#include "query/FileSelection.h"
#include "query/TaskCreation.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// A task list that logs each batch edge and each cell write, so the test can see which writes
// fall inside the batch.
class LoggingTaskList final : public TaskList {
public:
    // Stores cells by cellIndex and logs each write with its index through the owning list, which
    // must outlive the row.
    class Row final : public TaskRow {
    public:
        explicit Row(LoggingTaskList& list) : list_(list) {}
        std::string cellText(TaskCell cell) const override { return cells_[cellIndex(cell)]; }
        void setCellText(TaskCell cell, std::string text) override {
            list_.log.push_back("cell " + std::to_string(cellIndex(cell)));
            cells_[cellIndex(cell)] = std::move(text);
        }

    private:
        LoggingTaskList& list_;
        std::array<std::string, kTaskCellCount> cells_;
    };

    // Rows are held by unique_ptr, so the returned reference survives later appends.
    TaskRow& appendRow() override {
        log.push_back("append");
        return *rows.emplace_back(std::make_unique<Row>(*this));
    }
    void removeRow(TaskRow&) override {}
    void beginUpdate() override { log.push_back("begin"); }
    void endUpdate() override { log.push_back("end"); }

    std::vector<std::unique_ptr<Row>> rows;
    std::vector<std::string> log;
};

// Each file is named f0, f1, … from count before it grows, starts not done and ticked, and adds
// its size to both selectedSize and totalSize.
std::shared_ptr<FileInfo> jobOfSizes(std::initializer_list<std::int32_t> sizes) {
    auto job = std::make_shared<FileInfo>();
    for (const std::int32_t size : sizes) {
        job->infos.push_back(std::make_unique<RecordFileInfo>());
        job->infos.back()->size = size;
        job->names.push_back("f" + std::to_string(job->count));
        job->done.push_back(0);
        job->selected.push_back(1);
        job->count += 1;
        job->selectedSize += size;
        job->totalSize += size;
    }
    job->selectedCount = job->count;
    return job;
}

}  // namespace

TEST(StartDownloadTask, WritesTheRowInOneBatchThenRegistersAndPostsTheTask) {
    test::TempFolder folder;
    LoggingTaskList list;
    test::RecordingOwner poster;
    test::FakeSdk sdk;
    DownloadSession session(sdk, list, poster);
    const auto job = jobOfSizes({2048, 1000, 1952});
    // Unticking file 0 leaves 1000 + 1952 = 2952 KB in 2 files, which the row shows as "2.9 M".
    toggleFile(*job, 0, false, 2048);
    const std::string out = folder.path() + "/video/";

    const TaskKey key = startDownloadTask(session, job, {{"192.168.0.22", 9901}, "全", out});

    // Seven cells are written between append and end; cell 9 is written only after the batch
    // closes.
    EXPECT_EQ(list.log, (std::vector<std::string>{"begin", "append", "cell 1", "cell 2", "cell 3", "cell 6", "cell 0",
                                                  "cell 12", "end", "cell 9"}));
    ASSERT_EQ(list.rows.size(), 1u);
    const TaskRow& row = *list.rows[0];
    EXPECT_EQ(row.cellText(TaskCell::State), "正在连接");
    EXPECT_EQ(row.cellText(TaskCell::Address), "192.168.0.22");
    EXPECT_EQ(row.cellText(TaskCell::Port), "9901");
    EXPECT_EQ(row.cellText(TaskCell::Channel), "全");
    EXPECT_EQ(row.cellText(TaskCell::FileCount), "2");
    EXPECT_EQ(row.cellText(TaskCell::TotalSize), "2.9 M");  // 2952 KB
    EXPECT_EQ(row.cellText(TaskCell::LoginState), "");
    EXPECT_EQ(taskKeyOfRow(row), key);
    EXPECT_EQ(poster.starts, std::vector<TaskKey>{key});
    // startDownloadTask creates the output folder, including its last part, before returning.
    EXPECT_TRUE(std::filesystem::is_directory(out));

    // The session's lock is held as its own code holds it while reading the task table.
    std::lock_guard lock(DownloadSessionProbe(session).lock());
    const DownloadTask* task = DownloadSessionProbe(session).tasks().find(key);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->job, job);
    EXPECT_EQ(task->row, list.rows[0].get());
    // A new task has no login yet, starts at its first file and has nothing pending.
    EXPECT_EQ(task->loginHandle, 0);
    EXPECT_EQ(task->fileIndex, 0);
    EXPECT_EQ(task->pendingSize, 0);
}

TEST(StartDownloadTask, NothingTickedGivesZeroFilesAndZeroMegabytes) {
    PlainTaskList list;
    test::RecordingOwner poster;
    test::FakeSdk sdk;
    DownloadSession session(sdk, list, poster);
    const auto job = jobOfSizes({2048, 4096});
    // With nothing ticked the task still starts; the row shows 0 files, "0 M", and no batch is
    // left open.
    deselectAllFiles(*job);

    const TaskKey key = startDownloadTask(session, job, {{"h", 1}, "2", ""});

    const TaskRow& row = *list.rows().at(0);
    EXPECT_EQ(row.cellText(TaskCell::FileCount), "0");
    EXPECT_EQ(row.cellText(TaskCell::TotalSize), "0 M");
    EXPECT_EQ(list.openBatches(), 0);
    // The returned key is not 0.
    EXPECT_NE(key, 0u);
}

TEST(StartDownloadTask, EachStartGetsItsOwnKey) {
    PlainTaskList list;
    test::RecordingOwner poster;
    test::FakeSdk sdk;
    DownloadSession session(sdk, list, poster);
    const auto job = jobOfSizes({1});
    const TaskKey first = startDownloadTask(session, job, {{"a", 1}, "1", ""});
    const TaskKey second = startDownloadTask(session, job, {{"a", 1}, "1", ""});
    // The same job started twice gets two different keys; a null job throws std::invalid_argument.
    EXPECT_NE(first, second);
    EXPECT_THROW(startDownloadTask(session, nullptr, {}), std::invalid_argument);
}

// Kilobytes are divided by 1024 and shown with one decimal until that rounds to 10.0. 10188 gives
// 9.949, so "9.9 M"; 10189 gives 9.9502, which would round to 10.0, so it shows "10 M". 1023
// rounds up to "1.0 M".
TEST(TotalSizeText, OneDecimalUnderTenMegabytesWholeFromThere) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0 M"},      {512, "0.5 M"},   {1023, "1.0 M"}, {2952, "2.9 M"},
        {10188, "9.9 M"}, {10189, "10 M"},  {10240, "10 M"}, {1024 * 700 + 1, "700 M"}};
    for (const auto& [kb, text] : cases) EXPECT_EQ(totalSizeText(kb), text) << kb;
}

// toggleFile moves selectedCount and selectedSize by the given size; an index past the last file
// throws std::out_of_range.
TEST(FileSelection, UntickingAndSelectAllKeepTheCountersInStep) {
    const auto job = jobOfSizes({2048, 1000, 1952});
    ASSERT_EQ(job->selectedSize, 5000);

    toggleFile(*job, 0, false, 2048);
    EXPECT_EQ(job->selectedSize, 2952);
    EXPECT_EQ(job->selectedCount, 2);
    toggleFile(*job, 2, false, 1952);
    EXPECT_EQ(job->selected, (std::vector<std::int32_t>{0, 1, 0}));
    toggleFile(*job, 2, true, 1952);
    EXPECT_EQ(job->selectedSize, 2952);
    // Unticking file 1 first makes selectAllFiles start from a mixed state.
    toggleFile(*job, 1, false, 1000);

    selectAllFiles(*job);
    EXPECT_EQ(job->selectedCount, job->count);
    EXPECT_EQ(job->selectedSize, job->totalSize);
    EXPECT_EQ(job->selected, (std::vector<std::int32_t>{1, 1, 1}));

    deselectAllFiles(*job);
    EXPECT_EQ(job->selectedCount, 0);
    EXPECT_EQ(job->selectedSize, 0);
    EXPECT_EQ(job->selected, (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_THROW(toggleFile(*job, 3, true, 1), std::out_of_range);
}
