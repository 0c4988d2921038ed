#include "sync/FileEndLedger.h"

#include "ledger/LedgerError.h"
#include "text/IntegerText.h"

namespace dvr {

LedgerEntry ledgerEntryFor(const FileEndEvent& event) {
    LedgerEntry entry;
    entry.recording.host = event.address;
    entry.recording.port = toIntOr(event.portText, 0);
    entry.recording.channel = event.channel;
    entry.recording.start = event.start;
    entry.recording.end = event.end;
    entry.recording.sizeKb = event.sizeKb;
    entry.savePath = event.savePath;
    if (event.outcome == FileOutcome::Downloaded) {
        entry.outcome = LedgerOutcome::Done;
    } else if (event.reason == FailureReason::Cut || event.reason == FailureReason::Stalled) {
        entry.outcome = LedgerOutcome::Incomplete;
    } else {
        entry.outcome = LedgerOutcome::Failed;
    }
    if (entry.outcome != LedgerOutcome::Done) entry.reason = std::string(failureReasonWord(event.reason));
    entry.bytesOnDisk = static_cast<std::int64_t>(event.bytesOnDisk);
    return entry;
}

bool endsInLedger(const FileEndEvent& event) {
    return !(event.outcome == FileOutcome::Skipped && event.reason == FailureReason::InProgressElsewhere);
}

FileEndLedger::FileEndLedger(std::function<void(const std::string&)> onProblem, std::shared_ptr<FolderLedgers> ledgers)
    : onProblem_(std::move(onProblem)), ledgers_(std::move(ledgers)) {}

void FileEndLedger::record(const FileEndEvent& event) {
    if (!endsInLedger(event)) return;
    try {
        ledgers_->ledgerOf(outputFolderOf(event)).record(ledgerEntryFor(event));
    } catch (const LedgerError& error) {
        if (onProblem_) onProblem_(error.what());
    }
}

}  // namespace dvr
