#include "sync/DamagedLedger.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "ledger/LedgerError.h"
#include "sync/UtcStamp.h"
#include "text/Utf8Path.h"

namespace dvr {

OpenedLedger openLedgerMovingDamagedAside(const std::string& outputFolder) {
    OpenedLedger opened;
    try {
        opened.ledger = std::make_unique<Ledger>(outputFolder);
        return opened;
    } catch (const LedgerError& error) {
        // Only what is damaged is ours to replace: a folder we cannot write, a folder in the
        // file's place or a newer dvrfetch's ledger is left for the user to mend.
        if (error.kind() != LedgerError::Kind::Damaged) throw;
        const std::filesystem::path database = pathFromUtf8(outputFolder) / kLedgerFolderName / kLedgerFileName;
        std::error_code ignored;
        if (!std::filesystem::exists(database, ignored)) throw;
        const std::string stamp = compactUtcStamp(std::chrono::system_clock::now());
        std::filesystem::path aside = database;
        aside += ".damaged-" + stamp;
        // Two damaged ledgers within one second keep both.
        for (int second = 2; std::filesystem::exists(aside, ignored); ++second) {
            aside = database;
            aside += ".damaged-" + stamp + "-" + std::to_string(second);
        }
        std::error_code moved;
        std::filesystem::rename(database, aside, moved);
        if (moved)
            throw LedgerError(std::string(error.what()) + "; it cannot be moved aside either: " + moved.message(),
                              LedgerError::Kind::Unusable);
        // SQLite would replay an old journal into the new database: they go with their file,
        // under names that still belong to it.
        for (const char* journal : {"-wal", "-shm", "-journal"}) {
            std::filesystem::path from = database, to = aside;
            from += journal;
            to += journal;
            std::error_code none;
            std::filesystem::rename(from, to, none);
        }
        opened.movedAside = std::string(error.what()) + "; it was moved to " + utf8FromPath(aside) +
                            " and a new ledger started (recordings are fetched again)";
    }
    opened.ledger = std::make_unique<Ledger>(outputFolder);
    return opened;
}

}  // namespace dvr
