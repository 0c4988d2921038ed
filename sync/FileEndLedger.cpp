#include "sync/FileEndLedger.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

#include "ledger/LedgerError.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "text/Utf8Path.h"

namespace dvr {

LedgerEntry ledgerEntryFor(const FileEndEvent& event) {
    LedgerEntry entry;
    entry.recording.host = event.dvr.host;
    entry.recording.port = event.dvr.port;
    entry.recording.channel = event.channel;
    entry.recording.start = event.start;
    entry.recording.end = event.end;
    entry.recording.sizeKb = event.sizeKb;
    entry.recording.twin = event.twin;
    entry.savePath = event.savePath;
    if (event.outcome == FileOutcome::Downloaded) {
        entry.outcome = LedgerOutcome::Done;
    } else if (isUnconfirmed(event.reason)) {
        entry.outcome = LedgerOutcome::Unconfirmed;
    } else if (endedShort(event.reason, event.bytesOnDisk)) {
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

namespace {

// Rows are committed at least once per this much hashing: files that end together are written
// together, but a large file's row does not wait for the hashing of many others.
constexpr std::uint64_t kHashedBytesPerCommit = 256ull << 20;

}  // namespace

void recordFileEnds(Ledger& ledger, const std::vector<FileEndEvent>& events,
                    const std::function<void(const std::string&)>& onProblem) {
    std::vector<LedgerEntry> entries;
    std::map<std::filesystem::path, Sha256SumsChanges> sumsOfFolder;
    std::uint64_t hashedBytes = 0;
    const auto commit = [&] {
        if (entries.empty()) return;
        // The rows first: a SHA256SUMS line never vouches for a file the ledger does not hold done.
        try {
            ledger.record(entries);
        } catch (const LedgerError&) {
            // A row the ledger refuses must not cost the others theirs (a file without its row
            // is only fetched again next time): each on its own, and a refused one gets no line.
            for (const LedgerEntry& entry : entries) {
                try {
                    ledger.record(entry);
                } catch (const LedgerError& error) {
                    if (onProblem) onProblem(error.what());
                    const std::filesystem::path file = pathFromUtf8(entry.savePath);
                    if (const auto folder = sumsOfFolder.find(file.parent_path()); folder != sumsOfFolder.end())
                        folder->second.erase(utf8FromPath(file.filename()));
                }
            }
        }
        for (const auto& [folder, changes] : sumsOfFolder) {
            try {
                updateSha256Sums(folder, changes);
            } catch (const std::exception& error) {
                if (onProblem) onProblem(error.what());
            }
        }
        entries.clear();
        sumsOfFolder.clear();
        hashedBytes = 0;
    };
    for (const FileEndEvent& event : events) {
        if (!endsInLedger(event)) continue;
        if (event.reason == FailureReason::UnsafePath) {
            // Nothing was fetched or written: a link put in the way (a host folder swapped for
            // one) says nothing about the finished file the row records, and verify must still
            // find that row to say the file cannot be reached safely.
            const std::optional<LedgerEntry> held = ledger.find(ledgerEntryFor(event).recording);
            if (held && held->outcome == LedgerOutcome::Done) continue;
        }
        LedgerEntry& entry = entries.emplace_back(ledgerEntryFor(event));
        if (entry.outcome != LedgerOutcome::Done && entry.outcome != LedgerOutcome::Unconfirmed) continue;
        const std::filesystem::path file = pathFromUtf8(event.savePath);
        const std::optional<std::string> hash = sha256OfFile(file);
        if (!hash) {
            if (onProblem) onProblem("Cannot read " + event.savePath + " back to hash it; verify will call it unknown");
            continue;
        }
        entry.sha256 = *hash;
        // Kept and hashed, but never done and never given a line: two fetches alike prove only
        // that the DVR sends the same bytes, also when it cuts them at the same place each time.
        // Only a size the DVR states confirms a file.
        if (entry.outcome == LedgerOutcome::Unconfirmed) continue;
        sumsOfFolder[file.parent_path()][utf8FromPath(file.filename())] = hash;
        hashedBytes += event.bytesOnDisk;
        if (hashedBytes >= kHashedBytesPerCommit) commit();
    }
    commit();
}

void mendSha256Sums(const Ledger& ledger, const std::vector<RecordingIdentity>& recordings,
                    const std::vector<bool>& complete, const std::vector<LedgerEntry>& rows,
                    const std::function<void(const std::string&)>& onProblem) {
    std::map<RecordingIdentity, const LedgerEntry*> doneRows;
    for (const LedgerEntry& row : rows)
        if (row.outcome == LedgerOutcome::Done) doneRows.emplace(row.recording, &row);
    std::map<std::filesystem::path, std::map<std::string, std::string>> vouchedOfFolder;
    for (std::size_t i = 0; i < recordings.size() && i < complete.size(); ++i) {
        if (!complete[i]) continue;
        const auto found = doneRows.find(recordings[i]);
        if (found == doneRows.end()) continue;
        const LedgerEntry& row = *found->second;
        if (!row.removedAt.empty() || !isSha256Hex(row.sha256)) continue;
        const std::optional<std::filesystem::path> file = ledger.fileOf(row.savePath);
        if (!file) continue;
        vouchedOfFolder[file->parent_path()][utf8FromPath(file->filename())] = row.sha256;
    }
    for (const auto& [folder, vouched] : vouchedOfFolder) {
        const std::map<std::string, std::string> present = readSha256Sums(folder);
        Sha256SumsChanges changes;
        for (const auto& [fileName, hex] : vouched) {
            const auto line = present.find(fileName);
            if (line == present.end() || line->second != hex) changes[fileName] = hex;
        }
        try {
            updateSha256Sums(folder, changes);
        } catch (const std::exception& error) {
            if (onProblem) onProblem(error.what());
        }
    }
}

FileEndLedger::FileEndLedger(std::function<void(const std::string&)> onProblem, std::shared_ptr<FolderLedgers> ledgers)
    : onProblem_(std::move(onProblem)), ledgers_(std::move(ledgers)) {}

void FileEndLedger::record(const std::vector<FileEndEvent>& events) {
    // Files of one task share a folder; a batch seldom spans more than a few.
    std::map<std::string, std::vector<FileEndEvent>> eventsOfFolder;
    for (const FileEndEvent& event : events)
        if (endsInLedger(event)) eventsOfFolder[outputFolderOf(event)].push_back(event);
    for (const auto& [folder, ofFolder] : eventsOfFolder) {
        try {
            recordFileEnds(ledgers_->ledgerOf(folder), ofFolder, onProblem_);
        } catch (const std::exception& error) {
            if (onProblem_) onProblem_(error.what());
        }
    }
}

}  // namespace dvr
