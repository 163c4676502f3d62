/*
 * Reads NPC facts from an SQLite file opened read-only. These are occupations as shown to the
 * player, routine positions, the quest list in display order, a fingerprint of the quest set, and
 * personas built from a soul's sheet or a stranger's. The constructor checks the file with
 * npc_database_fault and loads the set of known settlements. On any failure it closes the handle
 * and records the reason in error_ instead of throwing.
 */
#include "engine/world/npc_database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "engine/session/scene_sentence.hpp"
#include "engine/world/chat_messages.hpp"
#include "engine/world/npc_database_check.hpp"
#include "engine/world/persona_text.hpp"
#include "engine/world/sqlite_statement.hpp"

namespace wexhollow {

// An empty error_ after the open and the fault check means the file is usable; only then are the
// settlements read and db_ set.
NpcDatabase::NpcDatabase(std::filesystem::path path) : path_(std::move(path)) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
        error_ = npc_database_fault(db);
    else
        error_ = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
    if (!error_.empty()) {
        // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed on both
        // failure paths.
        sqlite3_close(db);
        return;
    }
    try {
        SqliteStatement s(db,
                          "SELECT DISTINCT settlement FROM social_place WHERE settlement IS NOT NULL AND "
                          "settlement <> ''");
        while (s.step()) settlements_.insert(s.clean(0));
    } catch (const DatabaseReadError& error) {
        // A failed settlement query leaves the object as though the open had failed: no
        // settlements, and the reason in error_.
        error_ = error.reason();
        settlements_.clear();
        sqlite3_close(db);
        return;
    }
    db_ = db;
}

// sqlite3_close accepts a null handle and does nothing.
NpcDatabase::~NpcDatabase() { sqlite3_close(db_); }

int32_t NpcDatabase::count_generated_names() const {
    SqliteStatement s(db_, "SELECT COUNT(*) FROM generated_name");
    return s.step() ? s.int32(0) : 0;
}

AnimClause NpcDatabase::anim_clause(std::string_view fragment) const {
    // "none" and the empty fragment have no clause. Rows with issues set are ignored, and the
    // first matching row is used.
    if (db_ == nullptr || fragment.empty() || fragment == "none") return {};
    SqliteStatement s(db_, "SELECT clause, activity FROM anim_activity WHERE fragment = ?1 AND issues IS NULL");
    s.bind(1, fragment);
    if (!s.step()) return {};
    return {s.clean(0), s.raw(1)};
}

// Exact match on an occupation already lower-cased: "varlet" becomes "hired hand", and anything
// unlisted gives nullopt.
std::optional<std::string> display_occupation(std::string_view occupation) {
    static const std::pair<std::string_view, std::string_view> kWords[] = {
        {"varlet", "hired hand"},
        {"wench", "maidservant"},
        {"security", "guard"},
        {"soldier crime authority", "soldier"},
        {"blacksmith apprentice", "apprentice"},
        {"gypsy", "nomad of the camp"},
    };
    for (const auto& [word, display] : kWords)
        if (word == occupation) return std::string(display);
    return std::nullopt;
}

// A non-empty trade from npc_trade wins. Otherwise the occupation is lower-cased, ASCII letters
// only, for the lookup, so "Varlet" shows as "hired hand". An unlisted occupation is returned as
// given, in its own case.
std::string NpcDatabase::trade_of(std::string_view soul, const std::string& occupation) const {
    SqliteStatement s(db_, "SELECT trade FROM npc_trade WHERE soul_name = ?1");
    s.bind(1, soul);
    if (s.step()) {
        std::string trade = s.clean(0);
        if (!trade.empty()) return trade;
    }
    std::string lower = occupation;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (auto display = display_occupation(lower)) return *display;
    return occupation;
}

std::vector<RoutineSpot> NpcDatabase::routine_spots(std::string_view soul) const {
    std::vector<RoutineSpot> spots;
    if (db_ == nullptr) return spots;
    // Files without start_min or is_default get the untimed query, which yields 0-to-0 spans in
    // row order.
    bool timed = has_column(db_, "npc_routine", "start_min") && has_column(db_, "npc_routine", "is_default");
    // The timed query keeps the soul's default rows when it has any default with a position, and
    // all its positioned rows otherwise. ORDER BY s = e puts rows whose start differs from their
    // end first, then sorts by start. DISTINCT drops repeated spans at the same spot.
    const char* sql =
        timed ? "SELECT DISTINCT COALESCE(start_min, 0) AS s, COALESCE(end_min, 0) AS e, pos_x, pos_y, COALESCE(pos_z, 0) "
                "FROM npc_routine r WHERE soul_name = ?1 AND pos_x IS NOT NULL AND pos_y IS NOT NULL AND "
                "(is_default = 1 OR NOT EXISTS (SELECT 1 FROM npc_routine d WHERE d.soul_name = r.soul_name AND "
                "d.is_default = 1 AND d.pos_x IS NOT NULL AND d.pos_y IS NOT NULL)) "
                "ORDER BY s = e, s"
              : "SELECT DISTINCT 0, 0, pos_x, pos_y, COALESCE(pos_z, 0) FROM npc_routine WHERE soul_name = ?1 AND "
                "pos_x IS NOT NULL AND pos_y IS NOT NULL ORDER BY rowid";
    SqliteStatement s(db_, sql);
    s.bind(1, soul);
    while (s.step()) spots.push_back({s.int32(0), s.int32(1), s.real(2), s.real(3), s.real(4)});
    return spots;
}

std::string NpcDatabase::quest_set_fingerprint() const {
    SqliteStatement s(db_, "SELECT quest_id FROM npc_quest ORDER BY quest_id");
    if (!s) return {};
    // Each byte is xored into the 64-bit hash, which is then multiplied, wrapping. A newline goes
    // between ids, so "ab","c" and "a","bc" differ. Sorting the ids makes the result independent
    // of row order.
    uint64_t hash = 0xcbf29ce484222325ULL;
    bool first = true;
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    while (s.step()) {
        if (!first) mix('\n');
        first = false;
        for (unsigned char c : s.raw(0)) mix(c);
    }
    // Sixteen hex digits and the terminating zero. With no quests, the hash's starting value is
    // printed.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::vector<QuestListRow> NpcDatabase::quest_list() const {
    std::vector<QuestListRow> rows;
    if (db_ == nullptr) return rows;
    // Without chain_id, no quest has an earlier one. With after_quest_id, a non-empty explicit
    // link wins over the quest one step earlier in the same chain.
    bool chain = has_column(db_, "npc_slate", "chain_id");
    bool after = has_column(db_, "npc_slate", "after_quest_id");
    std::string previous =
        "(SELECT p.quest_id FROM npc_slate p WHERE p.chain_id = s.chain_id AND p.chain_order = s.chain_order - 1 "
        "LIMIT 1)";
    std::string earlier = !chain ? "''"
                          : after ? "COALESCE(NULLIF(s.after_quest_id, ''), " + previous + ", '')"
                                  : "COALESCE(" + previous + ", '')";
    std::string sql =
        "SELECT q.quest_id, q.kind, COALESCE(t.name, ''), q.giver_soul, q.giver_name, COALESCE(n.occupation, ''), "
        "COALESCE(n.settlement, ''), q.target_soul, q.target_name, COALESCE(m.occupation, ''), q.item_name, " +
        earlier + " FROM npc_quest q LEFT JOIN npc_quest_text t USING (quest_id) " +
        (chain ? "LEFT JOIN npc_slate s USING (quest_id) " : "") +
        "LEFT JOIN npc n ON n.soul_name = q.giver_soul LEFT JOIN npc m ON m.soul_name = q.target_soul "
        "ORDER BY q.rowid";
    SqliteStatement s(db_, sql);
    while (s.step()) {
        QuestListRow r;
        r.quest_id = s.raw(0);
        r.kind = s.raw(1);
        r.name = s.clean(2);
        r.giver_soul = s.raw(3);
        r.giver_name = s.clean(4);
        r.giver_trade = trade_of(r.giver_soul, s.clean(5));
        std::string settlement = s.clean(6);
        // The giver's settlement is kept only when it is a known settlement; any other value sorts
        // as having none.
        if (settlements_.count(settlement)) r.giver_settlement = settlement;
        r.target_soul = s.raw(7);
        r.target_name = s.clean(8);
        r.target_trade = trade_of(r.target_soul, s.clean(9));
        r.item_name = s.clean(10);
        r.after_quest_id = s.raw(11);
        rows.push_back(std::move(r));
    }

    std::map<std::string, size_t> index;
    for (size_t i = 0; i < rows.size(); ++i) index[rows[i].quest_id] = i;
    std::vector<size_t> root(rows.size());
    // Depth counts the after_quest_id links followed back from each quest, at most 16, which also
    // ends any loop; root is where the walk stopped. Example: C after B after A gives depths 2, 1
    // and 0, and root A for all three.
    for (size_t i = 0; i < rows.size(); ++i) {
        size_t at = i;
        int32_t steps = 0;
        while (steps < 16) {
            auto it = rows[at].after_quest_id.empty() ? index.end() : index.find(rows[at].after_quest_id);
            if (it == index.end()) break;
            at = it->second;
            ++steps;
        }
        rows[i].depth = steps;
        root[i] = at;
    }
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Quests sort by their root's keys, so a chain stays together under its first quest. Givers
    // with a settlement come first, then come settlement, giver name, quest name and id; within a
    // chain, depth, then id.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const QuestListRow& ra = rows[root[a]];
        const QuestListRow& rb = rows[root[b]];
        bool pa = !ra.giver_settlement.empty(), pb = !rb.giver_settlement.empty();
        if (pa != pb) return pa;
        if (ra.giver_settlement != rb.giver_settlement) return ra.giver_settlement < rb.giver_settlement;
        if (ra.giver_name != rb.giver_name) return ra.giver_name < rb.giver_name;
        if (ra.name != rb.name) return ra.name < rb.name;
        if (ra.quest_id != rb.quest_id) return ra.quest_id < rb.quest_id;
        if (rows[a].depth != rows[b].depth) return rows[a].depth < rows[b].depth;
        return rows[a].quest_id < rows[b].quest_id;
    });
    std::vector<QuestListRow> sorted;
    sorted.reserve(rows.size());
    for (size_t i : order) sorted.push_back(std::move(rows[i]));
    return sorted;
}

bool NpcDatabase::is_away(const SoulSheet& sheet, const Approach& a) {
    // -1 in either coordinate marks the approach's position as unknown. Then, or with no routine
    // positions, the soul is not away.
    if (a.at_x == -1.0 || a.at_y == -1.0 || sheet.routine_positions.empty()) return false;
    for (const auto& [px, py] : sheet.routine_positions)
        if ((a.at_y - py) * (a.at_y - py) + (a.at_x - px) * (a.at_x - px) <= 90000.0) return false;
    return true;
}

Persona NpcDatabase::persona(std::string_view soul, Approach approach, std::string_view fragment, bool with_greeting,
                             const QuestFacts& facts, const std::string& memory,
                             const RememberedFacts& remembered) const {
    AnimClause clause = anim_clause(fragment);
    // A soul with a sheet gets persona_text with the clause. Otherwise a stranger persona is built
    // here: the clause's activity fills the approach's only when it has none, then memory and the
    // scene sentence are appended in that order.
    if (auto sheet = load_soul(soul))
        return persona_text(*sheet, std::move(approach), clause, with_greeting, facts, memory, remembered);
    if (approach.activity.empty()) approach.activity = clause.activity;
    Persona p = stranger_persona();
    if (!memory.empty()) {
        p.sheet += "\n\n" + memory;
        p.parts.push_back({"memory", memory});
    }
    p.sheet += "\n\n" + scene_sentence(approach, clause.clause);
    p.clause = clause.clause;
    return p;
}

}  // namespace wexhollow
