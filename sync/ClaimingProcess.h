#pragma once
// Who claims a recording in a ledger, and whether an earlier claimant is still at it. A claim
// names the process and the machine: on a folder shared between machines, a process id from
// another machine cannot be looked up here, so its claim is respected until it ends the file.

#include "ledger/LedgerEntry.h"

namespace dvr {

/// This process on this machine.
LedgerClaimant thisProcess();

/// False only when the claimant ran on this machine and its process is gone; a claim from
/// another machine counts as running.
bool claimantStillRunning(const LedgerClaimant& claimant);

}  // namespace dvr
