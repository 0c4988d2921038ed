#pragma once
// The main window's part in running tasks, for front ends without one: it receives the two
// posted messages on a MessageLoop (start a task, log a session out a second later) and ticks
// the progress monitor every 3 seconds. Logins run on threads of their own, so one DVR that
// does not answer holds up nobody else; the cells and TaskRows still change on the loop's
// thread, in the order of the task start.

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "MessageLoop.h"
#include "TaskRunner.h"

namespace dvr {

class HeadlessWindow final : public MainWindowPoster {
public:
    HeadlessWindow(MessageLoop& loop, DvrSdk& sdk, TaskList& list, LoginAccount account = {});
    ~HeadlessWindow() override;
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    void postStartTask(TaskKey task) override;
    void postLogout(SdkHandle loginHandle) override;

    /// Ticks the monitor every `interval` from now on.
    void startMonitor(std::chrono::milliseconds interval = std::chrono::milliseconds(3000));

    /// Called on the loop's thread when a task start fails (a port that is not an integer);
    /// the task stays "正在连接" and never enters TaskRows. Without a handler it is ignored.
    std::function<void(TaskKey, const std::exception&)> onStartError;

    /// Starts whose login has not come back yet plus logouts still waiting for their second.
    int pendingWork() const { return pending_.load(); }

    /// Stops every download, logs out every session (the pending ones at once) and waits for
    /// logins in flight; their sessions are logged out too. Files written so far stay.
    void shutdown(const std::vector<TaskKey>& tasks);

    TaskRunner& runner() { return runner_; }

private:
    void createThread(TaskKey task);
    void closeDvr(SdkHandle loginHandle);
    void tick(std::chrono::milliseconds interval);
    void joinLogins();

    MessageLoop& loop_;
    TaskRunner runner_;
    std::atomic<int> pending_{0};
    std::mutex loginsMutex_;
    std::vector<std::thread> logins_;
};

/// The log-out of a finished task's session, with its two trace texts. Shared by the front ends.
void closeSession(DvrSdk& sdk, SdkHandle loginHandle);

}  // namespace dvr
