#pragma once
// One row of the ledger: a recording and how its last download ended, or which process is
// fetching it now.

#include <cstdint>
#include <string>

#include "ledger/LedgerOutcome.h"
#include "ledger/RecordingIdentity.h"

namespace dvr {

/// The process that claimed a recording: its id and the machine it runs on (a shared output
/// folder may be written from several machines, whose process ids mean nothing here).
struct LedgerClaimant {
    std::int64_t process = 0;
    std::string machine;
    friend bool operator==(const LedgerClaimant&, const LedgerClaimant&) = default;
};

struct LedgerEntry {
    RecordingIdentity recording;
    // UTF-8. Given to record(): the path the download wrote. Read back: relative to the output
    // folder ("192_168_0_22/a.mpg", '/' between components) when it lay inside it, else as it
    // was given, which Ledger::fileOf never trusts.
    std::string savePath;
    LedgerOutcome outcome = LedgerOutcome::Failed;
    std::int64_t bytesOnDisk = 0;  // the file's size when its download ended
    // When the row was written, UTC, "YYYY-MM-DDTHH:MM:SSZ". Left empty, Ledger::record
    // stamps the current time; a caller replaying older results may give its own.
    std::string recordedAt;
    std::string reason;  // the failure reason's word ("cut", "write failed", …); "" when done
    LedgerClaimant claimant;  // for an InProgress row: who is fetching it
    std::string sha256;       // of a done file, lowercase hex; "" when not known (fetched before hashing)
    std::string removedAt;    // when retention removed a done file, as recordedAt; "" while it is kept
    // For an InProgress row: when its claimant last said it is still at it, as recordedAt
    // (recordedAt itself is when it claimed the recording). A claim not renewed runs out.
    std::string claimRenewedAt;
};

}  // namespace dvr
