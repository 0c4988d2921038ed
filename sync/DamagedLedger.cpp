#include "sync/DamagedLedger.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "ledger/LedgerError.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

// Compact and free of ':' so the name is valid on Windows too: 20240501T031500Z.
std::string utcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc));
}

}  // namespace

OpenedLedger openLedgerMovingDamagedAside(const std::string& outputFolder) {
    OpenedLedger opened;
    try {
        opened.ledger = std::make_unique<Ledger>(outputFolder);
        return opened;
    } catch (const LedgerError& error) {
        const std::filesystem::path database = pathFromUtf8(outputFolder) / kLedgerFolderName / kLedgerFileName;
        std::error_code ignored;
        if (!std::filesystem::exists(database, ignored)) throw;
        const std::string stamp = utcStamp();
        std::filesystem::path aside = database;
        aside += ".damaged-" + stamp;
        // Two damaged ledgers within one second keep both.
        for (int second = 2; std::filesystem::exists(aside, ignored); ++second) {
            aside = database;
            aside += ".damaged-" + stamp + "-" + std::to_string(second);
        }
        std::error_code moved;
        std::filesystem::rename(database, aside, moved);
        if (moved) throw LedgerError(std::string(error.what()) + "; it cannot be moved aside either: " + moved.message());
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
