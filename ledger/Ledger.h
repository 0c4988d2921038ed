#pragma once
// The download ledger of one output folder: which recordings have been fetched into it, how
// each download ended, and which are being fetched right now and by whom. Unattended nightly
// runs over many DVRs consult it so that a recording already on disk is never fetched again,
// a partial file is never taken for a finished one, and two runs never write one file.
//
// The ledger is an SQLite database at <output folder>/.dvrfetch/ledger.sqlite3 in WAL mode,
// shared by every process and thread that downloads into that folder. Each record() and
// claim() is its own transaction, committed before it returns, so a run that is killed loses
// at most the file it was fetching.
//
// Save paths are stored relative to the output folder and resolved against it, so the folder
// can be moved or copied (to another disk, another machine) and keeps its skips, and a row can
// never vouch for a file outside the folder.
//
// One Ledger holds one connection behind its own mutex: any number of threads may share it.
// Several Ledger objects (in one process or many) may use the same folder at once; a writer
// that finds the database busy waits for its turn.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ledger/LedgerEntry.h"
#include "ledger/SqliteStatement.h"
#include "ledger/RecordingIdentity.h"

struct sqlite3;

namespace dvr {

inline constexpr char kLedgerFolderName[] = ".dvrfetch";
inline constexpr char kLedgerFileName[] = "ledger.sqlite3";
/// What the user can do about a ledger folder or file we cannot use, said after the error.
inline constexpr char kLedgerFolderAdvice[] =
    "Make the ledger folder (.dvrfetch in the output folder) one this user can write, holding ledger.sqlite3 as a "
    "file, or choose another output folder; then run again";
/// The reason a row carries once verify found its file's bytes no longer match their SHA-256.
inline constexpr char kChangedOnDiskReason[] = "changed on disk";

/// What claim() found.
enum class LedgerClaim {
    Claimed,       // the recording is this process's to fetch now
    HeldElsewhere  // another run holds a claim on it that is still renewed
};

class Ledger {
public:
    /// Opens the ledger of `outputFolder` (UTF-8), creating the folder, the .dvrfetch folder
    /// and the database as needed; a ledger of an earlier version is brought up to date. Throws
    /// LedgerError naming the folder or file and the reason.
    explicit Ledger(const std::string& outputFolder);
    /// The ledger of `outputFolder` kept in `databaseFile` instead (a dry run's throwaway copy,
    /// so that nothing is written into the folder). Throws LedgerError.
    Ledger(const std::string& outputFolder, const std::filesystem::path& databaseFile);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    /// The database file, UTF-8.
    const std::string& databasePath() const { return databasePath_; }

    /// Stores how `entry`'s recording ended, replacing whatever the ledger held for the same
    /// recording (a claim included). A done recording also takes the place of its earlier,
    /// shorter copies that had the same file. Committed before it returns. Throws LedgerError.
    void record(const LedgerEntry& entry);
    /// record() for each of `entries`, in order, all in one transaction: files that end
    /// together are committed together. Throws LedgerError (and then none of them is stored).
    void record(const std::vector<LedgerEntry>& entries);

    /// Marks `recording` as being fetched into `savePath` by `self`, claimed and renewed at
    /// `claimedAt` (UTC, as recordedAt; empty: now), in one transaction, unless another
    /// claimant's row for it (or for the same file) is one that `stillHeld` says is still held.
    /// A claim that is no longer held is taken over. A claim on an unconfirmed recording keeps
    /// that row's SHA-256, bytes and reason, for the fetch to be compared with. Throws LedgerError.
    LedgerClaim claim(const RecordingIdentity& recording, const std::string& savePath, const LedgerClaimant& self,
                      const std::function<bool(const LedgerEntry&)>& stillHeld, const std::string& claimedAt = {});

    /// Stamps every claim `self` holds as renewed at `renewedAt` (empty: now), so that other
    /// runs go on leaving those recordings to it. Gives how many claims were renewed. Throws
    /// LedgerError.
    int renewClaims(const LedgerClaimant& self, const std::string& renewedAt = {});

    /// Gives up every claim `self` still holds: those recordings were not finished and the next
    /// run may fetch them at once. Gives how many were released. Throws LedgerError.
    int releaseClaims(const LedgerClaimant& self);

    /// The row for `recording`, if there is one. Throws LedgerError.
    std::optional<LedgerEntry> find(const RecordingIdentity& recording) const;

    /// Every row for the DVR at host:port, by channel, start time, end time and size. Throws
    /// LedgerError.
    std::vector<LedgerEntry> entries(const std::string& host, int port) const;

    /// Every row whose stored path is `storedPath` (see storedPathOf). Throws LedgerError.
    std::vector<LedgerEntry> entriesAt(const std::string& storedPath) const;

    /// True when `recording` was downloaded completely and its file still exists inside the
    /// output folder with exactly the bytes it had then. A file that is gone, shorter, longer,
    /// a link, or outside the folder needs fetching again; one that retention removed on
    /// purpose does not (fetching it again would undo the removal). Throws LedgerError.
    bool isComplete(const RecordingIdentity& recording) const;

    /// isComplete for each of `recordings`, answered in the same order. The ledger is read
    /// once per DVR in the list rather than once per recording, so a sync can check
    /// thousands of recordings at once. Throws LedgerError.
    std::vector<bool> areComplete(const std::vector<RecordingIdentity>& recordings) const;
    /// areComplete, answered from `rows` instead of reading the ledger: the rows the caller has
    /// just read (entries()) of every DVR the recordings belong to. Looks only at the files.
    std::vector<bool> areComplete(const std::vector<RecordingIdentity>& recordings,
                                  const std::vector<LedgerEntry>& rows) const;

    /// Every row of the ledger, by DVR, channel and time. Throws LedgerError.
    std::vector<LedgerEntry> allEntries() const;

    /// Marks `recording` as failed with kChangedOnDiskReason: its file no longer holds the
    /// bytes it was fetched with, so the next run fetches it again. Throws LedgerError.
    void markChanged(const RecordingIdentity& recording);

    /// Marks `recording`'s file as removed by retention at `removedAt` (UTC, as recordedAt;
    /// empty: now). Committed before it returns. Throws LedgerError.
    void markRemoved(const RecordingIdentity& recording, const std::string& removedAt = {});

    /// True when `entry`'s file is still inside the output folder, a plain file (not a link),
    /// with the size its download ended with.
    bool fileIsAsRecorded(const LedgerEntry& entry) const;

    /// How the ledger stores `savePath` (UTF-8): relative to the output folder with '/' between
    /// components when it lies inside it, else unchanged.
    std::string storedPathOf(const std::string& savePath) const;

    /// The file a stored path names, inside the output folder; nothing for a stored path that
    /// would leave it (absolute, "..").
    std::optional<std::filesystem::path> fileOf(const std::string& storedPath) const;

    /// True when the file a stored path names is reached through a link (any folder below the
    /// output folder, or the file itself), or would leave the folder: not ours to read as a
    /// copy, rename or remove.
    bool reachedThroughLink(const std::string& storedPath) const;

private:
    struct ConnectionCloser {
        void operator()(sqlite3* connection) const;
    };

    void open(const std::filesystem::path& databaseFile);
    void openDatabase();
    void configure();
    void createSchema();
    /// Throws LedgerError (read as damaged) when the database of the current version lacks its
    /// table or fails SQLite's structural check.
    void checkSound(const std::string& context);
    void migrateFromFirstVersion();
    void execute(const char* sql, const std::string& context);
    /// One statement, prepared once per connection (the transactions' BEGIN and COMMIT).
    void executeCached(const char* sql, const std::string& context);
    bool fileHoldsExactly(const std::string& storedPath, std::int64_t bytes) const;
    void updateRow(const RecordingIdentity& recording, const char* assignments, const std::string& value);

    std::filesystem::path outputFolder_;
    std::string databasePath_;
    mutable std::mutex mutex_;  // guards connection_: one SQLite connection is not for two threads
    std::unique_ptr<sqlite3, ConnectionCloser> connection_;
    // After the connection: its statements are finalised before it is closed. Under mutex_.
    std::unique_ptr<StatementCache> statements_;
};

}  // namespace dvr
