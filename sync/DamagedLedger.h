#pragma once
// A damaged ledger must never stop backups: one that cannot be read (not a database, damaged)
// is moved aside, kept for whoever wants to look at it, and a new one is started. What it knew
// is lost, so recordings are fetched again. One we cannot use at all (a folder we cannot write,
// a folder in the file's place, a newer dvrfetch's ledger) is not ours to replace: the run
// stops before it fetches anything, and the error says what to do.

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
/// Throws LedgerError (Kind::Unusable, or another kind when the new one cannot be opened
/// either) when the ledger cannot be used and is not damaged.
OpenedLedger openLedgerMovingDamagedAside(const std::string& outputFolder);

}  // namespace dvr
