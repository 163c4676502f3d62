#pragma once
// One prepared statement of a read-only connection, finalized when it goes.
// Parameters are always bound, never written into the SQL.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace wexhollow {

// A step that met neither a row nor the end: a damaged page, an I/O error.
class DatabaseReadError : public std::runtime_error {
public:
    DatabaseReadError(const std::string& file, std::string reason);
    // SQLite's own words, as the open check gives them.
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Whether a message is the one a DatabaseReadError gives.
bool is_database_read_error(std::string_view message);

class SqliteStatement {
public:
    // Prepares the SQL; a statement that cannot be prepared is false and
    // finds no rows (a missing table or column of an older file).
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    // Binds text (copied by SQLite) to parameter `index`, counted from 1.
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, double value);
    // Binds the bytes as a BLOB (copied by SQLite).
    SqliteStatement& bind_blob(int index, const void* bytes, size_t size);
    // Back to before the first row, with every parameter cleared, so one
    // prepared statement serves several rows of a call.
    SqliteStatement& reset();
    // True for a row, false at the end (or for a statement never prepared);
    // anything else throws DatabaseReadError, so that a damaged file is not
    // taken for one with fewer rows.
    bool step();
    // Steps a statement that yields no rows; true when it completed.
    bool run();

    // The column's text as stored; empty for NULL.
    std::string raw(int column) const;
    // The column's text cleaned for speech (punctuation dashes replaced).
    std::string clean(int column) const;
    int32_t int32(int column) const;
    double real(int column) const;
    bool is_null(int column) const;
    // The column's bytes as a BLOB, valid until the next step or reset.
    std::string_view blob(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The column's text up to its first NUL; empty for NULL.
std::string column_text(const SqliteStatement& statement, int column);

// Whether the main database has this column in this table.
bool has_column(sqlite3* db, const char* table, const char* column);

}  // namespace wexhollow
