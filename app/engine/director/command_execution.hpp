#pragma once
// Carrying out a command read from the player's words: which place or person
// is meant, whether the NPC is willing, and the line for the game, the note
// for the reply model and the log text that follow.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/director/director_records.hpp"
#include "engine/errands/soul_record.hpp"
#include "engine/llm/llm.hpp"
#include "engine/world/person_record.hpp"
#include "engine/world/routine_spot.hpp"
#include "engine/world/world_db.hpp"

namespace wexhollow {

struct Presence;

// A space, then each message's normalised text followed by a space: the text
// person_match_score looks for names in.
std::string conversation_text(const std::vector<Message>& history);

// A kin or employment word (a person's role, normalised) and the words that
// may stand for it. Built once.
const std::map<std::string, std::vector<std::string>, std::less<>>& kin_words();

// The candidate a pronoun or vague reference most likely means, from where
// their names stand in the conversation; null when none is named.
const PersonRecord* gender_words(std::string_view mention, const std::vector<PersonRecord>& candidates,
                                 const std::vector<Message>& history);

// Where the soul is during the day: its live position first when the game
// reports it, then its database schedule; at most 8 entries.
std::vector<RoutineSpot> schedule_of(WorldDb& world, std::string_view soul, const Presence* present);
// The soul's schedule inside the areas of a game location (its live guard
// position first); the whole schedule when no entry lies inside.
std::vector<RoutineSpot> schedule_in_place(WorldDb& world, std::string_view soul, std::string_view location,
                                           const Presence* present);
// "@locate <soul> <bytes>:<start,end,x,y,z;...>".
std::string locate_line(std::string_view soul, const std::vector<RoutineSpot>& schedule);

// kb_gate 0 lets every command through; a locate is refused only for 1 and 2.
DirectorReply execute_command(WorldDb& world, std::string_view soul_id, std::string_view speaker_name,
                              const ExtractedCommand& command, const std::vector<Message>& history,
                              const SoulRecord& soul, int32_t kb_gate, std::string_view location,
                              const Presence* present);

}  // namespace wexhollow
