#pragma once
// The thread that owns the task rows (the desktop program's UI thread, the command line's
// loop) as the engine sees it: work is posted to it, never sent, so no sender ever waits.
//
// Two posts are the classic private messages of the main window: one starts a task
// (kStartTaskMessage), one logs a finished task's session out (kLogoutMessage). The others carry
// the engine's own hand-overs (a login that came back, a delayed log-out).

#include <chrono>
#include <functional>

#include "engine/TaskRegistry.h"
#include "sdk/DvrSdk.h"

namespace dvr {

inline constexpr int kStartTaskMessage = 1124;  // WM_USER + 100: start the task in parameter 1
inline constexpr int kLogoutMessage = 1224;     // WM_USER + 200: log out the handle in parameter 1

class OwningThread {
public:
    using Work = std::function<void()>;

    virtual ~OwningThread() = default;
    /// kStartTaskMessage: the owner calls DownloadSession::startTask with the key.
    virtual void postStartTask(TaskKey task) = 0;
    /// kLogoutMessage: the owner calls DownloadSession::closeDvr with the handle.
    virtual void postLogout(SdkHandle loginHandle) = 0;
    /// Runs `work` on the owning thread, after what is already posted. Any thread.
    virtual void post(Work work) = 0;
    /// Runs `work` on the owning thread once `delay` has passed, without blocking it meanwhile.
    virtual void postAfter(std::chrono::milliseconds delay, Work work) = 0;
    /// True on the owning thread itself (debug builds check the engine's owning-thread steps).
    virtual bool isOwningThread() const = 0;
};

}  // namespace dvr
