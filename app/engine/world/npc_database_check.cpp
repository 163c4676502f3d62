/*
 * Reads the schema through the given handle to tell whether it holds both the npc and
 * generated_name tables, and turns a failed prepare or a read error into its reason.
 */
#include "engine/world/npc_database_check.hpp"

#include <sqlite3.h>

#include "engine/world/sqlite_statement.hpp"

namespace wexhollow {

std::string npc_database_fault(sqlite3* db) {
    try {
        SqliteStatement s(db,
                          "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND "
                          "name IN ('npc', 'generated_name')");
        if (!s) return sqlite3_errmsg(db);
        bool npc = false, names = false;
        while (s.step()) (s.raw(0) == "npc" ? npc : names) = true;
        if (npc && names) return {};
        std::string missing =
            !npc && !names ? "npc and generated_name tables" : !npc ? "npc table" : "generated_name table";
        return "not an NPC database: no " + missing;
    } catch (const DatabaseReadError& error) {
        return error.reason();
    }
}

}  // namespace wexhollow
