#pragma once
// Retention: removes the files of recordings that started longer ago than the user keeps
// footage. Only what the ledger records as fetched by us and complete, still with the bytes it
// was fetched with (its SHA-256), is ever removed: a file a person put into the folder, or
// edited or replaced, stays.
// Nothing is reached through a link. Each removal is committed to the ledger before the next,
// so a run stopped half-way leaves a ledger that says exactly what is gone.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/Ledger.h"
#include "text/TimeText.h"

namespace dvr {

struct PruneResult {
    std::vector<LedgerEntry> removed;   // (or, in a dry run, to be removed) in the ledger's order
    /// Old enough to go, but kept: their bytes are not the ones fetched (edited or replaced in
    /// place), or the ledger holds no hash that could show they are (fetched before hashing).
    std::vector<LedgerEntry> keptChanged;
    std::vector<std::string> problems;  // files that could not be removed, SHA256SUMS not rewritten
};

/// How much footage --keep keeps: hours, days or weeks ("12h", "90d", "8w"); nothing for any
/// other text (see keepDurationProblem).
std::optional<std::chrono::seconds> parseKeepDuration(std::string_view text);

/// Why `text` is no --keep duration, for the user; "" when it is one. Minutes and seconds are
/// refused outright: "6m" read as six minutes would remove nearly everything (whoever wrote it
/// likely meant months), and footage kept for seconds is footage thrown away as it arrives.
std::string keepDurationProblem(std::string_view text);

/// Removes (or with `dryRun` only lists) the files of `ledger`'s complete rows whose recording
/// started before `cutoff` (the DVRs' civil time), except those at the stored paths in `spared`
/// (the current run's files). Marks each removed row, takes its line out of its host folder's
/// SHA256SUMS, and removes a host folder that is left empty. Throws LedgerError.
PruneResult pruneFolder(Ledger& ledger, const CivilTime& cutoff, bool dryRun, const std::set<std::string>& spared = {});

}  // namespace dvr
