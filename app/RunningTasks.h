#pragma once
// What closing the program would cut short: the tasks of the list that have not settled
// (connecting, downloading, or fetching their failed files again).

#include <string>

#include "engine/DownloadSession.h"

namespace dvr {

class TaskListModel;

/// Tasks of `list` whose session state is not settled yet.
int runningTaskCount(DownloadSession& session, const TaskListModel& list);

/// "2个任务正在下载，退出后停止下载。": asked before the program closes with tasks running.
std::string closeWhileDownloadingMessage(int runningTasks);

}  // namespace dvr
