/*
 * Implements the row actions. Each finds its task through the key taskKeyOfRow reads from the row,
 * and works on TaskRegistry::instance() and TaskRows under TaskLock.
 */
#include "TaskActions.h"

#include <algorithm>
#include <mutex>

#include "TaskRegistry.h"

namespace dvr {

void deleteTask(DvrSdk& sdk, TaskList& list, TaskRow& row) {
    const auto key = taskKeyOfRow(row);
    // The lock is held from the lookup until the row leaves the list, so no report sees the task
    // or the row half removed.
    std::lock_guard lock(TaskLock);
    if (key) {
        if (const TDownThread* task = TaskRegistry::instance().find(*key)) {
            if (task->loginHandle != 0) {
                if (task->downloadHandle != 0) sdk.stopDownload(task->downloadHandle);
                sdk.CLIENT_Logout(task->loginHandle);
            }
            TaskRegistry::instance().remove(*key);
        }
    }
    // Runs even when the row has no key or its task is already gone, so the monitor never visits a
    // deleted row.
    if (const auto found = std::find(TaskRows.begin(), TaskRows.end(), &row); found != TaskRows.end())
        TaskRows.erase(found);
    list.removeRow(row);
}

std::vector<FileStatus> selectedFileStatus(const TaskRow& row) {
    std::vector<FileStatus> files;
    const auto key = taskKeyOfRow(row);
    if (!key) return files;
    std::lock_guard lock(TaskLock);
    const TDownThread* task = TaskRegistry::instance().find(*key);
    if (!task || !task->job) return files;
    const FileInfo& job = *task->job;
    // Walks job.count entries. at() throws if names, selected or done are shorter than that count.
    // Only a selected value of exactly 1 counts.
    for (std::int32_t i = 0; i < job.count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (job.selected.at(index) != 1) continue;
        files.push_back({job.names.at(index), job.done.at(index) != 0});
    }
    return files;
}

}  // namespace dvr
