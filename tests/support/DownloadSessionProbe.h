#pragma once
// The tests' one door into a download session's private state: its task records, its TaskLock,
// the rows the monitor visits and its task runner, so a test can drive a step on its own and
// look at exactly what it changed. Front ends have no such door.

#include <algorithm>

#include "engine/DownloadSession.h"

namespace dvr {

class DownloadSessionProbe {
public:
    explicit DownloadSessionProbe(DownloadSession& session) : session_(session) {}

    Mutex& lock() { return session_.shared_.TaskLock; }
    /// Use under lock().
    TaskRegistry& tasks() NO_THREAD_SAFETY_ANALYSIS { return session_.shared_.tasks; }
    /// Use under lock().
    std::vector<StartedTask>& taskRows() NO_THREAD_SAFETY_ANALYSIS { return session_.shared_.TaskRows; }
    TaskRunner& runner() { return session_.runner_; }
    void reportFileEnd(FileEndEvent event) { session_.reportFileEnd(std::move(event)); }
    /// How often the row stands in TaskRows (the monitor visits it that often). Takes lock().
    long timesInTaskRows(const TaskRow& row) {
        MutexLock held(lock());
        return std::count_if(taskRows().begin(), taskRows().end(),
                             [&row](const StartedTask& started) { return started.row == &row; });
    }

private:
    DownloadSession& session_;
};

}  // namespace dvr
