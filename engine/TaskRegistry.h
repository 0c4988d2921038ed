#pragma once
// Process-wide task state: the lock that orders progress reports against monitor ticks and
// deletions, the rows of started tasks, the job the new-task dialog built last, and the table
// that maps a task's key to its record.
//
// The SDK hands our callback back a plain number (the user value). We never give it a pointer:
// the number is a key looked up under TaskLock, so a report for a task the user has deleted
// finds nothing and is dropped instead of touching freed memory.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FileInfo.h"
#include "TDownThread.h"
#include "TaskRow.h"

namespace dvr {

using TaskKey = std::uint64_t;

/// Held by every progress report and every monitor tick for their whole run.
extern std::mutex TaskLock;
/// Rows of tasks whose start-up is over. Changed on the UI thread only.
extern std::vector<TaskRow*> TaskRows;
/// The job the new-task dialog is building or built last; null until the first query.
extern std::shared_ptr<FileInfo> CurrentJob;

class TaskRegistry {
public:
    static TaskRegistry& instance();

    /// Takes ownership of a new task and returns its key (never 0). Takes TaskLock itself.
    TaskKey add(std::unique_ptr<TDownThread> task);
    /// The task with this key, or null. Caller holds TaskLock.
    TDownThread* find(TaskKey key) const;
    /// Frees the task. Caller holds TaskLock.
    void remove(TaskKey key);

private:
    std::unordered_map<TaskKey, std::unique_ptr<TDownThread>> tasks_;
    TaskKey nextKey_ = 1;
};

/// The key written into a row's identity cell, or nullopt when the cell holds none.
std::optional<TaskKey> taskKeyOfRow(const TaskRow& row);
std::string taskKeyText(TaskKey key);

}  // namespace dvr
