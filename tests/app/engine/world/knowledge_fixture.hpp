#pragma once
// Small knowledge bases written by the tests themselves: the three knowledge
// tables in npcs.sqlite, and hand-chosen vectors in npcs-vectors.sqlite.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace wexhollow::test {

inline void run_sql(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.string().c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
    char* message = nullptr;
    const std::string fast = "PRAGMA synchronous = OFF;" + sql;  // test files need no fsync
    const int rc = sqlite3_exec(db, fast.c_str(), nullptr, nullptr, &message);
    std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(error);
}

// An SQL blob literal of the floats' little-endian bytes.
inline std::string float_blob(const std::vector<float>& values) {
    std::string hex = "X'";
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        char byte[3];
        for (int i = 0; i < 4; ++i) {
            std::snprintf(byte, sizeof byte, "%02X", (bits >> (8 * i)) & 0xFF);
            hex += byte;
        }
    }
    return hex + "'";
}

inline const char* kKnowledgeTables =
    "CREATE TABLE npc_kb_owner (soul_name TEXT, owner TEXT);"
    "CREATE TABLE npc_kb_item (owner TEXT, item_id TEXT, scope TEXT, topic TEXT, kind TEXT, label TEXT, trust TEXT,"
    " price_what TEXT, withheld TEXT, answer TEXT, flag TEXT, answer_sha TEXT);"
    "CREATE TABLE npc_kb_question (owner TEXT, item_id TEXT, n INTEGER, text TEXT, sha TEXT);";

inline const char* kVectorTable = "CREATE TABLE npc_kb_vector (sha BLOB, dim INTEGER, vec BLOB, scale REAL);";

// npcs.sqlite and npcs-vectors.sqlite in a folder of their own.
struct KnowledgeFiles {
    TempDir dir;
    std::filesystem::path npcs() const { return dir.path() / "npcs.sqlite"; }
    std::filesystem::path vectors() const { return dir.path() / "npcs-vectors.sqlite"; }
};

}  // namespace wexhollow::test
