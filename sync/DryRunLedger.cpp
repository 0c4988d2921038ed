#include "sync/DryRunLedger.h"

#include <atomic>
#include <chrono>
#include <system_error>

#include "ledger/LedgerError.h"
#include "sync/ClaimingProcess.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

std::filesystem::path freshTemporaryFolder() {
    static std::atomic<int> serial{0};
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) throw LedgerError("No temporary folder for a dry run's ledger: " + error.message());
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path folder = base / ("dvrfetch-dry-run-" + std::to_string(thisProcess().process) + "-" +
                                                 std::to_string(ticks) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(folder, error);
    if (error) throw LedgerError("Cannot create " + utf8FromPath(folder) + " for a dry run's ledger: " + error.message());
    return folder;
}

}  // namespace

DryRunLedger::DryRunLedger(const std::string& outputFolder) : folder_(freshTemporaryFolder()) {
    const std::filesystem::path original = pathFromUtf8(outputFolder) / kLedgerFolderName / kLedgerFileName;
    const std::filesystem::path copy = folder_ / kLedgerFileName;
    std::error_code error;
    if (std::filesystem::is_regular_file(original, error)) {
        // The write-ahead log holds the latest rows until SQLite folds them into the file.
        for (const char* suffix : {"", "-wal"}) {
            std::filesystem::path from = original, to = copy;
            from += suffix;
            to += suffix;
            std::error_code missing;
            std::filesystem::copy_file(from, to, missing);
        }
    }
    try {
        ledger_ = std::make_unique<Ledger>(outputFolder, copy);
    } catch (const LedgerError& problem) {
        // One a real run would refuse (a newer dvrfetch's) is refused here too.
        if (problem.kind() == LedgerError::Kind::Unusable) throw;
        // A ledger a real run would move aside: it would start afresh, and so does the copy.
        replacesADamagedLedger_ = true;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::path file = copy;
            file += suffix;
            std::filesystem::remove(file, error);
        }
        ledger_ = std::make_unique<Ledger>(outputFolder, copy);
    }
}

DryRunLedger::~DryRunLedger() {
    ledger_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace dvr
