/*
 * Builds and runs the one-soul person lookup of the world reader. probe_person_columns records
 * which optional tables and columns the file has. person_statement_text builds a SELECT whose
 * fourteen columns keep the same order whatever is missing, with constants standing where a column
 * is absent. read_person turns a row into a PersonRecord, and WorldDb::attributes runs the
 * statement for one soul, then adds the soul's quest ids when npc_quest has quest_id.
 */
#include <sqlite3.h>

#include "engine/director/name_matching.hpp"
#include "engine/world/person_statement.hpp"
#include "engine/world/titles_and_forms.hpp"
#include "engine/world/world_db.hpp"

namespace wexhollow {

PersonColumns probe_person_columns(sqlite3* db) {
    return {has_column(db, "skald_character", "skald_character_name"),
            has_column(db, "npc_trade", "trade"),
            has_column(db, "npc", "kind"),
            has_column(db, "npc", "faction_category"),
            has_column(db, "npc", "is_named"),
            has_column(db, "npc", "is_unique"),
            has_column(db, "npc", "vip_class"),
            has_column(db, "npc", "region")};
}

std::string person_statement_text(const PersonColumns& c) {
    // The full name falls back from the generated name to the skald_character names (when that
    // table is there) to display_name; NULLIF makes an empty string count as missing, so a blank
    // generated full name still falls through.
    std::string sql = "SELECT COALESCE(NULLIF(g.full_name, ''), ";
    if (c.skald_character_name) sql += "NULLIF(s.full_name, ''), NULLIF(s.ui_name, ''), ";
    sql += "NULLIF(n.display_name, ''), ''), COALESCE(g.given, ''), COALESCE(g.title, ''), COALESCE(g.byname, ''), "
           "COALESCE(";
    if (c.skald_character_name) sql += "NULLIF(s.ui_name, ''), ";
    sql += "NULLIF(n.display_name, ''), ''), LOWER(COALESCE(n.gender, '')), COALESCE(n.settlement, ''), COALESCE(";
    if (c.trade) sql += "NULLIF(t.trade, ''), ";
    // Column 9 is 1 only for a soul marked is_named that has no generated_name row.
    sql += "NULLIF(n.occupation, ''), ''), COALESCE(n.occupation, ''), CASE WHEN g.soul_id IS NULL AND ";
    sql += c.is_named ? "COALESCE(n.is_named, 0) = 1 " : "0 ";
    sql += "THEN 1 ELSE 0 END, ";
    sql += c.is_unique ? "COALESCE(n.is_unique, 0), " : "0, ";
    sql += c.vip_class ? "COALESCE(n.vip_class, 'none'), " : "'none', ";
    sql += c.region ? "COALESCE(n.region, ''), " : "'', ";
    sql += c.faction_category ? "COALESCE(n.faction_category, '') " : "'' ";
    sql += "FROM npc n LEFT JOIN generated_name g ON g.soul_id = n.soul_id ";
    if (c.skald_character_name)
        sql += "LEFT JOIN skald_character s ON s.skald_character_name = n.skald_character_name ";
    if (c.trade) sql += "LEFT JOIN npc_trade t ON t.soul_name = n.soul_name ";
    // A soul with no soul_id, or whose soul name holds dead or corpse in any case, gives no row;
    // the kind and faction filters are added only when those columns exist.
    sql += "WHERE n.soul_name = ?1 AND NULLIF(COALESCE(n.soul_id, ''), '') IS NOT NULL "
           "AND LOWER(n.soul_name) NOT LIKE '%dead%' AND LOWER(n.soul_name) NOT LIKE '%corpse%' ";
    if (c.kind) sql += "AND COALESCE(n.kind, 'human') = 'human' ";
    if (c.faction_category) sql += "AND COALESCE(n.faction_category, '') NOT IN ('enemies', 'badGuys', 'death') ";
    return sql;
}

void read_names(const SqliteStatement& row, PersonRecord& p) {
    p.full_name = column_text(row, 0);
    p.given = column_text(row, 1);
    p.title = column_text(row, 2);
    p.byname = column_text(row, 3);
    p.display_name = column_text(row, 4);
    p.gender = column_text(row, 5);
    p.settlement = column_text(row, 6);
    p.occupation = column_text(row, 7);
}

void append_quests(SqliteStatement& quests, std::string_view soul, std::vector<std::string>& ids) {
    quests.reset().bind(1, soul);
    while (quests.step())
        if (auto id = column_text(quests, 0); !id.empty()) ids.push_back(std::move(id));
}

std::optional<PersonRecord> read_person(const SqliteStatement& row, std::string_view soul) {
    PersonRecord p;
    p.soul = std::string(soul);
    read_names(row, p);
    if (p.full_name.empty()) return std::nullopt;
    p.named = row.int32(9) != 0;
    std::string vip = column_text(row, 11), region = column_text(row, 12), faction = column_text(row, 13);
    bool party_or_friend = region == "Player party" || faction == "friends" || faction == "allies";
    // notable needs named plus one of these: the player party or a friendly faction, is_unique, or
    // a vip_class other than none; e.g. named with vip none, region empty and faction neutral is
    // not notable.
    p.notable = p.named && (party_or_friend || row.int32(10) != 0 || (!vip.empty() && vip != "none"));
    p.companion =
        p.named && (party_or_friend || p.settlement == "new Buddies" || p.settlement == "old Buddies");
    p.degree = 1;
    p.weight = 1.0;
    p.key = normalise_key(soul);
    // Column 8 is the raw n.occupation, unlike column 7, which prefers the trade.
    titles_and_forms(p, column_text(row, 8));
    return p;
}

std::optional<PersonRecord> WorldDb::attributes(std::string_view soul) {
    // An empty name, a closed database or a soul that quest_exceptions rejects gets nothing before
    // any query runs.
    if (!is_open() || soul.empty() || !quest_exceptions(soul)) return std::nullopt;
    std::optional<PersonRecord> found;
    {
        SqliteStatement row(db_, person_statement_text(probe_person_columns(db_)));
        if (!row.bind(1, soul).step()) return std::nullopt;
        found = read_person(row, soul);
    }
    if (found && has_column(db_, "npc_quest", "quest_id")) {
        SqliteStatement quests(db_, quests_of_soul_sql);
        append_quests(quests, soul, found->quests);
    }
    return found;
}

}  // namespace wexhollow
