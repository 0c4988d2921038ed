#pragma once
// The start of a download from the new-task dialog (and the command line): the task's row in
// the task list, the output directory, the task record and the message that makes the main
// window start it.

#include <memory>
#include <string>

#include "engine/FileInfo.h"
#include "engine/DownloadSession.h"
#include "engine/TaskList.h"
#include "engine/TaskRegistry.h"
#include "text/DvrAddress.h"

namespace dvr {

struct TaskStartRequest {
    DvrAddress dvr;
    std::string channelText, outputDirectory;
};

/// Appends the row to the session's task list (State, Address, Port, Channel, FileCount and
/// TotalSize in one update batch), creates the output directory, registers the DownloadTask,
/// writes the Identity cell (the key) and posts the start (postStartTask) to the session's
/// owning thread. `job` must not be null.
TaskKey startDownloadTask(DownloadSession& session, std::shared_ptr<FileInfo> job, const TaskStartRequest& request);

/// TaskCell::TotalSize's text: selected KB / 1024 followed by " M"; under 10 M with one
/// decimal ("0.5 M"), from there on whole ("700 M"); rounded to the tenth either way.
std::string totalSizeText(std::int32_t selectedSizeKb);

}  // namespace dvr
