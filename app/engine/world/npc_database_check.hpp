#pragma once
// The check every reader of npcs.sqlite makes when it opens the file: SQLite
// opens any file lazily, so random bytes and an empty file are only found
// out by reading the schema.
#include <string>

struct sqlite3;

namespace wexhollow {

// Empty when SQLite reads the schema and the file holds the npc and
// generated_name tables that every soul lookup reads; else why it is no NPC
// database ("file is not a database", "not an NPC database: no npc table", ...).
std::string npc_database_fault(sqlite3* db);

}  // namespace wexhollow
