#include "engine/TaskRunner.h"

#include <mutex>

#include "engine/DebugTrace.h"
#include "engine/DownloadSession.h"
#include "engine/Int32Math.h"
#include "text/IntegerText.h"

namespace dvr {

namespace {

std::string percentText(std::int32_t fileIndex, std::int32_t count) {
    return std::to_string(div32(mul32(fileIndex, 100), count)) + "%";
}

// Cells 7 and 8 are the only storage of the counts: read, convert, add 1, write back.
void incrementCell(TaskRow& row, TaskCell cell) {
    row.setCellText(cell, std::to_string(add32(strictToInt(row.cellText(cell)), 1)));
}

}  // namespace

TaskRunner::TaskRunner(DownloadSession& session, LoginAccount account)
    : session_(session), account_(std::move(account)) {}

void TaskRunner::startTask(TaskKey key) {
    const auto target = prepareStart(key);
    if (!target) return;
    finishStart(key, login(*target));
}

std::optional<LoginTarget> TaskRunner::prepareStart(TaskKey key) {
    TaskRow* row = nullptr;
    {
        std::lock_guard lock(session_.TaskLock);
        const TDownThread* task = session_.tasks().find(key);
        if (!task || !task->row) return std::nullopt;
        row = task->row;
    }
    // Rows and records are only freed on this (the UI) thread, so the row stays valid here.
    LoginTarget target;
    target.key = key;
    target.address = row->cellText(TaskCell::Address);
    // Only the low 16 bits of the port count; a text that is no integer throws.
    target.port = static_cast<std::uint16_t>(strictToInt(row->cellText(TaskCell::Port)));
    return target;
}

SdkHandle TaskRunner::login(const LoginTarget& target) const {
    SdkHandle handle = 0;
    for (int attempt = 0; attempt < kLoginAttempts && handle == 0; ++attempt) {
        DeviceInfo deviceInfo;
        std::int32_t error = 0;
        handle = session_.sdk().CLIENT_LoginEx(target.address.c_str(), target.port, account_.user.c_str(),
                                     account_.password.c_str(), 1, nullptr, &deviceInfo, &error);
    }
    return handle;
}

void TaskRunner::finishStart(TaskKey key, SdkHandle loginHandle) {
    TDownThread* task = nullptr;
    {
        std::lock_guard lock(session_.TaskLock);
        task = session_.tasks().find(key);
    }
    if (!task || !task->row) {
        // Deleted while its login ran: nobody will ever log this session out otherwise.
        if (loginHandle != 0) session_.sdk().CLIENT_Logout(loginHandle);
        return;
    }
    TaskRow& row = *task->row;
    // No download of this task has been requested yet, so no report competes with these writes.
    task->loginHandle = loginHandle;
    if (loginHandle == 0) {
        task->phase = TaskPhase::ConnectFailed;
        row.setCellText(TaskCell::State, std::string(TaskState::ConnectFailed));
        row.setCellText(TaskCell::LoginState, "失败");
    } else {
        task->phase = TaskPhase::Downloading;
        row.setCellText(TaskCell::State, std::string(TaskState::Downloading));
        row.setCellText(TaskCell::LoginState, "成功");
        row.setCellText(TaskCell::DoneCount, "0");
        row.setCellText(TaskCell::FailedCount, "0");
        row.setCellText(TaskCell::Progress, "0%");
        // The first file's reports may arrive before the request returns; holding the lock
        // across the request and the stores after it makes them wait for the handle.
        std::lock_guard lock(session_.TaskLock);
        task->pendingSize = task->job->selectedSize;
        task->fileIndex = -1;
        advance(*task, key, false);
    }
    session_.TaskRows.push_back(&row);
}

void TaskRunner::advance(TDownThread& task, TaskKey key, bool trace) {
    FileInfo& job = *task.job;
    TaskRow& row = *task.row;
    for (;;) {
        task.fileIndex = add32(task.fileIndex, 1);
        if (trace) debugTrace("开始下载下一个");
        if (task.fileIndex >= job.count) {
            row.setCellText(TaskCell::Progress, percentText(task.fileIndex, job.count));
            task.phase = TaskPhase::Finished;
            row.setCellText(TaskCell::State, std::string(TaskState::Finished));
            row.setCellText(TaskCell::Rate, {});
            row.setCellText(TaskCell::RemainingTime, {});
            session_.owner().postLogout(task.loginHandle);
            task.loginHandle = 0;
            break;
        }
        const auto index = static_cast<std::size_t>(task.fileIndex);
        if (job.selected.at(index) != 1) continue;
        row.setCellText(TaskCell::Progress, percentText(task.fileIndex, job.count));
        const RecordFileInfo& file = *job.infos.at(index);
        task.downloadHandle = session_.sdk().downloadRecordFile(task.loginHandle, &file, job.names.at(index).c_str(),
                                                      &dvrfetchProgressCallback, static_cast<SdkUserValue>(key));
        task.fileDone = 0;
        task.elapsed = 0;
        task.pendingSize = sub32(task.pendingSize, file.size);  // also when the request failed
        if (task.downloadHandle != 0) break;
        incrementCell(row, TaskCell::FailedCount);
    }
    if (trace) debugTrace("开始下载下一完成");
}

void TaskRunner::handleReport(std::int32_t totalKb, std::int32_t receivedKb, SdkUserValue userValue) {
    TDownThread* task = session_.tasks().find(static_cast<TaskKey>(userValue));
    if (!task || !task->row) return;  // the task was deleted: drop the report
    if (receivedKb != kFileEnded) {
        task->fileDone = receivedKb;
        task->remainingSize = sub32(add32(task->pendingSize, totalKb), receivedKb);
        return;
    }
    TaskListUpdate batch(session_.taskList());
    if (task->downloadHandle != 0) {
        session_.sdk().stopDownload(task->downloadHandle);
        task->downloadHandle = 0;
        task->job->done.at(static_cast<std::size_t>(task->fileIndex)) = 1;
        incrementCell(*task->row, TaskCell::DoneCount);
    } else {
        incrementCell(*task->row, TaskCell::FailedCount);
    }
    advance(*task, static_cast<TaskKey>(userValue), true);
}

void TaskRunner::closeSession(SdkHandle loginHandle) {
    debugTrace("CLIENT_Logout");
    session_.sdk().CLIENT_Logout(loginHandle);
    debugTrace("CLIENT_Logout in " + std::to_string(static_cast<long long>(loginHandle)));
}

std::int32_t estimateRemainingSeconds(std::int32_t fileDone, std::int32_t elapsed, std::int32_t remainingSize) noexcept {
    try {
        if (elapsed == 0) return 0;
        const std::int32_t rate = div32(fileDone, elapsed);  // KB per second
        if (rate == 0) return 0;
        return div32(remainingSize, rate);
    } catch (...) {
        return 0;
    }
}

std::string formatRemainingTime(std::int32_t seconds) {
    const std::int32_t hours = seconds / 3600;
    const std::int32_t minutes = (seconds - hours * 3600) / 60;
    const std::int32_t rest = seconds - hours * 3600 - minutes * 60;
    std::string text;
    if (hours != 0) text += std::to_string(hours) + "小时";
    if (minutes != 0) text += std::to_string(minutes) + "分";
    text += std::to_string(rest) + "秒";
    return text;
}

void TaskRunner::monitorTick() {
    std::lock_guard lock(session_.TaskLock);
    // Any error ends the tick where it arose; the next tick starts again from the first row.
    try {
        for (TaskRow* row : session_.TaskRows) {
            if (row->cellText(TaskCell::State) != TaskState::Downloading) continue;
            const auto key = taskKeyOfRow(*row);
            TDownThread* task = key ? session_.tasks().find(*key) : nullptr;
            if (!task) continue;
            task->elapsed = add32(task->elapsed, kMonitorIntervalSeconds);
            TaskListUpdate batch(session_.taskList());
            row->setCellText(TaskCell::Rate, std::to_string(div32(mul32(task->fileDone, 8), task->elapsed)) + " kbps");
            const std::int32_t seconds = estimateRemainingSeconds(task->fileDone, task->elapsed, task->remainingSize);
            if (seconds != 0) row->setCellText(TaskCell::RemainingTime, formatRemainingTime(seconds));
        }
    } catch (...) {
    }
}

}  // namespace dvr
