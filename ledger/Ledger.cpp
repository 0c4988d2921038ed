#include "ledger/Ledger.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>

#include "ledger/LedgerError.h"
#include "ledger/SqliteStatement.h"

namespace dvr {

namespace {

// Writers of one ledger (a desktop task finishing a file while a sync of many DVRs does the
// same) each hold the write lock for one small row; waiting this long for a turn only runs
// out when something holds the database far longer than any of our writes.
constexpr int kBusyTimeoutMilliseconds = 15000;

// Bumped whenever the table layout changes, so an older dvrfetch refuses a ledger it would
// misread instead of guessing.
constexpr int kSchemaVersion = 1;
static_assert(kSchemaVersion == 1, "kCreateSchema sets user_version: change both together");

// The time spans are stored as text ("YYYY-MM-DD HH:MM:SS"), so the key reads well in any
// SQLite tool. The primary key starts with host and port: reading one DVR's rows is a range
// scan. CHECK keeps a stray writer from inventing outcomes.
constexpr char kCreateSchema[] = R"sql(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS recordings (
    host          TEXT    NOT NULL,
    port          INTEGER NOT NULL,
    channel       INTEGER NOT NULL,
    start_time    TEXT    NOT NULL,
    end_time      TEXT    NOT NULL,
    size_kb       INTEGER NOT NULL,
    save_path     TEXT    NOT NULL,
    outcome       TEXT    NOT NULL CHECK (outcome IN ('done', 'failed', 'incomplete')),
    bytes_on_disk INTEGER NOT NULL,
    recorded_at   TEXT    NOT NULL,
    PRIMARY KEY (host, port, channel, start_time, end_time)
) WITHOUT ROWID;
PRAGMA user_version = 1;
COMMIT;
)sql";

constexpr char kUpsert[] = R"sql(
INSERT INTO recordings (host, port, channel, start_time, end_time,
                        size_kb, save_path, outcome, bytes_on_disk, recorded_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)
ON CONFLICT (host, port, channel, start_time, end_time) DO UPDATE SET
    size_kb = excluded.size_kb,
    save_path = excluded.save_path,
    outcome = excluded.outcome,
    bytes_on_disk = excluded.bytes_on_disk,
    recorded_at = excluded.recorded_at
)sql";

constexpr char kSelectOne[] = R"sql(
SELECT size_kb, save_path, outcome, bytes_on_disk, recorded_at FROM recordings
WHERE host = ?1 AND port = ?2 AND channel = ?3 AND start_time = ?4 AND end_time = ?5
)sql";

constexpr char kSelectForDvr[] = R"sql(
SELECT channel, start_time, end_time, size_kb, save_path, outcome, bytes_on_disk, recorded_at
FROM recordings WHERE host = ?1 AND port = ?2 ORDER BY channel, start_time, end_time
)sql";

constexpr char kSelectDoneForDvr[] = R"sql(
SELECT channel, start_time, end_time, save_path, bytes_on_disk
FROM recordings WHERE host = ?1 AND port = ?2 AND outcome = ?3
)sql";

// Paths stay UTF-8 strings everywhere in the program; going through u8string makes the
// filesystem use the wide API on Windows instead of the ANSI code page.
std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string currentUtcText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

// "Still has those bytes": the same size as when its download ended. Anything we cannot
// stat as a file (gone, a folder, no permission) is not there for our purpose.
bool fileHoldsExactly(const std::string& savePath, std::int64_t bytes) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(pathFromUtf8(savePath), error);
    return !error && bytes >= 0 && size == static_cast<std::uintmax_t>(bytes);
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

void bindIdentity(SqliteStatement& statement, const RecordingIdentity& recording) {
    statement.bindText(1, recording.host);
    statement.bindInt(2, recording.port);
    statement.bindInt(3, recording.channel);
    statement.bindText(4, formatTimeText(recording.start));
    statement.bindText(5, formatTimeText(recording.end));
}

}  // namespace

void Ledger::ConnectionCloser::operator()(sqlite3* connection) const {
    // close_v2 never fails for a connection whose statements are all finalised, which ours
    // always are: every statement lives only for the call that prepared it.
    sqlite3_close_v2(connection);
}

Ledger::Ledger(const std::string& outputFolder) {
    const std::filesystem::path folder = pathFromUtf8(outputFolder) / kLedgerFolderName;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw LedgerError("Cannot create the ledger folder " + utf8FromPath(folder) + ": " + error.message());
    }
    databasePath_ = utf8FromPath(folder / kLedgerFileName);

    sqlite3* connection = nullptr;
    // NOMUTEX: our own mutex already keeps this connection to one thread at a time.
    const int opened = sqlite3_open_v2(databasePath_.c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    connection_.reset(connection);  // SQLite hands out a connection even on failure, for its message
    if (opened != SQLITE_OK) {
        throwLedgerError(connection_.get(), "Cannot open the ledger " + databasePath_);
    }
    configure();
}

Ledger::~Ledger() = default;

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
    sqlite3* const connection = connection_.get();
    const std::string context = "Cannot open the ledger " + databasePath_;
    int version = 0;
    {
        SqliteStatement userVersion(connection, "PRAGMA user_version", context);
        if (userVersion.step()) {
            version = static_cast<int>(userVersion.columnInt(0));
        }
    }
    if (version > kSchemaVersion) {
        throw LedgerError(context + ": it was written by a newer dvrfetch (ledger version " +
                          std::to_string(version) + ")");
    }
    if (version == kSchemaVersion) {
        return;
    }
    // Two processes may both find a fresh file; IMMEDIATE makes the second wait for the first,
    // after which IF NOT EXISTS makes its run harmless.
    char* message = nullptr;
    if (sqlite3_exec(connection, kCreateSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string reason = message != nullptr ? message : sqlite3_errmsg(connection);
        sqlite3_free(message);
        if (!sqlite3_get_autocommit(connection)) {
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw LedgerError(context + ": " + reason);
    }
}

void Ledger::record(const LedgerEntry& entry) {
    const std::string recordedAt = entry.recordedAt.empty() ? currentUtcText() : entry.recordedAt;
    std::lock_guard lock(mutex_);
    // One statement in autocommit mode: one transaction, on disk when step() returns.
    SqliteStatement upsert(connection_.get(), kUpsert, "Cannot write to the ledger " + databasePath_);
    bindIdentity(upsert, entry.recording);
    upsert.bindInt(6, entry.sizeKb);
    upsert.bindText(7, entry.savePath);
    upsert.bindText(8, ledgerOutcomeText(entry.outcome));
    upsert.bindInt(9, entry.bytesOnDisk);
    upsert.bindText(10, recordedAt);
    upsert.step();
}

std::optional<LedgerEntry> Ledger::find(const RecordingIdentity& recording) const {
    std::lock_guard lock(mutex_);
    SqliteStatement select(connection_.get(), kSelectOne, "Cannot read the ledger " + databasePath_);
    bindIdentity(select, recording);
    if (!select.step()) {
        return std::nullopt;
    }
    LedgerEntry entry;
    entry.recording = recording;
    entry.sizeKb = select.columnInt(0);
    entry.savePath = select.columnText(1);
    entry.outcome = outcomeFromColumn(select.columnText(2), databasePath_);
    entry.bytesOnDisk = select.columnInt(3);
    entry.recordedAt = select.columnText(4);
    return entry;
}

std::vector<LedgerEntry> Ledger::entries(const std::string& host, int port) const {
    std::lock_guard lock(mutex_);
    SqliteStatement select(connection_.get(), kSelectForDvr, "Cannot read the ledger " + databasePath_);
    select.bindText(1, host);
    select.bindInt(2, port);
    std::vector<LedgerEntry> rows;
    while (select.step()) {
        LedgerEntry& entry = rows.emplace_back();
        entry.recording.host = host;
        entry.recording.port = port;
        entry.recording.channel = static_cast<int>(select.columnInt(0));
        entry.recording.start = timeFromColumn(select.columnText(1), databasePath_);
        entry.recording.end = timeFromColumn(select.columnText(2), databasePath_);
        entry.sizeKb = select.columnInt(3);
        entry.savePath = select.columnText(4);
        entry.outcome = outcomeFromColumn(select.columnText(5), databasePath_);
        entry.bytesOnDisk = select.columnInt(6);
        entry.recordedAt = select.columnText(7);
    }
    return rows;
}

bool Ledger::isComplete(const RecordingIdentity& recording) const {
    // find() releases the lock before the file is looked at: a slow disk or network share
    // must not hold up other threads' ledger calls.
    const auto entry = find(recording);
    return entry && entry->outcome == LedgerOutcome::Done && fileHoldsExactly(entry->savePath, entry->bytesOnDisk);
}

std::vector<bool> Ledger::areComplete(const std::vector<RecordingIdentity>& recordings) const {
    // Which recordings of the list belong to which DVR, so each DVR's rows are read once.
    std::map<std::pair<std::string, int>, std::vector<std::size_t>> byDvr;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        byDvr[{recordings[i].host, recordings[i].port}].push_back(i);
    }

    struct DoneFile {
        std::string savePath;
        std::int64_t bytesOnDisk = 0;
    };
    // For each recording of the list, the done row the ledger holds for it, if any.
    std::vector<std::optional<DoneFile>> doneFiles(recordings.size());
    {
        std::lock_guard lock(mutex_);
        for (const auto& [dvr, indices] : byDvr) {
            SqliteStatement select(connection_.get(), kSelectDoneForDvr, "Cannot read the ledger " + databasePath_);
            select.bindText(1, dvr.first);
            select.bindInt(2, dvr.second);
            select.bindText(3, ledgerOutcomeText(LedgerOutcome::Done));
            // Keyed by the stored texts, so rows need no parsing to be matched.
            std::map<std::tuple<std::int64_t, std::string, std::string>, DoneFile> rows;
            while (select.step()) {
                rows.emplace(std::tuple(select.columnInt(0), select.columnText(1), select.columnText(2)),
                             DoneFile{select.columnText(3), select.columnInt(4)});
            }
            for (const std::size_t i : indices) {
                const RecordingIdentity& recording = recordings[i];
                const auto row = rows.find(std::tuple(std::int64_t{recording.channel},
                                                      formatTimeText(recording.start),
                                                      formatTimeText(recording.end)));
                if (row != rows.end()) {
                    doneFiles[i] = row->second;
                }
            }
        }
    }

    std::vector<bool> complete(recordings.size(), false);
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        complete[i] = doneFiles[i] && fileHoldsExactly(doneFiles[i]->savePath, doneFiles[i]->bytesOnDisk);
    }
    return complete;
}

}  // namespace dvr
