#pragma once
// Keeps the download ledger of every output folder that tasks write into: each file that ends
// becomes one committed row in <output folder>/.dvrfetch/ledger.sqlite3, whichever front end
// started its task. Meant for DownloadSession::setFileEndListener, which calls it on a worker,
// one file at a time.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/FileEndEvent.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerEntry.h"

namespace dvr {

/// The ledger row for a file that ended: Downloaded is done, a cut or stalled transfer is
/// incomplete, anything else failed. The port is the row's port text read as a number.
LedgerEntry ledgerEntryFor(const FileEndEvent& event);

/// The output folder a save path belongs to: save paths are <output folder>/<host>/<file>.
std::string outputFolderOfSavePath(const std::string& savePath);

class FileEndLedger {
public:
    /// `onProblem` hears of a ledger that cannot be opened or written (the file still counts
    /// as it ended; only a later run's skip decision misses it). Called on the worker.
    explicit FileEndLedger(std::function<void(const std::string&)> onProblem = {});

    /// Records the event in the ledger of the folder its save path lies in.
    void record(const FileEndEvent& event);

private:
    std::function<void(const std::string&)> onProblem_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Ledger>> ledgers_;  // by output folder
};

}  // namespace dvr
