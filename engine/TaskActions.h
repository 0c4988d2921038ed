#pragma once
// What the user can do with a task's row: delete the task, and list the state of its files.
// UI thread; both find the task through the row's identity cell.

#include <string>
#include <vector>

#include "TaskList.h"
#include "TaskRow.h"
#include "sdk/DvrSdk.h"

namespace dvr {

/// Stops the task's download and logs it out when it is logged in (no SDK call when it is
/// not, whatever its download handle holds), frees the task, takes the row out of TaskRows
/// (the first equal entry) and deletes it from the list. All of it under TaskLock, so no
/// progress report or monitor tick can use the task or its row while or after they go; a
/// later report for the task finds no task and is dropped. Files written so far and the job
/// are left alone. `row` is gone afterwards.
void deleteTask(DvrSdk& sdk, TaskList& list, TaskRow& row);

struct FileStatus {
    std::string name;  // the file's full save path
    bool downloaded = false;
};

/// The selected files of the row's task, in job order, read under TaskLock (the progress
/// callback marks files done on the SDK's threads). Empty when the row has no task.
std::vector<FileStatus> selectedFileStatus(const TaskRow& row);

}  // namespace dvr
