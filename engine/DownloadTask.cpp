/*
 * Turns task phases into the State cell's text and a plain word, and keeps a DownloadTask's typed
 * progress and its row in step: each setter changes progress_, writes the matching cell when the
 * task has a row, then hands the whole progress to the row through publish. A task without a row
 * keeps its numbers only. formatRemainingTime builds the remaining-time cell's text.
 */
#include "engine/DownloadTask.h"

#include <string>

#include "engine/Int32Math.h"

namespace dvr {

std::string_view phaseText(TaskPhase phase) {
    switch (phase) {
    case TaskPhase::Connecting: return TaskState::Connecting;
    case TaskPhase::Downloading: return TaskState::Downloading;
    case TaskPhase::ConnectFailed: return TaskState::ConnectFailed;
    case TaskPhase::Finished: return TaskState::Finished;
    }
    // Reached only for a value outside the four named phases; the cell then gets empty text.
    return {};
}

// Plain English words for a phase, apart from the cell texts phaseText gives.
std::string_view taskPhaseWord(TaskPhase phase) {
    switch (phase) {
    case TaskPhase::Connecting: return "connecting";
    case TaskPhase::Downloading: return "downloading";
    case TaskPhase::ConnectFailed: return "unreachable";
    case TaskPhase::Finished: return "done";
    }
    return {};
}

DownloadTask::DownloadTask(std::shared_ptr<FileInfo> job, TaskRow* row, DvrAddress dvr)
    : job(std::move(job)), row(row), dvr(std::move(dvr)) {
    // One status per job name, named after it; with a null job there are no files and the counts
    // below stay 0.
    files.resize(this->job ? this->job->names.size() : 0);
    for (std::size_t i = 0; i < files.size(); ++i) files[i].name = this->job->names[i];
    // The count TaskCell::FileCount shows from the task's creation on.
    progress_.fileCount = this->job ? this->job->selectedCount : 0;
    progress_.selectedKb = this->job ? this->job->selectedSize : 0;
    if (this->job) progress_.unlistedChannels = this->job->unlistedChannels;
}

void DownloadTask::publish() {
    if (row) row->setProgress(progress_);
}

void DownloadTask::setPhase(TaskPhase phase) {
    progress_.phase = phase;
    if (row) row->setCellText(TaskCell::State, std::string(phaseText(phase)));
    publish();
}

void DownloadTask::setLoggedIn(bool loggedIn) {
    progress_.loggedIn = loggedIn;
    if (row) row->setCellText(TaskCell::LoginState, loggedIn ? "成功" : "失败");
    publish();
}

void DownloadTask::setLoginFailure(const LoginFailure& failure) {
    progress_.loginFailure = failure;
    publish();
}

void DownloadTask::setPercent(std::int32_t percent) {
    progress_.percent = percent;
    if (row) row->setCellText(TaskCell::Progress, std::to_string(percent) + "%");
    publish();
}

void DownloadTask::resetCounts() {
    progress_.done = 0;
    progress_.failed = 0;
    progress_.kbEnded = 0;
    progress_.kbDone = 0;  // the bar shows what this pass keeps, like the counts
    if (row) {
        row->setCellText(TaskCell::DoneCount, "0");
        row->setCellText(TaskCell::FailedCount, "0");
    }
    // setPercent writes the 0% cell and publishes, so the cleared counts reach the row in one
    // publish.
    setPercent(0);
}

void DownloadTask::addDone(std::int32_t amount) {
    progress_.done = add32(progress_.done, amount);
    if (row) row->setCellText(TaskCell::DoneCount, std::to_string(progress_.done));
    publish();
}

void DownloadTask::addFailed(std::int32_t amount) {
    progress_.failed = add32(progress_.failed, amount);
    if (row) row->setCellText(TaskCell::FailedCount, std::to_string(progress_.failed));
    publish();
}

void DownloadTask::setRate(std::int32_t kbps) {
    progress_.rateKbps = kbps;
    if (row) row->setCellText(TaskCell::Rate, std::to_string(kbps) + " kbps");
    publish();
}

void DownloadTask::setRemainingSeconds(std::int32_t seconds) {
    progress_.remainingSeconds = seconds;
    if (row) row->setCellText(TaskCell::RemainingTime, formatRemainingTime(seconds));
    publish();
}

void DownloadTask::clearRemainingSeconds() {
    progress_.remainingSeconds.reset();
    if (row) row->setCellText(TaskCell::RemainingTime, {});
    publish();
}

void DownloadTask::clearRate() {
    progress_.rateKbps.reset();
    progress_.remainingSeconds.reset();
    if (row) {
        row->setCellText(TaskCell::Rate, {});
        row->setCellText(TaskCell::RemainingTime, {});
    }
    publish();
}

void DownloadTask::startRetrying(std::int32_t files) {
    progress_.retryFiles = files;
    // retryEnded is reset before setRetrying publishes, so the row never sees the last pass's
    // count beside the new total.
    progress_.retryEnded = 0;
    setRetrying(true);
}

void DownloadTask::setRetrying(bool retrying) {
    progress_.retrying = retrying;
    publish();
}

void DownloadTask::setCurrentFile(std::int32_t index) {
    progress_.currentFile = index;
    publish();
}

void DownloadTask::noteEnded(FileOutcome outcome, std::int32_t listedKb, std::uint64_t bytesOnDisk) {
    // A skipped file only counts as skipped; bytesEnded grows for downloaded and failed files
    // alike, kbDone for downloaded ones only.
    if (outcome == FileOutcome::Skipped) ++progress_.skipped;
    if (outcome == FileOutcome::Downloaded) progress_.kbDone += listedKb;
    if (outcome == FileOutcome::Downloaded || outcome == FileOutcome::Failed) progress_.bytesEnded += bytesOnDisk;
    // In a retry pass only retryEnded grows, so kbEnded holds each file's listed KB once, from the
    // first pass: a 500 KB file that failed first added 500 to kbEnded, and downloaded on retry
    // adds 500 to kbDone and 1 to retryEnded.
    if (progress_.retrying)
        ++progress_.retryEnded;
    else
        progress_.kbEnded += listedKb;
    // No file is in flight any more, so its figures go back to 0 until the next report.
    progress_.fileKb = 0;
    progress_.fileTotalKb = 0;
    publish();
}

void DownloadTask::noteFileProgress(std::int32_t receivedKb, std::int32_t totalKb, std::int32_t remainingKb) {
    progress_.fileKb = receivedKb;
    progress_.fileTotalKb = totalKb;
    progress_.remainingKb = remainingKb;
    publish();
}


std::string formatRemainingTime(std::int32_t seconds) {
    const std::int32_t hours = seconds / 3600;
    // 3723 seconds: hours 1, minutes (3723 - 3600) / 60 = 2, rest 3, giving "1小时2分3秒".
    const std::int32_t minutes = (seconds - hours * 3600) / 60;
    const std::int32_t rest = seconds - hours * 3600 - minutes * 60;
    std::string text;
    // Zero parts are left out even in the middle: 3605 gives "1小时5秒"; seconds always show, so 0
    // gives "0秒".
    if (hours != 0) text += std::to_string(hours) + "小时";
    if (minutes != 0) text += std::to_string(minutes) + "分";
    text += std::to_string(rest) + "秒";
    return text;
}

}  // namespace dvr
