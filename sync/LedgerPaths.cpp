#include "sync/LedgerPaths.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "text/Utf8Path.h"

namespace dvr {

namespace {

std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

/// A row whose recording's file stays under its name: done (until retention removed it) or
/// kept unconfirmed. Such a file is never handed to another recording to be written over.
bool keepsAFile(const LedgerEntry& row) {
    return (row.outcome == LedgerOutcome::Done && row.removedAt.empty()) || row.outcome == LedgerOutcome::Unconfirmed;
}

/// The ledger's rows of one DVR whose paths stay inside the output folder, looked up by
/// recording: each row's path is checked once, not once for every recording of the listing.
class HeldPaths {
public:
    HeldPaths(const std::vector<LedgerEntry>& rows, const Ledger& ledger) {
        for (const LedgerEntry& row : rows) {
            if (!ledger.fileOf(row.savePath)) continue;
            byRecording_.emplace(row.recording, &row);
            byStart_[{row.recording.channel, row.recording.start}].push_back(&row);
        }
    }

    /// The path held for `recording` itself, else for its latest earlier copy.
    std::optional<std::string> of(const RecordingIdentity& recording) const {
        if (const auto row = byRecording_.find(recording); row != byRecording_.end()) return row->second->savePath;
        const auto sameStart = byStart_.find({recording.channel, recording.start});
        if (sameStart == byStart_.end()) return std::nullopt;
        const LedgerEntry* earlier = nullptr;
        for (const LedgerEntry* row : sameStart->second)
            if (isEarlierCopyOf(row->recording, recording) && (!earlier || earlier->recording < row->recording)) earlier = row;
        // Only a copy that left no file under its name lends it: a finished (or kept) file may be
        // another recording with the same start (a DVR whose clock was set back lists one), and
        // nothing proves otherwise before the new bytes are in.
        if (earlier && !keepsAFile(*earlier)) return earlier->savePath;
        return std::nullopt;
    }

private:
    std::map<RecordingIdentity, const LedgerEntry*> byRecording_;
    // An earlier copy has the same channel and start (and DVR: the rows are of one DVR).
    std::map<std::pair<int, RecordingTime>, std::vector<const LedgerEntry*>> byStart_;
};

}  // namespace

std::string alternativeSavePath(const std::string& path, const RecordingIdentity& recording, int attempt) {
    const std::filesystem::path original = pathFromUtf8(path);
    std::string suffix = " (ch" + std::to_string(recording.channel) + " " + twoDigits(recording.end.hour) + "-" +
                         twoDigits(recording.end.minute) + "-" + twoDigits(recording.end.second) + " " +
                         std::to_string(recording.sizeKb) + "KB";
    if (attempt > 1) suffix += " " + std::to_string(attempt);
    suffix += ")";
    const std::u8string name = original.stem().u8string() + std::u8string(suffix.begin(), suffix.end()) +
                               original.extension().u8string();
    return utf8FromPath(original.parent_path() / name);
}

std::vector<LedgerEntry> LedgerPaths::apply(FileInfo& job, const SyncTarget& target) {
    const Ledger& ledger = ledger_;
    const std::vector<RecordingIdentity> recordings = recordingIdentities(job, target);
    const std::vector<LedgerEntry> rows = ledger.entries(target.address, target.port);
    const HeldPaths heldPaths(rows, ledger);
    std::lock_guard lock(mutex_);
    std::set<std::string>& givenInRun = given_;
    for (std::size_t i = 0; i < recordings.size() && i < job.names.size(); ++i) {
        const RecordingIdentity& recording = recordings[i];
        if (const auto held = heldPaths.of(recording); held && !givenInRun.contains(*held)) {
            job.names[i] = utf8FromPath(ledger.fileOf(*held)->make_preferred());
            givenInRun.insert(*held);
            continue;
        }
        for (int attempt = 0;; ++attempt) {
            const std::string path = attempt == 0 ? job.names[i] : alternativeSavePath(job.names[i], recording, attempt);
            const std::string stored = ledger.storedPathOf(path);
            if (givenInRun.contains(stored)) continue;
            const std::vector<LedgerEntry> holders = ledger.entriesAt(stored);
            const bool heldByAnother = std::any_of(holders.begin(), holders.end(), [&](const LedgerEntry& holder) {
                return !(holder.recording == recording) && (!isEarlierCopyOf(holder.recording, recording) || keepsAFile(holder));
            });
            if (heldByAnother) continue;
            job.names[i] = path;
            givenInRun.insert(stored);
            break;
        }
    }
    return rows;
}

}  // namespace dvr
