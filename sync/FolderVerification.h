#pragma once
// Re-hashes the files an output folder's ledger records as complete and says of each whether it
// still holds the bytes it was fetched with. A file that does not is kept for inspection under
// another name (never deleted: it may be the only copy) and marked in the ledger, so the next
// sync fetches the recording again.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "sync/SyncPlan.h"

namespace dvr {

enum class FileVerdict {
    Ok,       // its SHA-256 matches the ledger's
    Missing,  // no plain file under its name (gone, a folder, a link)
    Changed,  // its SHA-256 differs: kept as NAME.changed-<UTC time>, fetched again by the next sync
    Unknown,  // the ledger holds no hash for it (fetched before hashing)
    UnsafePath,  // reached through a link below the output folder: not read, not renamed
};

/// "ok", "missing", "changed", "unknown", "unsafe path".
std::string fileVerdictText(FileVerdict verdict);

struct VerifiedFile {
    LedgerEntry entry;  // the ledger's row: recording, stored path, recorded hash
    FileVerdict verdict = FileVerdict::Unknown;
    std::string actualSha256;  // when the file was read
    std::string keptAs;        // a changed file's new path, relative to the output folder
};

/// The name a changed file is kept under: "NAME.changed-20260513T021500Z".
std::string changedCopyName(const std::string& fileName, std::chrono::system_clock::time_point when);

/// Verifies every complete, unremoved row of `ledger` (only those of `only` when given), in the
/// ledger's order. `onProgress(done, total)` is called after each file. Throws LedgerError.
std::vector<VerifiedFile> verifyFolder(Ledger& ledger, const std::optional<SyncTarget>& only,
                                       const std::function<void(std::size_t, std::size_t)>& onProgress = {},
                                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace dvr
