#pragma once
// Retention: removes the files of recordings that started longer ago than the user keeps
// footage. Only what the ledger records as fetched by us and complete, still with the size and
// the SHA-256 it was fetched with, is ever removed: a file a person put into the folder, edited
// or replaced, stays.
// Nothing is reached through a link. Each removal is committed to the ledger before the next,
// so a run stopped half-way leaves a ledger that says exactly what is gone.

#include <set>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "text/TimeText.h"

namespace dvr {

/// A file old enough to go that stays, and why: "changed" (its bytes are not the ones fetched:
/// edited in place, or replaced by a file of the same size) or "not hashed" (fetched before
/// files were hashed, or trusted by its size after a damaged ledger: nothing proves it ours).
struct KeptFile {
    LedgerEntry entry;
    std::string why;
};

struct PruneResult {
    std::vector<LedgerEntry> removed;   // (or, in a dry run, to be removed) in the ledger's order
    std::vector<KeptFile> kept;         // old enough, but not provably the file fetched
    std::vector<std::string> problems;  // files that could not be removed, SHA256SUMS not rewritten
};

/// Removes (or with `dryRun` only lists) the files of `ledger`'s complete rows whose recording
/// started before `cutoff` (the DVRs' civil time), except those at the stored paths in `spared`
/// (the current run's files). Marks each removed row, takes its line out of its host folder's
/// SHA256SUMS, and removes a host folder that is left empty. Throws LedgerError.
PruneResult pruneFolder(Ledger& ledger, const CivilTime& cutoff, bool dryRun, const std::set<std::string>& spared = {});

}  // namespace dvr
