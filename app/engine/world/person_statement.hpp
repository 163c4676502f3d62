#pragma once
// The person statement that the person lookup and the location query share:
// built from the columns the database file has, and its row read into a
// record. Only the world reader uses it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/person_record.hpp"
#include "engine/world/sqlite_statement.hpp"

struct sqlite3;

namespace wexhollow {

struct PersonColumns {
    bool skald_character_name = false;
    bool trade = false;
    bool kind = false;
    bool faction_category = false;
    bool is_named = false;
    bool is_unique = false;
    bool vip_class = false;
    bool region = false;
};

PersonColumns probe_person_columns(sqlite3* db);
// One parameter, the soul name; ends with a blank so a clause can follow.
std::string person_statement_text(const PersonColumns& columns);
// Columns 0 to 7 of a names row: full name, given name, title, byname,
// display name, gender, settlement and occupation.
void read_names(const SqliteStatement& row, PersonRecord& person);
// Appends the non-empty ids of the quests the soul gives or is the target of.
void append_quests(SqliteStatement& quests, std::string_view soul, std::vector<std::string>& ids);
inline constexpr const char* quests_of_soul_sql =
    "SELECT quest_id FROM npc_quest WHERE giver_soul = ?1 OR target_soul = ?1";
// The record of the statement's current row; nothing when it has no full name.
std::optional<PersonRecord> read_person(const SqliteStatement& row, std::string_view soul);

}  // namespace wexhollow
