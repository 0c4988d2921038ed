/*
 * Maps a task's file to the ledger's recording identity and claims it, through the ClaimKeeper, in
 * its output folder's ledger, which is taken from the shared FolderLedgers on each check.
 */
#include "sync/FileStartClaim.h"

#include "ledger/LedgerError.h"
#include "sync/ClaimingProcess.h"

namespace dvr {

RecordingIdentity recordingOf(const FileRecording& file) {
    return RecordingIdentity{file.dvr.host, file.dvr.port, file.channel, file.start, file.end, file.sizeKb, file.twin};
}

FileStartClaim::FileStartClaim(std::function<void(const std::string&)> onProblem, std::shared_ptr<FolderLedgers> ledgers,
                               ClaimTiming timing)
    : onProblem_(std::move(onProblem)), ledgers_(std::move(ledgers)), claims_(timing, onProblem_) {}

FailureReason FileStartClaim::check(const FileRecording& file) {
    try {
        return claims_.claim(ledgers_->ledgerOf(outputFolderOf(file)), file);
    } catch (const LedgerError& error) {
        if (onProblem_) onProblem_(error.what());
        return FailureReason::None;
    }
}

}  // namespace dvr
