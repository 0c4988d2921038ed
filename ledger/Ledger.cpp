#include "ledger/Ledger.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "ledger/LedgerError.h"
#include "ledger/SqliteStatement.h"
#include "ledger/UtcText.h"
#include "text/LinkFreePath.h"
#include "text/Utf8Path.h"

namespace dvr {

namespace {

// Writers of one ledger (a desktop task finishing a file while a sync of many DVRs does the
// same) each hold the write lock for one small row; waiting this long for a turn only runs
// out when something holds the database far longer than any of our writes.
constexpr int kBusyTimeoutMilliseconds = 15000;

// Bumped whenever the table layout changes, so an older dvrfetch refuses a ledger it would
// misread instead of guessing. Version 1 knew a recording by its times alone and stored paths
// as the download was given them; version 2 adds the size to the identity, stores paths
// relative to the output folder, the failure reason and the claim of a running fetch; version
// 3 adds the file's SHA-256 and when retention removed it; version 4 adds when a claim was last
// renewed, so that a claim whose run has gone (killed, on another machine) runs out; version 5
// lets a row say a file is kept unconfirmed (its size proved by nothing yet) and tells twins
// apart (recordings alike in channel, span and size) by their place in the listing.
constexpr int kSchemaVersion = 5;
static_assert(kSchemaVersion == 5, "kCreateSchema and kAllowUnconfirmed set user_version: change them together");

// The time spans are stored as text ("YYYY-MM-DD HH:MM:SS"), so the key reads well in any
// SQLite tool. The primary key starts with host and port: reading one DVR's rows is a range
// scan. CHECK keeps a stray writer from inventing outcomes. The path index answers "who holds
// this file name" before a name is given to a recording.
constexpr char kCreateSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS recordings (
    host          TEXT    NOT NULL,
    port          INTEGER NOT NULL,
    channel       INTEGER NOT NULL,
    start_time    TEXT    NOT NULL,
    end_time      TEXT    NOT NULL,
    size_kb       INTEGER NOT NULL,
    save_path     TEXT    NOT NULL,
    outcome       TEXT    NOT NULL CHECK (outcome IN ('done', 'failed', 'incomplete', 'in progress', 'unconfirmed')),
    reason        TEXT    NOT NULL DEFAULT '',
    bytes_on_disk INTEGER NOT NULL,
    claim_process INTEGER NOT NULL DEFAULT 0,
    claim_machine TEXT    NOT NULL DEFAULT '',
    recorded_at   TEXT    NOT NULL,
    sha256        TEXT    NOT NULL DEFAULT '',
    removed_at    TEXT    NOT NULL DEFAULT '',
    claim_renewed_at TEXT NOT NULL DEFAULT '',
    twin          INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (host, port, channel, start_time, end_time, size_kb, twin)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS recordings_by_path ON recordings (save_path);
PRAGMA user_version = 5;
)sql";

// Version 2 to 3: two columns whose defaults say "not hashed" and "not removed", which is
// the truth for every row written before.
constexpr char kAddHashAndRemoval[] = R"sql(
ALTER TABLE recordings ADD COLUMN sha256 TEXT NOT NULL DEFAULT '';
ALTER TABLE recordings ADD COLUMN removed_at TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 3;
)sql";

// Version 3 to 4: a claim of an earlier version was never renewed; it counts as renewed when it
// was made, so it runs out as a claim whose run stopped renewing it would.
constexpr char kAddClaimRenewal[] = R"sql(
ALTER TABLE recordings ADD COLUMN claim_renewed_at TEXT NOT NULL DEFAULT '';
UPDATE recordings SET claim_renewed_at = recorded_at WHERE outcome = 'in progress';
PRAGMA user_version = 4;
)sql";

// Version 4 to 5: SQLite cannot widen a CHECK or a primary key in place, so the table is built
// anew with the new outcome allowed and the twin's place in the key, and every row copied as it
// was, the first of its twins (an earlier version kept one row for all of them).
constexpr char kAllowUnconfirmed[] = R"sql(
DROP INDEX IF EXISTS recordings_by_path;
ALTER TABLE recordings RENAME TO recordings_version_4;
)sql";
constexpr char kCopyVersion4Rows[] = R"sql(
INSERT INTO recordings SELECT host, port, channel, start_time, end_time, size_kb, save_path, outcome, reason,
    bytes_on_disk, claim_process, claim_machine, recorded_at, sha256, removed_at, claim_renewed_at, 0
    FROM recordings_version_4;
DROP TABLE recordings_version_4;
)sql";

constexpr char kColumns[] =
    "host, port, channel, start_time, end_time, size_kb, save_path, outcome, reason, bytes_on_disk, "
    "claim_process, claim_machine, recorded_at, sha256, removed_at, claim_renewed_at, twin";

constexpr char kUpsert[] = R"sql(
INSERT INTO recordings (host, port, channel, start_time, end_time, size_kb,
                        save_path, outcome, reason, bytes_on_disk, claim_process, claim_machine, recorded_at,
                        sha256, removed_at, claim_renewed_at, twin)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)
ON CONFLICT (host, port, channel, start_time, end_time, size_kb, twin) DO UPDATE SET
    save_path = excluded.save_path,
    outcome = excluded.outcome,
    reason = excluded.reason,
    bytes_on_disk = excluded.bytes_on_disk,
    claim_process = excluded.claim_process,
    claim_machine = excluded.claim_machine,
    recorded_at = excluded.recorded_at,
    sha256 = excluded.sha256,
    removed_at = excluded.removed_at,
    claim_renewed_at = excluded.claim_renewed_at
)sql";

// The claims a process holds, found by its id and machine.
constexpr char kClaimsOf[] = " WHERE outcome = 'in progress' AND claim_process = ?1 AND claim_machine = ?2";

constexpr char kIdentityCondition[] =
    " WHERE host = ?1 AND port = ?2 AND channel = ?3 AND start_time = ?4 AND end_time = ?5 AND size_kb = ?6"
    " AND twin = ?17";

// The earlier copies of a recording that lived in the file it has now filled completely.
constexpr char kDeleteEarlierCopies[] = R"sql(
DELETE FROM recordings
WHERE host = ?1 AND port = ?2 AND channel = ?3 AND start_time = ?4 AND save_path = ?7
  AND end_time <= ?5 AND size_kb <= ?6 AND NOT (end_time = ?5 AND size_kb = ?6)
)sql";

std::string currentUtcText() { return utcText(std::chrono::system_clock::now()); }

// A claim renewed (or made) later than now by more than clocks on one network drift apart.
bool stampedAhead(const LedgerEntry& held) {
    const auto stamp = parseUtcText(held.claimRenewedAt.empty() ? held.recordedAt : held.claimRenewedAt);
    return stamp && *stamp > std::chrono::system_clock::now() + std::chrono::minutes(5);
}

LedgerOutcome outcomeFromColumn(const std::string& text, const std::string& databasePath) {
    if (const auto outcome = parseLedgerOutcome(text)) {
        return *outcome;
    }
    throw LedgerError("Cannot read the ledger " + databasePath + ": unknown outcome '" + text + "'");
}

RecordingTime timeFromColumn(const std::string& text, const std::string& databasePath) {
    if (const auto time = parseRecordingTime(text)) {
        return *time;
    }
    throw LedgerError("Cannot read the ledger " + databasePath + ": malformed time '" + text + "'");
}

std::uint16_t portFromColumn(std::int64_t port, const std::string& databasePath) {
    if (port >= 1 && port <= 65535) return static_cast<std::uint16_t>(port);
    throw LedgerError("Cannot read the ledger " + databasePath + ": port " + std::to_string(port) +
                      " is not a number from 1 to 65535");
}

void bindIdentity(SqliteStatement& statement, const RecordingIdentity& recording) {
    statement.bindText(1, recording.host);
    statement.bindInt(2, recording.port);
    statement.bindInt(3, recording.channel);
    statement.bindText(4, formatTimeText(recording.start));
    statement.bindText(5, formatTimeText(recording.end));
    statement.bindInt(6, recording.sizeKb);
}

// The twin's place, for statements with kIdentityCondition or kUpsert (its own number, since
// not every statement that names a recording needs it).
void bindTwin(SqliteStatement& statement, const RecordingIdentity& recording) { statement.bindInt(17, recording.twin); }

/// A row selected with kColumns, in that order.
LedgerEntry entryFromRow(const SqliteStatement& row, const std::string& databasePath) {
    LedgerEntry entry;
    entry.recording.host = row.columnText(0);
    entry.recording.port = portFromColumn(row.columnInt(1), databasePath);
    entry.recording.channel = static_cast<int>(row.columnInt(2));
    entry.recording.start = timeFromColumn(row.columnText(3), databasePath);
    entry.recording.end = timeFromColumn(row.columnText(4), databasePath);
    entry.recording.sizeKb = row.columnInt(5);
    entry.savePath = row.columnText(6);
    entry.outcome = outcomeFromColumn(row.columnText(7), databasePath);
    entry.reason = row.columnText(8);
    entry.bytesOnDisk = row.columnInt(9);
    entry.claimant.process = row.columnInt(10);
    entry.claimant.machine = row.columnText(11);
    entry.recordedAt = row.columnText(12);
    entry.sha256 = row.columnText(13);
    entry.removedAt = row.columnText(14);
    entry.claimRenewedAt = row.columnText(15);
    entry.recording.twin = static_cast<int>(row.columnInt(16));
    return entry;
}

void bindEntry(SqliteStatement& statement, const LedgerEntry& entry, const std::string& storedPath) {
    bindIdentity(statement, entry.recording);
    statement.bindText(7, storedPath);
    statement.bindText(8, ledgerOutcomeText(entry.outcome));
    statement.bindText(9, entry.reason);
    statement.bindInt(10, entry.bytesOnDisk);
    statement.bindInt(11, entry.claimant.process);
    statement.bindText(12, entry.claimant.machine);
    statement.bindText(13, entry.recordedAt.empty() ? currentUtcText() : entry.recordedAt);
    statement.bindText(14, entry.sha256);
    statement.bindText(15, entry.removedAt);
    statement.bindText(16, entry.claimRenewedAt);
    bindTwin(statement, entry.recording);
}

// Rolls back a transaction that did not reach its COMMIT, whatever left the scope early.
class TransactionGuard {
public:
    explicit TransactionGuard(sqlite3* connection) : connection_(connection) {}
    ~TransactionGuard() {
        if (!committed_ && !sqlite3_get_autocommit(connection_)) sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    void committed() { committed_ = true; }

private:
    sqlite3* connection_;
    bool committed_ = false;
};

/// `path` without a trailing separator, made absolute against the working directory when it
/// is not. Lexical only: links are not followed, so a link cannot move the folder's meaning.
std::filesystem::path absoluteFolder(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    return absolute;
}

/// `path` relative to `folder` when it lies inside it (both lexically normal).
std::optional<std::filesystem::path> insideFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path relative = path.lexically_relative(folder);
    if (relative.empty() || relative == "." || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
    for (const auto& component : relative)
        if (component == "..") return std::nullopt;
    return relative;
}

}  // namespace

void Ledger::ConnectionCloser::operator()(sqlite3* connection) const {
    // close_v2 never fails for a connection whose statements are all finalised, which ours
    // always are: every statement lives only for the call that prepared it.
    sqlite3_close_v2(connection);
}

Ledger::Ledger(const std::string& outputFolder) : outputFolder_(pathFromUtf8(outputFolder)) {
    open(outputFolder_ / kLedgerFolderName / kLedgerFileName);
}

Ledger::Ledger(const std::string& outputFolder, const std::filesystem::path& databaseFile)
    : outputFolder_(pathFromUtf8(outputFolder)) {
    open(databaseFile);
}

void Ledger::open(const std::filesystem::path& databaseFile) {
    const std::filesystem::path folder = databaseFile.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::error_code asked;
        const bool taken = std::filesystem::exists(folder, asked) && !std::filesystem::is_directory(folder, asked);
        throw LedgerError("Cannot create the ledger folder " + utf8FromPath(folder) + ": " +
                              (taken ? std::string("something that is not a folder is in its place") : error.message()) +
                              ". " + kLedgerFolderAdvice,
                          LedgerError::Kind::Unusable);
    }
    // The ledger decides what we skip, replace and remove: one reached through a link could be
    // anyone's, and writing it could damage a file outside the output folder.
    if (isLinkAt(folder) || isLinkAt(databaseFile))
        throw LedgerError("Not using the ledger " + utf8FromPath(databaseFile) + ": it or its folder is a link. " +
                              kLedgerFolderAdvice,
                          LedgerError::Kind::Unusable);
    databasePath_ = utf8FromPath(databaseFile);
    if (std::filesystem::is_directory(databaseFile, error)) {
        throw LedgerError("Cannot open the ledger " + databasePath_ + ": a folder is in its place. " + kLedgerFolderAdvice,
                          LedgerError::Kind::Unusable);
    }
    try {
        openDatabase();
    } catch (const LedgerError& problem) {
        if (problem.kind() != LedgerError::Kind::Other) throw;
        // Opening found the file unfit: either we cannot get at it at all (the folder or the file
        // cannot be written, a folder in the file's place), which only the user can mend, or
        // what is there is not a ledger we can read, which a new one may replace.
        const int code = sqlite3_errcode(connection_.get()) & 0xff;
        if (code == SQLITE_CANTOPEN || code == SQLITE_PERM || code == SQLITE_READONLY || code == SQLITE_AUTH)
            throw LedgerError(std::string(problem.what()) + ". " + kLedgerFolderAdvice, LedgerError::Kind::Unusable);
        throw LedgerError(problem.what(), LedgerError::Kind::Damaged);
    }
}

void Ledger::openDatabase() {
    sqlite3* connection = nullptr;
    // NOMUTEX: our own mutex already keeps this connection to one thread at a time.
    const int opened = sqlite3_open_v2(databasePath_.c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                       nullptr);
    statements_.reset();
    connection_.reset(connection);  // SQLite hands out a connection even on failure, for its message
    statements_ = std::make_unique<StatementCache>(connection_.get());
    if (opened != SQLITE_OK) {
        throwLedgerError(connection_.get(), "Cannot open the ledger " + databasePath_);
    }
    // Two connections opening a new folder's ledger at once race to switch it to WAL. SQLite
    // does not wait for that lock (waiting could deadlock), it answers "busy" at once, and on
    // Windows, whose file locks are strict, that race is lost often: try again, for as long as
    // any other wait for the ledger may take.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
    for (;;) {
        try {
            configure();
            break;
        } catch (const LedgerError&) {
            const int code = sqlite3_errcode(connection_.get());
            if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A file we may read but not write (its own permissions) opens read-only without a word;
    // every row of the run would then be refused.
    if (sqlite3_db_readonly(connection_.get(), "main") == 1) {
        throw LedgerError("Cannot write to the ledger " + databasePath_ + ": it is read-only. " + kLedgerFolderAdvice,
                          LedgerError::Kind::Unusable);
    }
}

Ledger::~Ledger() = default;

void Ledger::execute(const char* sql, const std::string& context) {
    char* message = nullptr;
    if (sqlite3_exec(connection_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string reason = message != nullptr ? message : sqlite3_errmsg(connection_.get());
        sqlite3_free(message);
        throw LedgerError(context + ": " + reason);
    }
}

void Ledger::executeCached(const char* sql, const std::string& context) {
    SqliteStatement statement(*statements_, sql, context);
    while (statement.step()) {
    }
}

void Ledger::configure() {
    sqlite3* const connection = connection_.get();
    const std::string context = "Cannot open the ledger " + databasePath_;
    sqlite3_busy_timeout(connection, kBusyTimeoutMilliseconds);

    // SQLite reads the file for the first time here, so this is where a file that is not a
    // database, or is damaged, shows itself. WAL lets readers go on while another process
    // writes; where the file system cannot do WAL, SQLite keeps its rollback journal, which
    // is slower under contention but equally safe.
    {
        SqliteStatement journal(connection, "PRAGMA journal_mode = WAL", context);
        while (journal.step()) {
        }
    }
    // With WAL, NORMAL still survives a killed process; a power cut may forget the last
    // rows, which costs only a second download of those files, never a false "done".
    {
        SqliteStatement synchronous(connection, "PRAGMA synchronous = NORMAL", context);
        while (synchronous.step()) {
        }
    }
    createSchema();
}

void Ledger::createSchema() {
    const std::string context = "Cannot open the ledger " + databasePath_;
    const auto readVersion = [&] {
        SqliteStatement userVersion(*statements_, "PRAGMA user_version", context);
        return userVersion.step() ? static_cast<int>(userVersion.columnInt(0)) : 0;
    };
    const auto refuseNewer = [&](int version) {
        if (version > kSchemaVersion) {
            throw LedgerError(context + ": it was written by a newer dvrfetch (ledger version " + std::to_string(version) +
                                  "). Run that dvrfetch on this folder, or choose another output folder",
                              LedgerError::Kind::Unusable);
        }
    };
    int version = readVersion();
    refuseNewer(version);
    if (version == kSchemaVersion) {
        checkSound(context);
        return;
    }
    // Two processes may both find a fresh or old file; IMMEDIATE makes the second wait for
    // the first, and it then reads the version again and finds nothing left to do.
    TransactionGuard transaction(connection_.get());
    executeCached("BEGIN IMMEDIATE", context);
    version = readVersion();
    refuseNewer(version);
    const std::string migrating = "Cannot bring the ledger " + databasePath_ + " up to date";
    if (version == 1) {
        migrateFromFirstVersion();
    } else if (version == 0) {
        execute(kCreateSchema, context);
    } else if (version < kSchemaVersion) {
        // One step at a time, each from the version before it.
        if (version <= 2) execute(kAddHashAndRemoval, migrating);
        if (version <= 3) execute(kAddClaimRenewal, migrating);
        execute(kAllowUnconfirmed, migrating);
        execute(kCreateSchema, migrating);
        execute(kCopyVersion4Rows, migrating);
    }
    executeCached("COMMIT", context);
    transaction.committed();
}

void Ledger::checkSound(const std::string& context) {
    // A ledger damaged past its first page opens without a word and fails only row by row, in
    // the middle of a night: every claim refused, files fetched unrecorded. Found here, it is
    // moved aside like any other damaged one (the whole file is read: milliseconds for a ledger
    // of many thousand rows).
    {
        SqliteStatement table(*statements_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'recordings'",
                              context);
        if (!table.step() || table.columnInt(0) != 1) throw LedgerError(context + ": it has no recordings table");
    }
    // Its structural findings only: the NOT NULL columns are kept so by every write, and the
    // check's own reading of them in this table's layout (no rowid, the key first) reports
    // NULL values in rows that hold none.
    SqliteStatement check(*statements_, "PRAGMA quick_check", context);
    while (check.step()) {
        const std::string verdict = check.columnText(0);
        if (verdict == "ok" || verdict.rfind("NULL value in ", 0) == 0) continue;
        throw LedgerError(context + ": database disk image is malformed (" + verdict + ")");
    }
}

// Inside createSchema's transaction. The first version's rows keep their outcome and bytes;
// their paths become relative to the output folder (where they lie inside it), and the size
// they were listed with joins their identity.
void Ledger::migrateFromFirstVersion() {
    const std::string context = "Cannot bring the ledger " + databasePath_ + " up to date";
    execute("ALTER TABLE recordings RENAME TO recordings_first_version", context);
    execute(kCreateSchema, context);
    SqliteStatement select(*statements_,
                           "SELECT host, port, channel, start_time, end_time, size_kb, save_path, outcome, "
                           "bytes_on_disk, recorded_at FROM recordings_first_version",
                           context);
    while (select.step()) {
        SqliteStatement insert(*statements_,
                               std::string("INSERT OR REPLACE INTO recordings (") + kColumns +
                                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, '', '', '', 0)",
                               context);
        insert.bindText(1, select.columnText(0));
        insert.bindInt(2, select.columnInt(1));
        insert.bindInt(3, select.columnInt(2));
        insert.bindText(4, select.columnText(3));
        insert.bindText(5, select.columnText(4));
        insert.bindInt(6, select.columnInt(5));
        insert.bindText(7, storedPathOf(select.columnText(6)));
        insert.bindText(8, select.columnText(7));
        insert.bindText(9, "");
        insert.bindInt(10, select.columnInt(8));
        insert.bindInt(11, 0);
        insert.bindText(12, "");
        insert.bindText(13, select.columnText(9));
        insert.step();
    }
    execute("DROP TABLE recordings_first_version", context);
}

std::string Ledger::storedPathOf(const std::string& savePath) const {
    const std::filesystem::path path = pathFromUtf8(savePath);
    // The folder as it was given first ("out/" with "out/host/a.mpg"), then both made
    // absolute, so a path written from another working directory is still recognised.
    std::filesystem::path folder = outputFolder_.lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    auto relative = insideFolder(path.lexically_normal(), folder);
    if (!relative) relative = insideFolder(absoluteFolder(path), absoluteFolder(outputFolder_));
    if (!relative) return savePath;
    const std::u8string text = relative->generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::optional<std::filesystem::path> Ledger::fileOf(const std::string& storedPath) const {
    const std::filesystem::path relative = pathFromUtf8(storedPath);
    if (storedPath.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return std::nullopt;
    for (const auto& component : relative)
        if (component == "..") return std::nullopt;
    return outputFolder_ / relative.lexically_normal();
}

bool Ledger::reachedThroughLink(const std::string& storedPath) const {
    const auto file = fileOf(storedPath);
    return !file || leavesFolderOrHasLink(outputFolder_, *file);
}

namespace {

// The size of a plain file, not reached through a link; nothing for anything else. One lstat
// where there is one: a night with nothing to fetch asks this of every recording.
std::optional<std::uintmax_t> regularFileSize(const std::filesystem::path& file) {
#if defined(_WIN32)
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    if (error || status.type() != std::filesystem::file_type::regular) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    return size;
#else
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uintmax_t>(info.st_size);
#endif
}

}  // namespace

// "Still has those bytes": the same size as when its download ended, inside the output folder
// and not through a link anywhere below it. Anything we cannot stat as a plain file (gone, a
// folder, no permission) is not there for our purpose.
bool Ledger::fileHoldsExactly(const std::string& storedPath, std::int64_t bytes) const {
    const auto file = fileOf(storedPath);
    if (!file || bytes < 0 || leavesFolderOrHasLink(outputFolder_, *file)) return false;
    const std::optional<std::uintmax_t> size = regularFileSize(*file);
    return size && *size == static_cast<std::uintmax_t>(bytes);
}

void Ledger::record(const LedgerEntry& entry) { record(std::vector<LedgerEntry>{entry}); }

void Ledger::record(const std::vector<LedgerEntry>& entries) {
    if (entries.empty()) return;
    std::vector<std::string> storedPaths;
    storedPaths.reserve(entries.size());
    for (const LedgerEntry& entry : entries) storedPaths.push_back(storedPathOf(entry.savePath));
    const std::string context = "Cannot write to the ledger " + databasePath_;
    std::lock_guard lock(mutex_);
    TransactionGuard transaction(connection_.get());
    executeCached("BEGIN IMMEDIATE", context);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LedgerEntry& entry = entries[i];
        {
            SqliteStatement upsert(*statements_, kUpsert, context);
            bindEntry(upsert, entry, storedPaths[i]);
            upsert.step();
        }
        if (entry.outcome == LedgerOutcome::Done) {
            SqliteStatement earlier(*statements_, kDeleteEarlierCopies, context);
            bindIdentity(earlier, entry.recording);
            earlier.bindText(7, storedPaths[i]);
            earlier.step();
        }
    }
    executeCached("COMMIT", context);
    transaction.committed();
}

LedgerClaim Ledger::claim(const RecordingIdentity& recording, const std::string& savePath, const LedgerClaimant& self,
                          const std::function<bool(const LedgerEntry&)>& stillHeld, const std::string& claimedAt) {
    const std::string context = "Cannot claim a recording in the ledger " + databasePath_;
    LedgerEntry claimed;
    claimed.recording = recording;
    claimed.savePath = savePath;
    claimed.outcome = LedgerOutcome::InProgress;
    claimed.claimant = self;
    claimed.recordedAt = claimedAt.empty() ? currentUtcText() : claimedAt;
    claimed.claimRenewedAt = claimed.recordedAt;
    const std::string storedPath = storedPathOf(savePath);
    const auto heldByAnother = [&](const LedgerEntry& held) {
        return held.outcome == LedgerOutcome::InProgress && !(held.claimant == self) && stillHeld && stillHeld(held);
    };

    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock before the row is read: of two processes claiming one
    // recording at the same moment, the second reads the first one's claim.
    TransactionGuard transaction(connection_.get());
    executeCached("BEGIN IMMEDIATE", context);
    {
        SqliteStatement select(*statements_, std::string("SELECT ") + kColumns + " FROM recordings" + kIdentityCondition,
                               context);
        bindIdentity(select, recording);
        bindTwin(select, recording);
        if (select.step()) {
            LedgerEntry held = entryFromRow(select, databasePath_);
            if (held.outcome == LedgerOutcome::InProgress && !(held.claimant == self) && stampedAhead(held)) {
                // Another machine's clock runs ahead: its stamp would hold the recording until
                // that date. The claim's age counts from now, when this machine first saw it.
                held.claimRenewedAt = currentUtcText();
                SqliteStatement restamp(*statements_,
                                        std::string("UPDATE recordings SET claim_renewed_at = ?18") + kIdentityCondition,
                                        context);
                bindIdentity(restamp, recording);
                bindTwin(restamp, recording);
                restamp.bindText(18, held.claimRenewedAt);
                restamp.step();
                if (heldByAnother(held)) {
                    executeCached("COMMIT", context);
                    transaction.committed();
                    return LedgerClaim::HeldElsewhere;
                }
            }
            if (heldByAnother(held)) return LedgerClaim::HeldElsewhere;  // the guard rolls back
            // What an unconfirmed copy hashed to stays with the claim: the fetch now claimed
            // confirms that copy when it brings the same bytes.
            if (held.outcome == LedgerOutcome::Unconfirmed) {
                claimed.sha256 = held.sha256;
                claimed.bytesOnDisk = held.bytesOnDisk;
                claimed.reason = held.reason;
            }
        }
    }
    {
        // Nor may two recordings be fetched into one file at once, whatever named them alike.
        SqliteStatement select(*statements_, std::string("SELECT ") + kColumns + " FROM recordings WHERE save_path = ?1",
                               context);
        select.bindText(1, storedPath);
        while (select.step()) {
            const LedgerEntry held = entryFromRow(select, databasePath_);
            if (!(held.recording == recording) && !isEarlierCopyOf(held.recording, recording) && heldByAnother(held)) {
                return LedgerClaim::HeldElsewhere;
            }
        }
    }
    {
        SqliteStatement upsert(*statements_, kUpsert, context);
        bindEntry(upsert, claimed, storedPath);
        upsert.step();
    }
    executeCached("COMMIT", context);
    transaction.committed();
    return LedgerClaim::Claimed;
}

int Ledger::renewClaims(const LedgerClaimant& self, const std::string& renewedAt) {
    const std::string context = "Cannot renew the claims in the ledger " + databasePath_;
    std::lock_guard lock(mutex_);
    SqliteStatement update(*statements_, std::string("UPDATE recordings SET claim_renewed_at = ?3") + kClaimsOf, context);
    update.bindInt(1, self.process);
    update.bindText(2, self.machine);
    update.bindText(3, renewedAt.empty() ? currentUtcText() : renewedAt);
    update.step();
    return sqlite3_changes(connection_.get());
}

int Ledger::releaseClaims(const LedgerClaimant& self) {
    const std::string context = "Cannot release the claims in the ledger " + databasePath_;
    std::lock_guard lock(mutex_);
    SqliteStatement remove(*statements_, std::string("DELETE FROM recordings") + kClaimsOf, context);
    remove.bindInt(1, self.process);
    remove.bindText(2, self.machine);
    remove.step();
    return sqlite3_changes(connection_.get());
}

std::optional<LedgerEntry> Ledger::find(const RecordingIdentity& recording) const {
    std::lock_guard lock(mutex_);
    SqliteStatement select(*statements_, std::string("SELECT ") + kColumns + " FROM recordings" + kIdentityCondition,
                           "Cannot read the ledger " + databasePath_);
    bindIdentity(select, recording);
    bindTwin(select, recording);
    if (!select.step()) {
        return std::nullopt;
    }
    return entryFromRow(select, databasePath_);
}

std::vector<LedgerEntry> Ledger::entries(const std::string& host, int port) const {
    std::lock_guard lock(mutex_);
    SqliteStatement select(*statements_,
                           std::string("SELECT ") + kColumns +
                               " FROM recordings WHERE host = ?1 AND port = ?2"
                               " ORDER BY channel, start_time, end_time, size_kb, twin",
                           "Cannot read the ledger " + databasePath_);
    select.bindText(1, host);
    select.bindInt(2, port);
    std::vector<LedgerEntry> rows;
    while (select.step()) rows.push_back(entryFromRow(select, databasePath_));
    return rows;
}

std::vector<LedgerEntry> Ledger::entriesAt(const std::string& storedPath) const {
    std::lock_guard lock(mutex_);
    SqliteStatement select(*statements_, std::string("SELECT ") + kColumns + " FROM recordings WHERE save_path = ?1",
                           "Cannot read the ledger " + databasePath_);
    select.bindText(1, storedPath);
    std::vector<LedgerEntry> rows;
    while (select.step()) rows.push_back(entryFromRow(select, databasePath_));
    return rows;
}

bool Ledger::isComplete(const RecordingIdentity& recording) const {
    // find() releases the lock before the file is looked at: a slow disk or network share
    // must not hold up other threads' ledger calls.
    const auto entry = find(recording);
    return entry && entry->outcome == LedgerOutcome::Done &&
           (!entry->removedAt.empty() || fileHoldsExactly(entry->savePath, entry->bytesOnDisk));
}

std::vector<bool> Ledger::areComplete(const std::vector<RecordingIdentity>& recordings) const {
    // Each DVR of the list is read once.
    std::set<std::pair<std::string, int>> dvrs;
    for (const RecordingIdentity& recording : recordings) dvrs.emplace(recording.host, recording.port);
    std::vector<LedgerEntry> rows;
    for (const auto& [host, port] : dvrs) {
        std::vector<LedgerEntry> ofDvr = entries(host, port);
        rows.insert(rows.end(), std::make_move_iterator(ofDvr.begin()), std::make_move_iterator(ofDvr.end()));
    }
    return areComplete(recordings, rows);
}

std::vector<bool> Ledger::areComplete(const std::vector<RecordingIdentity>& recordings,
                                      const std::vector<LedgerEntry>& rows) const {
    std::map<RecordingIdentity, const LedgerEntry*> doneRows;
    for (const LedgerEntry& row : rows)
        if (row.outcome == LedgerOutcome::Done) doneRows.emplace(row.recording, &row);
    std::vector<bool> complete(recordings.size(), false);
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const auto found = doneRows.find(recordings[i]);
        if (found == doneRows.end()) continue;
        const LedgerEntry& row = *found->second;
        complete[i] = !row.removedAt.empty() || fileHoldsExactly(row.savePath, row.bytesOnDisk);
    }
    return complete;
}

std::vector<LedgerEntry> Ledger::allEntries() const {
    std::lock_guard lock(mutex_);
    SqliteStatement select(*statements_,
                           std::string("SELECT ") + kColumns +
                               " FROM recordings ORDER BY host, port, channel, start_time, end_time, size_kb, twin",
                           "Cannot read the ledger " + databasePath_);
    std::vector<LedgerEntry> rows;
    while (select.step()) rows.push_back(entryFromRow(select, databasePath_));
    return rows;
}

void Ledger::updateRow(const RecordingIdentity& recording, const char* assignments, const std::string& value) {
    const std::string context = "Cannot write to the ledger " + databasePath_;
    std::lock_guard lock(mutex_);
    SqliteStatement update(*statements_, std::string("UPDATE recordings SET ") + assignments + kIdentityCondition,
                           context);
    bindIdentity(update, recording);
    bindTwin(update, recording);
    update.bindText(7, value);
    update.step();
}

void Ledger::markChanged(const RecordingIdentity& recording) {
    updateRow(recording, "outcome = 'failed', reason = ?7", kChangedOnDiskReason);
}

void Ledger::markRemoved(const RecordingIdentity& recording, const std::string& removedAt) {
    updateRow(recording, "removed_at = ?7", removedAt.empty() ? currentUtcText() : removedAt);
}

bool Ledger::fileIsAsRecorded(const LedgerEntry& entry) const {
    return fileHoldsExactly(entry.savePath, entry.bytesOnDisk);
}

}  // namespace dvr
