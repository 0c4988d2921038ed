#include "engine/TaskRunner.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "engine/DebugTrace.h"
#include "engine/ProgressCallback.h"
#include "engine/Int32Math.h"
#include "engine/RecordingFiles.h"

namespace dvr {

namespace {

using Clock = std::chrono::steady_clock;

std::int32_t percentOf(std::int32_t fileIndex, std::int32_t count) { return div32(mul32(fileIndex, 100), count); }

std::uint64_t kilobytes(std::int32_t kb) { return static_cast<std::uint64_t>(std::max(kb, 0)) * 1024; }

// A refused request that took this long was not refused by the DVR: nothing answered it.
constexpr auto kNoAnswerAfter = std::chrono::seconds(3);

}  // namespace

TaskRunner::TaskRunner(SharedTasks& table, TaskRunnerContext& context, AccountLookup accounts)
    : table_(table), context_(context), accounts_(std::move(accounts)) {}

void TaskRunner::startTask(TaskKey key) {
    const auto target = prepareStart(key);
    if (!target) return;
    finishStart(key, login(context_.sdk(), *target));
    context_.waitForWorkers();
}

std::optional<LoginTarget> TaskRunner::prepareStart(TaskKey key) {
    LoginTarget target;
    target.key = key;
    {
        MutexLock lock(table_.TaskLock);
        const DownloadTask* task = table_.tasks.find(key);
        if (!task || !task->row) return std::nullopt;
        target.address = task->dvr.host;
        target.port = task->dvr.port;
    }
    // Looked up here, on the owning thread, so the lookup never has to be thread-safe.
    target.account = accounts_(target.address, target.port);
    MutexLock lock(table_.TaskLock);
    if (DownloadTask* task = table_.tasks.find(key)) task->account = target.account;
    return target;
}

LoginResult TaskRunner::login(DvrSdk& sdk, const LoginTarget& target) {
    LoginResult result;
    for (int attempt = 0; attempt < kLoginAttempts && result.handle == 0; ++attempt) {
        DeviceInfo deviceInfo;
        std::int32_t error = 0;
        const auto started = Clock::now();
        result.handle = sdk.CLIENT_LoginEx(target.address.c_str(), target.port, target.account.user.c_str(),
                                           target.account.password.c_str(), 1, nullptr, &deviceInfo, &error);
        if (result.handle == 0) result.failure = loginFailureOf(sdk.loginErrors(), error, Clock::now() - started);
    }
    if (result.handle != 0) result.failure = {};
    return result;
}

void TaskRunner::finishStart(TaskKey key, const LoginResult& login) {
    const SdkHandle loginHandle = login.handle;
    MutexLock lock(table_.TaskLock);
    DownloadTask* task = table_.tasks.find(key);
    if (!task || !task->row) {
        // Deleted while its login ran: nobody will ever log this session out otherwise.
        if (loginHandle != 0)
            context_.callLibrary("log-out", [&sdk = context_.sdk(), loginHandle] { sdk.CLIENT_Logout(loginHandle); }, {});
        return;
    }
    TaskRow& row = *task->row;
    task->loginHandle = loginHandle;
    const bool again = task->progress().retrying;  // the failed files of a finished task, once more
    if (loginHandle == 0) {
        task->setRetrying(false);
        task->setLoginFailure(login.failure);
        task->setPhase(TaskPhase::ConnectFailed);
        task->setLoggedIn(false);
    } else {
        task->setLoginFailure({});
        task->connectionLost = false;
        task->setPhase(TaskPhase::Downloading);
        task->setLoggedIn(true);
        if (!again) {
            task->resetCounts();
            task->pendingSize = task->job->selectedSize;
        }
        task->fileIndex = -1;
        advance(*task, key, false);
    }
    auto& rows = table_.TaskRows;
    const auto shown = std::find_if(rows.begin(), rows.end(), [&row](const StartedTask& started) { return started.row == &row; });
    if (shown == rows.end()) rows.push_back({&row, key});
}

std::int32_t TaskRunner::filesToRetry(const DownloadTask& task, bool automatic) const {
    const FileInfo& job = *task.job;
    std::int32_t files = 0;
    for (std::size_t i = 0; i < task.files.size(); ++i)
        if (job.selected.at(i) == 1 && worthRetrying(task.files[i], automatic)) ++files;
    return files;
}

bool TaskRunner::worthRetrying(const FileStatus& file, bool automatic) {
    // A disk below the floor the user set stays below it for the seconds between two rounds;
    // only the user, having made room, asks again.
    // A file kept unconfirmed is whole as far as anyone can tell: a second fetch proves it only
    // in a later run, once the DVR has had time to finish or list it (the owner compares them).
    // A file whose DVR went away is not asked for again on the session the DVR dropped; the
    // user's retry logs in afresh.
    return file.outcome == FileOutcome::Failed &&
           !(automatic && (file.reason == FailureReason::DiskFloor || file.reason == FailureReason::ConnectionLost ||
                           isUnconfirmed(file.reason)));
}

void TaskRunner::advance(DownloadTask& task, TaskKey key, bool trace) {
    FileInfo& job = *task.job;
    for (;;) {
        task.fileIndex = add32(task.fileIndex, 1);
        if (trace) debugTrace("开始下载下一个");
        if (task.fileIndex >= job.count) {
            if (task.retryRound < context_.policy().retries && filesToRetry(task, true) > 0) {
                // The row stays "正在下载" with its percentage while the failed files wait.
                ++task.retryRound;
                task.fileDone = 0;
                task.rate.nextFile();
                task.clearRate();
                const auto pause = context_.policy().retryPause * (1 << std::min(task.retryRound - 1, 10));
                context_.owner().postAfter(pause, [this, key] { startRetryRound(key); });
            } else {
                completeTask(task);
            }
            break;
        }
        const auto index = static_cast<std::size_t>(task.fileIndex);
        if (job.selected.at(index) != 1) continue;
        if (task.progress().retrying && !worthRetrying(task.files.at(index), task.automaticRetry)) continue;
        if (!task.progress().retrying) {
            task.setPercent(percentOf(task.fileIndex, job.count));
            task.pendingSize = sub32(task.pendingSize, job.infos.at(index)->size);  // also when it fails
        }
        requestFile(task, key);
        break;
    }
    if (trace) debugTrace("开始下载下一完成");
}

void TaskRunner::completeTask(DownloadTask& task) {
    task.setPercent(percentOf(task.job->count, task.job->count));
    task.setRetrying(false);
    task.setPhase(TaskPhase::Finished);
    task.clearRate();
    task.setCurrentFile(-1);
    context_.owner().postLogout(task.loginHandle);
    task.loginHandle = 0;
}

void TaskRunner::startRetryRound(TaskKey key) {
    MutexLock lock(table_.TaskLock);
    DownloadTask* task = table_.tasks.find(key);
    if (!task || !task->row || task->progress().phase != TaskPhase::Downloading) return;  // deleted meanwhile
    task->startRetrying(filesToRetry(*task, true));
    task->automaticRetry = true;
    task->fileIndex = -1;
    TaskListUpdate batch(context_.taskList());
    advance(*task, key, false);
}

void TaskRunner::requestFile(DownloadTask& task, TaskKey key) {
    const auto index = static_cast<std::size_t>(task.fileIndex);
    const SdkUserValue requestId = nextRequestId_++;
    requests_.emplace(requestId, key);
    task.requestId = requestId;
    task.requestInFlight = true;
    task.setCurrentFile(task.fileIndex);
    task.early = {};
    task.downloadHandle = 0;
    task.fileDone = 0;
    task.rate.nextFile();
    task.fileTotal = task.job->infos.at(index)->size;
    task.lastProgress = Clock::now();
    task.requestSent = task.lastProgress;
    // The checks and the request may wait on the disk or the network: a worker makes them, with
    // copies of what they need.
    context_.submitWork([this, key, requestId, login = task.loginHandle, record = *task.job->infos.at(index),
                         recording = recordingOf(task, index)] {
        if (pathLeavesOrHasLink(recording.outputFolder, recording.savePath)) {
            requestReturned(key, requestId, 0, FailureReason::UnsafePath);
            return;
        }
        if (const FailureReason verdict = context_.checkFileStart(recording); verdict != FailureReason::None) {
            requestReturned(key, requestId, 0, verdict);
            return;
        }
        const std::string partPath = partPathOf(recording.savePath);
        if (const auto missing = context_.sdk().charactersNotRepresentable(partPath); !missing.empty()) {
            // Handed over anyway, the path would reach the library with '?' in their place and
            // the library could not open the file we made for it.
            requestReturned(key, requestId, 0, FailureReason::NameNotRepresentable);
            return;
        }
        if (startPartFile(partPath)) {
            requestReturned(key, requestId, 0, FailureReason::WriteFailed);
            return;
        }
        const auto sent = Clock::now();
        auto handle = std::make_shared<SdkHandle>(0);
        context_.callLibrary(
            "download request for " + recording.savePath,
            [&sdk = context_.sdk(), handle, login, record, partPath, requestId] {
                *handle = sdk.downloadRecordFile(login, &record, partPath.c_str(), &dvrfetchProgressCallback, requestId);
            },
            [this, key, requestId, handle, partPath, sent] {
                if (*handle == 0 && fileSizeOf(partPath) == 0) removeFile(partPath);  // the empty one we made
                const bool answered = Clock::now() - sent < kNoAnswerAfter;
                requestReturned(key, requestId, *handle, answered ? FailureReason::Refused : FailureReason::NoAnswer);
            });
    });
}

FileRecording TaskRunner::recordingOf(const DownloadTask& task, std::size_t index) const {
    const FileInfo& job = *task.job;
    FileRecording recording;
    recording.dvr = task.dvr;
    recording.channel = index < job.channels.size() ? job.channels[index] : 0;
    recording.start = job.infos.at(index)->start;
    recording.end = job.infos.at(index)->end;
    recording.sizeKb = job.infos.at(index)->size;
    recording.twin = twinIndexOf(job, index);
    recording.savePath = job.names.at(index);
    recording.outputFolder = job.outputFolder;
    return recording;
}

void TaskRunner::requestReturned(TaskKey key, SdkUserValue requestId, SdkHandle handle, FailureReason refusal) {
    MutexLock lock(table_.TaskLock);
    DownloadTask* task = table_.tasks.find(key);
    if (!task || !task->row || task->requestId != requestId) {
        // The task went, or gave up waiting, while the request ran: its transfer has nobody to
        // report to.
        requests_.erase(requestId);
        lock.unlock();
        if (handle != 0) context_.callLibrary("stop of a transfer nobody waits for", stopOf(handle), {});
        return;
    }
    TaskListUpdate batch(context_.taskList());
    task->requestInFlight = false;
    if (handle == 0) {
        // Not requested, or refused: the file is skipped or failed and the next one is tried at
        // once. A library says no more than 0 whether the DVR turned the file down or has gone:
        // once a probe found it gone, its refusals are the connection lost.
        if (refusal == FailureReason::Refused && task->connectionLost) refusal = FailureReason::ConnectionLost;
        if (refusal == FailureReason::InProgressElsewhere)
            settleFile(*task, FileOutcome::Skipped, refusal, 0, 0);
        else if (refusal == FailureReason::DiskFloor)  // the size it would have taken is the figure that says why
            settleFile(*task, FileOutcome::Failed, refusal, 0,
                       kilobytes(task->job->infos.at(static_cast<std::size_t>(task->fileIndex))->size));
        else
            settleFile(*task, FileOutcome::Failed, refusal, 0, 0);
        requests_.erase(requestId);
        task->requestId = 0;
        advance(*task, key, false);
        return;
    }
    task->downloadHandle = handle;
    task->connectionLost = false;
    task->lastProgress = Clock::now();
    // Reports that came before the handle was known are applied now, in their order.
    const auto early = task->early;
    if (early.progressed) {
        task->fileDone = early.receivedKb;
        task->rate.fileReport(early.receivedKb);
        task->fileTotal = early.totalKb;
        task->remainingSize = sub32(add32(task->pendingSize, early.totalKb), early.receivedKb);
        task->noteFileProgress(early.receivedKb, early.totalKb, task->remainingSize);
    }
    if (early.ended) endFile(*task, key, false);
}

void TaskRunner::handleReport(std::int32_t totalKb, std::int32_t receivedKb, SdkUserValue userValue) {
    MutexLock lock(table_.TaskLock);
    applyReport(totalKb, receivedKb, userValue);
}

void TaskRunner::applyReport(std::int32_t totalKb, std::int32_t receivedKb, SdkUserValue userValue) {
    const auto request = requests_.find(userValue);
    if (request == requests_.end()) return;  // a request that is over, or a task deleted
    const TaskKey key = request->second;
    DownloadTask* task = table_.tasks.find(key);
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
        task->rate.fileReport(receivedKb);
        task->fileTotal = totalKb;
        task->remainingSize = sub32(add32(task->pendingSize, totalKb), receivedKb);
        task->lastProgress = Clock::now();
        task->noteFileProgress(receivedKb, totalKb, task->remainingSize);
        return;
    }
    TaskListUpdate batch(context_.taskList());
    endFile(*task, key, false);
}

void TaskRunner::endFile(DownloadTask& task, TaskKey key, bool stalled) {
    if (task.downloadHandle == 0) {
        // An end while no transfer is known: nothing of this file can be trusted.
        settleFile(task, FileOutcome::Failed, FailureReason::Refused, 0, 0);
        requests_.erase(task.requestId);
        task.requestId = 0;
        advance(task, key, true);
        return;
    }
    // From here on the request is over: later reports for it (a library may send some after its
    // stop) find nothing and are dropped, never counted against the next file.
    const SdkHandle handle = task.downloadHandle;
    const SdkUserValue requestId = task.requestId;
    task.downloadHandle = 0;
    requests_.erase(requestId);
    task.requestId = 0;
    task.ending = {requestId, stalled, false, Clock::now(), {}, 0, 0, FailureReason::None};
    // The library may hold the file's last bytes until its stop call (that is where files are
    // closed), may send no report at the total, and may allow one transfer per login: so the
    // stop runs first, on a worker, the file is judged once it has returned, and only then is
    // the next file requested.
    const auto index = static_cast<std::size_t>(task.fileIndex);
    EndedTransfer ended;
    ended.savePath = task.job->names.at(index);
    ended.listedKb = task.job->infos.at(index)->size;
    ended.libraryTotalKb = task.fileTotal;
    ended.expectedBytes = kilobytes(std::max(task.job->infos.at(index)->size, task.fileTotal));
    ended.reportedBytes = kilobytes(task.fileDone);
    ended.stalled = stalled;
    context_.callLibrary("stop of the transfer of " + ended.savePath, stopOf(handle),
                         [this, key, requestId, ended] { judgeEndedFile(key, requestId, ended); });
}

void TaskRunner::judgeEndedFile(TaskKey key, SdkUserValue requestId, const EndedTransfer& ended) {
    {
        MutexLock lock(table_.TaskLock);
        DownloadTask* task = table_.tasks.find(key);
        // Deleted, or the watchdog gave up on this stop: the task has moved on without it.
        if (!task || !task->row || task->ending.requestId != requestId) return;
        task->ending.judging = true;
    }
    // On this worker, outside TaskLock: the disk may be slow.
    const std::string partPath = partPathOf(ended.savePath);
    Judgement judged;
    judged.bytes = fileSizeOf(partPath);
    const SizeVerdict verdict = judgeSize(judged.bytes, ended.listedKb, ended.libraryTotalKb);
    if (ended.stalled) {
        judged.reason = FailureReason::Stalled;
    } else if (!context_.policy().checkComplete || verdict == SizeVerdict::Whole) {
        if (replaceFile(partPath, ended.savePath)) {
            judged.reason = FailureReason::WriteFailed;
        } else {
            judged = {FileOutcome::Downloaded, FailureReason::None, fileSizeOf(ended.savePath), false};
        }
    } else if (ourWriteFailed(partPath, ended, judged.bytes)) {
        // Whatever the listing says: a file our side stopped taking is not the DVR's end of it
        // (cut short of a listed size, or kept unconfirmed where no size is listed).
        judged.reason = FailureReason::WriteFailed;
    } else if (verdict == SizeVerdict::SizeNotListed) {
        judged = keepUnconfirmed(partPath, ended, FailureReason::SizeNotListed, judged.bytes);
    } else if (verdict == SizeVerdict::ListingOutOfDate) {
        judged = keepUnconfirmed(partPath, ended, FailureReason::ListingOutOfDate, judged.bytes);
    }
    MutexLock lock(table_.TaskLock);
    DownloadTask* task = table_.tasks.find(key);
    if (!task || !task->row || task->ending.requestId != requestId) return;
    const std::uint64_t expected = judged.reason == FailureReason::ListingOutOfDate ? kilobytes(ended.listedKb)
                                                                                    : ended.expectedBytes;
    const bool endedShort = judged.outcome == FileOutcome::Failed && judged.bytes > 0 &&
                            (judged.reason == FailureReason::Cut || judged.reason == FailureReason::Stalled);
    if (endedShort) {
        // A DVR that cuts a transfer still answers; one that went away (switched off, killed,
        // unplugged) does not, and the library's calls tell the two apart only by asking it.
        task->ending.probeSent = Clock::now();
        task->ending.bytesOnDisk = judged.bytes;
        task->ending.bytesExpected = expected;
        task->ending.reason = judged.reason;
        probeDvr(*task, key, requestId);
        return;
    }
    TaskListUpdate batch(context_.taskList());
    settleFile(*task, judged.outcome, judged.reason, judged.bytes, expected, judged.earlierCopyKept);
    task->ending = {};
    advance(*task, key, true);
}

void TaskRunner::probeDvr(DownloadTask& task, TaskKey key, SdkUserValue requestId) {
    LoginTarget target{key, task.dvr.host, task.dvr.port, task.account};
    auto answered = std::make_shared<bool>(false);
    context_.callLibrary(
        "probe login to " + target.address + ":" + std::to_string(target.port),
        [&sdk = context_.sdk(), target, answered] { *answered = dvrAnswers(sdk, target); },
        [this, key, requestId, answered] { settleProbedFile(key, requestId, !*answered); });
}

bool TaskRunner::dvrAnswers(DvrSdk& sdk, const LoginTarget& target) {
    DeviceInfo deviceInfo;
    std::int32_t error = 0;
    const auto started = Clock::now();
    const SdkHandle handle = sdk.CLIENT_LoginEx(target.address.c_str(), target.port, target.account.user.c_str(),
                                                target.account.password.c_str(), 1, nullptr, &deviceInfo, &error);
    if (handle != 0) {
        sdk.CLIENT_Logout(handle);  // it only had to answer
        return true;
    }
    // Only no connection or no answer count as the DVR gone. Any other turn-down came from
    // something at the address, and so does a code nobody knows that came back quickly (a slow
    // one is read as no answer): a vendor's DVR that allows few sessions may turn the extra one
    // down with a code of its own, and a file taken for lost is not fetched again in this task.
    switch (loginFailureOf(sdk.loginErrors(), error, Clock::now() - started).problem) {
    case LoginProblem::NoAnswer:
    case LoginProblem::Unreachable: return false;
    default: return true;
    }
}

void TaskRunner::settleProbedFile(TaskKey key, SdkUserValue requestId, bool dvrGone) {
    MutexLock lock(table_.TaskLock);
    DownloadTask* task = table_.tasks.find(key);
    // Deleted, or the watchdog gave up on the probe: the task has moved on without it.
    if (!task || !task->row || task->ending.requestId != requestId) return;
    settleEndedShort(*task, key, dvrGone);
}

void TaskRunner::settleEndedShort(DownloadTask& task, TaskKey key, bool dvrGone) {
    TaskListUpdate batch(context_.taskList());
    if (dvrGone) task.connectionLost = true;
    const FailureReason reason = dvrGone ? FailureReason::ConnectionLost : task.ending.reason;
    settleFile(task, FileOutcome::Failed, reason, task.ending.bytesOnDisk, task.ending.bytesExpected);
    task.ending = {};
    advance(task, key, true);
}

bool TaskRunner::ourWriteFailed(const std::string& partPath, const EndedTransfer& ended, std::uint64_t bytes) {
    // The library had more than the disk took, or the disk takes nothing more (full, a quota or
    // a file-size limit): the transfer ended on our side, not the DVR's.
    return ended.reportedBytes > bytes + 1023 || !fileTakesMoreBytes(partPath);
}

TaskRunner::Judgement TaskRunner::keepUnconfirmed(const std::string& partPath, const EndedTransfer& ended,
                                                  FailureReason reason, std::uint64_t bytes) {
    // Nothing says whether this is the whole recording or a cut one. It is kept where people
    // look for it, but not trusted: the next run fetches it again, and the owner's record
    // confirms it once two fetches agree. A shorter fetch never replaces a longer one.
    Judgement judged{FileOutcome::Failed, reason, bytes, false};
    const std::uint64_t earlier = fileSizeOf(ended.savePath);
    if (earlier > bytes) {
        removeFile(partPath);
        judged.bytes = earlier;
        judged.earlierCopyKept = true;
    } else if (replaceFile(partPath, ended.savePath)) {
        judged.reason = FailureReason::WriteFailed;
    }
    return judged;
}

void TaskRunner::settleFile(DownloadTask& task, FileOutcome outcome, FailureReason reason, std::uint64_t bytes,
                            std::uint64_t expectedBytes, bool earlierCopyKept) {
    const auto index = static_cast<std::size_t>(task.fileIndex);
    FileStatus& file = task.files.at(index);
    const bool countedFailedBefore = task.progress().retrying;  // a retried file already counts as failed
    file.outcome = outcome;
    file.reason = reason;
    file.bytesOnDisk = bytes;
    file.bytesExpected = expectedBytes;
    if (outcome == FileOutcome::Downloaded) {
        task.job->done.at(index) = 1;
        task.addDone(1);
        if (countedFailedBefore) task.addFailed(-1);
    } else if (outcome == FileOutcome::Skipped) {
        // Another run is fetching it: it is no longer this task's failure.
        if (countedFailedBefore) task.addFailed(-1);
    } else if (!countedFailedBefore) {
        task.addFailed(1);
    }
    task.noteEnded(outcome, task.job->infos.at(index)->size, bytes);
    FileEndEvent event;
    static_cast<FileRecording&>(event) = recordingOf(task, index);
    event.outcome = outcome;
    event.reason = reason;
    event.bytesOnDisk = bytes;
    event.bytesExpected = expectedBytes;
    event.earlierCopyKept = earlierCopyKept;
    context_.reportFileEnd(std::move(event));
}

TaskRunner::RemovedTask TaskRunner::removeTask(TaskKey key, TaskRow* row) {
    MutexLock lock(table_.TaskLock);
    RemovedTask removed;
    if (const DownloadTask* task = table_.tasks.find(key)) {
        removed = {task->loginHandle, task->downloadHandle};
        if (!row) row = task->row;
        if (task->requestId != 0) requests_.erase(task->requestId);
        table_.tasks.remove(key);
    }
    // The first entry of the row, if any; the monitor no longer visits it.
    auto& rows = table_.TaskRows;
    const auto found = std::find_if(rows.begin(), rows.end(), [row](const StartedTask& started) { return started.row == row; });
    if (row && found != rows.end()) rows.erase(found);
    return removed;
}

bool TaskRunner::prepareRetryOfFailedFiles(TaskKey key) {
    MutexLock lock(table_.TaskLock);
    DownloadTask* task = table_.tasks.find(key);
    if (!task || !task->row || task->progress().phase != TaskPhase::Finished) return false;
    const std::int32_t files = filesToRetry(*task, false);
    if (files == 0) return false;
    task->automaticRetry = false;
    task->startRetrying(files);
    task->retryRound = context_.policy().retries;  // the user asked for one more round, no more
    task->setPhase(TaskPhase::Connecting);
    return true;
}

bool TaskRunner::prepareReconnect(TaskKey key) {
    MutexLock lock(table_.TaskLock);
    DownloadTask* task = table_.tasks.find(key);
    if (!task || !task->row || task->progress().phase != TaskPhase::ConnectFailed) return false;
    const bool endedFilesBefore = task->progress().done > 0 || task->progress().failed > 0;
    if (endedFilesBefore) {
        // Its files that arrived stay; the rest are fetched as the user's retry would.
        const std::int32_t files = filesToRetry(*task, false);
        if (files == 0) return false;
        task->automaticRetry = false;
        task->startRetrying(files);
        task->retryRound = context_.policy().retries;
    }
    task->setLoginFailure({});
    task->setPhase(TaskPhase::Connecting);
    return true;
}

void TaskRunner::closeSession(DvrSdk& sdk, SdkHandle loginHandle) {
    debugTrace("CLIENT_Logout");
    sdk.CLIENT_Logout(loginHandle);
    debugTrace("CLIENT_Logout in " + std::to_string(static_cast<long long>(loginHandle)));
}

std::function<void()> TaskRunner::stopOf(SdkHandle download) {
    return [&sdk = context_.sdk(), download] { sdk.stopDownload(download); };
}

void TaskRunner::monitorTick() {
    MutexLock lock(table_.TaskLock);
    const auto now = Clock::now();
    // Any error ends the tick where it arose; the next tick starts again from the first row.
    try {
        // A stalled file ends here and its task moves on, which may change nothing in TaskRows
        // (only the owning thread changes it, and this is that thread).
        for (const StartedTask& started : table_.TaskRows) {
            DownloadTask* task = table_.tasks.find(started.key);
            if (!task || task->progress().phase != TaskPhase::Downloading) continue;
            if (!watchForStall(*task, started.key, now)) continue;
            // The task's bytes over the last few seconds, across its files; the time left is
            // what is still to come at that rate, and blank while nothing arrives.
            const std::int32_t kbps = task->rate.tick();
            TaskListUpdate batch(context_.taskList());
            task->setRate(kbps);
            if (const auto seconds = secondsLeftAt(task->remainingSize, kbps))
                task->setRemainingSeconds(*seconds);
            else
                task->clearRemainingSeconds();
        }
    } catch (...) {
    }
}

bool TaskRunner::watchForStall(DownloadTask& task, TaskKey key, Clock::time_point now) {
    const auto stallLimit = std::chrono::seconds(context_.policy().stallSeconds);
    if (task.downloadHandle != 0 && now - task.lastProgress >= stallLimit) {
        TaskListUpdate batch(context_.taskList());
        endFile(task, key, true);
        return false;
    }
    if (task.requestInFlight && now - task.requestSent >= stallLimit) {
        // The request never came back: the file fails and the task goes on. Should it return
        // after all, it finds the request over and stops its transfer.
        TaskListUpdate batch(context_.taskList());
        requests_.erase(task.requestId);
        task.requestId = 0;
        task.requestInFlight = false;
        settleFile(task, FileOutcome::Failed, FailureReason::NoAnswer, 0, 0);
        advance(task, key, true);
        return false;
    }
    if (task.ending.requestId != 0 && task.ending.probeSent != Clock::time_point{} &&
        now - task.ending.probeSent >= context_.policy().probeGiveUp) {
        // The probe's login has not come back: nothing answers at the DVR's address.
        settleEndedShort(task, key, true);
        return false;
    }
    if (task.ending.requestId != 0 && !task.ending.judging && now - task.ending.stopSent >= stallLimit) {
        // A stop call that does not return must not hold the task: the file counts as stalled,
        // and should the stop return after all, its judging finds it settled.
        TaskListUpdate batch(context_.taskList());
        task.ending = {};
        settleFile(task, FileOutcome::Failed, FailureReason::Stalled, 0, 0);
        advance(task, key, true);
        return false;
    }
    return true;
}

}  // namespace dvr
