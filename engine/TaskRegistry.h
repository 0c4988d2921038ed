#pragma once
// The table that maps a task's key to its record.
//
// The SDK hands our callback back a plain number (the user value). We never give it a pointer:
// the number is a key looked up under TaskLock, so a report for a task the user has deleted
// finds nothing and is dropped instead of touching freed memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/DownloadTask.h"
#include "engine/TaskRow.h"

namespace dvr {

using TaskKey = std::uint64_t;

/// Every call needs the session's TaskLock held by the caller.
class TaskRegistry {
public:
    /// Takes ownership of a new task and returns its key (never 0).
    TaskKey add(std::unique_ptr<DownloadTask> task);
    /// The task with this key, or null.
    DownloadTask* find(TaskKey key) const;
    /// Frees the task.
    void remove(TaskKey key);
    /// Every key, in no particular order.
    std::vector<TaskKey> keys() const;

private:
    std::unordered_map<TaskKey, std::unique_ptr<DownloadTask>> tasks_;
    TaskKey nextKey_ = 1;
};

/// The key of the row's task (set when the task was added), or nullopt when it has none. The
/// identity cell shows the same key as text; nothing reads it back.
std::optional<TaskKey> taskKeyOfRow(const TaskRow& row);
std::string taskKeyText(TaskKey key);

}  // namespace dvr
