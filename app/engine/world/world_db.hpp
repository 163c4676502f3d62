#pragma once
// The command director's own read-only reader of npcs.sqlite: who a person
// is, who belongs to a soul's world, who is near a point or inside a named
// place, and where a soul is during the day. One connection without SQLite's
// mutex, one lock around every use of it, and caches kept for the whole run.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/world/map_tables.hpp"
#include "engine/world/person_record.hpp"
#include "engine/world/routine_spot.hpp"

struct sqlite3;

namespace wexhollow {

// The working set of a query that gathers people from several tables.
using PersonCollection = std::unordered_map<std::string, PersonRecord>;

// What souls_in_box tests against: a box and the polygons of one location.
struct MapArea {
    double min_x = 0.0;
    double max_x = 0.0;
    double min_y = 0.0;
    double max_y = 0.0;
    std::vector<const LocationArea*> polygons;
};

class WorldDb {
public:
    // Opens read-only; a missing or unreadable file, or one without the npc
    // or generated_name table, leaves no connection and the reason in
    // error(). An empty path opens nothing and gives no error.
    // The map tables must outlive the reader (tests install their own).
    explicit WorldDb(std::filesystem::path path, const MapTables& tables = builtin_map_tables());
    ~WorldDb();
    WorldDb(const WorldDb&) = delete;
    WorldDb& operator=(const WorldDb&) = delete;

    bool is_open() const { return db_ != nullptr; }
    const std::string& error() const { return error_; }
    // The connection, for a test's statement trace.
    sqlite3* handle() const { return db_; }

    // Locked and cached entry points, safe from any thread. Found persons are
    // kept; a soul that is not found is asked again next time. Circle and
    // location lists are kept even when empty. A read error throws
    // DatabaseReadError and keeps nothing.
    std::optional<PersonRecord> cached_attributes(std::string_view soul);
    std::vector<PersonRecord> cached_circles(std::string_view soul);
    std::vector<PersonRecord> cached_area_people(std::string_view location);
    // The people whose routines bring them within the radius, each once; the
    // standard radius of 35 shares one answer per 5-unit cell.
    std::vector<PersonRecord> people_around(double x, double y, double radius);

    // The queries below assume the caller holds the reader's lock (the entry
    // points above, locked_life_facts and locked_schedule) and never lock.

    // One living, human, non-hostile, named soul; nothing for the rest.
    std::optional<PersonRecord> attributes(std::string_view soul);
    // The people of the soul's circles, relations, places and quests.
    std::vector<PersonRecord> circles(std::string_view soul);
    // The people whose hub, routine, social place or fixed spot lies inside
    // the game location, in byte order of soul name.
    std::vector<PersonRecord> people_in_location(std::string_view location);
    // The people whose routine or quest day spot lies within the radius.
    std::vector<PersonRecord> routine_box(double x, double y, double radius);
    // Quest spots first, then at most as many routine rows as make 8, else
    // the soul's fixed spot for the whole day.
    std::vector<RoutineSpot> schedule(std::string_view soul);
    LifeFacts life_facts(std::string_view soul);

    // Adds a soul to a collection, or merges the tie into the soul's record
    // there (the smaller degree, the larger weight).
    PersonRecord& person(PersonCollection& collection, const std::string& soul, int32_t degree, double weight,
                         const std::string& reason);
    // Adds the souls of the statement's rows (soul, x, y; parameters level and
    // the box) that lie inside one of the area's polygons.
    void souls_in_box(std::string_view statement, std::string_view level, double min_x, double max_x, double min_y,
                      double max_y, const MapArea& area, std::set<std::string>& souls);
    // Moves the position onto the nearest placed object of the prefab within 25.
    void routine_objects(std::string_view prefab, double& x, double& y, double& z);

private:
    friend LifeFacts locked_life_facts(WorldDb& world, std::string_view soul);
    friend std::vector<RoutineSpot> locked_schedule(WorldDb& world, std::string_view soul);

    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    std::string error_;
    std::mutex lock_;
    std::map<std::string, std::vector<PersonRecord>, std::less<>> circles_cache_;
    std::map<std::string, std::vector<PersonRecord>, std::less<>> location_cache_;
    std::map<std::pair<int32_t, int32_t>, std::vector<PersonRecord>> around_cache_;
    std::map<std::string, PersonRecord, std::less<>> person_cache_;
    const MapTables& tables_;
};

// Whether a companion counts as present at a game location when the game
// does not report it there.
bool companion_at_location(std::string_view soul, std::string_view location);

}  // namespace wexhollow
