#include "sync/Retention.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

/// True when no component of `storedPath` below the output folder is a link:
/// removing through one would remove something outside the folder, which is never ours.
bool reachedWithoutLinks(const Ledger& ledger, const std::string& storedPath) {
    if (!ledger.fileOf(storedPath)) return false;
    std::filesystem::path partial;
    for (const auto& component : pathFromUtf8(storedPath).lexically_normal()) {
        partial /= component;
        const auto inside = ledger.fileOf(utf8FromPath(partial));
        std::error_code error;
        if (!inside || std::filesystem::symlink_status(*inside, error).type() == std::filesystem::file_type::symlink || error)
            return false;
    }
    return true;
}

}  // namespace

PruneResult pruneFolder(Ledger& ledger, const CivilTime& cutoff, bool dryRun, const std::set<std::string>& spared) {
    PruneResult result;
    std::set<std::filesystem::path> hostFolders;
    for (const LedgerEntry& entry : ledger.allEntries()) {
        if (entry.outcome != LedgerOutcome::Done || !entry.removedAt.empty()) continue;
        if (!(entry.recording.start < cutoff) || spared.count(entry.savePath)) continue;
        // Ours only while it is the very file we fetched: a plain file of the size it ended with.
        if (!reachedWithoutLinks(ledger, entry.savePath) || !ledger.fileIsAsRecorded(entry)) continue;
        const std::filesystem::path file = *ledger.fileOf(entry.savePath);
        // The size says little: an edit in place keeps it. Only the bytes we fetched may go.
        if (entry.sha256.empty()) {
            result.kept.push_back({entry, "not hashed"});
            continue;
        }
        if (sha256OfFile(file) != entry.sha256) {
            result.kept.push_back({entry, "changed"});
            continue;
        }
        if (dryRun) {
            result.removed.push_back(entry);
            continue;
        }
        std::error_code error;
        if (!std::filesystem::remove(file, error) || error) {
            result.problems.push_back("Cannot remove " + utf8FromPath(file) + ": " + error.message());
            continue;
        }
        ledger.markRemoved(entry.recording);
        result.removed.push_back(entry);
        hostFolders.insert(file.parent_path());
        try {
            updateSha256Sums(file.parent_path(), utf8FromPath(file.filename()), std::nullopt);
        } catch (const std::exception& problem) {
            result.problems.push_back(problem.what());
        }
    }
    // A host folder we emptied goes too (a folder still holding anything, ours or not, stays).
    for (const std::filesystem::path& folder : hostFolders) {
        std::error_code error;
        if (std::filesystem::is_empty(folder, error) && !error) std::filesystem::remove(folder, error);
    }
    return result;
}

}  // namespace dvr
