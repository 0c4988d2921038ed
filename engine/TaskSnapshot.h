#pragma once
// A task as front ends decide things about it: typed state read under TaskLock, turned into
// text only where it is shown. The counts come from cells 7 and 8, their only storage.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/FailureReason.h"

namespace dvr {

/// Where a task is in its life; cell 0 shows it as text.
enum class TaskPhase { Connecting, Downloading, ConnectFailed, Finished };

/// What became of one file so far. Skipped: not fetched by this task because another run is
/// fetching it (reason InProgressElsewhere); it counts neither as done nor as failed.
enum class FileOutcome { Pending, Downloaded, Failed, Skipped };

struct FileStatus {
    std::string name;  // the file's full save path (its final name; the transfer writes NAME.part)
    FileOutcome outcome = FileOutcome::Pending;
    FailureReason reason = FailureReason::None;
    std::uint64_t bytesOnDisk = 0;    // when it ended: the bytes the file held
    std::uint64_t bytesExpected = 0;  // the larger of the listed size and the library's total

    /// Cut or stalled: a partial file stays on disk (as NAME.part).
    bool incomplete() const { return reason == FailureReason::Cut || reason == FailureReason::Stalled; }
    /// "cut: 102,400 of 1,048,576 bytes"; "" when nothing failed.
    std::string failureText() const { return describeFailure(reason, bytesOnDisk, bytesExpected); }
};

struct TaskSnapshot {
    TaskPhase phase = TaskPhase::Connecting;
    std::int32_t fileCount = 0;  // selected files when the task was created
    std::int32_t done = 0;
    std::int32_t failed = 0;
    std::int32_t incomplete = 0;    // failed files that were cut or stalled
    std::vector<FileStatus> files;  // the selected files, in job order

    bool settled() const { return phase == TaskPhase::ConnectFailed || phase == TaskPhase::Finished; }
};

}  // namespace dvr
