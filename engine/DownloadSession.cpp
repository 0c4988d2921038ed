#include "engine/DownloadSession.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <thread>

#include "engine/DebugTrace.h"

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
            session->runner_.handleReport(totalKb, receivedKb, userValue);
        } catch (...) {
        }
    }
    route.reportsInFlight.fetch_sub(1);
}

DownloadSession::DownloadSession(DvrSdk& sdk, TaskList& list, OwningThread& owner, LoginAccount account)
    : sdk_(sdk), list_(list), owner_(owner), runner_(shared_, *this, sameAccountForEvery(std::move(account))) {
    DownloadSession* none = nullptr;
    if (!route.session.compare_exchange_strong(none, this))
        throw SessionAlreadyLive("another download session is live; its progress reports would be mixed with this one's");
}

DownloadSession::~DownloadSession() {
    route.session.store(nullptr);
    while (route.reportsInFlight.load() != 0) std::this_thread::yield();
    // A call that comes back later finds the calls closed and touches nothing of ours.
    libraryCalls_.close(kLibraryCallGrace);
    // The worker pool drops work that has not begun when it goes; a file that ended must still
    // reach the listener (the ledger), or the next run would fetch it again.
    if (fileEndListener_) deliverFileEnds();
}

DownloadSession* DownloadSession::live() { return route.session.load(); }

TaskKey DownloadSession::addTask(std::shared_ptr<FileInfo> job, TaskRow& row, DvrAddress dvr) {
    MutexLock lock(shared_.TaskLock);
    return shared_.tasks.add(std::make_unique<DownloadTask>(std::move(job), &row, std::move(dvr)));
}

void DownloadSession::expectOwningThread() const {
    assert(owner_.isOwningThread() && "owning-thread code called from another thread");
}

void DownloadSession::startTaskOnCallingThread(TaskKey key) {
    expectOwningThread();
    runner_.startTask(key);
}

void DownloadSession::startTask(TaskKey key) {
    expectOwningThread();
    const auto target = runner_.prepareStart(key);
    if (!target) return;
    ++pending_;
    auto result = std::make_shared<LoginResult>();
    // Whichever comes first, the login's return or the give-up, settles the start; the other
    // does nothing but close a session that came too late.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    libraryCalls_.run(
        "login to " + target->address + ":" + std::to_string(target->port),
        [&sdk = sdk_, target = *target, result] { *result = TaskRunner::login(sdk, target); },
        [this, key = target->key, result, settled] {
            if (settled->exchange(true)) {
                if (result->handle != 0) TaskRunner::closeSession(sdk_, result->handle);
                return;
            }
            owner_.post([this, key, result] {
                --pending_;
                runner_.finishStart(key, *result);
            });
        });
    owner_.postAfter(policy_.loginGiveUp, [this, key = target->key, settled] {
        if (settled->exchange(true)) return;
        debugTrace("login of task " + std::to_string(key) + " given up: the library has not returned");
        --pending_;
        LoginResult givenUp;
        givenUp.failure.problem = LoginProblem::NoAnswer;
        runner_.finishStart(key, givenUp);
    });
}

void DownloadSession::closeDvr(SdkHandle loginHandle) {
    expectOwningThread();
    // The session closes a second after the last file, as the DVRs expect; the owning thread
    // keeps running meanwhile, and the log-out itself may wait on the network, so a worker
    // does it.
    ++pending_;
    owner_.postAfter(kLogoutDelay, [this, loginHandle] {
        libraryCalls_.run("log-out", [&sdk = sdk_, loginHandle] { TaskRunner::closeSession(sdk, loginHandle); },
                          [this] { --pending_; });
    });
}

void DownloadSession::monitorTick() {
    expectOwningThread();
    runner_.monitorTick();
}

void DownloadSession::deleteTask(TaskKey key, TaskRow* rowToRemove) {
    expectOwningThread();
    const TaskRunner::RemovedTask removed = runner_.removeTask(key, rowToRemove);
    const SdkHandle login = removed.loginHandle, download = removed.downloadHandle;
    // Outside TaskLock: the list tells its views, and no view may ever wait for the engine's
    // lock. Nothing reaches the row any more, so it can go.
    if (rowToRemove) list_.removeRow(*rowToRemove);
    // Stop, then log out, on a worker: either may wait for the DVR. A request still in flight
    // for this task stops its own transfer when it comes back and finds the task gone.
    if (login != 0) {
        ++pending_;
        libraryCalls_.run(
            "stop and log-out of a deleted task",
            [&sdk = sdk_, login, download] {
                if (download != 0) sdk.stopDownload(download);
                sdk.CLIENT_Logout(login);
            },
            [this] { --pending_; });
    }
}

void DownloadSession::waitForWorkers(LibraryCalls::Clock::duration stuckAfter) {
    // A call's follow-up may hand work to the workers, and a worker may start a call: done
    // when neither has anything left but calls given up on.
    do {
        workers_.waitIdle();
    } while (libraryCalls_.waitUntilOnlyStuck(stuckAfter));
}

void DownloadSession::deleteTaskOfRow(TaskRow& row) {
    const auto key = taskKeyOfRow(row);
    deleteTask(key.value_or(0), &row);
}

bool DownloadSession::retryFailedFiles(TaskKey key) {
    expectOwningThread();
    if (!runner_.prepareRetryOfFailedFiles(key)) return false;
    startTask(key);
    return true;
}

bool DownloadSession::reconnect(TaskKey key) {
    expectOwningThread();
    if (!runner_.prepareReconnect(key)) return false;
    startTask(key);
    return true;
}

void DownloadSession::reportFileEnd(FileEndEvent event) {
    if (!fileEndListener_) return;
    bool startDelivery = false;
    {
        MutexLock lock(fileEndQueueMutex_);
        fileEnds_.push_back(std::move(event));
        startDelivery = !fileEndDeliveryUnderWay_;
        fileEndDeliveryUnderWay_ = true;
    }
    // The listener may write to disk (the ledger): a worker does it, never the reporting thread.
    // One delivery at a time takes whatever has ended meanwhile, so files that end while the
    // listener is busy wait in the queue, not as workers blocked on it (the workers fetch).
    if (startDelivery) workers_.submit([this] { deliverFileEnds(); });
}

void DownloadSession::deliverFileEnds() {
    MutexLock delivery(fileEndDeliveryMutex_);
    for (;;) {
        std::vector<FileEndEvent> ended;
        {
            MutexLock lock(fileEndQueueMutex_);
            if (fileEnds_.empty()) {
                fileEndDeliveryUnderWay_ = false;
                return;
            }
            // Whatever has piled up goes at once, up to a bound, so a backlog is written
            // together and the first of it is not held up by the hashing of thousands more.
            const std::size_t count = std::min(fileEnds_.size(), kFileEndsPerDelivery);
            ended.assign(std::make_move_iterator(fileEnds_.begin()), std::make_move_iterator(fileEnds_.begin() + count));
            fileEnds_.erase(fileEnds_.begin(), fileEnds_.begin() + count);
        }
        try {
            fileEndListener_(ended);
        } catch (...) {
            // A listener that fails on some files must not keep the later ones from it.
        }
    }
}

FailureReason DownloadSession::checkFileStart(const FileRecording& file) {
    return fileStartCheck_ ? fileStartCheck_(file) : FailureReason::None;
}

std::optional<TaskProgress> DownloadSession::progress(TaskKey key) {
    MutexLock lock(shared_.TaskLock);
    const DownloadTask* task = shared_.tasks.find(key);
    if (!task || !task->row) return std::nullopt;
    return task->progress();
}

std::optional<TaskSnapshot> DownloadSession::snapshot(TaskKey key) {
    MutexLock lock(shared_.TaskLock);
    const DownloadTask* task = shared_.tasks.find(key);
    if (!task || !task->row) return std::nullopt;
    TaskSnapshot snapshot;
    static_cast<TaskProgress&>(snapshot) = task->progress();
    const FileInfo& job = *task->job;
    snapshot.outputFolder = job.outputFolder;
    for (std::int32_t i = 0; i < job.count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (job.selected.at(index) != 1) continue;
        const FileStatus& file = task->files.at(index);
        // The current file while a request or its end is under way; a failed file fetched
        // again in a retry round is in flight too.
        if (i == snapshot.currentFile && (task->requestId != 0 || task->ending.requestId != 0)) {
            snapshot.inFlight = static_cast<std::int32_t>(snapshot.files.size());
            snapshot.inFlightKb = task->fileDone;
            snapshot.inFlightTotalKb = task->fileTotal;
        }
        snapshot.files.push_back(file);
        if (file.outcome == FileOutcome::Failed && file.incomplete()) ++snapshot.incomplete;
        if (const RecordFileInfo* record = job.infos.at(index).get()) {
            if (!snapshot.firstStart || record->start < *snapshot.firstStart) snapshot.firstStart = record->start;
            if (!snapshot.lastEnd || *snapshot.lastEnd < record->end) snapshot.lastEnd = record->end;
        }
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
