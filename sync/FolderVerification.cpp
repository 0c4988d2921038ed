#include "sync/FolderVerification.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "ledger/LedgerError.h"
#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "text/LinkFreePath.h"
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

std::string lineVerdictText(LineVerdict verdict) {
    switch (verdict) {
        case LineVerdict::WrongLine: return "wrong line";
        case LineVerdict::MissingLine: return "missing line";
        case LineVerdict::StaleLine: break;
    }
    return "stale line";
}

namespace {

bool isPlainFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::regular;
}

}  // namespace

std::vector<Sha256SumsLine> sha256SumsLineProblems(const Ledger& ledger, const std::filesystem::path& hostFolder) {
    std::vector<Sha256SumsLine> problems;
    for (const auto& [fileName, hex] : readSha256Sums(hostFolder)) {
        const std::filesystem::path file = hostFolder / pathFromUtf8(fileName);
        Sha256SumsLine line{ledger.storedPathOf(utf8FromPath(file)), fileName, hex, {}, LineVerdict::StaleLine};
        const LedgerEntry* held = nullptr;
        bool fetching = false;
        const std::vector<LedgerEntry> rows = ledger.entriesAt(line.path);
        for (const LedgerEntry& row : rows) {
            if (row.outcome == LedgerOutcome::Done && row.removedAt.empty()) held = &row;
            fetching = fetching || row.outcome == LedgerOutcome::InProgress;
        }
        if (held) line.ledgerSha256 = held->sha256;
        const bool present = isPlainFile(file);
        // A file the ledger has no row for (one it never knew, say after a damaged ledger was
        // replaced) or one being fetched right now: the ledger cannot judge its line.
        if (present && !held && (rows.empty() || fetching)) continue;
        if (!held || !present) {
            problems.push_back(std::move(line));
        } else if (!held->sha256.empty() && held->sha256 != hex) {
            line.verdict = LineVerdict::WrongLine;
            problems.push_back(std::move(line));
        }
    }
    return problems;
}

std::vector<Sha256SumsLine> missingSha256SumsLines(const Ledger& ledger, const std::vector<VerifiedFile>& files) {
    std::vector<Sha256SumsLine> missing;
    std::map<std::filesystem::path, std::map<std::string, std::string>> linesOfFolder;
    for (const VerifiedFile& verified : files) {
        if (verified.verdict != FileVerdict::Ok) continue;
        const auto file = ledger.fileOf(verified.entry.savePath);
        if (!file) continue;
        const auto folder = linesOfFolder.try_emplace(file->parent_path()).first;
        if (folder->second.empty()) folder->second = readSha256Sums(file->parent_path());
        const std::string fileName = utf8FromPath(file->filename());
        if (folder->second.contains(fileName)) continue;
        missing.push_back({ledger.storedPathOf(utf8FromPath(*file)), fileName, {},
                           verified.actualSha256.empty() ? verified.entry.sha256 : verified.actualSha256,
                           LineVerdict::MissingLine});
    }
    return missing;
}

std::vector<std::filesystem::path> hostFoldersOf(const Ledger& ledger, const std::optional<SyncTarget>& only) {
    std::set<std::filesystem::path> folders;
    for (const LedgerEntry& entry : ledger.allEntries()) {
        if (only && (entry.recording.host != only->address || entry.recording.port != only->port)) continue;
        if (ledger.reachedThroughLink(entry.savePath)) continue;
        if (const auto file = ledger.fileOf(entry.savePath)) folders.insert(file->parent_path());
    }
    return {folders.begin(), folders.end()};
}

int mendSha256SumsLines(const Ledger& ledger, const std::filesystem::path& hostFolder) {
    Sha256SumsChanges changes;
    for (const Sha256SumsLine& line : sha256SumsLineProblems(ledger, hostFolder)) {
        if (line.verdict == LineVerdict::WrongLine)
            changes[line.fileName] = line.ledgerSha256;
        else
            changes[line.fileName] = std::nullopt;
    }
    updateSha256Sums(hostFolder, changes);
    return static_cast<int>(changes.size());
}

std::string changedCopyName(const std::string& fileName, std::chrono::system_clock::time_point when) {
    return fileName + ".changed-" + compactUtcStamp(when);
}

namespace {

// A file the ledger holds without a hash (fetched before hashing, or trusted after a recovery)
// is proved by its host folder's SHA256SUMS line, written the night it was fetched; the hash
// then goes into its row, so the next verify needs no line.
FileVerdict proveByItsLine(Ledger& ledger, VerifiedFile& verified, const std::filesystem::path& file) {
    const auto lines = readSha256Sums(file.parent_path());
    const auto line = lines.find(utf8FromPath(file.filename()));
    if (line == lines.end()) return FileVerdict::Unknown;
    const auto actual = sha256OfFile(file);
    if (!actual) return FileVerdict::Missing;
    verified.actualSha256 = *actual;
    if (*actual != line->second) return FileVerdict::Unknown;
    LedgerEntry hashed = verified.entry;
    hashed.savePath = utf8FromPath(file);
    hashed.sha256 = *actual;
    try {
        ledger.record(hashed);
        verified.entry.sha256 = *actual;
    } catch (const LedgerError&) {
        // Still ok today; the next verify proves it by the line again.
    }
    return FileVerdict::Ok;
}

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
    if (entry.sha256.empty()) return proveByItsLine(ledger, verified, *file);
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
