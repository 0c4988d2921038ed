#pragma once
// The owning thread for front ends without a window (the command line, the end-to-end tests):
// a MessageLoop receives the engine's posts and routes the two messages to the session, and
// ticks the progress monitor every 3 seconds.

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "engine/DownloadSession.h"
#include "engine/MessageLoop.h"

namespace dvr {

class LoopOwningThread final : public OwningThread {
public:
    /// The session is created here, with this loop as its owning thread.
    LoopOwningThread(MessageLoop& loop, DvrSdk& sdk, TaskList& list, LoginAccount account = {});
    LoopOwningThread(const LoopOwningThread&) = delete;
    LoopOwningThread& operator=(const LoopOwningThread&) = delete;

    void postStartTask(TaskKey task) override;
    void postLogout(SdkHandle loginHandle) override;
    void post(Work work) override;
    void postAfter(std::chrono::milliseconds delay, Work work) override;
    /// The thread that made this object, which is the one that runs the loop.
    bool isOwningThread() const override { return std::this_thread::get_id() == thread_; }

    /// Ticks the monitor every `interval` from now on.
    void startMonitor(std::chrono::milliseconds interval = std::chrono::milliseconds(3000));

    /// Called on the loop's thread when a task start fails (its account lookup threw);
    /// the task stays "正在连接" and never starts downloading. Without a handler it is ignored.
    std::function<void(TaskKey, const std::exception&)> onStartError;

    /// Start messages not yet handled, logins not yet back and log-outs not yet done.
    int pendingWork() const { return session_->pendingWork() + startsQueued_.load(); }

    /// Stops every download, logs out every session (waiting log-outs at once) and waits for
    /// logins in flight; their sessions are logged out too. Files written so far and the rows
    /// stay.
    void shutdown(const std::vector<TaskKey>& tasks);

    DownloadSession& session() { return *session_; }

private:
    void tick(std::chrono::milliseconds interval);

    MessageLoop& loop_;
    const std::thread::id thread_ = std::this_thread::get_id();
    std::atomic<int> startsQueued_{0};
    std::optional<DownloadSession> session_;
};

}  // namespace dvr
