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
    if (sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK) {
        fail();
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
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
    return text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

void SqliteStatement::fail() const {
    throwLedgerError(connection_, errorContext_);
}

}  // namespace dvr
