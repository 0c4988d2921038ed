#pragma once
// The stand-in SDK library's state behind its seven exports: the logged-in sessions, the
// transfers and their threads.
//
// Threads: every operation may be called from any thread. Each download runs on a thread of
// its own that calls the progress callback. Stopping a download or logging out never waits
// for those threads, because the caller may be that very thread (inside its callback), or may
// hold the lock that the thread is waiting for inside its callback. They only flag the
// transfer and shut its socket; the thread closes its file and ends on its own, and finished
// threads are joined by later calls and at unload.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/DvrSdk.h"
#include "standin/CallbackThread.h"
#include "standin/LoginSession.h"
#include "standin/Transfer.h"

namespace dvr::standin {

class StandInLibrary {
public:
    StandInLibrary() = default;
    StandInLibrary(const StandInLibrary&) = delete;
    StandInLibrary& operator=(const StandInLibrary&) = delete;
    /// At unload: stops whatever still runs so that no callback starts any more, then joins.
    ~StandInLibrary();

    SdkHandle login(const char* address, std::uint16_t port, const char* user, const char* password,
                    DeviceInfo* deviceInfo, std::int32_t* error);
    std::int32_t logout(SdkHandle login);
    std::int32_t channelNames(SdkHandle login, ChannelNameBuffer* names, std::int32_t bufferBytes,
                              std::int32_t* channelCount, std::int32_t waitMs);
    std::int32_t recordFiles(SdkHandle login, std::int32_t channel, const SdkTime* start, const SdkTime* end,
                             RecordFileInfo* records, std::int32_t bufferBytes, std::int32_t* count);
    SdkHandle download(SdkHandle login, const RecordFileInfo* file, const char* savePath,
                       DownloadProgressCallback callback, SdkUserValue userValue);
    std::int32_t stopDownload(SdkHandle download);

private:
    bool hasTransferNotStopped(SdkHandle login);
    // Caller holds mutex_.
    bool hasTransferNotStoppedLocked(SdkHandle login) const;
    /// A progress report or the end signal, from the transfer's thread or (one-thread) the
    /// library's one callback thread.
    void report(const std::shared_ptr<Transfer>& transfer, std::int32_t receivedKb);
    std::shared_ptr<LoginSession> findSession(SdkHandle login);
    /// The transfer's thread: moves the data and reports until the end or a stop.
    void run(const std::shared_ptr<Transfer>& transfer);
    static void join(Transfer& transfer);
    /// Joins threads that have finished their last callback.
    void reap();

    std::mutex mutex_;
    bool closing_ = false;
    SdkHandle nextHandle_ = 0x1001;
    std::map<SdkHandle, std::shared_ptr<LoginSession>> sessions_;
    std::map<SdkHandle, std::shared_ptr<Transfer>> transfers_;  // until stopped or logged out
    std::vector<std::shared_ptr<Transfer>> running_;            // threads not finished yet
    std::vector<std::shared_ptr<Transfer>> finished_;           // threads to join
    CallbackThread callbackThread_;  // one-thread and late-reports only
};

}  // namespace dvr::standin
