#pragma once
// A download task: one login session with one DVR walking through one job's selected files.
// Despite its name it owns no thread; the SDK's callbacks drive it.

#include <cstdint>
#include <memory>

#include "engine/FileInfo.h"
#include "engine/TaskRow.h"
#include "engine/TaskSnapshot.h"
#include "sdk/DvrSdk.h"

namespace dvr {

struct TDownThread {
    TDownThread(std::shared_ptr<FileInfo> job, TaskRow* row) : job(std::move(job)), row(row) {}

    std::shared_ptr<FileInfo> job;
    TaskRow* row = nullptr;
    SdkHandle loginHandle = 0;
    SdkHandle downloadHandle = 0;
    std::int32_t fileIndex = 0;
    std::int32_t elapsed = 0;        // seconds on the current file, in steps of 3
    std::int32_t fileDone = 0;       // KB of the current file received so far
    std::int32_t pendingSize = 0;    // KB of selected files not yet requested
    std::int32_t remainingSize = 0;  // KB still to come for the whole task

    // Ours, beside the record's classic fields: the state that cell 0 shows, kept typed so
    // nothing has to parse the cell to decide.
    TaskPhase phase = TaskPhase::Connecting;
};

}  // namespace dvr
