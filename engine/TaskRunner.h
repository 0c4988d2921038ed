#pragma once
// Makes tasks do their work: the task start (login, first file), the SDK's progress callback
// (counters, next file, completion) and the 3-second progress monitor.
//
// The task start is split in three so a front end can keep its UI thread free while a DVR
// that does not answer times out five times: prepareStart and finishStart run on the UI
// thread, the login attempts anywhere. startTask runs all three in a row.
//
// The SDK calls progressCallback with the task's key as user value. The callback finds the
// runner and the task under TaskLock; one runner is installed at a time (the one constructed
// last), which matches the program's single main window.

#include <cstdint>
#include <optional>
#include <string>

#include "LoginAccount.h"
#include "MainWindowPoster.h"
#include "TaskList.h"
#include "TaskRegistry.h"
#include "sdk/DvrSdk.h"

namespace dvr {

inline constexpr int kLoginAttempts = 5;
inline constexpr int kMonitorIntervalSeconds = 3;

/// What the login attempts need, read from the row on the UI thread.
struct LoginTarget {
    TaskKey key = 0;
    std::string address;
    std::uint16_t port = 0;
};

class TaskRunner {
public:
    TaskRunner(DvrSdk& sdk, TaskList& list, MainWindowPoster& poster, LoginAccount account = {});
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    /// The whole task start on the calling thread.
    void startTask(TaskKey key);

    /// UI thread. Reads address and port from the row. Nullopt for a task that is gone or has
    /// no row. Throws ConversionError when the port cell is not an integer.
    std::optional<LoginTarget> prepareStart(TaskKey key) const;
    /// Any thread. Up to five login attempts, no pause between them; the last result.
    SdkHandle login(const LoginTarget& target) const;
    /// UI thread. The cells, the first file and TaskRows. A task deleted while its login ran
    /// is not touched; its fresh session is logged out so it does not linger on the DVR.
    void finishStart(TaskKey key, SdkHandle loginHandle);

    /// One tick of the progress monitor; UI thread (the thread that changes TaskRows).
    void monitorTick();

    /// Stops the task's running download, logs its session out and frees its record, so no
    /// later report can touch it. Its row and the files written so far stay. Takes TaskLock.
    void releaseTask(TaskKey key);

    /// One progress report; the progress callback calls it holding TaskLock.
    void handleReport(std::int32_t totalKb, std::int32_t receivedKb, SdkUserValue userValue);

    DvrSdk& sdk() const { return sdk_; }

private:
    /// Steps 2 to 7 of the end-of-file branch: advance to the next selected file and request
    /// it, or complete the task. Caller holds TaskLock.
    void advance(TDownThread& task, TaskKey key, bool trace);

    DvrSdk& sdk_;
    TaskList& list_;
    MainWindowPoster& poster_;
    LoginAccount account_;
    TaskRunner* previous_ = nullptr;
};

/// The SDK's progress callback; finds the installed runner and hands it the report.
extern "C" void DVRSDK_CALL dvrfetchProgressCallback(SdkHandle downloadHandle, std::int32_t totalKb,
                                                     std::int32_t receivedKb, SdkUserValue userValue);

/// "1小时2分5秒", "6分0秒", "59秒": hours and minutes only when not 0, seconds always.
std::string formatRemainingTime(std::int32_t seconds);

/// Seconds still needed at the current file's rate, or 0 when there is no estimate (nothing
/// elapsed, under 1 KB/s, or a division that fails).
std::int32_t estimateRemainingSeconds(std::int32_t fileDone, std::int32_t elapsed, std::int32_t remainingSize) noexcept;

}  // namespace dvr
