#pragma once
// Keeps the download ledger of every output folder that tasks write into: each file that ends
// becomes one committed row in <output folder>/.dvrfetch/ledger.sqlite3, whichever front end
// started its task. Meant for DownloadSession::setFileEndListener, which calls it on a worker,
// one file at a time.

#include <functional>
#include <memory>
#include <string>

#include "engine/FileEndEvent.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerEntry.h"
#include "sync/FolderLedgers.h"

namespace dvr {

/// The ledger row for a file that ended: Downloaded is done, a cut or stalled transfer is
/// incomplete, anything else failed, with the reason's word and the bytes the event found on
/// disk. The port is the row's port text read as a number.
LedgerEntry ledgerEntryFor(const FileEndEvent& event);

/// Whether a file's end belongs in the ledger: a file skipped because another run is fetching
/// it leaves that run's claim alone.
bool endsInLedger(const FileEndEvent& event);

/// Records how `event`'s file ended in `ledger`. A complete file is hashed first (SHA-256, read
/// back from the disk on the calling thread, which must be a worker: it takes as long as reading
/// the file), the hash goes into its row and into the SHA256SUMS of its host folder. Throws
/// LedgerError, or std::runtime_error when the file cannot be read back or SHA256SUMS not
/// written (the row is in the ledger then, without a hash or with it).
void recordFileEnd(Ledger& ledger, const FileEndEvent& event);

class FileEndLedger {
public:
    /// `onProblem` hears of a ledger that cannot be opened or written (the file still counts
    /// as it ended; only a later run's skip decision misses it). Called on the worker.
    /// `ledgers` may be shared with the claims of the same tasks.
    explicit FileEndLedger(std::function<void(const std::string&)> onProblem = {},
                           std::shared_ptr<FolderLedgers> ledgers = std::make_shared<FolderLedgers>());

    /// Records the event in the ledger of the folder the file was written into (recordFileEnd).
    void record(const FileEndEvent& event);

private:
    std::function<void(const std::string&)> onProblem_;
    std::shared_ptr<FolderLedgers> ledgers_;
};

}  // namespace dvr
