#pragma once
// The paragraph of each errand kind, as favour_paragraph picks it: where the
// errand stands between the NPC and the player, the rows for reporting on it,
// and, while it is on offer, the yes/no question and the direction for a yes.
#include <cstdint>
#include <string>

#include "engine/errands/errand_prose.hpp"

namespace wexhollow {

// An item of the giver's that somebody holds and will not give back; every
// kind no other builder takes.
ErrandProse get_back_paragraph(const ErrandRecord& errand, const QuestFacts& facts, const Approach& approach,
                               int32_t meetings);
// The three rows once the holder has turned the player away and a helper is
// named; appended to `prose`, each with `after` as given.
void named_more_rows(const ErrandRecord& errand, const std::string& helper, ErrandProse& prose,
                     const std::string& after);

// A letter, a letter written at the NPC's dictation, or a thing taken back;
// a deliver errand with no item class is a spoken message.
ErrandProse settled_letter(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_message(const ErrandRecord& errand, const QuestFacts& facts);
// The answers to the giver's plea to go back to the owner; `after` as given.
void plea_rows(const ErrandRecord& errand, ErrandProse& prose, const std::string& after);

ErrandProse settled_ambush(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_ask(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_amends(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_buy(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_beating(const ErrandRecord& errand, const QuestFacts& facts, const Approach& approach);
ErrandProse settled_bring(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_mind(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_prayer(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_find(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_return(const ErrandRecord& errand, const QuestFacts& facts);
ErrandProse settled_visit(const ErrandRecord& errand, const QuestFacts& facts);

}  // namespace wexhollow
