#include "sync/Retention.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "sync/SyncPlan.h"
#include "text/Utf8Path.h"

namespace dvr {

PruneResult pruneFolder(Ledger& ledger, const CivilTime& cutoff, bool dryRun, const std::set<std::string>& spared) {
    PruneResult result;
    std::set<std::filesystem::path> hostFolders;
    for (const LedgerEntry& entry : ledger.allEntries()) {
        if (entry.outcome != LedgerOutcome::Done || !entry.removedAt.empty()) continue;
        if (!(entry.recording.start < cutoff) || spared.count(entry.savePath)) continue;
        // Ours only while it is the very file we fetched: a plain file of the size it ended with,
        // reached without a link anywhere below the output folder.
        if (!ledger.fileIsAsRecorded(entry)) continue;
        const std::filesystem::path file = *ledger.fileOf(entry.savePath);
        // The same size is not the same bytes: a file edited in place stays unless its hash
        // shows it is still the one we fetched.
        if (entry.sha256.empty() || sha256OfFile(file) != entry.sha256) {
            result.keptChanged.push_back(entry);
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

namespace {

/// "8w" as 56 days, within the bounds days have.
std::optional<std::chrono::seconds> weeks(std::string_view text) {
    const auto days = parseSyncDuration(std::string(text.substr(0, text.size() - 1)) + "d");
    if (!days) return std::nullopt;
    return parseSyncDuration(std::to_string(days->count() / 86400 * 7) + "d");
}

}  // namespace

std::optional<std::chrono::seconds> parseKeepDuration(std::string_view text) {
    if (!keepDurationProblem(text).empty()) return std::nullopt;
    return text.back() == 'w' ? weeks(text) : parseSyncDuration(text);
}

std::string keepDurationProblem(std::string_view text) {
    const std::string quoted = "'" + std::string(text) + "'";
    if (!text.empty() && (text.back() == 'm' || text.back() == 's') && parseSyncDuration(text))
        return quoted + " is " + (text.back() == 'm' ? "minutes" : "seconds") +
               ": retention keeps hours, days or weeks (12h, 90d, 8w), so that a short unit never removes footage "
               "just fetched; for months, give days (6 months: 180d)";
    const bool valid = !text.empty() && (text.back() == 'w' ? weeks(text).has_value()
                                                            : (text.back() == 'h' || text.back() == 'd') &&
                                                                  parseSyncDuration(text).has_value());
    return valid ? std::string() : "expected a duration in hours, days or weeks like 12h, 90d or 8w, got " + quoted;
}

}  // namespace dvr
