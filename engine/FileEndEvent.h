#pragma once
// What the engine tells its owner when one file of a task has ended, so the owner can keep a
// record of it (the download ledger). Plain values: it is handed over on a worker thread.

#include <cstdint>
#include <string>

#include "engine/TaskSnapshot.h"
#include "sdk/SdkRecords.h"

namespace dvr {

struct FileEndEvent {
    std::string address;  // the row's address and port texts
    std::string portText;
    std::int32_t channel = 0;  // 1-based; 0 when the job does not know it
    SdkTime start, end;
    std::int32_t sizeKb = 0;
    std::string savePath;
    FileOutcome outcome = FileOutcome::Failed;
    FailureReason reason = FailureReason::None;
    std::uint64_t bytesOnDisk = 0;
};

}  // namespace dvr
