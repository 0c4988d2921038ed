#include "sync/FileEndLedger.h"

#include <filesystem>
#include <stdexcept>

#include "ledger/LedgerError.h"
#include "text/IntegerText.h"

namespace dvr {

namespace {

std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace

LedgerEntry ledgerEntryFor(const FileEndEvent& event) {
    LedgerEntry entry;
    entry.recording.host = event.address;
    entry.recording.port = toIntOr(event.portText, 0);
    entry.recording.channel = event.channel;
    entry.recording.start = event.start;
    entry.recording.end = event.end;
    entry.sizeKb = event.sizeKb;
    entry.savePath = event.savePath;
    if (event.outcome == FileOutcome::Downloaded) {
        entry.outcome = LedgerOutcome::Done;
    } else if (event.reason == FailureReason::Cut || event.reason == FailureReason::Stalled) {
        entry.outcome = LedgerOutcome::Incomplete;
    } else {
        entry.outcome = LedgerOutcome::Failed;
    }
    entry.bytesOnDisk = static_cast<std::int64_t>(event.bytesOnDisk);
    return entry;
}

std::string outputFolderOfSavePath(const std::string& savePath) {
    const std::u8string folder = pathFromUtf8(savePath).parent_path().parent_path().u8string();
    return std::string(reinterpret_cast<const char*>(folder.data()), folder.size());
}

FileEndLedger::FileEndLedger(std::function<void(const std::string&)> onProblem) : onProblem_(std::move(onProblem)) {}

void FileEndLedger::record(const FileEndEvent& event) {
    try {
        std::lock_guard lock(mutex_);
        const std::string folder = outputFolderOfSavePath(event.savePath);
        auto& ledger = ledgers_[folder];
        if (!ledger) ledger = std::make_unique<Ledger>(folder);
        ledger->record(ledgerEntryFor(event));
    } catch (const LedgerError& error) {
        if (onProblem_) onProblem_(error.what());
    }
}

}  // namespace dvr
