#pragma once
// A damaged ledger must never stop backups: one that cannot be read (not a database, damaged,
// unreadable, or written by a newer dvrfetch) is moved aside, kept for whoever wants to look
// at it, and a new one is started. What it knew is lost, so recordings are fetched again.

#include <memory>
#include <optional>
#include <string>

#include "ledger/Ledger.h"

namespace dvr {

struct OpenedLedger {
    std::unique_ptr<Ledger> ledger;
    /// When the old ledger was moved aside: what happened, for standard error and the report.
    std::optional<std::string> movedAside;
};

/// Opens the ledger of `outputFolder`, moving a ledger file that cannot be opened to
/// "ledger.sqlite3.damaged-<UTC time>" (its journal files with it) and starting a new one.
/// Throws LedgerError when there is no ledger file to blame (the folder cannot be made) or the
/// new one cannot be opened either.
OpenedLedger openLedgerMovingDamagedAside(const std::string& outputFolder);

}  // namespace dvr
