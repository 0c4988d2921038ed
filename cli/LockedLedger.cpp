#include "cli/LockedLedger.h"

#include <filesystem>
#include <iostream>

#include "cli/CliContext.h"
#include "ledger/LedgerError.h"
#include "text/Utf8Path.h"

namespace dvr::cli {

LockedLedger LockedLedger::open(const std::string& outputFolder, int& exitCode) {
    LockedLedger opened;
    const std::filesystem::path folder = pathFromUtf8(outputFolder);
    std::error_code error;
    // Never a ledger made up here: a folder without one holds nothing of ours to check or remove.
    if (!std::filesystem::is_regular_file(folder / kLedgerFolderName / kLedgerFileName, error)) {
        std::cerr << "No ledger in " << outputFolder << " (" << kLedgerFolderName << '/' << kLedgerFileName
                  << "): dvrfetch has fetched nothing into it\n";
        exitCode = kExitFailure;
        return opened;
    }
    try {
        opened.lock = std::make_unique<OutputFolderLock>(folder);
        if (!opened.lock->held()) {
            std::cerr << "A sync is running into " << outputFolder << " (it holds " << utf8FromPath(opened.lock->lockFile())
                      << "); try again when it has finished.\n";
            exitCode = kExitLocked;
            return opened;
        }
        opened.ledger = std::make_unique<Ledger>(outputFolder);
    } catch (const LedgerError& problem) {
        // Left where it is: the next sync moves a damaged ledger aside and proves the files again.
        std::cerr << problem.what()
                  << (problem.kind() == LedgerError::Kind::Damaged
                          ? "; the next sync moves it aside, starts a new one and keeps the files its SHA256SUMS lines prove"
                          : "")
                  << '\n';
        exitCode = kExitFailure;
        opened.ledger.reset();
    } catch (const std::exception& problem) {
        std::cerr << problem.what() << '\n';
        exitCode = kExitFailure;
        opened.ledger.reset();
    }
    return opened;
}

}  // namespace dvr::cli
