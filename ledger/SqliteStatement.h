#pragma once
// One prepared SQLite statement, finalised when it goes out of scope so that no read
// transaction outlives the call that started it (an open read would hold back the WAL
// checkpoint for every other process writing the same ledger). Values only ever reach SQL
// through bound parameters.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace dvr {

/// Throws LedgerError "<context>: <SQLite's latest message on the connection>".
[[noreturn]] void throwLedgerError(sqlite3* connection, const std::string& context);

/// Prepared statements of one connection kept for the next call with the same SQL: a sync
/// writes the ledger for every file it fetches, and parsing the same few statements again each
/// time cost more than running them. Not thread-safe: used under the lock that guards the
/// connection. Destroy it before the connection is closed.
class StatementCache {
public:
    explicit StatementCache(sqlite3* connection) : connection_(connection) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    sqlite3* connection() const { return connection_; }
    /// A statement for `sql`, taken out of the cache (a statement in use is never handed out
    /// twice: a second one is prepared); nullptr when SQLite cannot prepare it.
    sqlite3_stmt* take(std::string_view sql);
    /// Back into the cache, reset and with its parameters cleared.
    void give(std::string_view sql, sqlite3_stmt* statement);

private:
    sqlite3* connection_;
    std::map<std::string, sqlite3_stmt*, std::less<>> idle_;
};

class SqliteStatement {
public:
    /// `errorContext` starts every error text, saying what was being done to which file
    /// ("Cannot write to the ledger /out/.dvrfetch/ledger.sqlite3").
    SqliteStatement(sqlite3* connection, std::string_view sql, std::string errorContext);
    /// The same, with a statement `cache` keeps; reset when this goes out of scope, which ends
    /// its read as finalising would.
    SqliteStatement(StatementCache& cache, std::string_view sql, std::string errorContext);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
    void bindText(int parameter, std::string_view text);
    void bindInt(int parameter, std::int64_t value);

    /// True while there is a row to read, false once the statement has run to its end.
    bool step();

    // Columns are numbered from 0.
    std::int64_t columnInt(int column) const;
    std::string columnText(int column) const;

private:
    [[noreturn]] void fail() const;

    sqlite3* connection_;
    sqlite3_stmt* statement_ = nullptr;
    std::string errorContext_;
    StatementCache* cache_ = nullptr;
    std::string sql_;  // the cache's key (a copy: callers may build the text in a temporary)
};

}  // namespace dvr
