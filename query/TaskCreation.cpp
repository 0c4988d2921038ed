/*
 * Formats a task's total size for the task list and starts a download task. The row is filled in
 * one update batch, the output folder is created, the job is registered with the session, and its
 * start is posted.
 */
#include "query/TaskCreation.h"

#include <stdexcept>

#include "query/SavePaths.h"

namespace dvr {

std::string totalSizeText(std::int32_t selectedSizeKb) {
    // Under 10 M a whole number hides too much (a 0.5 MB task read "0 M"): one decimal there.
    const std::int64_t tenths = (static_cast<std::int64_t>(selectedSizeKb) * 10 + 512) / 1024;
    if (selectedSizeKb > 0 && tenths < 100)
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " M";
    return std::to_string(tenths / 10) + " M";
}

TaskKey startDownloadTask(DownloadSession& session, std::shared_ptr<FileInfo> job, const TaskStartRequest& request) {
    if (!job) throw std::invalid_argument("startDownloadTask: no job to download");

    // The row stays a pointer past the batch's scope, because addTask and the Identity cell use it
    // again.
    TaskRow* row = nullptr;
    {
        TaskListUpdate batch(session.taskList());
        row = &session.taskList().appendRow();
        row->setCellText(TaskCell::Address, request.dvr.host);
        row->setCellText(TaskCell::Port, std::to_string(request.dvr.port));
        row->setCellText(TaskCell::Channel, request.channelText);
        row->setCellText(TaskCell::FileCount, std::to_string(job->selectedCount));
        row->setCellText(TaskCell::State, std::string(TaskState::Connecting));
        row->setCellText(TaskCell::TotalSize, totalSizeText(job->selectedSize));
    }

    createDirectoryIgnoringErrors(request.outputDirectory);

    // job is moved into the session here. The Identity cell can only be written once the key
    // exists, and the start is posted last, after the row is complete.
    const TaskKey key = session.addTask(std::move(job), *row, request.dvr);
    row->setCellText(TaskCell::Identity, taskKeyText(key));
    session.owner().postStartTask(key);
    return key;
}

}  // namespace dvr
