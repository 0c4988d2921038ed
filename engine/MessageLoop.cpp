/*
 * Runs posted work on whichever thread calls runUntil. post appends to a ready queue, and
 * postAfter files work in a multimap ordered by due time; both share one mutex and wake the
 * waiting loop. runUntil moves due timed work into the ready queue, runs one item at a time, and
 * sleeps until the deadline or the next due time, whichever comes first. quit ends runUntil, while
 * drain empties both queues without waiting for due times.
 */
#include "engine/MessageLoop.h"

namespace dvr {

void MessageLoop::post(Work work) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void MessageLoop::postAfter(Clock::duration delay, Work work) {
    {
        std::lock_guard lock(mutex_);
        timed_.emplace(Clock::now() + delay, std::move(work));
    }
    wake_.notify_one();
}

bool MessageLoop::runUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (quit_) return false;
        const auto now = Clock::now();
        // Due timed items go to the back of the ready queue, so they run after work already
        // posted; items due at the same time keep their posting order.
        while (!timed_.empty() && timed_.begin()->first <= now) {
            ready_.push_back(std::move(timed_.begin()->second));
            timed_.erase(timed_.begin());
        }
        if (!ready_.empty()) {
            Work work = std::move(ready_.front());
            ready_.pop_front();
            // The lock is released while work runs, so the work can call post or quit without
            // deadlocking.
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        // The deadline is checked only once the ready queue is empty, so a steady stream of posts
        // keeps the loop running past it.
        if (now >= deadline) return true;
        const auto wakeAt = timed_.empty() ? deadline : std::min(deadline, timed_.begin()->first);
        wake_.wait_until(lock, wakeAt);
    }
}

void MessageLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

bool MessageLoop::quitting() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

void MessageLoop::drain() {
    std::unique_lock lock(mutex_);
    // drain ignores quit_. It runs ready work first and then timed work in time order, and it also
    // runs anything posted while it drains.
    while (!ready_.empty() || !timed_.empty()) {
        Work work;
        if (!ready_.empty()) {
            work = std::move(ready_.front());
            ready_.pop_front();
        } else {
            work = std::move(timed_.begin()->second);
            timed_.erase(timed_.begin());
        }
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace dvr
