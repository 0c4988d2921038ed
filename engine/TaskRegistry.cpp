/*
 * Gives each added task the next key from a counter starting at 1, stores the key on the task's
 * row, and owns the task in a map that find, remove and keys consult.
 */
#include "engine/TaskRegistry.h"

namespace dvr {

TaskKey TaskRegistry::add(std::unique_ptr<DownloadTask> task) {
    // Keys only increase, so a removed task's key is not handed out again.
    const TaskKey key = nextKey_++;
    if (task->row) task->row->setTaskKey(key);
    tasks_.emplace(key, std::move(task));
    return key;
}

DownloadTask* TaskRegistry::find(TaskKey key) const {
    const auto found = tasks_.find(key);
    return found == tasks_.end() ? nullptr : found->second.get();
}

void TaskRegistry::remove(TaskKey key) { tasks_.erase(key); }

std::vector<TaskKey> TaskRegistry::keys() const {
    std::vector<TaskKey> keys;
    keys.reserve(tasks_.size());
    for (const auto& entry : tasks_) keys.push_back(entry.first);
    return keys;
}

std::optional<TaskKey> taskKeyOfRow(const TaskRow& row) {
    const TaskKey key = row.taskKey();
    // A row whose task key was never set keeps 0.
    if (key == 0) return std::nullopt;
    return key;
}

std::string taskKeyText(TaskKey key) { return std::to_string(key); }

}  // namespace dvr
