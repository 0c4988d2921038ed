#pragma once
// The main window's status bar: how many tasks run, their total rate and the time until the
// last of them is done, from each task's typed progress.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/DownloadSession.h"
#include "engine/TaskSnapshot.h"

namespace dvr {

class TaskListModel;

struct TaskListSummary {
    int running = 0;  // tasks not settled
    std::vector<TaskKey> runningKeys;
    std::vector<TaskKey> settledKeys;  // finished or failed to connect
    int finishedWithEveryFile = 0;  // what "清除已完成" would take away
    std::int64_t totalKbps = 0;
    std::int64_t remainingKb = 0;  // still to come for the running tasks, as far as reported
    std::optional<std::int32_t> secondsLeft;  // the longest of the running tasks' times left
    int stuckLibraryCalls = 0;  // SDK calls that have not returned within the stall limit
};

/// Over every task of `list`.
TaskListSummary summarizeTaskList(DownloadSession& session, const TaskListModel& list);

/// "2 个任务正在下载 · 4000 kbps · 剩余 6分0秒", in the interface language, and how many SDK calls
/// did not return when any did not; "" with nothing running and nothing stuck.
QString taskListSummaryText(const TaskListSummary& summary);

/// What the tray says when a task ends: "下载完成：5/6 个文件，失败 1" or "连接失败".
QString taskEndedText(const TaskProgress& task);

/// The one message for a task that ended with files refused at the disk floor (`floor`, e.g.
/// "1.0 GB" or "5%"): how many, where, and how to fetch them once there is room; "" when none was.
QString diskFloorMessage(const TaskSnapshot& task, const QString& floor);

}  // namespace dvr
