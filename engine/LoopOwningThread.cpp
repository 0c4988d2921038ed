#include "engine/LoopOwningThread.h"

namespace dvr {

LoopOwningThread::LoopOwningThread(MessageLoop& loop, DvrSdk& sdk, TaskList& list, LoginAccount account)
    : loop_(loop) {
    session_.emplace(sdk, list, *this, std::move(account));
}

void LoopOwningThread::postStartTask(TaskKey task) {
    ++startsQueued_;
    loop_.post([this, task] {
        try {
            session_->startTask(task);
        } catch (const std::exception& error) {
            if (onStartError) onStartError(task, error);
        }
        --startsQueued_;
    });
}

void LoopOwningThread::postLogout(SdkHandle loginHandle) {
    loop_.post([this, loginHandle] { session_->closeDvr(loginHandle); });
}

void LoopOwningThread::post(Work work) { loop_.post(std::move(work)); }

void LoopOwningThread::postAfter(std::chrono::milliseconds delay, Work work) {
    loop_.postAfter(delay, std::move(work));
}

void LoopOwningThread::startMonitor(std::chrono::milliseconds interval) {
    loop_.postAfter(interval, [this, interval] { tick(interval); });
}

void LoopOwningThread::tick(std::chrono::milliseconds interval) {
    session_->monitorTick();
    if (!loop_.quitting()) startMonitor(interval);
}

void LoopOwningThread::shutdown(const std::vector<TaskKey>& tasks) {
    for (const TaskKey task : tasks) session_->deleteTask(task);
    // Logins in flight come back to the loop, find their task gone and log their fresh
    // session out; waiting log-outs run at once instead of after their second.
    loop_.quit();
    session_->waitForWorkers(DownloadSession::kLibraryCallGrace);
    loop_.drain();
    session_->waitForWorkers(DownloadSession::kLibraryCallGrace);
    loop_.drain();
}

}  // namespace dvr
