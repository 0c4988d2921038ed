#include "sync/FileEndLedger.h"

#include <stdexcept>

#include "ledger/LedgerError.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "text/IntegerText.h"
#include "text/Utf8Path.h"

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

void recordFileEnd(Ledger& ledger, const FileEndEvent& event) {
    LedgerEntry entry = ledgerEntryFor(event);
    if (entry.outcome != LedgerOutcome::Done) {
        ledger.record(entry);
        return;
    }
    const std::filesystem::path file = pathFromUtf8(event.savePath);
    const std::optional<std::string> hash = sha256OfFile(file);
    entry.sha256 = hash.value_or("");
    ledger.record(entry);
    if (!hash) throw std::runtime_error("Cannot read " + event.savePath + " back to hash it; verify will call it unknown");
    updateSha256Sums(file.parent_path(), utf8FromPath(file.filename()), hash);
}

FileEndLedger::FileEndLedger(std::function<void(const std::string&)> onProblem, std::shared_ptr<FolderLedgers> ledgers)
    : onProblem_(std::move(onProblem)), ledgers_(std::move(ledgers)) {}

void FileEndLedger::record(const FileEndEvent& event) {
    if (!endsInLedger(event)) return;
    try {
        recordFileEnd(ledgers_->ledgerOf(outputFolderOf(event)), event);
    } catch (const std::exception& error) {
        if (onProblem_) onProblem_(error.what());
    }
}

}  // namespace dvr
