#pragma once
// Makes tasks do their work: the task start (login, first file), the SDK's progress reports
// (counters, next file, completion), the 3-second progress monitor with its stall watchdog,
// retry rounds over failed files, and the log-out of a finished session. It works on the
// session's task table through the narrow TaskRunnerContext; the session decides on which
// thread each step runs.
//
// No SDK call that can wait on the network runs under TaskLock: download requests, stops and
// log-outs go to the session's workers. Each request gets a user value of its own, so a report
// is always attributed to the file it belongs to; reports that arrive while the request is still
// running wait until its handle is known.
//
// Per task the order is: end signal, stop call returned, completeness judged by what is on disk,
// next request. A library may hold a file's last bytes until its stop call, may never report the
// total, and may refuse a second transfer on a login whose first is not stopped; this order
// works with all of them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/DownloadTask.h"
#include "engine/FileEndEvent.h"
#include "engine/LoginAccount.h"
#include "engine/TaskRunnerContext.h"
#include "engine/SharedTasks.h"
#include "sdk/DvrSdk.h"

namespace dvr {

inline constexpr int kLoginAttempts = 5;
inline constexpr int kMonitorIntervalSeconds = 3;

/// What the login attempts need, read from the row on the owning thread.
struct LoginTarget {
    TaskKey key = 0;
    std::string address;
    std::uint16_t port = 0;
    LoginAccount account;  // the address's account, looked up with the row
};

/// What the login attempts came back with: a handle, or why there is none.
struct LoginResult {
    SdkHandle handle = 0;
    LoginFailure failure;  // the last attempt's, when there is no handle
};

class TaskRunner {
public:
    TaskRunner(SharedTasks& table, TaskRunnerContext& context, AccountLookup accounts);
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    /// The login and the task's first steps on the calling thread (tests and tools; front ends
    /// go through the session, which keeps the login off the owning thread). Download requests
    /// still go to the session's workers; this waits until they have been made.
    void startTask(TaskKey key) EXCLUDES(table_.TaskLock);

    /// Which account each task's login uses. Owning thread.
    void setAccountLookup(AccountLookup accounts) { accounts_ = std::move(accounts); }

    /// Owning thread. Reads the task's DVR address and looks up its account. Nullopt for a
    /// task that is gone or has no row.
    std::optional<LoginTarget> prepareStart(TaskKey key) EXCLUDES(table_.TaskLock);
    /// Any thread. Up to five login attempts, no pause between them; the last result. Touches
    /// nothing but `sdk` (it runs where a login that never returns can be left behind).
    static LoginResult login(DvrSdk& sdk, const LoginTarget& target);
    /// Owning thread. The cells, the first file and TaskRows. A task deleted while its login
    /// ran is not touched; its fresh session is logged out so it does not linger on the DVR.
    /// A task that downloads its failed files again keeps its counts and goes straight to them.
    void finishStart(TaskKey key, const LoginResult& login) EXCLUDES(table_.TaskLock);

    /// One tick of the progress monitor and the stall watchdog; owning thread.
    void monitorTick() EXCLUDES(table_.TaskLock);

    /// One progress report, from the progress callback; takes TaskLock for its whole run.
    void handleReport(std::int32_t totalKb, std::int32_t receivedKb, SdkUserValue userValue)
        EXCLUDES(table_.TaskLock);

    /// The log-out of a finished task's session, with its two trace texts. Any thread.
    static void closeSession(DvrSdk& sdk, SdkHandle loginHandle);

    /// A finished task's failed files are downloaded once more over a new login: true when
    /// there was something to do (the row then shows "正在连接" again). Owning thread; the
    /// session then starts the task as usual.
    bool prepareRetryOfFailedFiles(TaskKey key) EXCLUDES(table_.TaskLock);

    /// A task whose login failed tries again (重新连接): true when it could not connect (the row
    /// then shows "正在连接" again). One that never logged in starts afresh; one whose earlier
    /// pass ended files goes on with its failed files only, keeping its counts. Owning thread.
    bool prepareReconnect(TaskKey key) EXCLUDES(table_.TaskLock);

    /// What a deleted task leaves to stop and log out.
    struct RemovedTask {
        SdkHandle loginHandle = 0;
        SdkHandle downloadHandle = 0;
    };
    /// Frees the task's record, forgets its request and takes `row` (the task's own when null)
    /// out of TaskRows, under TaskLock: from then on no report, tick or returning request finds
    /// it. Owning thread.
    RemovedTask removeTask(TaskKey key, TaskRow* row) EXCLUDES(table_.TaskLock);

private:
    void applyReport(std::int32_t totalKb, std::int32_t receivedKb, SdkUserValue userValue) REQUIRES(table_.TaskLock);
    /// After a file has settled (or at the start): advance to the next file to fetch and
    /// request it, start a retry round, or complete the task.
    void advance(DownloadTask& task, TaskKey key, bool trace) REQUIRES(table_.TaskLock);
    /// Hands the request for the task's current file to a worker.
    void requestFile(DownloadTask& task, TaskKey key) REQUIRES(table_.TaskLock);
    /// Back from the SDK's download call (on its call thread) or from the checks before it (on a
    /// worker). A zero
    /// handle means the file was not fetched, for `refusal`.
    void requestReturned(TaskKey key, SdkUserValue requestId, SdkHandle handle, FailureReason refusal)
        EXCLUDES(table_.TaskLock);
    /// The current file has ended (its end signal, or the watchdog): its transfer is stopped on
    /// a thread of its own (a stop may never return), which then judges it.
    void endFile(DownloadTask& task, TaskKey key, bool stalled) REQUIRES(table_.TaskLock);
    /// What judging an ended file needs, copied while TaskLock was held.
    struct EndedTransfer {
        std::string savePath;
        std::int32_t listedKb = 0;        // the recording's size as the DVR listed it
        std::int32_t libraryTotalKb = 0;  // the total the library last reported (0: none)
        std::uint64_t expectedBytes = 0;  // the larger of the listed size and the library's total
        std::uint64_t reportedBytes = 0;  // what the library last said it had received
        bool stalled = false;
    };
    /// What judging an ended file found.
    struct Judgement {
        FileOutcome outcome = FileOutcome::Failed;
        FailureReason reason = FailureReason::Cut;
        std::uint64_t bytes = 0;
        bool earlierCopyKept = false;
    };
    /// Whether a transfer that did not arrive whole ended on our side (the disk, a quota, a
    /// file-size limit) rather than the DVR's. Outside TaskLock: it writes to the disk.
    static bool ourWriteFailed(const std::string& partPath, const EndedTransfer& ended, std::uint64_t bytes);
    /// On the stop's thread: a file without a size that proves it is kept under its name, unless
    /// an earlier fetch left a longer copy there, which stays.
    static Judgement keepUnconfirmed(const std::string& partPath, const EndedTransfer& ended, FailureReason reason,
                                     std::uint64_t bytes);
    /// On the stop's thread, after the stop call returned: whole or not by what is on disk, the whole
    /// file moved to its name, then counted and the next file requested.
    void judgeEndedFile(TaskKey key, SdkUserValue requestId, const EndedTransfer& ended) EXCLUDES(table_.TaskLock);
    /// After a transfer that ended short with bytes on disk: a fresh login (logged out at once)
    /// on a thread of its own asks whether the DVR still answers; the file then settles as
    /// judged, or as the connection lost. The monitor gives up on a probe that does not return.
    void probeDvr(DownloadTask& task, TaskKey key, SdkUserValue requestId) REQUIRES(table_.TaskLock);
    /// One login attempt, logged out at once when it succeeds: whether anything answered.
    /// Touches nothing but `sdk`.
    static bool dvrAnswers(DvrSdk& sdk, const LoginTarget& target);
    void settleProbedFile(TaskKey key, SdkUserValue requestId, bool dvrGone) EXCLUDES(table_.TaskLock);
    /// Settles the ending file with what it was judged, or as the connection lost.
    void settleEndedShort(DownloadTask& task, TaskKey key, bool dvrGone) REQUIRES(table_.TaskLock);
    /// Counts the current file and tells the owner.
    void settleFile(DownloadTask& task, FileOutcome outcome, FailureReason reason, std::uint64_t bytesOnDisk,
                    std::uint64_t expectedBytes, bool earlierCopyKept = false) REQUIRES(table_.TaskLock);
    /// The recording of the task's file `index` as the owner is told of it.
    FileRecording recordingOf(const DownloadTask& task, std::size_t index) const REQUIRES(table_.TaskLock);
    void completeTask(DownloadTask& task) REQUIRES(table_.TaskLock);
    /// How many failed files a retry pass fetches again; `automatic`: a round of the engine's
    /// own rather than the user's.
    std::int32_t filesToRetry(const DownloadTask& task, bool automatic) const REQUIRES(table_.TaskLock);
    static bool worthRetrying(const FileStatus& file, bool automatic);
    void startRetryRound(TaskKey key) EXCLUDES(table_.TaskLock);
    /// The library's stop call for `download`, as a call for TaskRunnerContext::callLibrary.
    std::function<void()> stopOf(SdkHandle download);
    /// The stall watchdog's verdict on one downloading task; false when it ended a file.
    bool watchForStall(DownloadTask& task, TaskKey key, std::chrono::steady_clock::time_point now)
        REQUIRES(table_.TaskLock);

    SharedTasks& table_;
    TaskRunnerContext& context_;
    AccountLookup accounts_;
    // Requests whose reports may still come, by user value.
    std::unordered_map<SdkUserValue, TaskKey> requests_ GUARDED_BY(table_.TaskLock);
    SdkUserValue nextRequestId_ GUARDED_BY(table_.TaskLock) = 1;
};

}  // namespace dvr
