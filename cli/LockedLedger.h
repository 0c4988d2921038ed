#pragma once
// The ledger of an output folder that verify and prune change, opened under the folder's sync
// lock: a sync running into the folder meanwhile would fetch a file while we rename or remove it.

#include <memory>
#include <string>

#include "ledger/Ledger.h"
#include "sync/OutputFolderLock.h"

namespace dvr::cli {

struct LockedLedger {
    std::unique_ptr<OutputFolderLock> lock;
    std::unique_ptr<Ledger> ledger;

    /// Opens `outputFolder`'s ledger under its lock. On failure says why on standard error,
    /// leaves the exit code in `exitCode` (locked: kExitLocked; no ledger or unreadable:
    /// kExitFailure) and gives an object without a ledger.
    static LockedLedger open(const std::string& outputFolder, int& exitCode);
};

}  // namespace dvr::cli
