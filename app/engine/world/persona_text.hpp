#pragma once
// A soul's sheet turned into the persona a conversation uses: where every
// errand stands, the current one with its prose and rows, the name, voice
// and greeting, and the character sheet the model is told it is.
#include <string>

#include "engine/errands/remembered_facts.hpp"
#include "engine/scene.hpp"
#include "engine/world/npc_database.hpp"
#include "engine/world/persona.hpp"
#include "engine/world/soul_sheet.hpp"

namespace wexhollow {

Persona persona_text(const SoulSheet& sheet, Approach approach, const AnimClause& clause, bool with_greeting,
                     QuestFacts live, std::string memory, const RememberedFacts& remembered);

// "Your wife is A, your brother B ..." from (relation word, name) pairs;
// empty when there are none.
std::string kin_sentence(const std::vector<std::pair<std::string, std::string>>& relations);

}  // namespace wexhollow
