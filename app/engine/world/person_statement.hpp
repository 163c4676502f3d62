#pragma once
// The person statement that the person lookup and the location query share:
// built from the columns the database file has, and its row read into a
// record. Only the world reader uses it.
#include <optional>
#include <string>
#include <string_view>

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
// The record of the statement's current row; nothing when it has no full name.
std::optional<PersonRecord> read_person(const SqliteStatement& row, std::string_view soul);

}  // namespace wexhollow
