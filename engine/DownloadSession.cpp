#include "engine/DownloadSession.h"

#include <algorithm>
#include <thread>

#include "text/IntegerText.h"

namespace dvr {

namespace {

// The one static the C progress callback needs: the live session, and how many reports are on
// their way into it (so a session going away can wait for them instead of being used freed).
struct CallbackRoute {
    std::atomic<DownloadSession*> session{nullptr};
    std::atomic<int> reportsInFlight{0};
};
CallbackRoute route;

}  // namespace

extern "C" void DVRSDK_CALL dvrfetchProgressCallback(SdkHandle, std::int32_t totalKb, std::int32_t receivedKb,
                                                     SdkUserValue userValue) {
    route.reportsInFlight.fetch_add(1);
    if (DownloadSession* session = route.session.load()) {
        // Whatever goes wrong ends this report quietly; the lock is released on every path.
        try {
            std::lock_guard lock(session->TaskLock);
            session->runner().handleReport(totalKb, receivedKb, userValue);
        } catch (...) {
        }
    }
    route.reportsInFlight.fetch_sub(1);
}

DownloadSession::DownloadSession(DvrSdk& sdk, TaskList& list, OwningThread& owner, LoginAccount account)
    : sdk_(sdk), list_(list), owner_(owner), runner_(*this, sameAccountForEvery(std::move(account))) {
    DownloadSession* none = nullptr;
    if (!route.session.compare_exchange_strong(none, this))
        throw SessionAlreadyLive("another download session is live; its progress reports would be mixed with this one's");
}

DownloadSession::~DownloadSession() {
    route.session.store(nullptr);
    while (route.reportsInFlight.load() != 0) std::this_thread::yield();
    // The worker pool drops work that has not begun when it goes; a file that ended must still
    // reach the listener (the ledger), or the next run would fetch it again.
    if (fileEndListener_) deliverFileEnds();
}

DownloadSession* DownloadSession::live() { return route.session.load(); }

TaskKey DownloadSession::addTask(std::shared_ptr<FileInfo> job, TaskRow& row) {
    std::lock_guard lock(TaskLock);
    return tasks_.add(std::make_unique<TDownThread>(std::move(job), &row));
}

void DownloadSession::startTask(TaskKey key) {
    const auto target = runner_.prepareStart(key);
    if (!target) return;
    ++pending_;
    workers_.submit([this, target = *target] {
        const SdkHandle handle = runner_.login(target);
        owner_.post([this, key = target.key, handle] {
            --pending_;
            runner_.finishStart(key, handle);
        });
    });
}

void DownloadSession::closeDvr(SdkHandle loginHandle) {
    // The session closes a second after the last file, as the DVRs expect; the owning thread
    // keeps running meanwhile, and the log-out itself may wait on the network, so a worker
    // does it.
    ++pending_;
    owner_.postAfter(kLogoutDelay, [this, loginHandle] {
        workers_.submit([this, loginHandle] {
            runner_.closeSession(loginHandle);
            --pending_;
        });
    });
}

void DownloadSession::monitorTick() { runner_.monitorTick(); }

void DownloadSession::deleteTask(TaskKey key, TaskRow* rowToRemove) {
    SdkHandle login = 0, download = 0;
    {
        std::lock_guard lock(TaskLock);
        TaskRow* row = rowToRemove;
        if (const TDownThread* task = tasks_.find(key)) {
            login = task->loginHandle;
            download = task->downloadHandle;
            if (!row) row = task->row;
            // From here on no report, tick or returning request finds the task.
            runner_.forgetRequest(*task);
            tasks_.remove(key);
        }
        // The first entry equal to the row, if any; the monitor no longer visits it.
        if (const auto found = std::find(TaskRows.begin(), TaskRows.end(), row); row && found != TaskRows.end())
            TaskRows.erase(found);
        if (rowToRemove) list_.removeRow(*rowToRemove);
    }
    // Stop, then log out, on a worker: either may wait for the DVR. A request still in flight
    // for this task stops its own transfer when it comes back and finds the task gone.
    if (login != 0) {
        ++pending_;
        workers_.submit([this, login, download] {
            if (download != 0) sdk_.stopDownload(download);
            sdk_.CLIENT_Logout(login);
            --pending_;
        });
    }
}

void DownloadSession::deleteTaskOfRow(TaskRow& row) {
    const auto key = taskKeyOfRow(row);
    deleteTask(key.value_or(0), &row);
}

bool DownloadSession::retryFailedFiles(TaskKey key) {
    if (!runner_.prepareRetryOfFailedFiles(key)) return false;
    startTask(key);
    return true;
}

void DownloadSession::reportFileEnd(FileEndEvent event) {
    if (!fileEndListener_) return;
    {
        std::lock_guard lock(fileEndQueueMutex_);
        fileEnds_.push_back(std::move(event));
    }
    // The listener may write to disk (the ledger): a worker does it, never the reporting thread.
    workers_.submit([this] { deliverFileEnds(); });
}

void DownloadSession::deliverFileEnds() {
    std::lock_guard delivery(fileEndDeliveryMutex_);
    for (;;) {
        FileEndEvent event;
        {
            std::lock_guard lock(fileEndQueueMutex_);
            if (fileEnds_.empty()) return;
            event = std::move(fileEnds_.front());
            fileEnds_.pop_front();
        }
        try {
            fileEndListener_(event);
        } catch (...) {
            // A listener that fails on one file must not keep the later ones from it.
        }
    }
}

std::optional<TaskSnapshot> DownloadSession::snapshot(TaskKey key) {
    std::lock_guard lock(TaskLock);
    const TDownThread* task = tasks_.find(key);
    if (!task || !task->row) return std::nullopt;
    TaskSnapshot snapshot;
    snapshot.phase = task->phase;
    snapshot.fileCount = toIntOr(task->row->cellText(TaskCell::FileCount), 0);
    snapshot.done = toIntOr(task->row->cellText(TaskCell::DoneCount), 0);
    snapshot.failed = toIntOr(task->row->cellText(TaskCell::FailedCount), 0);
    const FileInfo& job = *task->job;
    for (std::int32_t i = 0; i < job.count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (job.selected.at(index) != 1) continue;
        const FileStatus& file = task->files.at(index);
        snapshot.files.push_back(file);
        if (file.outcome == FileOutcome::Failed && file.incomplete()) ++snapshot.incomplete;
    }
    return snapshot;
}

std::vector<FileStatus> DownloadSession::fileStatus(const TaskRow& row) {
    const auto key = taskKeyOfRow(row);
    if (!key) return {};
    auto taken = snapshot(*key);
    return taken ? std::move(taken->files) : std::vector<FileStatus>{};
}

}  // namespace dvr
