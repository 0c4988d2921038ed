#pragma once
// What a sync did, per DVR and per recording, for a person reading it the next morning and
// for a script checking it: JSON (the same object --json prints) or CSV (one line per
// recording).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dvr {

/// What became of one recording in a sync (or, in a dry run, what would). Removed and
/// WouldRemove are retention's (sync --keep), for files of earlier runs. Unconfirmed: the file
/// arrived and is kept under its name, but nothing the DVR stated proves its size (not in the
/// backup; fetched again every run until a size is listed).
enum class SyncFileState { Downloaded, Skipped, Failed, WouldDownload, Removed, WouldRemove, Unconfirmed };

struct SyncFileReport {
    std::string host;
    int port = 0;
    int channel = 0;  // 1-based
    std::string start, end;  // "YYYY-MM-DD HH:MM:SS"
    std::int64_t sizeKb = 0;
    std::string path;
    SyncFileState state = SyncFileState::Failed;
    std::string reason;  // "" or a failure reason's word ("cut", "in progress elsewhere", …)
};

struct SyncHostReport {
    std::string host;
    int port = 0;
    bool loginOk = false;
    std::string reason;         // why the login failed or the DVR could not be synced at all
    std::int32_t loginError = 0;  // the SDK's login error code when the login failed
    int files = 0;  // recordings the DVR listed
    int downloaded = 0;
    int skipped = 0;
    int failed = 0;
    int unconfirmed = 0;  // kept, but nothing the DVR stated proves them whole
    // Channels (1-based) whose listing failed or stopped early: their recordings are unknown.
    std::vector<int> failedChannels;
    std::vector<int> truncatedChannels;
};

struct SyncReport {
    std::vector<SyncHostReport> hosts;
    std::vector<SyncFileReport> files;
    /// Files retention removed (or in a dry run would remove) after the downloads (sync --keep);
    /// their paths relative to the output folder.
    std::vector<SyncFileReport> removed;
    /// Troubles of the run itself (a damaged ledger moved aside, a ledger row not written).
    std::vector<std::string> problems;
    /// Tidying of the DVRs' folders after the downloads: leftovers of killed or failed fetches
    /// removed (.part files, SHA256SUMS temporaries), SHA256SUMS lines mended to what the ledger
    /// vouches for (stale ones out, wrong ones corrected).
    int leftoversRemoved = 0;
    int linesMended = 0;
};

/// "downloaded", "skipped", "failed", "download", "removed", "remove", "unconfirmed".
std::string syncFileStateText(SyncFileState state);

/// {"hosts": [...], "files": [...], "removed": [paths], "problems": [...], "leftovers_removed": n,
/// "lines_mended": n} with the keys in a fixed order, on one line. Texts that
/// are not valid UTF-8 (a DVR's odd channel name in a path) have the bad bytes replaced.
std::string syncReportJson(const SyncReport& report);

/// A header line, then one line per recording, then one per file retention removed; fields
/// with a comma, a quote or a line break are quoted, quotes doubled. Lines end with CRLF, as
/// CSV readers expect.
std::string syncReportCsv(const SyncReport& report);

/// Writes the report to `file`: CSV (UTF-8 with a byte order mark) when its extension is .csv
/// (any case), else JSON. Throws std::runtime_error naming the file when it cannot be written.
void writeSyncReport(const SyncReport& report, const std::filesystem::path& file);

/// True for a report file name the command accepts: .json or .csv, any case.
bool isSyncReportFileName(const std::filesystem::path& file);

}  // namespace dvr
