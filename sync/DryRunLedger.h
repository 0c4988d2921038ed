#pragma once
// A dry run writes nothing into the output folder, yet must decide exactly as a real run
// would: it works on a copy of the folder's ledger in a temporary folder of its own (brought up
// to date there if it is old; empty when there is none or it is damaged, as a real run would
// start one), removed when the dry run ends.

#include <filesystem>
#include <memory>
#include <string>

#include "ledger/Ledger.h"

namespace dvr {

class DryRunLedger {
public:
    /// Copies the ledger of `outputFolder`, if it has one, and opens the copy. Throws
    /// LedgerError when the copy cannot be made or opened.
    explicit DryRunLedger(const std::string& outputFolder);
    ~DryRunLedger();
    DryRunLedger(const DryRunLedger&) = delete;
    DryRunLedger& operator=(const DryRunLedger&) = delete;

    Ledger& ledger() { return *ledger_; }
    /// The folder's ledger could not be opened: the copy is a new, empty one, as a real run's
    /// would be after moving the damaged one aside.
    bool replacesADamagedLedger() const { return replacesADamagedLedger_; }

private:
    std::filesystem::path folder_;  // the temporary folder holding the copy
    std::unique_ptr<Ledger> ledger_;
    bool replacesADamagedLedger_ = false;
};

}  // namespace dvr
