#pragma once
// What the progress callback, the monitor tick, the workers and the owning thread share: the
// task records and the rows the monitor visits, under TaskLock. The session owns it privately
// and lends it to its task runner; nothing outside the engine sees it.

#include <vector>

#include "engine/TaskRegistry.h"
#include "engine/TaskRow.h"
#include "engine/ThreadSafety.h"

namespace dvr {

/// A task whose start-up is over, in the order the monitor visits them.
struct StartedTask {
    TaskRow* row = nullptr;
    TaskKey key = 0;
};

struct SharedTasks {
    /// Held by every progress report, every monitor tick and every deletion, for their whole
    /// run; never while a DVR is waited for, and never around a call that can emit a signal.
    Mutex TaskLock;
    TaskRegistry tasks GUARDED_BY(TaskLock);
    /// Changed on the owning thread only.
    std::vector<StartedTask> TaskRows GUARDED_BY(TaskLock);
};

}  // namespace dvr
