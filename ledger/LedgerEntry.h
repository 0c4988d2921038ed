#pragma once
// One row of the ledger: a recording and how its last download ended.

#include <cstdint>
#include <string>

#include "ledger/LedgerOutcome.h"
#include "ledger/RecordingIdentity.h"

namespace dvr {

struct LedgerEntry {
    RecordingIdentity recording;
    std::int64_t sizeKb = 0;        // the size the DVR announced for the recording
    std::string savePath;           // UTF-8, exactly as the download was given it
    LedgerOutcome outcome = LedgerOutcome::Failed;
    std::int64_t bytesOnDisk = 0;   // the file's size when its download ended
    // When the row was written, UTC, "YYYY-MM-DDTHH:MM:SSZ". Left empty, Ledger::record
    // stamps the current time; a caller replaying older results may give its own.
    std::string recordedAt;
};

}  // namespace dvr
