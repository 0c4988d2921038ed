#pragma once
// A download task: one login session with one DVR walking through one job's selected files.
// The SDK's callbacks, the monitor and the workers drive it; every field is used under
// TaskLock.
//
// Its progress is kept as numbers (`progress`); the row's cells are written from them, at the
// moments and with the texts the task list has always shown, by the setters below, so nothing
// ever has to read a cell back to decide.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileInfo.h"
#include "engine/LoginAccount.h"
#include "engine/TaskRow.h"
#include "engine/TaskSnapshot.h"
#include "engine/SlidingRate.h"
#include "sdk/DvrSdk.h"
#include "text/DvrAddress.h"

namespace dvr {

class DownloadTask {
public:
    DownloadTask(std::shared_ptr<FileInfo> job, TaskRow* row, DvrAddress dvr);

    // The typed progress and the row's cells, changed together.
    const TaskProgress& progress() const { return progress_; }
    void setPhase(TaskPhase phase);
    void setLoggedIn(bool loggedIn);
    /// Why the login failed (a problem of None once one succeeded).
    void setLoginFailure(const LoginFailure& failure);
    void setPercent(std::int32_t percent);
    /// Done and failed back to 0 and the progress to 0%, as a fresh login starts.
    void resetCounts();
    void addDone(std::int32_t amount);
    void addFailed(std::int32_t amount);
    void setRate(std::int32_t kbps);
    void setRemainingSeconds(std::int32_t seconds);
    /// The time left blank: nothing arrives, so no time can be told.
    void clearRemainingSeconds();
    /// Rate and remaining time blank: nothing is being transferred.
    void clearRate();
    /// A pass over `files` failed files begins (retrying until setRetrying(false)).
    void startRetrying(std::int32_t files);
    void setRetrying(bool retrying);
    /// The job file `index` is being fetched now.
    void setCurrentFile(std::int32_t index);
    /// A file has ended: the figures beside the counts (skipped, KB done, bytes on disk).
    void noteEnded(FileOutcome outcome, std::int32_t listedKb, std::uint64_t bytesOnDisk);
    /// The file in flight has `receivedKb` of `totalKb`, and the task `remainingKb` still to come.
    void noteFileProgress(std::int32_t receivedKb, std::int32_t totalKb, std::int32_t remainingKb);

    std::shared_ptr<FileInfo> job;
    TaskRow* row = nullptr;
    DvrAddress dvr;  // what the task logs in to; the row's Address and Port cells only show it
    SdkHandle loginHandle = 0;
    SdkHandle downloadHandle = 0;
    std::int32_t fileIndex = 0;
    SlidingRate rate;               // what arrived across files, sampled by the monitor
    std::int32_t fileDone = 0;       // KB of the current file received so far
    std::int32_t pendingSize = 0;    // KB of selected files not yet requested
    std::int32_t remainingSize = 0;  // KB still to come for the whole task

    // The current download request: its user value, and whether the SDK call still runs.
    // Reports that arrive while it runs wait in `early` until the handle is known.
    SdkUserValue requestId = 0;
    bool requestInFlight = false;
    struct EarlyReports {
        bool progressed = false;
        std::int32_t totalKb = 0, receivedKb = 0;
        bool ended = false;
    } early;
    std::int32_t fileTotal = 0;  // KB, the current file's total as last reported
    std::chrono::steady_clock::time_point lastProgress;  // for the stall watchdog
    std::chrono::steady_clock::time_point requestSent;   // for a request that never returns
    // The current file has ended and its stop call runs on a worker; its completeness is
    // judged once the stop has returned, and only then is the next file requested.
    struct EndingFile {
        SdkUserValue requestId = 0;  // 0: no file is ending
        bool stalled = false;
        bool judging = false;  // the stop returned and the file is being judged
        std::chrono::steady_clock::time_point stopSent;
        // The file ended short with bytes on disk and a fresh login asks whether the DVR still
        // answers (a cut that is the DVR's, or a DVR that went away): since when, 0 time: none.
        std::chrono::steady_clock::time_point probeSent;
        // What the file was judged while the probe runs: the figures it settles with.
        std::uint64_t bytesOnDisk = 0, bytesExpected = 0;
        FailureReason reason = FailureReason::None;
    } ending;
    // The account the task logs in with, looked up on the owning thread at its start; the probe
    // of a DVR after a short transfer logs in with it too.
    LoginAccount account;
    // A probe found the DVR gone: until a request is accepted again, a refusal is the
    // connection lost, not the DVR turning the file down.
    bool connectionLost = false;
    // Per job file: what became of it.
    std::vector<FileStatus> files;
    // Retry rounds over the failed files once the pass over all files is done.
    int retryRound = 0;
    bool automaticRetry = false;  // the current retry pass is the engine's own, not the user's

private:
    /// Hands the typed progress to the row (a row that shows more than text keeps it).
    void publish();

    TaskProgress progress_;
};

/// TaskCell::State's text for a phase.
std::string_view phaseText(TaskPhase phase);
/// TaskCell::RemainingTime's text: "1小时2分3秒", "6分0秒", "5秒".
std::string formatRemainingTime(std::int32_t seconds);

}  // namespace dvr
