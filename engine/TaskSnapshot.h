#pragma once
// A task as front ends decide things about it: typed state read under TaskLock, turned into
// text only where it is shown. The counts come from cells 7 and 8, their only storage.

#include <cstdint>
#include <string>
#include <vector>

namespace dvr {

/// Where a task is in its life; cell 0 shows it as text.
enum class TaskPhase { Connecting, Downloading, ConnectFailed, Finished };

/// What became of one file so far.
enum class FileOutcome { Pending, Downloaded, Failed };

/// Why a file failed: the DVR refused the request, the transfer ended short (a cut connection,
/// a DVR gone, a write that failed), or it stopped sending.
enum class FailureReason { None, Refused, Cut, Stalled };

struct FileStatus {
    std::string name;  // the file's full save path
    FileOutcome outcome = FileOutcome::Pending;
    FailureReason reason = FailureReason::None;

    /// Cut or stalled: a partial file stays on disk.
    bool incomplete() const { return reason == FailureReason::Cut || reason == FailureReason::Stalled; }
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
