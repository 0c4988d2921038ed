#pragma once
// The task list as the engine sees it. Rows are added and removed on the UI thread only; the
// update batch may be opened from any thread, and nests.

#include "engine/TaskRow.h"

namespace dvr {

class TaskList {
public:
    virtual ~TaskList() = default;
    virtual TaskRow& appendRow() = 0;
    virtual void removeRow(TaskRow& row) = 0;
    virtual void beginUpdate() = 0;
    virtual void endUpdate() = 0;
};

/// Keeps the task list's update batch open for a scope, closing it on every path out.
class TaskListUpdate {
public:
    explicit TaskListUpdate(TaskList& list) : list_(list) { list_.beginUpdate(); }
    ~TaskListUpdate() { list_.endUpdate(); }
    TaskListUpdate(const TaskListUpdate&) = delete;
    TaskListUpdate& operator=(const TaskListUpdate&) = delete;

private:
    TaskList& list_;
};

}  // namespace dvr
