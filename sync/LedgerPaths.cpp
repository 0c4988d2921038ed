#include "sync/LedgerPaths.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "text/Utf8Path.h"

namespace dvr {

namespace {

std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

/// The path the ledger holds for `recording` itself, else for its latest earlier copy, if it
/// stays inside the output folder.
std::optional<std::string> heldPathOf(const RecordingIdentity& recording, const std::vector<LedgerEntry>& rows,
                                      const Ledger& ledger) {
    const LedgerEntry* earlier = nullptr;
    for (const LedgerEntry& row : rows) {
        if (!ledger.fileOf(row.savePath)) continue;
        if (row.recording == recording) return row.savePath;
        if (isEarlierCopyOf(row.recording, recording) && (!earlier || earlier->recording < row.recording)) earlier = &row;
    }
    if (earlier) return earlier->savePath;
    return std::nullopt;
}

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
    std::lock_guard lock(mutex_);
    std::set<std::string>& givenInRun = given_;
    for (std::size_t i = 0; i < recordings.size() && i < job.names.size(); ++i) {
        const RecordingIdentity& recording = recordings[i];
        if (const auto held = heldPathOf(recording, rows, ledger); held && !givenInRun.contains(*held)) {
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
                return !(holder.recording == recording) && !isEarlierCopyOf(holder.recording, recording);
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
