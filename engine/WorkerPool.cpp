#include "engine/WorkerPool.h"

namespace dvr {

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::submit(Work work) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
    // Idle threads wait for work; only start another when none is free and the cap allows.
    if (idleThreads_ >= queue_.size()) {
        wake_.notify_one();
    } else if (threads_.size() < maxThreads_) {
        threads_.emplace_back([this] { run(); });
    } else {
        wake_.notify_one();
    }
}

void WorkerPool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleThreads_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idleThreads_;
        if (stopping_) return;
        Work work = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        try {
            work();
        } catch (...) {
        }
        work = nullptr;  // whatever it captured goes before the pool counts it done
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace dvr
