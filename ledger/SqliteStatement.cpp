/*
 * Wraps SQLite's C calls so that each failure throws a LedgerError carrying the caller's context
 * and the connection's latest message. A statement is either prepared for itself and finalised on
 * destruction, or borrowed from a StatementCache by its SQL text. A borrowed statement goes back
 * to the cache, reset and with its bindings cleared, when it goes out of scope. The cache holds
 * only idle statements, so one in use is never handed out twice.
 */
#include "ledger/SqliteStatement.h"

#include <sqlite3.h>

#include <utility>

#include "ledger/LedgerError.h"

namespace dvr {

void throwLedgerError(sqlite3* connection, const std::string& context) {
    // Without a connection (SQLite could not even allocate one) there is no message to ask for.
    throw LedgerError(context + ": " + (connection != nullptr ? sqlite3_errmsg(connection) : "out of memory"));
}

SqliteStatement::SqliteStatement(sqlite3* connection, std::string_view sql, std::string errorContext)
    : connection_(connection), errorContext_(std::move(errorContext)) {
    // The length is passed, so the SQL text need not end in a zero byte.
    if (sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK) {
        fail();
    }
}

StatementCache::~StatementCache() {
    for (const auto& [sql, statement] : idle_) sqlite3_finalize(statement);
}

sqlite3_stmt* StatementCache::take(std::string_view sql) {
    // A cached statement leaves the map while it is borrowed, so a second borrower of the same SQL
    // falls through and prepares its own.
    if (const auto idle = idle_.find(sql); idle != idle_.end()) {
        sqlite3_stmt* statement = idle->second;
        idle_.erase(idle);
        return statement;
    }
    sqlite3_stmt* statement = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused many times.
    if (sqlite3_prepare_v3(connection_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) != SQLITE_OK) {
        // Finalising a null statement is a no-op, so this is harmless when the failed prepare left
        // nothing.
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

void StatementCache::give(std::string_view sql, sqlite3_stmt* statement) {
    // Resetting ends any read the statement still holds, so an idle statement keeps no read
    // transaction open.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (!idle_.try_emplace(std::string(sql), statement).second) sqlite3_finalize(statement);  // one of the same is back already
}

SqliteStatement::SqliteStatement(StatementCache& cache, std::string_view sql, std::string errorContext)
    : connection_(cache.connection()), errorContext_(std::move(errorContext)), cache_(&cache), sql_(sql) {
    statement_ = cache.take(sql);
    if (statement_ == nullptr) fail();
}

SqliteStatement::~SqliteStatement() {
    if (cache_ != nullptr && statement_ != nullptr) {
        cache_->give(sql_, statement_);
    } else {
        sqlite3_finalize(statement_);
    }
}

void SqliteStatement::bindText(int parameter, std::string_view text) {
    // SQLITE_TRANSIENT: SQLite copies the text, so the caller's string may go away before step().
    if (sqlite3_bind_text(statement_, parameter, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        fail();
    }
}

void SqliteStatement::bindInt(int parameter, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, parameter, value) != SQLITE_OK) {
        fail();
    }
}

bool SqliteStatement::step() {
    switch (sqlite3_step(statement_)) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    // fail() never returns, so nothing is needed after the switch; SQLITE_BUSY and every other
    // error code end up here.
    default: fail();
    }
}

std::int64_t SqliteStatement::columnInt(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::columnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // Ask for the length after the text: reading the text may convert the value first.
    const int length = sqlite3_column_bytes(statement_, column);
    // A NULL column reads as an empty string, the same as empty text.
    return text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

void SqliteStatement::fail() const {
    throwLedgerError(connection_, errorContext_);
}

}  // namespace dvr
