#pragma once
// What the engine tells its owner about one file of a task: before it is requested (so the
// owner can claim the recording in its ledger, or refuse it) and when it has ended (so the
// owner can keep a record of it). Plain values: both are handed over on worker threads.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/TaskSnapshot.h"
#include "sdk/SdkRecords.h"
#include "text/DvrAddress.h"

namespace dvr {

/// One recording of a task and where it goes.
struct FileRecording {
    DvrAddress dvr;
    std::int32_t channel = 0;  // 1-based; 0 when the job does not know it
    SdkTime start, end;
    std::int32_t sizeKb = 0;
    std::int32_t twin = 0;     // place among the job's files alike in channel, span and size
    std::string savePath;      // the recording's final name (the transfer writes savePath + ".part")
    std::string outputFolder;  // the folder the user chose; empty when not known
};

struct FileEndEvent : FileRecording {
    FileOutcome outcome = FileOutcome::Failed;
    FailureReason reason = FailureReason::None;
    std::uint64_t bytesOnDisk = 0;    // of the final file when done or kept unconfirmed, of the .part file otherwise
    std::uint64_t bytesExpected = 0;  // the larger of the listed size and the library's total
    // Kept unconfirmed (isUnconfirmed(reason)): the file under the name is a longer copy an
    // earlier fetch left; this fetch's shorter bytes were dropped, so they confirm nothing.
    bool earlierCopyKept = false;
};

/// Hears files that ended, several at a time (see DownloadSession::setFileEndListener).
using FileEndListener = std::function<void(const std::vector<FileEndEvent>&)>;

/// Asked on a worker, before a file's download is requested and never under TaskLock: may this
/// task fetch it now? None: go on. InProgressElsewhere: the file is skipped (another run has
/// it). Any other reason: the file fails with it, and nothing is requested.
using FileStartCheck = std::function<FailureReason(const FileRecording&)>;

}  // namespace dvr
