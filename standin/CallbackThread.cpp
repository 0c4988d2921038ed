/*
 * Delivers progress reports on one thread that starts with the first report. post() queues a
 * report under the mutex and wakes run(), which waits until the front report is due and then calls
 * the transfer's callback with the lock released. stop() sets closing_ and clears the queue, and
 * the thread exits at its next wake.
 */
#include "standin/CallbackThread.h"

namespace dvr::standin {

void CallbackThread::post(Report report) {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    // Started here, and not in the constructor, so a library that never posts never owns a thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    queue_.push_back(std::move(report));
    wake_.notify_one();
}

void CallbackThread::stop() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        queue_.clear();
        wake_.notify_one();
    }
    // A callback that calls stop() runs on this thread and cannot join itself, so the thread is
    // detached.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    else if (thread_.joinable()) thread_.detach();
}

void CallbackThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        if (Clock::now() < queue_.front().due) {
            wake_.wait_until(lock, queue_.front().due);
            continue;
        }
        Report report = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        Transfer& t = *report.transfer;
        if ((report.evenAfterStop || t.mayCallBack()) && t.callback)
            t.callback(t.handle, t.totalKb, report.receivedKb, t.userValue);
        lock.lock();
    }
}

}  // namespace dvr::standin
