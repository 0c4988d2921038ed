#pragma once
// One task's row in the task list, as the engine sees it: thirteen text cells. Implementations
// must allow cell access from the SDK's callback threads as well as the UI thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/TaskCell.h"
#include "engine/TaskSnapshot.h"

namespace dvr {

class TaskRow {
public:
    virtual ~TaskRow() = default;
    virtual std::string cellText(TaskCell cell) const = 0;
    virtual void setCellText(TaskCell cell, std::string text) = 0;
    /// The task's progress as numbers, after the cells that show it were written. A row that
    /// only shows text ignores it; the desktop's keeps it for drawing and other languages.
    virtual void setProgress(const TaskProgress& progress) { (void)progress; }

    /// The key of the row's task (0: none). Kept typed beside the cells, so that finding a row's
    /// task never reads the identity cell's text back. Any thread.
    std::uint64_t taskKey() const { return taskKey_.load(); }
    void setTaskKey(std::uint64_t key) { taskKey_.store(key); }

private:
    std::atomic<std::uint64_t> taskKey_{0};
};

}  // namespace dvr
