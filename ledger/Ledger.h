#pragma once
// The download ledger of one output folder: which recordings have been fetched into it, and
// how each download ended. Unattended nightly runs over many DVRs consult it so that a
// recording already on disk is never fetched again and a partial file is never taken for a
// finished one.
//
// The ledger is an SQLite database at <output folder>/.dvrfetch/ledger.sqlite3 in WAL mode,
// shared by every process and thread that downloads into that folder. Each record() is its
// own transaction, committed before it returns, so a run that is killed loses at most the
// file it was fetching.
//
// One Ledger holds one connection behind its own mutex: any number of threads may share it.
// Several Ledger objects (in one process or many) may use the same folder at once; a writer
// that finds the database busy waits for its turn.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ledger/LedgerEntry.h"
#include "ledger/RecordingIdentity.h"

struct sqlite3;

namespace dvr {

inline constexpr char kLedgerFolderName[] = ".dvrfetch";
inline constexpr char kLedgerFileName[] = "ledger.sqlite3";

class Ledger {
public:
    /// Opens the ledger of `outputFolder` (UTF-8), creating the folder, the .dvrfetch folder
    /// and the database as needed. Throws LedgerError naming the folder or file and the reason.
    explicit Ledger(const std::string& outputFolder);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    /// The database file, UTF-8.
    const std::string& databasePath() const { return databasePath_; }

    /// Stores how `entry`'s recording ended, replacing whatever the ledger held for the same
    /// recording. Committed before it returns. Throws LedgerError.
    void record(const LedgerEntry& entry);

    /// The row for `recording`, if there is one. Throws LedgerError.
    std::optional<LedgerEntry> find(const RecordingIdentity& recording) const;

    /// Every row for the DVR at host:port, by channel and start time. Throws LedgerError.
    std::vector<LedgerEntry> entries(const std::string& host, int port) const;

    /// True when `recording` was downloaded completely and its file still exists with exactly
    /// the bytes it had then. A file that is gone, shorter or longer needs fetching again.
    /// Throws LedgerError.
    bool isComplete(const RecordingIdentity& recording) const;

    /// isComplete for each of `recordings`, answered in the same order. The ledger is read
    /// once per DVR in the list rather than once per recording, so a sync can check
    /// thousands of recordings at once. Throws LedgerError.
    std::vector<bool> areComplete(const std::vector<RecordingIdentity>& recordings) const;

private:
    struct ConnectionCloser {
        void operator()(sqlite3* connection) const;
    };

    void configure();
    void createSchema();

    std::string databasePath_;
    mutable std::mutex mutex_;  // guards connection_: one SQLite connection is not for two threads
    std::unique_ptr<sqlite3, ConnectionCloser> connection_;
};

}  // namespace dvr
