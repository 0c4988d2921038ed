#include "engine/TaskRunner.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/DebugTrace.h"
#include "engine/DownloadSession.h"
#include "engine/Int32Math.h"
#include "text/IntegerText.h"

namespace dvr {

namespace {

using Clock = std::chrono::steady_clock;

std::string percentText(std::int32_t fileIndex, std::int32_t count) {
    return std::to_string(div32(mul32(fileIndex, 100), count)) + "%";
}

// Cells 7 and 8 are the only storage of the counts: read, convert, add, write back.
void addToCell(TaskRow& row, TaskCell cell, std::int32_t amount) {
    row.setCellText(cell, std::to_string(add32(strictToInt(row.cellText(cell)), amount)));
}

std::uint64_t bytesOnDisk(const std::string& utf8Path) {
    std::error_code error;
    const auto path = std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8Path.data()), utf8Path.size()));
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

TaskRunner::TaskRunner(DownloadSession& session, AccountLookup accounts)
    : session_(session), accounts_(std::move(accounts)) {}

void TaskRunner::startTask(TaskKey key) {
    const auto target = prepareStart(key);
    if (!target) return;
    finishStart(key, login(*target));
    session_.waitForWorkers();
}

std::optional<LoginTarget> TaskRunner::prepareStart(TaskKey key) {
    TaskRow* row = nullptr;
    {
        std::lock_guard lock(session_.TaskLock);
        const TDownThread* task = session_.tasks().find(key);
        if (!task || !task->row) return std::nullopt;
        row = task->row;
    }
    // Rows and records are only freed on this (the owning) thread, so the row stays valid here.
    LoginTarget target;
    target.key = key;
    target.address = row->cellText(TaskCell::Address);
    // Only the low 16 bits of the port count; a text that is no integer throws.
    target.port = static_cast<std::uint16_t>(strictToInt(row->cellText(TaskCell::Port)));
    // Looked up here, on the owning thread, so the lookup never has to be thread-safe.
    target.account = accounts_(target.address, target.port);
    return target;
}

SdkHandle TaskRunner::login(const LoginTarget& target) const {
    SdkHandle handle = 0;
    for (int attempt = 0; attempt < kLoginAttempts && handle == 0; ++attempt) {
        DeviceInfo deviceInfo;
        std::int32_t error = 0;
        handle = session_.sdk().CLIENT_LoginEx(target.address.c_str(), target.port, target.account.user.c_str(),
                                               target.account.password.c_str(), 1, nullptr, &deviceInfo, &error);
    }
    return handle;
}

void TaskRunner::finishStart(TaskKey key, SdkHandle loginHandle) {
    std::lock_guard lock(session_.TaskLock);
    TDownThread* task = session_.tasks().find(key);
    if (!task || !task->row) {
        // Deleted while its login ran: nobody will ever log this session out otherwise.
        if (loginHandle != 0) session_.submitWork([this, loginHandle] { session_.sdk().CLIENT_Logout(loginHandle); });
        return;
    }
    TaskRow& row = *task->row;
    task->loginHandle = loginHandle;
    const bool again = task->retrying;  // the failed files of a finished task, once more
    if (loginHandle == 0) {
        task->phase = TaskPhase::ConnectFailed;
        task->retrying = false;
        row.setCellText(TaskCell::State, std::string(TaskState::ConnectFailed));
        row.setCellText(TaskCell::LoginState, "失败");
    } else {
        task->phase = TaskPhase::Downloading;
        row.setCellText(TaskCell::State, std::string(TaskState::Downloading));
        row.setCellText(TaskCell::LoginState, "成功");
        if (!again) {
            row.setCellText(TaskCell::DoneCount, "0");
            row.setCellText(TaskCell::FailedCount, "0");
            row.setCellText(TaskCell::Progress, "0%");
            task->pendingSize = task->job->selectedSize;
        }
        task->fileIndex = -1;
        advance(*task, key, false);
    }
    auto& rows = session_.TaskRows;
    if (std::find(rows.begin(), rows.end(), &row) == rows.end()) rows.push_back(&row);
}

bool TaskRunner::hasFilesToRetry(const TDownThread& task) const {
    const FileInfo& job = *task.job;
    for (std::size_t i = 0; i < task.files.size(); ++i)
        if (job.selected.at(i) == 1 && task.files[i].outcome == FileOutcome::Failed) return true;
    return false;
}

void TaskRunner::advance(TDownThread& task, TaskKey key, bool trace) {
    FileInfo& job = *task.job;
    TaskRow& row = *task.row;
    for (;;) {
        task.fileIndex = add32(task.fileIndex, 1);
        if (trace) debugTrace("开始下载下一个");
        if (task.fileIndex >= job.count) {
            if (task.retryRound < session_.policy().retries && hasFilesToRetry(task)) {
                // The row stays "正在下载" with its percentage while the failed files wait.
                ++task.retryRound;
                task.fileDone = 0;
                task.elapsed = 0;
                row.setCellText(TaskCell::Rate, {});
                row.setCellText(TaskCell::RemainingTime, {});
                const auto pause = session_.policy().retryPause * (1 << std::min(task.retryRound - 1, 10));
                session_.owner().postAfter(pause, [this, key] { startRetryRound(key); });
            } else {
                completeTask(task);
            }
            break;
        }
        const auto index = static_cast<std::size_t>(task.fileIndex);
        if (job.selected.at(index) != 1) continue;
        if (task.retrying && task.files.at(index).outcome != FileOutcome::Failed) continue;
        if (!task.retrying) {
            row.setCellText(TaskCell::Progress, percentText(task.fileIndex, job.count));
            task.pendingSize = sub32(task.pendingSize, job.infos.at(index)->size);  // also when it fails
        }
        requestFile(task, key);
        break;
    }
    if (trace) debugTrace("开始下载下一完成");
}

void TaskRunner::completeTask(TDownThread& task) {
    TaskRow& row = *task.row;
    row.setCellText(TaskCell::Progress, percentText(task.job->count, task.job->count));
    task.phase = TaskPhase::Finished;
    task.retrying = false;
    row.setCellText(TaskCell::State, std::string(TaskState::Finished));
    row.setCellText(TaskCell::Rate, {});
    row.setCellText(TaskCell::RemainingTime, {});
    session_.owner().postLogout(task.loginHandle);
    task.loginHandle = 0;
}

void TaskRunner::startRetryRound(TaskKey key) {
    std::lock_guard lock(session_.TaskLock);
    TDownThread* task = session_.tasks().find(key);
    if (!task || !task->row || task->phase != TaskPhase::Downloading) return;  // deleted meanwhile
    task->retrying = true;
    task->fileIndex = -1;
    TaskListUpdate batch(session_.taskList());
    advance(*task, key, false);
}

void TaskRunner::requestFile(TDownThread& task, TaskKey key) {
    const auto index = static_cast<std::size_t>(task.fileIndex);
    const SdkUserValue requestId = nextRequestId_++;
    requests_.emplace(requestId, key);
    task.requestId = requestId;
    task.requestInFlight = true;
    task.early = {};
    task.downloadHandle = 0;
    task.fileDone = 0;
    task.fileTotal = task.job->infos.at(index)->size;
    task.elapsed = 0;
    task.lastProgress = Clock::now();
    // The request may wait on the network: a worker makes it, with copies of what it needs.
    session_.submitWork([this, key, requestId, login = task.loginHandle, record = *task.job->infos.at(index),
                         path = task.job->names.at(index)] {
        const SdkHandle handle =
            session_.sdk().downloadRecordFile(login, &record, path.c_str(), &dvrfetchProgressCallback, requestId);
        requestReturned(key, requestId, handle);
    });
}

void TaskRunner::requestReturned(TaskKey key, SdkUserValue requestId, SdkHandle handle) {
    std::unique_lock lock(session_.TaskLock);
    TDownThread* task = session_.tasks().find(key);
    if (!task || !task->row || task->requestId != requestId) {
        // The task went while the request ran: its transfer has nobody to report to.
        requests_.erase(requestId);
        lock.unlock();
        if (handle != 0) session_.sdk().stopDownload(handle);
        return;
    }
    TaskListUpdate batch(session_.taskList());
    task->requestInFlight = false;
    if (handle == 0) {
        // Refused: the file counts as failed and the next one is tried at once.
        settleFile(*task, FileOutcome::Failed, FailureReason::Refused, 0);
        requests_.erase(requestId);
        task->requestId = 0;
        advance(*task, key, false);
        return;
    }
    task->downloadHandle = handle;
    task->lastProgress = Clock::now();
    // Reports that came before the handle was known are applied now, in their order.
    const auto early = task->early;
    if (early.progressed) {
        task->fileDone = early.receivedKb;
        task->fileTotal = early.totalKb;
        task->remainingSize = sub32(add32(task->pendingSize, early.totalKb), early.receivedKb);
    }
    if (early.ended) endFile(*task, key, false);
}

void TaskRunner::handleReport(std::int32_t totalKb, std::int32_t receivedKb, SdkUserValue userValue) {
    const auto request = requests_.find(userValue);
    if (request == requests_.end()) return;  // a request that is over, or a task deleted
    const TaskKey key = request->second;
    TDownThread* task = session_.tasks().find(key);
    if (!task || !task->row || task->requestId != userValue) return;
    if (task->requestInFlight) {
        if (receivedKb == kFileEnded) {
            task->early.ended = true;
        } else {
            task->early.progressed = true;
            task->early.totalKb = totalKb;
            task->early.receivedKb = receivedKb;
        }
        return;
    }
    if (receivedKb != kFileEnded) {
        task->fileDone = receivedKb;
        task->fileTotal = totalKb;
        task->remainingSize = sub32(add32(task->pendingSize, totalKb), receivedKb);
        task->lastProgress = Clock::now();
        return;
    }
    TaskListUpdate batch(session_.taskList());
    endFile(*task, key, false);
}

void TaskRunner::endFile(TDownThread& task, TaskKey key, bool stalled) {
    const auto index = static_cast<std::size_t>(task.fileIndex);
    if (task.downloadHandle == 0) {
        settleFile(task, FileOutcome::Failed, FailureReason::Refused, 0);
    } else {
        const SdkHandle handle = task.downloadHandle;
        task.downloadHandle = 0;
        session_.submitWork([this, handle] { session_.sdk().stopDownload(handle); });
        const std::uint64_t bytes = bytesOnDisk(task.job->names.at(index));
        // Reports round the last partial KB up once a file is whole, so the file may hold up to
        // 1023 bytes less than the KB counted; any more missing is a write that failed.
        const std::uint64_t reportedBytes = static_cast<std::uint64_t>(std::max(task.fileDone, 0)) * 1024;
        const bool reachedTotal = task.fileDone >= task.fileTotal;
        const bool onDisk = reportedBytes == 0 || bytes + 1024 > reportedBytes;
        if (stalled)
            settleFile(task, FileOutcome::Failed, FailureReason::Stalled, bytes);
        else if (!session_.policy().checkComplete || (reachedTotal && onDisk))
            settleFile(task, FileOutcome::Downloaded, FailureReason::None, bytes);
        else
            settleFile(task, FileOutcome::Failed, FailureReason::Cut, bytes);
    }
    // Only now is the request over: an error above leaves it open, so its next report is
    // handled as usual.
    requests_.erase(task.requestId);
    task.requestId = 0;
    advance(task, key, true);
}

void TaskRunner::settleFile(TDownThread& task, FileOutcome outcome, FailureReason reason, std::uint64_t bytes) {
    const auto index = static_cast<std::size_t>(task.fileIndex);
    FileStatus& file = task.files.at(index);
    const bool countedFailedBefore = task.retrying;  // a retried file already counts in cell 8
    file.outcome = outcome;
    file.reason = reason;
    TaskRow& row = *task.row;
    if (outcome == FileOutcome::Downloaded) {
        task.job->done.at(index) = 1;
        addToCell(row, TaskCell::DoneCount, 1);
        if (countedFailedBefore) addToCell(row, TaskCell::FailedCount, -1);
    } else if (!countedFailedBefore) {
        addToCell(row, TaskCell::FailedCount, 1);
    }
    const FileInfo& job = *task.job;
    FileEndEvent event;
    event.address = row.cellText(TaskCell::Address);
    event.portText = row.cellText(TaskCell::Port);
    event.channel = index < job.channels.size() ? job.channels[index] : 0;
    event.start = job.infos.at(index)->start;
    event.end = job.infos.at(index)->end;
    event.sizeKb = job.infos.at(index)->size;
    event.savePath = job.names.at(index);
    event.outcome = outcome;
    event.reason = reason;
    event.bytesOnDisk = bytes;
    session_.reportFileEnd(std::move(event));
}

void TaskRunner::forgetRequest(const TDownThread& task) {
    if (task.requestId != 0) requests_.erase(task.requestId);
}

bool TaskRunner::prepareRetryOfFailedFiles(TaskKey key) {
    std::lock_guard lock(session_.TaskLock);
    TDownThread* task = session_.tasks().find(key);
    if (!task || !task->row || task->phase != TaskPhase::Finished || !hasFilesToRetry(*task)) return false;
    task->phase = TaskPhase::Connecting;
    task->retrying = true;
    task->retryRound = session_.policy().retries;  // the user asked for one more round, no more
    task->row->setCellText(TaskCell::State, std::string(TaskState::Connecting));
    return true;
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
    const auto now = Clock::now();
    const auto stallLimit = std::chrono::seconds(session_.policy().stallSeconds);
    // Any error ends the tick where it arose; the next tick starts again from the first row.
    try {
        // A stalled file ends here and its task moves on, which may change nothing in TaskRows
        // (only the owning thread changes it, and this is that thread).
        for (TaskRow* row : session_.TaskRows) {
            if (row->cellText(TaskCell::State) != TaskState::Downloading) continue;
            const auto key = taskKeyOfRow(*row);
            TDownThread* task = key ? session_.tasks().find(*key) : nullptr;
            if (!task) continue;
            if (task->downloadHandle != 0 && now - task->lastProgress >= stallLimit) {
                TaskListUpdate batch(session_.taskList());
                endFile(*task, *key, true);
                continue;
            }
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
