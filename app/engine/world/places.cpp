/*
 * Finds the people around a point or inside a named map location. routine_box gathers soul names
 * from routine rows and quest routine lines within a circle, then turns each into a second-degree
 * PersonRecord from the person cache or a fresh lookup. people_in_location bounds the location's
 * polygons and collects souls from routine hubs, routines, social places and known soul spots
 * inside them. It then reads each soul through one prepared person statement with extra filters,
 * adding social roles and quest ids.
 */
#include <cstdio>

#include "engine/director/name_matching.hpp"
#include "engine/world/person_statement.hpp"
#include "engine/world/spot_text.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "engine/world/world_db.hpp"

namespace wexhollow {

std::vector<PersonRecord> WorldDb::routine_box(double x, double y, double radius) {
    // A zero, negative or NaN radius returns nothing, since !(radius > 0) is also true for NaN.
    if (!is_open() || !(radius > 0)) return {};
    std::set<std::string> souls;
    auto near = [&](double px, double py) { return (px - x) * (px - x) + (py - y) * (py - y) <= radius * radius; };
    {
        // The BETWEEN square is a coarse filter; near then keeps only points within the radius,
        // e.g. radius 10 around the origin keeps (6,8) at distance 10 but drops (8,8) at about
        // 11.3.
        SqliteStatement rows(db_,
                             "SELECT DISTINCT soul_name, pos_x, pos_y FROM npc_routine WHERE pos_x BETWEEN ?1 AND ?2 "
                             "AND pos_y BETWEEN ?3 AND ?4");
        rows.bind(1, x - radius).bind(2, x + radius).bind(3, y - radius).bind(4, y + radius);
        while (rows.step())
            if (auto soul = column_text(rows, 0); !soul.empty() && near(rows.real(1), rows.real(2)))
                souls.insert(std::move(soul));
    }
    if (has_column(db_, "npc_quest_lines", "field") && has_column(db_, "npc_quest", "quest_id")) {
        SqliteStatement rows(
            db_,
            "SELECT ql.field, ql.text, q.giver_soul, q.target_soul, COALESCE((SELECT text FROM npc_quest_lines h "
            "WHERE h.quest_id = ql.quest_id AND h.field = 'helper_soul'), ''), COALESCE((SELECT text FROM "
            "npc_quest_lines w WHERE w.quest_id = ql.quest_id AND w.field = 'wed_soul'), '') FROM npc_quest_lines ql "
            "JOIN npc_quest q ON q.quest_id = ql.quest_id WHERE ql.field IN ('routine_day', 'routine_day_target', "
            "'routine_day_helper',                    'routine_bed_target', 'routine_wed_target', "
            "'routine_wed_soul')");
        while (rows.step()) {
            auto spot = parse_spot(column_text(rows, 1));
            if (!spot.ok || !near(spot.x, spot.y)) continue;
            std::string field = column_text(rows, 0);
            // The field picks whose spot it is: routine_day the giver (column 2),
            // routine_day_helper the helper_soul line, routine_wed_soul the wed_soul line, and
            // every other field the target.
            int column = field == "routine_day"          ? 2
                         : field == "routine_day_helper" ? 4
                         : field == "routine_wed_soul"   ? 5
                                                         : 3;
            if (auto soul = column_text(rows, column); !soul.empty()) souls.insert(std::move(soul));
        }
    }
    std::vector<PersonRecord> out;
    for (const auto& soul : souls) {
        std::optional<PersonRecord> p;
        // The cached record is copied into p, so setting degree, weight and reason below leaves
        // the cache as it was.
        if (auto hit = person_cache_.find(soul); hit != person_cache_.end())
            p = hit->second;
        else
            p = attributes(soul);
        if (!p) continue;
        p->degree = 2;
        p->weight = 0.65;
        p->reason = "around here";
        out.push_back(std::move(*p));
    }
    return out;
}

std::vector<PersonRecord> WorldDb::people_in_location(std::string_view location) {
    // The bounds start inverted so the first corner sets them; every area row with the key adds
    // its polygon.
    MapArea area{1e18, -1e18, 1e18, -1e18, {}};
    for (const auto& row : tables_.location_areas) {
        if (row.key != location) continue;
        area.polygons.push_back(&row);
        for (const auto& c : row.corners) {
            area.min_x = std::min(area.min_x, static_cast<double>(c.x));
            area.max_x = std::max(area.max_x, static_cast<double>(c.x));
            area.min_y = std::min(area.min_y, static_cast<double>(c.y));
            area.max_y = std::max(area.max_y, static_cast<double>(c.y));
        }
    }
    // An unknown location or a closed database gives nothing; the level of the first matching
    // polygon is used for every query.
    if (area.polygons.empty() || !is_open()) return {};
    const std::string& level = area.polygons.front()->level;
    auto inside = [&](double x, double y) {
        // The bounding box rejects points before the point-in-polygon test over each polygon.
        if (x < area.min_x || x > area.max_x || y < area.min_y || y > area.max_y) return false;
        for (const LocationArea* polygon : area.polygons)
            if (point_in_polygon(x, y, polygon->corners)) return true;
        return false;
    };
    std::set<std::string> souls;
    souls_in_box("SELECT soul_name, dump_x, dump_y FROM npc_routine_hub WHERE level = ?1 AND dump_x BETWEEN ?2 AND ?3 "
                 "AND dump_y BETWEEN ?4 AND ?5",
                 level, area.min_x, area.max_x, area.min_y, area.max_y, area, souls);
    souls_in_box("SELECT soul_name, pos_x, pos_y FROM npc_routine WHERE level = ?1 AND pos_x BETWEEN ?2 AND ?3 AND "
                 "pos_y BETWEEN ?4 AND ?5",
                 level, area.min_x, area.max_x, area.min_y, area.max_y, area, souls);
    {
        SqliteStatement rows(db_,
                             "SELECT m.soul_name, p.pos FROM social_membership m JOIN social_place p USING (place_id) "
                             "WHERE p.level = ?1 AND p.pos IS NOT NULL");
        rows.bind(1, level);
        while (rows.step()) {
            std::string soul = column_text(rows, 0), pos = column_text(rows, 1);
            double x = 0, y = 0;
            // social_place.pos is text in the form x,y; a position that does not scan as two
            // numbers is skipped.
            if (!soul.empty() && std::sscanf(pos.c_str(), "%lf,%lf", &x, &y) == 2 && inside(x, y))
                souls.insert(std::move(soul));
        }
    }
    for (const auto& spot : tables_.soul_spots)
        if (spot.known && !spot.soul.empty() && spot.level == level && inside(spot.position.x, spot.position.y))
            souls.insert(spot.soul);

    PersonColumns columns = probe_person_columns(db_);
    std::string sql = person_statement_text(columns);
    // When social_class exists, bandits and renegades are dropped unless marked is_named; the
    // clause can be appended because the statement text ends with a blank.
    if (has_column(db_, "npc", "social_class"))
        sql += columns.is_named ? "AND (COALESCE(n.is_named, 0) = 1 OR COALESCE(n.social_class, '') NOT IN "
                                  "('bandit', 'renegade')) "
                                : "AND COALESCE(n.social_class, '') NOT IN ('bandit', 'renegade') ";
    SqliteStatement person_row(db_, sql);
    if (!person_row) return {};
    SqliteStatement roles(db_, "SELECT DISTINCT role FROM social_membership WHERE soul_name = ?1 AND role IS NOT NULL");
    bool quest_ids = has_column(db_, "npc_quest", "quest_id");
    SqliteStatement quests(db_, quest_ids ? quests_of_soul_sql : "");
    std::vector<PersonRecord> out;
    for (const auto& soul : souls) {
        if (!quest_exceptions(soul)) continue;
        // The one prepared statement is reset and rebound for each soul; a soul with no row or no
        // full name is skipped.
        if (!person_row.reset().bind(1, soul).step()) continue;
        auto p = read_person(person_row, soul);
        if (!p) continue;
        roles.reset().bind(1, soul);
        // The roles member and resident are not kept as relations.
        while (roles.step())
            if (auto role = column_text(roles, 0); !role.empty() && role != "member" && role != "resident")
                p->relations.push_back(std::move(role));
        append_quests(quests, soul, p->quests);
        out.push_back(std::move(*p));
    }
    return out;
}

}  // namespace wexhollow
