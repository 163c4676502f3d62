/*
 * Builds a soul's day plan and life facts from the world database. schedule takes routine spots
 * from three sources in order: quest lines that place the soul for an errand, then the soul's own
 * npc_routine rows up to a shared total of eight, and only when both give nothing, one all-day
 * spot from the loaded soul tables. Each quest-line spot is passed through routine_objects, which
 * may move it onto the nearest matching placed object and take that object's height. life_facts
 * reads open knowledge facts and the soul's own account, each cut to its first sentence.
 */
#include "engine/director/who_is_where.hpp"
#include "engine/world/spot_text.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "engine/world/world_db.hpp"

namespace wexhollow {

std::vector<RoutineSpot> WorldDb::schedule(std::string_view soul) {
    std::vector<RoutineSpot> spots;
    // The quest query runs only when both tables carry the columns it names; a database without
    // them goes straight to the routine table.
    if (has_column(db_, "npc_quest_lines", "field") && has_column(db_, "npc_quest", "quest_id")) {
        // The soul matches as quest giver for routine_day, as target for the three target fields,
        // or through a helper_soul or wed_soul line of the same quest. Each row also fetches that
        // quest's "<field>_until" text and its routine_bed_by text, both empty when absent.
        SqliteStatement rows(
            db_,
            "SELECT ql.field, ql.text, COALESCE((SELECT u.text FROM npc_quest_lines u           WHERE u.quest_id = "
            "ql.quest_id AND u.field = ql.field || '_until'), ''), COALESCE((SELECT b.text FROM npc_quest_lines b      "
            "     WHERE b.quest_id = ql.quest_id AND b.field = 'routine_bed_by'), '') FROM npc_quest_lines ql JOIN "
            "npc_quest q ON q.quest_id = ql.quest_id WHERE (ql.field = 'routine_day' AND q.giver_soul = ?1)    OR "
            "(ql.field IN ('routine_day_target', 'routine_bed_target', 'routine_wed_target') AND q.target_soul = ?1)   "
            " OR (ql.field = 'routine_day_helper' AND EXISTS (       SELECT 1 FROM npc_quest_lines h WHERE h.quest_id "
            "= ql.quest_id AND h.field = 'helper_soul' AND h.text = ?1))    OR (ql.field = 'routine_wed_soul' AND "
            "EXISTS (       SELECT 1 FROM npc_quest_lines w WHERE w.quest_id = ql.quest_id AND w.field = 'wed_soul' "
            "AND w.text = ?1))");
        rows.bind(1, soul);
        while (rows.step()) {
            // Rows whose spot text does not parse are dropped rather than placed anywhere.
            auto spot = parse_spot(column_text(rows, 1));
            if (!spot.ok) continue;
            RoutineSpot s;
            std::string until = column_text(rows, 2), bed_by = column_text(rows, 3);
            if (column_text(rows, 0) == "routine_bed_target") {
                // A bed spot runs from the bed_by clock time, or 1260 (21:00) when none is given,
                // to 420 (07:00), so end_min is below start_min and the spot wraps past midnight.
                s.start_min = bed_by.empty() ? 1260 : parse_clock_minutes(bed_by, 1260);
                s.end_min = 420;
            } else {
                // Other spots default to 480–1200 (08:00–20:00). An until time moves the start to
                // 450 (07:30) and sets the end from that time, with 1200 as the fallback given to
                // parse_clock_minutes.
                s.start_min = until.empty() ? 480 : 450;
                s.end_min = until.empty() ? 1200 : parse_clock_minutes(until, 1200);
            }
            s.x = spot.x;
            s.y = spot.y;
            // The spot's label is used as a prefab name; a nearby object of that prefab can
            // replace x and y and supply z, which otherwise stays 0.
            routine_objects(spot.label, s.x, s.y, s.z);
            spots.push_back(s);
        }
    }
    {
        // Rows missing either coordinate are filtered out in SQL. Default rows sort first, then by
        // start time, and missing times or z read as 0.
        SqliteStatement rows(db_,
                             "SELECT COALESCE(start_min, 0), COALESCE(end_min, 0), pos_x, pos_y, COALESCE(pos_z, "
                             "0.0) FROM npc_routine WHERE soul_name = ?1 AND pos_x IS NOT NULL AND pos_y IS NOT NULL "
                             "ORDER BY is_default DESC, start_min ASC LIMIT 8");
        rows.bind(1, soul);
        // The cap of eight includes quest spots: with five quest spots, only three routine rows
        // are added, and quest spots themselves are never trimmed.
        while (spots.size() < 8 && rows.step())
            spots.push_back({rows.int32(0), rows.int32(1), rows.real(2), rows.real(3), rows.real(4)});
    }
    if (spots.empty()) {
        for (const auto& spot : tables_.soul_spots) {
            if (spot.known && spot.soul == soul) {
                // The fallback covers the whole day, 0 to 1440 minutes, at the first known entry
                // for this soul.
                spots.push_back({0, 1440, spot.position.x, spot.position.y, 0.0});
                break;
            }
        }
    }
    return spots;
}

// Each fact comes from the first matching row, cut to one sentence; no row gives an empty string.
LifeFacts WorldDb::life_facts(std::string_view soul) {
    auto first_of = [&](const char* sql) {
        SqliteStatement row(db_, sql);
        return row.bind(1, soul).step() ? first_sentences(column_text(row, 0), 1) : std::string();
    };
    LifeFacts facts;
    facts.home = first_of("SELECT fact FROM npc_kb_item WHERE owner = ?1 AND item_id = 'life:home' AND trust = 'open'");
    std::string day =
        first_of("SELECT fact FROM npc_kb_item WHERE owner = ?1 AND item_id = 'life:day' AND trust = 'open'");
    // The day fact is kept only when it is non-empty, does not start with "The data gives", and
    // does not repeat the home fact.
    if (!day.empty() && day.rfind("The data gives", 0) != 0 && day != facts.home) facts.day = std::move(day);
    facts.self_account = first_of("SELECT self_account FROM npc_person WHERE soul_name = ?1");
    return facts;
}

// Leaves the point unchanged when the database is closed, the prefab is empty, the table lacks
// pos_z, or no object is close enough.
void WorldDb::routine_objects(std::string_view prefab, double& x, double& y, double& z) {
    if (!is_open() || prefab.empty() || !has_column(db_, "npc_routine_object", "pos_z")) return;
    SqliteStatement rows(db_,
                         "SELECT pos_x, pos_y, COALESCE(pos_z, 0.0) FROM npc_routine_object WHERE prefab = ?1 AND "
                         "pos_x BETWEEN ?2 AND ?3 AND pos_y BETWEEN ?4 AND ?5");
    rows.bind(1, prefab).bind(2, x - 25).bind(3, x + 25).bind(4, y - 25).bind(5, y + 25);
    // best starts at 626, so only objects with squared distance under 626 (about 25 units) can
    // win; a box corner at offset (25, 25) has 1250 and is rejected. Because the test is strict,
    // the first of several equally near rows is kept.
    double best = 626.0, bx = x, by = y, bz = z;
    bool won = false;
    while (rows.step()) {
        double ox = rows.real(0), oy = rows.real(1);
        double d = (ox - x) * (ox - x) + (oy - y) * (oy - y);
        if (d < best) {
            best = d;
            bx = ox;
            by = oy;
            bz = rows.real(2);
            won = true;
        }
    }
    // x, y and z are written together only when some object won.
    if (won) {
        x = bx;
        y = by;
        z = bz;
    }
}

}  // namespace wexhollow
