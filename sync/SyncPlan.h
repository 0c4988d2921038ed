#pragma once
// What a sync covers, worked out before any DVR is contacted: the DVRs (address and port),
// the time span, and, once a DVR has listed its recordings, which of them the output folder
// already holds complete and are left out of the download.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/FileInfo.h"
#include "ledger/RecordingIdentity.h"
#include "text/TimeText.h"

namespace dvr {

/// One DVR of a sync.
struct SyncTarget {
    std::string address;
    std::uint16_t port = 0;
    friend bool operator==(const SyncTarget&, const SyncTarget&) = default;
};

/// "90m", "24h", "7d" (also "30s"): a positive whole number and one unit. Nullopt for anything
/// else, zero, or a span over 100 years (nobody keeps recordings that long; it also keeps the
/// arithmetic far from overflow).
std::optional<std::chrono::seconds> parseSyncDuration(std::string_view text);

/// "ADDR" or "ADDR:PORT" ("[v6]" or "[v6]:PORT" for IPv6): the port after the colon overrides
/// `defaultPort`. Nullopt for an empty address or a port that is not 1..65535.
std::optional<SyncTarget> parseSyncTarget(std::string_view text, std::uint16_t defaultPort);

/// A host file entry that names no usable DVR, and why.
struct UnusableHostEntry {
    std::string entry;
    std::string problem;
};

struct SyncTargetList {
    std::vector<SyncTarget> targets;
    std::vector<UnusableHostEntry> unusable;  // reported, while the other DVRs are synced
};

/// Every top-level address of a host file, each read like parseSyncTarget; empty rows are
/// skipped, and an entry that does not parse is listed as unusable. Throws HostFileError for
/// an unreadable file.
SyncTargetList syncTargetsFromHostFile(const std::filesystem::path& file, std::uint16_t defaultPort);

/// The civil span from `duration` before `now` (a system clock time) up to it, in local time,
/// the clock DVRs keep.
std::pair<CivilTime, CivilTime> spanBefore(std::chrono::system_clock::time_point now, std::chrono::seconds duration);

/// The ledger's name for each file of a DVR's job, in job order.
std::vector<RecordingIdentity> recordingIdentities(const FileInfo& job, const SyncTarget& target);

/// For each file of `job`, whether the ledger of `outputFolder` and the file on disk show it
/// complete. All false when the folder holds no ledger (none is created) or it cannot be read:
/// the worst that costs is a second download. Before that, the job's files get the paths the
/// ledger gave their recordings (LedgerPaths), so a file the ledger gave to one recording is
/// never written with another.
std::vector<bool> completeInOutputFolder(FileInfo& job, const SyncTarget& target, const std::string& outputFolder);

/// The bytes of the plain file at `savePath` when its size is the listed `sizeKb` (counted in
/// whole KB, the last one partly filled); nullopt for anything else.
std::optional<std::int64_t> bytesOfListedSize(const std::string& savePath, std::int64_t sizeKb);

/// Unticks the files marked complete; the count of files unticked.
int deselectCompleteFiles(FileInfo& job, const std::vector<bool>& complete);

}  // namespace dvr
