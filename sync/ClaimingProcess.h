#pragma once
// Who claims a recording in a ledger, and whether an earlier claim still holds. A claim names
// the process and the machine, and its run renews it while it works on the file. A process id
// from another machine cannot be looked up here (nor one of a container whose host name changes
// each run, nor one that was reused): what tells a live claim from one left behind is its
// renewal. On this machine a claimant that is gone lets go at once.

#include <chrono>
#include <string>

#include "ledger/LedgerEntry.h"

namespace dvr {

/// This process on this machine.
LedgerClaimant thisProcess();

/// How often a run renews its claims, and how long a claim not renewed still holds. Several
/// renewals fit into one hold, so a slow disk or a busy ledger does not lose a live claim.
struct ClaimTiming {
    std::chrono::seconds staleAfter{60};
    std::chrono::milliseconds renewEvery{10000};
};

/// False only when the claimant ran on this machine and its process is gone; a claim from
/// another machine counts as running.
bool claimantStillRunning(const LedgerClaimant& claimant);

/// Whether `held`, an InProgress row of another claimant, still keeps others off its recording
/// at `now`: its process is not known to be gone, and it was renewed less than `staleAfter` ago
/// (a renewal stamped ahead of `now`, by a machine whose clock runs ahead, counts as fresh).
bool claimStillHeld(const LedgerEntry& held, std::chrono::seconds staleAfter,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

/// Whose claim `held` is and since when, for a report: "claimed by process 4711 on nvr-1 since
/// 2026-03-01T10:00:00Z, last renewed 2026-03-01T10:20:00Z".
std::string claimText(const LedgerEntry& held);

}  // namespace dvr
