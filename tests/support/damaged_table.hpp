/*
 * Overwrites one table's root page in a SQLite file with a filler byte, so its schema row still
 * reads. It asks SQLite for the root page number and page size, closes the connection, then writes
 * the raw file directly.
 */
#pragma once
// A database with one table's root page overwritten, so that its schema
// reads and its rows do not.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace wexhollow::test {

inline void damage_table(const std::filesystem::path& to, const std::string& table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(to.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* page = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                 "WHERE type = 'table' AND name = ?1",
                                 -1, &page, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(page, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(page), SQLITE_ROW) << table;
    // Pages are numbered from 1, so page 3 of 4096 bytes starts at offset 8192.
    const long long root = sqlite3_column_int64(page, 0), size = sqlite3_column_int64(page, 1);
    sqlite3_finalize(page);
    sqlite3_close(db);
    // Page 1 holds the schema itself, so only pages above it may be overwritten.
    ASSERT_GT(root, 1);
    std::fstream file(to, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((root - 1) * size);
    const std::string junk(static_cast<size_t>(size), '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    ASSERT_TRUE(file.good());
}

}  // namespace wexhollow::test
