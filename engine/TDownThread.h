#pragma once
// A download task: one login session with one DVR walking through one job's selected files.
// Despite its name it owns no thread; the SDK's callbacks drive it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/FileInfo.h"
#include "engine/TaskRow.h"
#include "engine/TaskSnapshot.h"
#include "sdk/DvrSdk.h"

namespace dvr {

struct TDownThread {
    TDownThread(std::shared_ptr<FileInfo> job, TaskRow* row) : job(std::move(job)), row(row) {
        files.resize(this->job ? this->job->names.size() : 0);
        for (std::size_t i = 0; i < files.size(); ++i) files[i].name = this->job->names[i];
    }

    std::shared_ptr<FileInfo> job;
    TaskRow* row = nullptr;
    SdkHandle loginHandle = 0;
    SdkHandle downloadHandle = 0;
    std::int32_t fileIndex = 0;
    std::int32_t elapsed = 0;        // seconds on the current file, in steps of 3
    std::int32_t fileDone = 0;       // KB of the current file received so far
    std::int32_t pendingSize = 0;    // KB of selected files not yet requested
    std::int32_t remainingSize = 0;  // KB still to come for the whole task

    // Ours, beside the record's classic fields.
    // The state that cell 0 shows, kept typed so nothing has to parse the cell to decide.
    TaskPhase phase = TaskPhase::Connecting;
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
    } ending;
    // Per job file: what became of it.
    std::vector<FileStatus> files;
    // Retry rounds over the failed files once the pass over all files is done.
    int retryRound = 0;
    bool retrying = false;  // the current pass only visits files that failed before
};

}  // namespace dvr
