#pragma once
// A small posted-work loop for front ends without a toolkit (the command line, the end-to-end
// tests): it stands in for the main window's message queue. Work is posted from any thread and
// runs on the thread that calls runUntil, one item at a time, in posting order; timed work
// runs once its time has come.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace dvr {

class MessageLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void()>;

    void post(Work work);
    void postAfter(Clock::duration delay, Work work);

    /// Runs work on the calling thread until `deadline` passes or quit() is called.
    /// Returns false once quit() has been called.
    bool runUntil(Clock::time_point deadline);
    /// Makes runUntil return as soon as the item it is running ends. Any thread.
    void quit();
    bool quitting() const;

    /// Runs everything still queued, timed work included without waiting for its time.
    void drain();

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> ready_;
    std::multimap<Clock::time_point, Work> timed_;
    bool quit_ = false;
};

}  // namespace dvr
