#pragma once
// The download engine's state and its one way of starting and stopping tasks, owned by a front
// end (the main window, the command line's loop, a test) for as long as it runs tasks.
//
// It holds, privately, what the DVR tool kept process-wide: TaskLock, TaskRows, CurrentJob and
// the table of task records; front ends see tasks only through keys, TaskProgress and
// TaskSnapshot. The SDK's C progress callback carries only a user value, so it finds the
// session through one pointer that is set for the session's lifetime; a second session while
// one is live would have its reports routed to the first, so it is refused.
//
// Task start (postStartTask → startTask): the task's DVR and account are read on the owning
// thread (an account lookup that throws fails the start there, before any login), the login attempts run on a worker, and the
// task is finished back on the owning thread. Log-out (postLogout → closeDvr): a second later,
// on a worker. Download requests, stops and log-outs all run on workers too, so neither
// the owning thread nor TaskLock ever waits for a DVR.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/FileEndEvent.h"
#include "engine/FileInfo.h"
#include "engine/LibraryCalls.h"
#include "engine/LoginAccount.h"
#include "engine/OwningThread.h"
#include "engine/ProgressCallback.h"
#include "engine/SharedTasks.h"
#include "engine/TaskList.h"
#include "engine/TaskRegistry.h"
#include "engine/TaskRunner.h"
#include "engine/TaskRunnerContext.h"
#include "engine/ThreadSafety.h"
#include "engine/TaskSnapshot.h"
#include "engine/TransferPolicy.h"
#include "engine/WorkerPool.h"
#include "sdk/DvrSdk.h"

namespace dvr {

/// Thrown when a session is created while another one is live.
class SessionAlreadyLive : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class DownloadSession final : private TaskRunnerContext {
public:
    /// Work of the engine's own (the checks before a request, ledger deliveries) that may run
    /// at the same time. SDK calls each run on a thread of their own (LibraryCalls).
    static constexpr std::size_t kWorkerThreads = 32;
    /// How long the end of a session waits for SDK calls still in flight before it leaves them
    /// behind.
    static constexpr auto kLibraryCallGrace = std::chrono::seconds(3);
    static constexpr auto kLogoutDelay = std::chrono::milliseconds(1000);
    /// The most ended files the file-end listener is handed in one call.
    static constexpr std::size_t kFileEndsPerDelivery = 256;

    /// Every task logs in with `account` until setAccountLookup() says otherwise.
    DownloadSession(DvrSdk& sdk, TaskList& list, OwningThread& owner, LoginAccount account = {});
    /// Stops routing progress reports here (waiting for any report in progress), gives each SDK
    /// call in flight kLibraryCallGrace from its start and leaves those that do not return behind
    /// (nothing they return to runs any more). Downloads and sessions are left as they are.
    ~DownloadSession();
    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    /// The job the new-task dialog is building or built last; null until the first query.
    /// Owning thread.
    const std::shared_ptr<FileInfo>& currentJob() const { return CurrentJob; }
    void setCurrentJob(std::shared_ptr<FileInfo> job) { CurrentJob = std::move(job); }

    /// Which account a task's login uses, by the DVR's address and port (a front end's per-DVR
    /// accounts). Owning thread; applies to tasks started afterwards.
    void setAccountLookup(AccountLookup accounts) { runner_.setAccountLookup(std::move(accounts)); }
    DvrSdk& sdk() override { return sdk_; }
    TaskList& taskList() override { return list_; }
    OwningThread& owner() override { return owner_; }

    /// A new task for `job` from the DVR at `dvr`, shown in `row`; its key (never 0). Takes
    /// TaskLock.
    TaskKey addTask(std::shared_ptr<FileInfo> job, TaskRow& row, DvrAddress dvr);

    /// Retries, stall limit and the completeness check. Set before tasks start.
    void setTransferPolicy(const TransferPolicy& policy) { policy_ = policy; }
    const TransferPolicy& policy() const override { return policy_; }

    /// Told of every file that ends (done or failed), on a worker thread, one call at a time:
    /// each call hands over the files that ended since the last one, in the order they ended
    /// (one file when the listener keeps up, more when files end faster than it records them,
    /// so it can write them together). Events not yet delivered when the session goes are
    /// delivered by its destructor, so the listener must outlive the session.
    void setFileEndListener(FileEndListener listener) { fileEndListener_ = std::move(listener); }
    /// Asked before each file's download is requested (on a worker, never under TaskLock);
    /// see FileStartCheck. Set before tasks start. Unset: every file goes ahead.
    void setFileStartCheck(FileStartCheck check) { fileStartCheck_ = std::move(check); }

    /// Posted start (OwningThread::postStartTask), on the owning thread. What the account
    /// lookup throws passes through; the task then stays "正在连接" and never enters TaskRows.
    void startTask(TaskKey key);
    /// The login and the task's first steps on the calling thread, which must be the owning
    /// thread (tools and tests that want no worker for the login).
    void startTaskOnCallingThread(TaskKey key);
    /// Posted log-out (OwningThread::postLogout), on the owning thread: the session is logged
    /// out a second later.
    void closeDvr(SdkHandle loginHandle);
    /// The 3-second progress monitor tick, on the owning thread.
    void monitorTick();

    /// Stops the task's running download and logs its session out when it is logged in (no SDK
    /// call otherwise), frees its record and takes its row out of TaskRows, all under TaskLock,
    /// so no report or tick touches it afterwards. `rowToRemove`, when given, is then deleted
    /// from the task list. Files written so far and the job stay. Owning thread.
    void deleteTask(TaskKey key, TaskRow* rowToRemove = nullptr);
    /// The task shown in `row`, deleted together with the row.
    void deleteTaskOfRow(TaskRow& row);

    /// "重新下载失败文件": a finished task logs in again and fetches its failed files once more,
    /// keeping its counts. False when the task has no failed file or is not finished. Owning
    /// thread.
    bool retryFailedFiles(TaskKey key);
    /// "重新连接": a task that could not connect logs in again (and goes on where it stood).
    /// False when the task is not one that could not connect. Owning thread.
    bool reconnect(TaskKey key);

    /// The task's typed progress, without its files (cheap enough for every redraw); nullopt
    /// when it is gone. Any thread.
    std::optional<TaskProgress> progress(TaskKey key);
    /// The task as it stands, with every file; nullopt when it is gone. Any thread.
    std::optional<TaskSnapshot> snapshot(TaskKey key);
    /// The selected files of the row's task, in job order; empty when the row has no task.
    std::vector<FileStatus> fileStatus(const TaskRow& row);

    /// Starts whose login has not come back plus log-outs not yet done.
    int pendingWork() const { return pending_.load(); }
    /// Waits for the workers and for the SDK calls in flight, except calls that have run for
    /// the stall limit already: the watchdog has given up on those, and so does this wait.
    void waitForWorkers() override { waitForWorkers(std::chrono::seconds(policy_.stallSeconds)); }
    /// The same, counting a call as stuck once it has run for `stuckAfter` (a program that is
    /// ending waits a few seconds, not a stall limit).
    void waitForWorkers(LibraryCalls::Clock::duration stuckAfter);
    /// SDK calls that have run for `age` or longer, oldest first (each holds a thread of its
    /// own). Any thread.
    std::vector<LibraryCalls::Running> libraryCallsRunningFor(LibraryCalls::Clock::duration age) const {
        return libraryCalls_.runningFor(age);
    }

    /// The session the progress callback reports to; null when none is live.
    static DownloadSession* live();

private:
    friend void DVRSDK_CALL dvrfetchProgressCallback(SdkHandle, std::int32_t, std::int32_t, SdkUserValue);
    // Tests look inside through this one door (it is defined with them, not here).
    friend class DownloadSessionProbe;

    // TaskRunnerContext: what the runner may use of the session.
    FailureReason checkFileStart(const FileRecording& file) override;
    void reportFileEnd(FileEndEvent event) override;
    void submitWork(std::function<void()> work) override { workers_.submit(std::move(work)); }
    void callLibrary(std::string what, std::function<void()> call, std::function<void()> then) override {
        libraryCalls_.run(std::move(what), std::move(call), std::move(then));
    }

    /// Hands the queued file ends to the listener, oldest first, until none is left.
    void deliverFileEnds();
    /// Debug builds stop here when owning-thread code runs on another thread.
    void expectOwningThread() const;

    DvrSdk& sdk_;
    TaskList& list_;
    OwningThread& owner_;
    SharedTasks shared_;
    TaskRunner runner_;
    std::shared_ptr<FileInfo> CurrentJob;
    std::atomic<int> pending_{0};
    TransferPolicy policy_;

    FileEndListener fileEndListener_;
    FileStartCheck fileStartCheck_;
    Mutex fileEndQueueMutex_;
    std::deque<FileEndEvent> fileEnds_ GUARDED_BY(fileEndQueueMutex_);  // ended, not yet handed to the listener
    bool fileEndDeliveryUnderWay_ GUARDED_BY(fileEndQueueMutex_) = false;  // submitted or running; it empties the queue
    Mutex fileEndDeliveryMutex_;  // one listener call at a time
    // The session's destructor closes the library calls first: no call's follow-up runs after
    // that. They go after the workers, since a worker still running may start a call (which
    // then does nothing).
    LibraryCalls libraryCalls_;
    // Declared last: destroyed first, so no worker outlives what it uses.
    WorkerPool workers_{kWorkerThreads};
};

}  // namespace dvr
