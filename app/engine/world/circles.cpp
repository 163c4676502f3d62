/*
 * Implements WorldDb::circles, which gathers the people around one soul from the world database as
 * records with a degree and a weight. A fixed series of queries runs in turn: shared circles,
 * direct relationships, small shared routine places, shared taverns, souls named in bridges, the
 * partners and circle mates of each first-degree soul, and quests. Every sighting is passed to
 * person(), and the first sighting fixes the soul's place in the output. Absentees from the
 * subject's circles follow the named souls at the end.
 */
#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/director/name_matching.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "engine/world/world_db.hpp"

namespace wexhollow {

namespace {

// The soul names a bridges text holds: strings of an array, and the soul keys
// of its objects. Anything that is not such an array names nobody.
std::vector<std::string> bridge_souls(const std::string& text) {
    std::vector<std::string> souls;
    // Empty text and an empty array return before parsing. Parsing with exceptions turned off
    // marks bad JSON as discarded instead of throwing.
    if (text.empty() || text == "[]") return souls;
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return souls;
    for (const auto& element : json) {
        if (element.is_string()) {
            souls.push_back(element.get<std::string>());
        } else if (element.is_object()) {
            // One object can name several souls, one for each listed key that holds a string.
            for (const char* key : {"soul_name", "soul", "target_soul", "other_soul"}) {
                auto it = element.find(key);
                if (it != element.end() && it->is_string()) souls.push_back(it->get<std::string>());
            }
        }
    }
    return souls;
}

bool listed(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::vector<PersonRecord> WorldDb::circles(std::string_view subject_view) {
    const std::string subject(subject_view);
    PersonCollection people;
    std::vector<std::string> order;  // the collection's order: first added first
    // Empty names and the subject itself are ignored and give null, which callers use to skip
    // follow-up work.
    auto add = [&](const std::string& soul, int32_t degree, double weight, const std::string& reason) -> PersonRecord* {
        if (soul.empty() || soul == subject) return nullptr;
        if (!people.count(soul)) order.push_back(soul);
        return &person(people, soul, degree, weight, reason);
    };
    std::vector<std::string> circle_ids, bridges, first_degree;
    std::vector<PersonRecord> absentees;

    {
        // The subject's own bridges are collected with each circle id and may be empty strings,
        // which bridge_souls treats as naming nobody.
        SqliteStatement rows(db_, "SELECT circle_id, COALESCE(bridges, '') FROM npc_circle_member WHERE soul_name = ?1");
        rows.bind(1, subject);
        while (rows.step()) {
            circle_ids.push_back(column_text(rows, 0));
            bridges.push_back(column_text(rows, 1));
        }
    }
    for (const auto& circle : circle_ids) {
        {
            SqliteStatement rows(db_,
                                 "SELECT soul_name, COALESCE(bridges, '') FROM npc_circle_member WHERE circle_id = ?1");
            rows.bind(1, circle);
            while (rows.step()) {
                // Members of the subject's circles enter at degree 1, weight 0.85; their bridges
                // are kept only when non-empty.
                add(column_text(rows, 0), 1, 0.85, "");
                if (auto text = column_text(rows, 1); !text.empty()) bridges.push_back(std::move(text));
            }
        }
        SqliteStatement rows(db_,
                             "SELECT name, COALESCE(station, ''), COALESCE(why_unmeetable, '') FROM npc_absentee "
                             "WHERE circle_id = ?1");
        rows.bind(1, circle);
        while (rows.step()) {
            PersonRecord a;
            a.full_name = column_text(rows, 0);
            auto words = split_words(a.full_name);
            // given is the first word of the name, or the whole name when split_words finds no
            // words.
            a.given = words.empty() ? a.full_name : words[0];
            if (auto station = column_text(rows, 1); !station.empty()) a.relations.push_back(std::move(station));
            a.why_unmeetable = column_text(rows, 2);
            a.degree = 1;
            a.weight = 0.8;
            a.absentee = true;
            a.key = normalise_key(a.full_name);
            // Absentees are kept apart from people: they never go through person() and are
            // appended last.
            absentees.push_back(std::move(a));
        }
    }
    {
        SqliteStatement rows(db_,
                             "SELECT CASE WHEN soul_name = ?1 THEN other_soul_name ELSE soul_name END, "
                             "COALESCE(relationship, '') FROM npc_relationship WHERE soul_name = ?1 OR "
                             "other_soul_name = ?1");
        rows.bind(1, subject);
        while (rows.step()) {
            std::string partner = column_text(rows, 0), word = column_text(rows, 1);
            // Relationship partners get the highest weight, 0.95. Each relationship word is added
            // to relations once, and each partner is recorded as first degree.
            PersonRecord* p = add(partner, 1, 0.95, "");
            if (!p) continue;
            if (!word.empty() && !listed(p->relations, word)) p->relations.push_back(word);
            first_degree.push_back(partner);
        }
    }
    {
        // Souls that share a place with the subject, excluding crowd and tavern places and any
        // place used by more than 15 distinct souls.
        SqliteStatement rows(db_,
                             "SELECT DISTINCT r2.soul_name FROM npc_routine r1 JOIN npc_routine r2 ON r2.place_id = "
                             "r1.place_id WHERE r1.soul_name = ?1 AND r1.place_id IS NOT NULL AND r1.place_id != '' "
                             "AND r1.place_id NOT LIKE 'crowd:%' AND r1.place_id NOT LIKE 'tavern:%' AND (SELECT "
                             "COUNT(DISTINCT r3.soul_name) FROM npc_routine r3 WHERE r3.place_id = r1.place_id) <= 15");
        rows.bind(1, subject);
        while (rows.step()) add(column_text(rows, 0), 1, 0.82, "");
    }
    // Circle mates and place mates become first degree too, after the relationship partners, in
    // order and without repeats.
    for (const auto& soul : order)
        if (!listed(first_degree, soul)) first_degree.push_back(soul);
    {
        // Tavern mates come after the first-degree list is built, so they are not expanded below.
        // Only taverns with at most 45 distinct souls count, and their souls get reason "the
        // tavern".
        SqliteStatement rows(db_,
                             "SELECT DISTINCT r2.soul_name FROM npc_routine r1 JOIN npc_routine r2 ON r2.place_id = "
                             "r1.place_id WHERE r1.soul_name = ?1 AND r1.place_id IS NOT NULL AND r1.place_id != '' "
                             "AND (r1.place_id LIKE 'tavern:%' OR LOWER(r1.place_id) LIKE '%tavern%') AND (SELECT "
                             "COUNT(DISTINCT r3.soul_name) FROM npc_routine r3 WHERE r3.place_id = r1.place_id) <= 45");
        rows.bind(1, subject);
        while (rows.step()) add(column_text(rows, 0), 2, 0.62, "the tavern");
    }
    for (const auto& text : bridges) {
        for (const auto& soul : bridge_souls(text)) {
            // A soul named in a bridge joins at degree 2 but is still expanded below like a
            // first-degree soul.
            if (!add(soul, 2, 0.55, "")) continue;
            if (!listed(first_degree, soul)) first_degree.push_back(soul);
        }
    }
    {
        SqliteStatement partners(db_,
                                 "SELECT CASE WHEN soul_name = ?1 THEN other_soul_name ELSE soul_name END FROM "
                                 "npc_relationship WHERE soul_name = ?1 OR other_soul_name = ?1");
        SqliteStatement mates(db_,
                              "SELECT cm2.soul_name FROM npc_circle_member cm1 JOIN npc_circle_member cm2 ON "
                              "cm2.circle_id = cm1.circle_id WHERE cm1.soul_name = ?1");
        // reason carries the first-degree soul's full_name, so a second-degree person records who
        // links them; it is empty when that soul has no record.
        for (size_t i = 0; i < first_degree.size(); ++i) {
            const std::string name = first_degree[i];
            auto known = people.find(name);
            const std::string reason = known == people.end() ? std::string() : known->second.full_name;
            // Both statements are prepared once and reset and rebound for each name.
            partners.reset().bind(1, name);
            while (partners.step()) add(column_text(partners, 0), 2, 0.45, reason);
            mates.reset().bind(1, name);
            while (mates.step()) add(column_text(mates, 0), 2, 0.5, reason);
        }
    }
    {
        // Both the giver and the target are added; add drops the subject's own side of each quest.
        SqliteStatement rows(db_, "SELECT giver_soul, target_soul FROM npc_quest WHERE giver_soul = ?1 OR target_soul = ?1");
        rows.bind(1, subject);
        while (rows.step()) {
            add(column_text(rows, 0), 2, 0.6, "");
            add(column_text(rows, 1), 2, 0.6, "");
        }
    }
    std::vector<PersonRecord> result;
    // Records whose full_name stayed empty are dropped. Records are moved out of the collection,
    // which is not used again.
    for (const auto& soul : order)
        if (auto& p = people.at(soul); !p.full_name.empty()) result.push_back(std::move(p));
    for (auto& a : absentees) result.push_back(std::move(a));
    return result;
}

}  // namespace wexhollow
