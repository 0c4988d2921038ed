#pragma once
// Shared set-up for engine tests: a job of files with chosen sizes and selection, a task row
// made the way the new-task dialog makes it, and clean-up of the process-wide task state.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeSdk.h"
#include "engine/PlainTaskList.h"
#include "engine/TaskRegistry.h"
#include "engine/TaskRunner.h"

namespace dvr::test {

class RecordingPoster : public MainWindowPoster {
public:
    void postStartTask(TaskKey task) override {
        std::lock_guard lock(mutex);
        starts.push_back(task);
    }
    void postLogout(SdkHandle loginHandle) override {
        std::lock_guard lock(mutex);
        logouts.push_back(loginHandle);
    }
    std::vector<SdkHandle> loggedOut() {
        std::lock_guard lock(mutex);
        return logouts;
    }
    std::mutex mutex;
    std::vector<TaskKey> starts;
    std::vector<SdkHandle> logouts;
};

/// A job of files with the given sizes (KB); `selected` flags default to all 1.
inline std::shared_ptr<FileInfo> makeJob(const std::vector<std::int32_t>& sizes, std::vector<std::int32_t> selected = {},
                                         const std::string& directory = "/tmp/") {
    auto job = std::make_shared<FileInfo>();
    if (selected.empty()) selected.assign(sizes.size(), 1);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto info = std::make_unique<RecordFileInfo>();
        info->size = sizes[i];
        info->start.second = static_cast<std::int32_t>(i);
        job->infos.push_back(std::move(info));
        job->names.push_back(directory + "file" + std::to_string(i) + ".mpg");
        job->done.push_back(0);
        job->selected.push_back(selected[i]);
        job->count += 1;
        job->totalSize += sizes[i];
        if (selected[i] == 1) {
            job->selectedCount += 1;
            job->selectedSize += sizes[i];
        }
    }
    return job;
}

/// Registers tasks and forgets them again, with their rows, when the test ends.
class TaskTable {
public:
    explicit TaskTable(TaskList& list) : list_(list) {}
    ~TaskTable() {
        std::lock_guard lock(TaskLock);
        for (const TaskKey key : keys_) TaskRegistry::instance().remove(key);
        std::erase_if(TaskRows, [&](TaskRow* row) { return std::find(rows_.begin(), rows_.end(), row) != rows_.end(); });
    }
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;

    /// A row in "正在连接" with the dialog's cells and the task's key in cell 9.
    TaskKey add(std::shared_ptr<FileInfo> job, const std::string& address = "127.0.0.2",
                const std::string& port = "9901") {
        TaskRow& row = list_.appendRow();
        row.setCellText(TaskCell::Address, address);
        row.setCellText(TaskCell::Port, port);
        row.setCellText(TaskCell::Channel, "全");
        row.setCellText(TaskCell::FileCount, std::to_string(job->selectedCount));
        row.setCellText(TaskCell::State, "正在连接");
        row.setCellText(TaskCell::TotalSize, std::to_string(job->selectedSize / 1024) + " M");
        const TaskKey key = TaskRegistry::instance().add(std::make_unique<TDownThread>(std::move(job), &row));
        row.setCellText(TaskCell::Identity, taskKeyText(key));
        keys_.push_back(key);
        rows_.push_back(&row);
        return key;
    }

    TaskRow& row(TaskKey key) {
        std::lock_guard lock(TaskLock);
        return *TaskRegistry::instance().find(key)->row;
    }
    /// A copy of the task record as it stands.
    TDownThread snapshot(TaskKey key) {
        std::lock_guard lock(TaskLock);
        const TDownThread* task = TaskRegistry::instance().find(key);
        return *task;
    }
    std::string cell(TaskKey key, TaskCell cell) { return row(key).cellText(cell); }
    const std::vector<TaskKey>& keys() const { return keys_; }

private:
    TaskList& list_;
    std::vector<TaskKey> keys_;
    std::vector<TaskRow*> rows_;
};

inline bool inTaskRows(const TaskRow& row) {
    return std::find(TaskRows.begin(), TaskRows.end(), &row) != TaskRows.end();
}

/// A runner over a fake SDK and a plain task list; the test's tasks are forgotten at its end.
struct EngineTest : ::testing::Test {
    FakeSdk sdk;
    PlainTaskList list;
    RecordingPoster poster;
    TaskRunner runner{sdk, list, poster};
    TaskTable tasks{list};
};

}  // namespace dvr::test
