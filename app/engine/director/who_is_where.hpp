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

struct Presence;

// The trimmed text up to and including its count-th sentence end (".", "!"
// or "?" before white space or the end); the whole text when it has fewer;
// empty for an empty text or a count of 0.
std::string first_sentences(std::string_view text, size_t count);

// The name a question about a person asks for ("Tell me about the miller."
// gives "the miller"); framed tells whether a question frame was found, and
// without one the result is empty.
std::string strip_request(std::string_view line, bool& framed);

// One sentence of how the NPC knows the person; a guard knows everyone in
// its place.
std::string guard_knowledge(const PersonRecord& person, std::string_view guard_place);

// The particulars of the person: right here, life facts, or name, trade and
// place, with the direction from the conversation when a guard tells it.
std::string nearness_sentence(const PersonRecord& person, const LifeFacts& facts, std::string_view guard_place,
                              const Presence* present, const std::vector<RoutineSpot>& schedule);

// How far and in which direction the map point lies ("just to the east of
// here"); empty when the start is unknown (negative).
std::string compass_words(double from_x, double from_y, double to_x, double to_y);

// The settlement as given, or empty when it names a group or a person rather
// than a place.
std::string nickname_table(std::string_view settlement);

// WorldDb::life_facts and WorldDb::schedule under the reader's lock; empty
// without a connection or a soul.
LifeFacts locked_life_facts(WorldDb& world, std::string_view soul);
std::vector<RoutineSpot> locked_schedule(WorldDb& world, std::string_view soul);

}  // namespace wexhollow
