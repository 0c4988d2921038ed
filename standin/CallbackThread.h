#pragma once
// `one-thread` and `late-reports`: callbacks handed to one library thread, in order, each not
// before its time. A slow callback there delays every other transfer's.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "standin/StandInSettings.h"
#include "standin/Transfer.h"

namespace dvr::standin {

class CallbackThread {
public:
    struct Report {
        std::shared_ptr<Transfer> transfer;
        std::int32_t receivedKb = 0;
        Clock::time_point due;
        bool evenAfterStop = false;  // a late report: sent although the transfer was stopped
    };

    CallbackThread() = default;
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;
    ~CallbackThread() { stop(); }

    /// Any thread; the thread starts with the first report.
    void post(Report report);

    /// Drops what has not been sent and joins the thread (at unload: no callback after it).
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Report> queue_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace dvr::standin
