#pragma once
// What the task runner needs of the session it works for, and nothing more: the runner never
// sees the session itself (and the session's header never needs the runner's insides).

#include <functional>
#include <string>

#include "engine/FailureReason.h"
#include "engine/FileEndEvent.h"
#include "engine/OwningThread.h"
#include "engine/TaskList.h"
#include "engine/TransferPolicy.h"
#include "sdk/DvrSdk.h"

namespace dvr {

class TaskRunnerContext {
public:
    virtual DvrSdk& sdk() = 0;
    virtual OwningThread& owner() = 0;
    virtual TaskList& taskList() = 0;
    virtual const TransferPolicy& policy() const = 0;
    /// The front end's say before a file is requested (on a worker, never under TaskLock).
    virtual FailureReason checkFileStart(const FileRecording& file) = 0;
    /// Hands a file's end to the front end's listener, on a worker. Any thread.
    virtual void reportFileEnd(FileEndEvent event) = 0;
    /// Runs `work` on a worker: waits on the disk or the ledger, never an SDK call.
    virtual void submitWork(std::function<void()> work) = 0;
    /// Runs an SDK call that may never return on a thread of its own, then `then` (may be
    /// empty) on that thread (see LibraryCalls). `call` touches nothing but the library.
    virtual void callLibrary(std::string what, std::function<void()> call, std::function<void()> then) = 0;
    virtual void waitForWorkers() = 0;

protected:
    ~TaskRunnerContext() = default;
};

}  // namespace dvr
