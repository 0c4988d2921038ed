#pragma once
// Re-hashes the files an output folder's ledger records as complete and says of each whether it
// still holds the bytes it was fetched with. A file that does not is kept for inspection under
// another name (never deleted: it may be the only copy) and marked in the ledger, so the next
// sync fetches the recording again.

#include <chrono>
#include <filesystem>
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
    Unknown,  // the ledger holds no hash for it (fetched before hashing) and no SHA256SUMS line proves it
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

/// What is wrong with a line of a host folder's SHA256SUMS.
enum class LineVerdict {
    StaleLine,  // its file is not there, or the ledger's row for it is no longer complete
    WrongLine,  // its hash is not the one the ledger holds for the file
    MissingLine,  // a file the ledger holds complete, and verify found whole, has no line
};

/// "stale line", "wrong line", "missing line".
std::string lineVerdictText(LineVerdict verdict);

struct Sha256SumsLine {
    std::string path;         // of the line's file, relative to the output folder ("h/a.mpg")
    std::string fileName;     // as the line names it
    std::string sha256;       // as the line says
    std::string ledgerSha256; // what the ledger holds for the file ("" when it holds none)
    LineVerdict verdict = LineVerdict::StaleLine;
};

/// The lines of `hostFolder`'s SHA256SUMS that do not match `ledger`: each line vouches for a
/// plain file of that name that the ledger holds complete, with the same hash. Not judged: the
/// line of a file whose row holds no hash (fetched before hashing, or trusted after a recovery),
/// of a file being fetched, and of a file there that the ledger has no row for at all.
/// Throws LedgerError.
std::vector<Sha256SumsLine> sha256SumsLineProblems(const Ledger& ledger, const std::filesystem::path& hostFolder);

/// The verified files that are whole (ok) but that their host folder's SHA256SUMS has no line
/// for: whoever is handed the folder could not check them. Each host folder's SHA256SUMS is read
/// once. The line's hash is left empty; ledgerSha256 is the file's.
std::vector<Sha256SumsLine> missingSha256SumsLines(const Ledger& ledger, const std::vector<VerifiedFile>& files);

/// The host folders of `ledger`'s rows (of `only`'s DVR when given), not reached through a link.
std::vector<std::filesystem::path> hostFoldersOf(const Ledger& ledger, const std::optional<SyncTarget>& only);

/// Rewrites `hostFolder`'s SHA256SUMS as the ledger vouches: stale lines out, wrong lines set
/// to the ledger's hash. Gives how many lines it mended. Throws LedgerError, or
/// std::runtime_error naming the file when it cannot be written.
int mendSha256SumsLines(const Ledger& ledger, const std::filesystem::path& hostFolder);

/// The name a changed file is kept under: "NAME.changed-20260513T021500Z".
std::string changedCopyName(const std::string& fileName, std::chrono::system_clock::time_point when);

/// Verifies every complete, unremoved row of `ledger` (only those of `only` when given), in the
/// ledger's order. A row without a hash whose file matches its SHA256SUMS line is ok, and the
/// hash is written into the row. `onProgress(done, total)` is called after each file. Throws LedgerError.
std::vector<VerifiedFile> verifyFolder(Ledger& ledger, const std::optional<SyncTarget>& only,
                                       const std::function<void(std::size_t, std::size_t)>& onProgress = {},
                                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace dvr
