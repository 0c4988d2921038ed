#pragma once
// One task's row in the task list, as the engine sees it: thirteen text cells. Implementations
// must allow cell access from the SDK's callback threads as well as the UI thread.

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
};

}  // namespace dvr
