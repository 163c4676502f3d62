/*
 * Wraps SQLite's C API for read-only lookups. A statement owns one prepared sqlite3_stmt and
 * offers chained binds, a step that turns real errors into DatabaseReadError, and typed column
 * readers. A statement that failed to prepare holds null: its binds, reset, step and run then do
 * nothing, or report no row, so callers can test it with operator bool or simply find no rows.
 * Free helpers trim text at its first NUL and ask the main schema whether a column exists.
 */
#include "engine/world/sqlite_statement.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "engine/session/speakable_text.hpp"

namespace wexhollow {

namespace {
constexpr std::string_view kReadErrorStart = "database: cannot read ";
}  // namespace

// The message is the fixed prefix, then the file or "the database", then the reason in
// parentheses. is_database_read_error recognises these messages by that prefix alone, so the
// prefix must stay first.
DatabaseReadError::DatabaseReadError(const std::string& file, std::string reason)
    : std::runtime_error(std::string(kReadErrorStart) + (file.empty() ? std::string("the database") : file) + " (" +
                         reason + ")"),
      reason_(std::move(reason)) {}

bool is_database_read_error(std::string_view message) { return message.starts_with(kReadErrorStart); }

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) {
    if (db == nullptr) return;
    // Passing the length means the SQL needs no terminating NUL. On failure the handle is
    // finalized and nulled, which makes operator bool false.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
    if (stmt_) sqlite3_bind_double(stmt_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind_blob(int index, const void* bytes, size_t size) {
    if (stmt_) sqlite3_bind_blob64(stmt_, index, bytes, size, SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::reset() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    return *this;
}

bool SqliteStatement::step() {
    if (stmt_ == nullptr) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // A null filename becomes empty, and the error's constructor then writes "the database" in its
    // place.
    sqlite3* db = sqlite3_db_handle(stmt_);
    const char* file = sqlite3_db_filename(db, "main");
    throw DatabaseReadError(file != nullptr ? file : "", sqlite3_errmsg(db));
}

// Unlike step, this never throws: any error, or a statement that was never prepared, just gives
// false.
bool SqliteStatement::run() { return stmt_ != nullptr && sqlite3_step(stmt_) == SQLITE_DONE; }

std::string SqliteStatement::raw(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string SqliteStatement::clean(int column) const { return replace_dashes(raw(column)); }

int32_t SqliteStatement::int32(int column) const { return sqlite3_column_int(stmt_, column); }

double SqliteStatement::real(int column) const { return sqlite3_column_double(stmt_, column); }

bool SqliteStatement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string_view SqliteStatement::blob(int column) const {
    const void* bytes = sqlite3_column_blob(stmt_, column);
    if (bytes == nullptr) return {};
    return {static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::string column_text(const SqliteStatement& statement, int column) {
    std::string text = statement.raw(column);
    // find gives npos when there is no NUL, and min then keeps the whole text.
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

bool has_column(sqlite3* db, const char* table, const char* column) {
    if (db == nullptr) return false;
    return sqlite3_table_column_metadata(db, "main", table, column, nullptr, nullptr, nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

}  // namespace wexhollow
