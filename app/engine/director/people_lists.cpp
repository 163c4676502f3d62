/*
 * Builds the two people lists the director ranks. people_at_location starts from the world's
 * cached people of an area. Once presence has arrived, it drops guards reported out and companions
 * who are not there, then adds present guards not yet listed. people_npc_knows starts from the
 * NPC's cached circles and marks nearby souls as here, adding unknown ones at degree 1. It then
 * adds degree-2 people within 35 units of up to seven spots: the current position and remembered
 * gap positions.
 */
#include "engine/director/people_lists.hpp"

#include <map>
#include <set>
#include <string>

#include "engine/director/places.hpp"
#include "engine/session/session.hpp"

namespace wexhollow {

namespace {

// A point to search around, with the weight and reason given to anyone found near it.
struct Spot {
    double x = 0, y = 0;
    double weight = 0;
    const char* label = "";
};

constexpr double around_radius = 35;
constexpr size_t most_spots = 7;

}  // namespace

std::vector<PersonRecord> people_at_location(WorldDb& world, std::string_view location, const Presence* presence) {
    std::vector<PersonRecord> people = world.cached_area_people(location);
    // Without presence, or before it has been received, the cached list is returned unchanged.
    if (!presence || !presence->received) return people;
    std::vector<PersonRecord> out;
    std::set<std::string, std::less<>> listed;
    for (PersonRecord& person : people) {
        if (presence->guards_out.count(person.soul)) continue;
        // A companion stays only if presence lists them as a guard or companion_at_location places
        // them here.
        if (person.companion && !presence->guards.count(person.soul) &&
            !companion_at_location(person.soul, location))
            continue;
        listed.insert(person.soul);
        out.push_back(std::move(person));
    }
    for (const auto& [soul, position] : presence->guards) {
        if (listed.count(soul)) continue;
        // Guards missing from the area cache are looked up one by one; those with no attributes
        // are left out.
        if (auto record = world.cached_attributes(soul)) {
            listed.insert(soul);
            out.push_back(std::move(*record));
        }
    }
    return out;
}

std::vector<PersonRecord> people_npc_knows(WorldDb& world, std::string_view soul_id, const SoulRecord& soul,
                                           const Presence* presence) {
    std::vector<PersonRecord> out = world.cached_circles(soul_id);
    std::map<std::string, size_t, std::less<>> index;
    for (size_t i = 0; i < out.size(); ++i) index.emplace(out[i].soul, i);

    if (presence) {
        for (const auto& [nearby, position] : presence->nearby) {
            if (nearby.empty() || nearby == soul_id) continue;
            if (auto found = index.find(nearby); found != index.end()) {
                PersonRecord& known = out[found->second];
                known.here = true;
                // A nearby known person's weight is raised to 0.88, never lowered.
                if (known.weight < 0.88) known.weight = 0.88;
                continue;
            }
            if (auto record = world.cached_attributes(nearby)) {
                record->degree = 1;
                record->weight = 0.88;
                record->here = true;
                record->reason = "right here";
                index.emplace(nearby, out.size());
                out.push_back(std::move(*record));
            }
        }
    }

    std::vector<Spot> spots;
    // The current position counts only when both coordinates are positive.
    if (presence && presence->x > 0 && presence->y > 0) spots.push_back({presence->x, presence->y, 0.65, "around here"});
    // Memories are read newest first, and reading stops once seven spots exist, counting the
    // current one.
    for (auto entry = soul.memories.rbegin(); entry != soul.memories.rend() && spots.size() < most_spots; ++entry) {
        if (entry->kind != "gap") continue;
        double x = 0, y = 0;
        bool indoors = false;
        if (!parse_gap_position(entry->text, x, y, indoors)) continue;
        bool close = false;
        for (const Spot& spot : spots)
            close = close || (spot.x - x) * (spot.x - x) + (spot.y - y) * (spot.y - y) <= 625;
        if (!close) spots.push_back({x, y, 0.58, indoors ? "the tavern" : "around town"});
    }

    for (const Spot& spot : spots) {
        for (PersonRecord& person : world.people_around(spot.x, spot.y, around_radius)) {
            // People already in circles, marked nearby, or found at an earlier spot keep their
            // first record; the index update makes later spots skip them.
            if (person.soul.empty() || person.soul == soul_id || index.count(person.soul)) continue;
            person.degree = 2;
            person.weight = spot.weight;
            person.reason = spot.label;
            index.emplace(person.soul, out.size());
            out.push_back(std::move(person));
        }
    }
    return out;
}

}  // namespace wexhollow
