#include "sync/FolderVerification.h"

#include <filesystem>
#include <system_error>

#include "sync/Sha256.h"
#include "sync/UtcStamp.h"
#include "text/Utf8Path.h"

namespace dvr {

std::string fileVerdictText(FileVerdict verdict) {
    switch (verdict) {
        case FileVerdict::Ok: return "ok";
        case FileVerdict::Missing: return "missing";
        case FileVerdict::Changed: return "changed";
        case FileVerdict::Unknown: return "unknown";
        case FileVerdict::UnsafePath: return "unsafe path";
    }
    return "unknown";
}

std::string changedCopyName(const std::string& fileName, std::chrono::system_clock::time_point when) {
    return fileName + ".changed-" + compactUtcStamp(when);
}

namespace {

FileVerdict verifyOne(Ledger& ledger, VerifiedFile& verified, std::chrono::system_clock::time_point now) {
    const LedgerEntry& entry = verified.entry;
    const auto file = ledger.fileOf(entry.savePath);
    if (!file) return FileVerdict::Missing;
    // A host folder swapped for a link would have us hash, and rename, files outside the folder.
    if (ledger.reachedThroughLink(entry.savePath)) return FileVerdict::UnsafePath;
    std::error_code error;
    // A link where the file was is not our file: we neither read through it nor rename it.
    if (std::filesystem::symlink_status(*file, error).type() != std::filesystem::file_type::regular)
        return FileVerdict::Missing;
    if (entry.sha256.empty()) return FileVerdict::Unknown;
    const auto actual = sha256OfFile(*file);
    if (!actual) return FileVerdict::Missing;
    verified.actualSha256 = *actual;
    if (*actual == entry.sha256) return FileVerdict::Ok;

    const std::filesystem::path kept = file->parent_path() / pathFromUtf8(changedCopyName(utf8FromPath(file->filename()), now));
    std::filesystem::rename(*file, kept, error);
    // Marked even when the rename failed: the next sync then replaces the file, which no
    // longer is what the DVR gave us.
    ledger.markChanged(entry.recording);
    if (!error) verified.keptAs = ledger.storedPathOf(utf8FromPath(kept));
    return FileVerdict::Changed;
}

}  // namespace

std::vector<VerifiedFile> verifyFolder(Ledger& ledger, const std::optional<SyncTarget>& only,
                                       const std::function<void(std::size_t, std::size_t)>& onProgress,
                                       std::chrono::system_clock::time_point now) {
    std::vector<VerifiedFile> files;
    for (LedgerEntry& entry : ledger.allEntries()) {
        if (entry.outcome != LedgerOutcome::Done || !entry.removedAt.empty()) continue;
        if (only && (entry.recording.host != only->address || entry.recording.port != only->port)) continue;
        files.push_back(VerifiedFile{std::move(entry), FileVerdict::Unknown, {}, {}});
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].verdict = verifyOne(ledger, files[i], now);
        if (onProgress) onProgress(i + 1, files.size());
    }
    return files;
}

}  // namespace dvr
