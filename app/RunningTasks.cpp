/*
 * Counts the list's tasks that have not settled by asking the session for each row's snapshot, and
 * builds the warning shown before closing from that count.
 */
#include "app/RunningTasks.h"

#include "app/TaskListModel.h"
#include "engine/TaskRegistry.h"

namespace dvr {

int runningTaskCount(DownloadSession& session, const TaskListModel& list) {
    int running = 0;
    for (int row = 0; row < list.rowCount(); ++row) {
        const TaskRow* taskRow = list.rowAt(row);
        const std::optional<TaskKey> key = taskRow ? taskKeyOfRow(*taskRow) : std::nullopt;
        if (!key) continue;
        const std::optional<TaskSnapshot> snapshot = session.snapshot(*key);
        // A row without a task key, or whose key the session gives no snapshot for, is not
        // counted.
        if (snapshot && !snapshot->settled()) ++running;
    }
    return running;
}

std::string closeWhileDownloadingMessage(int runningTasks) {
    return std::to_string(runningTasks) + "个任务正在下载，退出后停止下载。";
}

}  // namespace dvr
