/*
 * Plays the main window's part on a MessageLoop. Starts and log-outs are posted as loop work, and
 * each login runs on a thread of its own that posts its result back to the loop. pending_ rises
 * when a start or log-out is posted. It falls when prepareStart throws or yields no target, when a
 * login's posted finish runs, or when a delayed log-out has run. shutdown releases the tasks,
 * joins the login threads so their finishes are queued, then quits and drains the loop.
 */
#include "HeadlessWindow.h"

#include "DebugTrace.h"

namespace dvr {

namespace {
constexpr auto kLogoutDelay = std::chrono::milliseconds(1000);
}

void closeSession(DvrSdk& sdk, SdkHandle loginHandle) {
    debugTrace("CLIENT_Logout");
    sdk.CLIENT_Logout(loginHandle);
    debugTrace("CLIENT_Logout in " + std::to_string(static_cast<long long>(loginHandle)));
}

HeadlessWindow::HeadlessWindow(MessageLoop& loop, DvrSdk& sdk, TaskList& list, LoginAccount account)
    : loop_(loop), runner_(sdk, list, *this, std::move(account)) {}

HeadlessWindow::~HeadlessWindow() { joinLogins(); }

void HeadlessWindow::postStartTask(TaskKey task) {
    // The count rises before posting, so pendingWork never reads zero while the work waits in the
    // queue.
    ++pending_;
    loop_.post([this, task] { createThread(task); });
}

void HeadlessWindow::postLogout(SdkHandle loginHandle) {
    ++pending_;
    loop_.post([this, loginHandle] { closeDvr(loginHandle); });
}

void HeadlessWindow::createThread(TaskKey task) {
    std::optional<LoginTarget> target;
    try {
        target = runner_.prepareStart(task);
    } catch (const std::exception& error) {
        --pending_;
        if (onStartError) onStartError(task, error);
        return;
    }
    // No target means there is nothing to log in to. The start is over here.
    if (!target) {
        --pending_;
        return;
    }
    // The lock is needed because joinLogins swaps this vector out.
    std::lock_guard lock(loginsMutex_);
    logins_.emplace_back([this, target = *target] {
        // The blocking login runs off the loop. finishStart is posted back so it runs on the
        // loop's thread.
        const SdkHandle handle = runner_.login(target);
        loop_.post([this, key = target.key, handle] {
            --pending_;
            runner_.finishStart(key, handle);
        });
    });
}

void HeadlessWindow::closeDvr(SdkHandle loginHandle) {
    // The pause is a timer, not a sleep: the loop goes on meanwhile.
    loop_.postAfter(kLogoutDelay, [this, loginHandle] {
        closeSession(runner_.sdk(), loginHandle);
        --pending_;
    });
}

void HeadlessWindow::startMonitor(std::chrono::milliseconds interval) {
    loop_.postAfter(interval, [this, interval] { tick(interval); });
}

void HeadlessWindow::tick(std::chrono::milliseconds interval) {
    runner_.monitorTick();
    // Rescheduling stops once the loop is quitting, which lets drain come to an end.
    if (!loop_.quitting()) startMonitor(interval);
}

void HeadlessWindow::joinLogins() {
    std::vector<std::thread> logins;
    {
        std::lock_guard lock(loginsMutex_);
        logins.swap(logins_);
    }
    // Threads are joined outside the lock so that it is held only for the swap.
    for (std::thread& login : logins) login.join();
}

void HeadlessWindow::shutdown(const std::vector<TaskKey>& tasks) {
    for (const TaskKey task : tasks) runner_.releaseTask(task);
    // Logins are joined before quitting, so every finish they post is already queued when drain
    // runs.
    joinLogins();
    // What the logins posted back now finds its task gone and logs the session out; waiting
    // logouts run at once.
    loop_.quit();
    loop_.drain();
}

}  // namespace dvr
