#pragma once
// The ledgers of the output folders a process's tasks write into, opened on first use and kept
// open for the process's life (opening one reads and checks the database).

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/FileEndEvent.h"
#include "ledger/Ledger.h"

namespace dvr {

/// The output folder a save path belongs to: save paths are <output folder>/<host>/<file>.
std::string outputFolderOfSavePath(const std::string& savePath);

/// The output folder of a task's file: the one its job names, else the one its path implies.
std::string outputFolderOf(const FileRecording& file);

class FolderLedgers {
public:
    /// The ledger of `outputFolder`, opened now if it is not yet. Throws LedgerError. The
    /// reference stays valid for this object's life.
    Ledger& ledgerOf(const std::string& outputFolder);

    /// Uses `ledger` (opened by the caller, e.g. after moving a damaged one aside) as the
    /// ledger of `outputFolder` from now on.
    void adopt(const std::string& outputFolder, std::unique_ptr<Ledger> ledger);

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Ledger>> ledgers_;  // by output folder
};

}  // namespace dvr
