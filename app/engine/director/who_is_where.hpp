#pragma once
// The parts of the who-is-where answers that read the world: a person's life
// facts and schedule under the reader's lock, and the shortening of a fact.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/person_record.hpp"
#include "engine/world/routine_spot.hpp"
#include "engine/world/world_db.hpp"

namespace wexhollow {

// The trimmed text up to and including its count-th sentence end (".", "!"
// or "?" before white space or the end); the whole text when it has fewer;
// empty for an empty text or a count of 0.
std::string first_sentences(std::string_view text, size_t count);

// WorldDb::life_facts and WorldDb::schedule under the reader's lock; empty
// without a connection or a soul.
LifeFacts locked_life_facts(WorldDb& world, std::string_view soul);
std::vector<RoutineSpot> locked_schedule(WorldDb& world, std::string_view soul);

}  // namespace wexhollow
