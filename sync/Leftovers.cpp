/*
 * Clears a host folder of the files a killed or failed run left behind: ".part" files and
 * SHA256SUMS temporaries. Plain files are first picked out by name. Each one is then judged by its
 * age against the run's start. For a ".part" file, the ledger's rows for the recording it was
 * being written as, and the caller's claim check on InProgress rows, also decide whether it goes.
 */
#include "sync/Leftovers.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "sync/Sha256Sums.h"
#include "text/LinkFreePath.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

constexpr std::string_view kPartSuffix = ".part";

bool endsWith(std::string_view text, std::string_view end) {
    // Strictly longer, so a file named just ".part" does not count.
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

bool isSha256SumsTemporary(const std::string& name) {
    const std::string sums = kSha256SumsFileName;
    // rfind at position 0 is a prefix test.
    return name == sums + ".new" || name.rfind(sums + ".tmp-", 0) == 0;
}

// The file's last change as the system clock tells it.
std::chrono::system_clock::time_point changedAt(const std::filesystem::path& file, std::error_code& error) {
    const auto written = std::filesystem::last_write_time(file, error);
    // Moves the file clock's time onto the system clock by the gap between the two clocks' current
    // times.
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        written - std::filesystem::file_time_type::clock::now() + std::chrono::system_clock::now());
}

}  // namespace

bool isLeftoverName(const std::string& name) { return endsWith(name, kPartSuffix) || isSha256SumsTemporary(name); }

int removeLeftovers(const Ledger& ledger, const std::filesystem::path& hostFolder,
                    std::chrono::system_clock::time_point runStarted,
                    const std::function<bool(const LedgerEntry&)>& claimHeld) {
    std::error_code error;
    // A host folder that is a link, or is not a folder, is left untouched and gives 0.
    if (isLinkAt(hostFolder) || !std::filesystem::is_directory(hostFolder, error)) return 0;
    // Candidates are gathered first, so that nothing is removed while the folder is still being
    // iterated.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(hostFolder, error)) {
        std::error_code statusError;
        // A link named like ours is not ours: removing it is harmless, but it is not a leftover.
        if (entry.symlink_status(statusError).type() != std::filesystem::file_type::regular) continue;
        if (isLeftoverName(utf8FromPath(entry.path().filename()))) found.push_back(entry.path());
    }
    int removed = 0;
    for (const std::filesystem::path& file : found) {
        const std::string name = utf8FromPath(file.filename());
        std::error_code timeError;
        // A time that cannot be read counts as not older, so the file is kept.
        const bool older = changedAt(file, timeError) < runStarted && !timeError;
        bool leftOver = older;
        if (endsWith(name, kPartSuffix)) {
            const std::filesystem::path recording = file.parent_path() / pathFromUtf8(name.substr(0, name.size() - kPartSuffix.size()));
            const std::vector<LedgerEntry> rows = ledger.entriesAt(ledger.storedPathOf(utf8FromPath(recording)));
            bool claimed = false;
            for (const LedgerEntry& row : rows)
                claimed = claimed || (row.outcome == LedgerOutcome::InProgress && claimHeld && claimHeld(row));
            // For example, a fresh ".part" whose recording has Done rows and no held claim is
            // removed, while a fresh one with no ledger rows at all is kept.
            leftOver = !claimed && (older || !rows.empty());
        }
        if (!leftOver) continue;
        std::error_code removeError;
        // A failed removal is neither counted nor reported.
        if (std::filesystem::remove(file, removeError)) ++removed;
    }
    return removed;
}

}  // namespace dvr
