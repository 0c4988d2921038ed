#include "TaskCreation.h"

#include <stdexcept>

#include "RecordQuery.h"
#include "engine/TDownThread.h"

namespace dvr {

std::string totalSizeText(std::int32_t selectedSizeKb) { return std::to_string(selectedSizeKb / 1024) + " M"; }

TaskKey startDownloadTask(TaskList& list, MainWindowPoster& poster, std::shared_ptr<FileInfo> job,
                          const TaskStartRequest& request) {
    if (!job) throw std::invalid_argument("startDownloadTask: no job to download");

    TaskRow* row = nullptr;
    {
        TaskListUpdate batch(list);
        row = &list.appendRow();
        row->setCellText(TaskCell::Address, request.address);
        row->setCellText(TaskCell::Port, request.portText);
        row->setCellText(TaskCell::Channel, request.channelText);
        row->setCellText(TaskCell::FileCount, std::to_string(job->selectedCount));
        row->setCellText(TaskCell::State, std::string(TaskState::Connecting));
        row->setCellText(TaskCell::TotalSize, totalSizeText(job->selectedSize));
    }

    createDirectoryIgnoringErrors(request.outputDirectory);

    const TaskKey key = TaskRegistry::instance().add(std::make_unique<TDownThread>(std::move(job), row));
    row->setCellText(TaskCell::Identity, taskKeyText(key));
    poster.postStartTask(key);
    return key;
}

}  // namespace dvr
