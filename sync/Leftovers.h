#pragma once
// Files a run leaves behind when it is killed or a file fails: the .part file the library was
// writing into, and the new SHA256SUMS a rewrite had not yet renamed into place. Ours alone
// (by their names), and of no use once nobody is writing them; a sync clears them away.

#include <chrono>
#include <filesystem>
#include <functional>

#include "ledger/Ledger.h"

namespace dvr {

/// Whether `name` is one of ours that a run leaves behind: "NAME.part", "SHA256SUMS.new" or a
/// rewrite's "SHA256SUMS.tmp-PID-N".
bool isLeftoverName(const std::string& name);

/// Removes the leftovers in `hostFolder` (not a link; links in it are left alone) that nothing
/// is writing: a .part file whose recording the ledger holds, or that is older than `runStarted`,
/// unless a claim on its file is still held (`claimHeld` says of an InProgress row); a SHA256SUMS
/// temporary older than `runStarted`. Gives how many it removed. Throws LedgerError.
int removeLeftovers(const Ledger& ledger, const std::filesystem::path& hostFolder,
                    std::chrono::system_clock::time_point runStarted,
                    const std::function<bool(const LedgerEntry&)>& claimHeld);

}  // namespace dvr
