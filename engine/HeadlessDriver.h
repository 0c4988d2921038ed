#pragma once
// Runs download tasks without a window, for the command line's `download` and `sync`: a plain
// task list, a message loop on the calling thread as the session's owning thread, the progress
// monitor. It runs until the caller has nothing more to do and every task it was handed has
// settled, or until a stop is asked for (Ctrl-C, SIGTERM); then it stops what still runs, logs
// every session out and waits until every file's end has reached the session's listener,
// keeping each task's last snapshot for the report.

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/DownloadSession.h"
#include "engine/LoopOwningThread.h"
#include "engine/MessageLoop.h"
#include "engine/PlainTaskList.h"

namespace dvr {

class HeadlessDriver {
public:
    /// The calling thread becomes the session's owning thread.
    explicit HeadlessDriver(DvrSdk& sdk);
    /// Shuts down first when run() was never followed by shutdown().
    ~HeadlessDriver();
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    DownloadSession& session() { return owner_.session(); }
    PlainTaskList& taskList() { return list_; }

    /// A task started on this driver's session, to be run until it settles.
    void track(TaskKey key) { tracked_.push_back(key); }
    /// Settled, or a start that failed (its account lookup threw), or gone.
    bool settled(TaskKey key);
    bool startFailed(TaskKey key) const { return startFailed_.count(key) != 0; }
    /// Told (on this thread) when a task's start fails; the task counts as settled.
    std::function<void(TaskKey, const std::exception&)> onStartError;

    /// What run() does besides running the loop.
    struct Steps {
        /// The caller's own work each pass (start queries, collect them, start tasks); true
        /// while it has more to do. `stopping`: a stop was asked for; start nothing new.
        std::function<bool(bool stopping)> pass;
        /// Polled every pass; true ends the run (after `pass` says it is done).
        std::function<bool()> stopRequested;
        /// Progress for the front end, about every `interval` and once at the end.
        std::function<void()> progress;
        std::chrono::milliseconds interval{250};
    };
    /// Runs passes until the caller's work is done and every tracked task has settled, or a
    /// stop was asked for and the caller's work is done. True when a stop ended it.
    bool run(const Steps& steps);

    /// Takes each tracked task's last snapshot, then stops every download, logs every session
    /// out (waiting log-outs at once) and waits for the workers, so every file's end has reached
    /// the listener. Files written so far stay.
    void shutdown();
    /// The task as it was when the run ended; null for a task never tracked or gone by then.
    const TaskSnapshot* finalSnapshot(TaskKey key) const;
    /// The SDK calls that had not returned when shutdown() gave up waiting for them: left
    /// behind on their own threads, for the report. Empty with a library that answers.
    const std::vector<LibraryCalls::Running>& callsLeftBehind() const { return callsLeftBehind_; }
    /// "3 calls into the SDK library did not return and were left behind: stop of … (for 42 s), …";
    /// empty when none was.
    std::string callsLeftBehindText() const;

private:
    bool allTrackedSettled();

    PlainTaskList list_;
    MessageLoop loop_;
    LoopOwningThread owner_;
    std::vector<TaskKey> tracked_;
    std::set<TaskKey> startFailed_;
    std::map<TaskKey, TaskSnapshot> finals_;
    std::vector<LibraryCalls::Running> callsLeftBehind_;
    bool shutDown_ = false;
};

}  // namespace dvr
