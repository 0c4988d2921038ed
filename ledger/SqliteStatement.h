#pragma once
// One prepared SQLite statement, finalised when it goes out of scope so that no read
// transaction outlives the call that started it (an open read would hold back the WAL
// checkpoint for every other process writing the same ledger). Values only ever reach SQL
// through bound parameters.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace dvr {

/// Throws LedgerError "<context>: <SQLite's latest message on the connection>".
[[noreturn]] void throwLedgerError(sqlite3* connection, const std::string& context);

class SqliteStatement {
public:
    /// `errorContext` starts every error text, saying what was being done to which file
    /// ("Cannot write to the ledger /out/.dvrfetch/ledger.sqlite3").
    SqliteStatement(sqlite3* connection, std::string_view sql, std::string errorContext);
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
};

}  // namespace dvr
