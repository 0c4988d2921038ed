#pragma once
// One download: its own connection to the simulator, the file it writes, the caller's
// callback, and the thread that moves the data.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/DvrSdk.h"
#include "standin/SaveFile.h"
#include "standin/SimulatorLink.h"

namespace dvr::standin {

struct Transfer {
    SdkHandle handle = 0;
    SdkHandle login = 0;
    SimulatorLink link;
    SaveFile file;
    DownloadProgressCallback callback = nullptr;
    SdkUserValue userValue = 0;
    std::int32_t totalKb = 0;
    std::atomic<std::int32_t> lastReportedKb{0};
    std::thread thread;

    /// Called by the transfer thread right before each callback: once stopped, no callback
    /// starts any more. One already running (perhaps the caller of stop) is left to finish.
    bool mayCallBack();
    /// Any thread: no callback starts after it; the transfer thread wakes and ends on its own.
    void stop();

    /// `buffered`: the transfer thread's payloads wait in memory; past kHeldLimit all but the
    /// last kHeldTail bytes go to the file, so a large file is partly written before the stop.
    bool hold(const std::uint8_t* data, std::size_t size);

private:
    static constexpr std::size_t kHeldLimit = std::size_t{1} << 20;
    static constexpr std::size_t kHeldTail = std::size_t{256} << 10;

    // Caller holds `mutex_`.
    bool writeHeld(std::size_t bytes);

    std::mutex mutex_;
    bool stopped_ = false;
    std::vector<std::uint8_t> held_;
};

}  // namespace dvr::standin
