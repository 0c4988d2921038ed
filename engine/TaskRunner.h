#pragma once
// Makes tasks do their work: the task start (login, first file), the SDK's progress reports
// (counters, next file, completion), the 3-second progress monitor and the log-out of a
// finished session. It works on its session's state; the session decides on which thread each
// step runs.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/LoginAccount.h"
#include "engine/TaskRegistry.h"
#include "sdk/DvrSdk.h"

namespace dvr {

class DownloadSession;

inline constexpr int kLoginAttempts = 5;
inline constexpr int kMonitorIntervalSeconds = 3;

/// What the login attempts need, read from the row on the owning thread.
struct LoginTarget {
    TaskKey key = 0;
    std::string address;
    std::uint16_t port = 0;
};

class TaskRunner {
public:
    TaskRunner(DownloadSession& session, LoginAccount account);
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    /// The whole task start on the calling thread (tests and tools; front ends go through the
    /// session, which keeps the login off the owning thread).
    void startTask(TaskKey key);

    /// Owning thread. Reads address and port from the row. Nullopt for a task that is gone or
    /// has no row. Throws ConversionError when the port cell is not an integer.
    std::optional<LoginTarget> prepareStart(TaskKey key);
    /// Any thread. Up to five login attempts, no pause between them; the last result.
    SdkHandle login(const LoginTarget& target) const;
    /// Owning thread. The cells, the first file and TaskRows. A task deleted while its login
    /// ran is not touched; its fresh session is logged out so it does not linger on the DVR.
    void finishStart(TaskKey key, SdkHandle loginHandle);

    /// One tick of the progress monitor; owning thread (the thread that changes TaskRows).
    void monitorTick();

    /// One progress report; the progress callback calls it holding TaskLock.
    void handleReport(std::int32_t totalKb, std::int32_t receivedKb, SdkUserValue userValue);

    /// The log-out of a finished task's session, with its two trace texts. Any thread.
    void closeSession(SdkHandle loginHandle);

private:
    /// Steps 2 to 7 of the end-of-file branch: advance to the next selected file and request
    /// it, or complete the task. Caller holds TaskLock.
    void advance(TDownThread& task, TaskKey key, bool trace);

    DownloadSession& session_;
    LoginAccount account_;
};

/// "1小时2分5秒", "6分0秒", "59秒": hours and minutes only when not 0, seconds always.
std::string formatRemainingTime(std::int32_t seconds);

/// Seconds still needed at the current file's rate, or 0 when there is no estimate (nothing
/// elapsed, under 1 KB/s, or a division that fails).
std::int32_t estimateRemainingSeconds(std::int32_t fileDone, std::int32_t elapsed, std::int32_t remainingSize) noexcept;

}  // namespace dvr
