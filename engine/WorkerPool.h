#pragma once
// Threads for SDK calls that may wait on the network (logins, log-outs), so that neither the
// owning thread nor another task waits for a DVR that does not answer. At most `maxThreads`
// run at once; threads are started as work arrives and leave when it runs out.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dvr {

class WorkerPool {
public:
    using Work = std::function<void()>;

    explicit WorkerPool(std::size_t maxThreads);
    /// Drops work not yet begun and waits for the work that runs.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Any thread. Work that throws ends quietly; the pool goes on.
    void submit(Work work);
    /// Waits until nothing is queued or running. Work submitted meanwhile is waited for too.
    void waitIdle();

private:
    void run();

    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Work> queue_;
    std::vector<std::thread> threads_;
    std::size_t idleThreads_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

}  // namespace dvr
