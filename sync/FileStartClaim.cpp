#include "sync/FileStartClaim.h"

#include "ledger/LedgerError.h"
#include "sync/ClaimingProcess.h"

namespace dvr {

RecordingIdentity recordingOf(const FileRecording& file) {
    return RecordingIdentity{file.dvr.host, file.dvr.port, file.channel, file.start, file.end, file.sizeKb};
}

FailureReason claimInLedger(Ledger& ledger, const FileRecording& file) {
    const LedgerClaim claim = ledger.claim(recordingOf(file), file.savePath, thisProcess(), claimantStillRunning);
    return claim == LedgerClaim::Claimed ? FailureReason::None : FailureReason::InProgressElsewhere;
}

FileStartClaim::FileStartClaim(std::function<void(const std::string&)> onProblem, std::shared_ptr<FolderLedgers> ledgers)
    : onProblem_(std::move(onProblem)), ledgers_(std::move(ledgers)) {}

FailureReason FileStartClaim::check(const FileRecording& file) {
    try {
        return claimInLedger(ledgers_->ledgerOf(outputFolderOf(file)), file);
    } catch (const LedgerError& error) {
        if (onProblem_) onProblem_(error.what());
        return FailureReason::None;
    }
}

}  // namespace dvr
