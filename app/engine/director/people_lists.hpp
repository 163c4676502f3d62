#pragma once
// Who belongs to a game location, and whom an NPC can speak of.
#include <string_view>
#include <vector>

#include "engine/errands/soul_record.hpp"
#include "engine/world/person_record.hpp"
#include "engine/world/world_db.hpp"

namespace wexhollow {

struct Presence;

// The people of a game location, corrected by what the game reports: guards
// reported gone are dropped, reported guards added, and a companion kept only
// where it is reported or known to stay.
std::vector<PersonRecord> people_at_location(WorldDb& world, std::string_view location, const Presence* presence);

// The NPC's circles, then the souls right beside it, then the people around
// the player and around the places where the player met the NPC before.
std::vector<PersonRecord> people_npc_knows(WorldDb& world, std::string_view soul_id, const SoulRecord& soul,
                                           const Presence* presence);

}  // namespace wexhollow
