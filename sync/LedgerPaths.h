#pragma once
// Keeps a file name to the one recording the ledger gave it. After a query has named a job's
// files, each recording gets back the file the ledger holds for it (or for its earlier, shorter
// copy, which a complete fetch then replaces), and a recording whose new name the ledger holds
// for a different recording is moved to another name. So a run of one channel never writes
// over another channel's finished file, whatever else that run listed.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/FileInfo.h"
#include "ledger/Ledger.h"
#include "ledger/RecordingIdentity.h"
#include "sync/SyncPlan.h"

namespace dvr {

/// `path` with a suffix made from the recording itself before its extension
/// ("a.mpg" -> "a (ch3 10-59-59 2048KB).mpg"); `attempt` above 1 is added to it for the rare
/// recording whose suffixed name is also held.
std::string alternativeSavePath(const std::string& path, const RecordingIdentity& recording, int attempt);

/// Hands out the save paths of one output folder for a run: each file gets the path the ledger
/// holds for its recording, else its own path unless the ledger holds that for another
/// recording or the run has given it already, else an alternative. Several DVRs of one run
/// (queried on their own threads) may share one object.
class LedgerPaths {
public:
    explicit LedgerPaths(const Ledger& ledger) : ledger_(ledger) {}

    /// Gives the files of `job` (of the DVR `target`) their paths. Returns the ledger's rows of
    /// that DVR as it read them, so the caller can tell which files are complete without
    /// reading them again (Ledger::areComplete). Throws LedgerError.
    std::vector<LedgerEntry> apply(FileInfo& job, const SyncTarget& target);

private:
    const Ledger& ledger_;
    std::mutex mutex_;
    std::set<std::string> given_;  // stored forms of the paths given in this run
};

}  // namespace dvr
