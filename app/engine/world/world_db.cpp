/*
 * Reads people and their places through one read-only SQLite connection, opened once in the
 * constructor. The cached entry points and people_around take the single mutex and answer from a
 * per-key map when they can; otherwise they call the uncached queries and keep the result.
 * person() builds a PersonRecord in a collection, or merges into an existing one, and reads names,
 * titles and quests only for a soul new to that collection. souls_in_box narrows a query's rows by
 * bounding box and then by polygon, and a fixed table says where companions count as present.
 */
#include "engine/world/world_db.hpp"

#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "engine/director/name_matching.hpp"
#include "engine/world/npc_database_check.hpp"
#include "engine/world/person_statement.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "engine/world/titles_and_forms.hpp"

namespace wexhollow {

namespace {

// The 5-unit cell of a point, when it has one that fits in 32 bits: a point
// far off the map or at infinity has none and is never cached.
std::optional<std::pair<int32_t, int32_t>> grid_cell(double x, double y) {
    // Rounds to the nearest 5-unit cell: x 12.4 gives 2.48 and cell 2, while x 12.6 gives 2.52 and
    // cell 3. The negated range test also rejects NaN, since every comparison with NaN is false.
    double cx = std::round(x / 5.0), cy = std::round(y / 5.0);
    constexpr double low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
    if (!(cx >= low && cx <= high && cy >= low && cy <= high)) return std::nullopt;
    return std::pair{static_cast<int32_t>(cx), static_cast<int32_t>(cy)};
}

}  // namespace

WorldDb::WorldDb(std::filesystem::path path, const MapTables& tables) : path_(std::move(path)), tables_(tables) {
    // With an empty path db_ stays null and error_ stays empty, so is_open() is false and the
    // entry points return nothing.
    if (path_.empty()) return;
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX drops SQLite's own serialisation, so lock_ is what keeps the connection
    // to one thread at a time.
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Any non-empty text from the table check counts as a failure, the same as an open error.
    if (rc == SQLITE_OK)
        error_ = npc_database_fault(db);
    else
        error_ = db != nullptr ? sqlite3_errmsg(db) : "sqlite3_open_v2 failed";
    // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed on both
    // error paths and db_ is never set.
    if (!error_.empty()) {
        sqlite3_close(db);
        return;
    }
    db_ = db;
}

// db_ is null when opening failed; sqlite3_close treats a null handle as a harmless no-op.
WorldDb::~WorldDb() { sqlite3_close(db_); }

std::optional<PersonRecord> WorldDb::cached_attributes(std::string_view soul) {
    std::lock_guard hold(lock_);
    // An empty soul is answered before the cache lookup and is never stored.
    if (soul.empty()) return std::nullopt;
    // Only found persons are kept, so a missing soul goes to the database again on every call; a
    // hit returns a copy of the stored record.
    if (auto hit = person_cache_.find(soul); hit != person_cache_.end()) return hit->second;
    if (!is_open()) return std::nullopt;
    auto found = attributes(soul);
    if (found) person_cache_.emplace(std::string(soul), *found);
    return found;
}

std::vector<PersonRecord> WorldDb::cached_circles(std::string_view soul) {
    std::lock_guard hold(lock_);
    if (auto hit = circles_cache_.find(soul); hit != circles_cache_.end()) return hit->second;
    // The cache is checked before the open and empty tests, and empty lists are kept too, so a
    // soul with no circles is queried once per run.
    if (!is_open() || soul.empty()) return {};
    return circles_cache_.emplace(std::string(soul), circles(soul)).first->second;
}

std::vector<PersonRecord> WorldDb::cached_area_people(std::string_view location) {
    std::lock_guard hold(lock_);
    if (auto hit = location_cache_.find(location); hit != location_cache_.end()) return hit->second;
    if (!is_open() || location.empty()) return {};
    return location_cache_.emplace(std::string(location), people_in_location(location)).first->second;
}

std::vector<PersonRecord> WorldDb::people_around(double x, double y, double radius) {
    // Coordinates or a radius that are zero, negative or NaN give an empty list before the lock is
    // taken.
    if (!(x > 0 && y > 0 && radius > 0)) return {};
    std::vector<PersonRecord> found;
    {
        std::lock_guard hold(lock_);
        if (!is_open()) return {};
        // Only a radius within 0.001 of 35 is cached, keyed by grid cell. Every point that rounds
        // to the same cell gets the first point's answer, while any other radius is queried afresh
        // each time.
        bool standard = std::abs(radius - 35.0) <= 0.001;
        auto cell = standard ? grid_cell(x, y) : std::nullopt;
        if (auto hit = cell ? around_cache_.find(*cell) : around_cache_.end(); hit != around_cache_.end()) {
            found = hit->second;
        } else {
            found = routine_box(x, y, radius);
            if (cell) around_cache_.emplace(*cell, found);
        }
    }
    // Duplicates are removed after the lock is released, keeping each soul's first row in order.
    // found is a copy, so moving out of it leaves the cached list whole.
    std::vector<PersonRecord> once;
    std::set<std::string> seen;
    for (auto& p : found)
        if (seen.insert(p.soul).second) once.push_back(std::move(p));
    return once;
}

PersonRecord& WorldDb::person(PersonCollection& collection, const std::string& soul, int32_t degree, double weight,
                              const std::string& reason) {
    // A smaller degree replaces the stored degree and its reason, and reasons are kept only beyond
    // degree 1. An equal or larger degree only fills an empty reason. Weight keeps the larger
    // value: stored 0.4 and new 0.7 give 0.7.
    if (auto it = collection.find(soul); it != collection.end()) {
        PersonRecord& stored = it->second;
        if (degree < stored.degree) {
            stored.degree = degree;
            stored.reason = degree > 1 ? reason : std::string();
        } else if (stored.degree > 1 && stored.reason.empty() && !reason.empty()) {
            stored.reason = reason;
        }
        stored.weight = std::max(stored.weight, weight);
        return stored;
    }
    PersonRecord p;
    p.soul = soul;
    p.degree = degree;
    p.weight = weight;
    if (degree > 1) p.reason = reason;
    p.key = normalise_key(soul);
    // The full name prefers the generated name, then the character tables, then the npc row; the
    // trade falls back to the npc's occupation.
    SqliteStatement names(db_,
                          "SELECT COALESCE(g.full_name, s.full_name, s.ui_name, n.display_name, n.soul_name), "
                          "COALESCE(g.given, ''), COALESCE(g.title, ''), COALESCE(g.byname, ''), "
                          "COALESCE(s.ui_name, n.display_name, ''), LOWER(COALESCE(n.gender, '')), "
                          "COALESCE(n.settlement, ''), COALESCE(t.trade, n.occupation, '') "
                          "FROM npc n LEFT JOIN generated_name g ON g.soul_id = n.soul_id "
                          "LEFT JOIN skald_character s ON s.skald_character_name = n.skald_character_name "
                          "LEFT JOIN npc_trade t ON t.soul_name = n.soul_name WHERE n.soul_name = ?1");
    // A soul with no npc row keeps only its soul, key, degree, weight and reason, and gets no
    // title or forms of address.
    if (names.bind(1, soul).step()) {
        read_names(names, p);
        if (soul == "ttro_katerina") p.notable = true;
        titles_and_forms(p, "");
    }
    // Quests are appended whether or not the npc row was found.
    SqliteStatement quests(db_, quests_of_soul_sql);
    append_quests(quests, soul, p.quests);
    // The returned reference points into the unordered_map and stays valid while the entry
    // remains, even across rehashing.
    return collection.emplace(soul, std::move(p)).first->second;
}

void WorldDb::souls_in_box(std::string_view statement, std::string_view level, double min_x, double max_x,
                           double min_y, double max_y, const MapArea& area, std::set<std::string>& souls) {
    SqliteStatement rows(db_, statement);
    rows.bind(1, level).bind(2, min_x).bind(3, max_x).bind(4, min_y).bind(5, max_y);
    while (rows.step()) {
        std::string soul = column_text(rows, 0);
        // Souls already in the set, for example from an earlier statement, are skipped before
        // their coordinates are read.
        if (soul.empty() || souls.count(soul)) continue;
        double x = rows.real(1), y = rows.real(2);
        // The box test rejects most rows cheaply, and a point inside any one of the polygons is
        // enough to admit the soul.
        if (x < area.min_x || x > area.max_x || y < area.min_y || y > area.max_y) continue;
        for (const LocationArea* polygon : area.polygons) {
            if (point_in_polygon(x, y, polygon->corners)) {
                souls.insert(std::move(soul));
                break;
            }
        }
    }
}

bool companion_at_location(std::string_view soul, std::string_view location) {
    static constexpr std::pair<std::string_view, std::string_view> present[] = {
        {"ttro_katerina", "location_kutnaHora"}, {"ttro_katerina", "location_hradTrosky"},
        {"kkut_samuel", "location_kutnaHora"},   {"kkut_lichtenstejn", "location_kutnaHora"},
        {"kmis_hansZUher", "location_miskovice"}, {"tsem_racek", "location_suchdol"},
        {"tsem_racek", "location_troskovice"},   {"tsem_hanus", "location_suchdol"},
        {"tsem_hanus", "location_troskovice"},   {"tneb_zizka", "location_suchdol"},
        {"tneb_bohuta", "location_certovka"},    {"kcer_suchyCert", "location_certovka"},
        {"kcer_kubenka", "location_certovka"},
    };
    // A linear scan over fixed pairs; the same companion can appear at several locations.
    for (const auto& [companion, key] : present)
        if (companion == soul && key == location) return true;
    return false;
}

}  // namespace wexhollow
