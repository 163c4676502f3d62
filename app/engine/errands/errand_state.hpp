#pragma once
// Which errand a conversation speaks of, and the paragraph, rows and
// greeting that go with it; one sentence for each other errand in hand.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/errands/errand_prose.hpp"

namespace wexhollow {

// The errand that is current for the conversation; 0 when no rule picks one.
size_t current_errand_index(const std::vector<ErrandRecord>& errands, const std::vector<QuestFacts>& facts);
// The first giver errand that can be offered; the number of errands when none.
size_t first_offerable_giver_errand(const std::vector<ErrandRecord>& errands, const std::vector<QuestFacts>& facts);

// One sentence about an errand that is not the current one; empty when
// there is nothing to say.
std::string errands_in_hand_prose(const ErrandRecord& errand, const QuestFacts& facts,
                                  const std::vector<ErrandRecord>& errands, const std::vector<QuestFacts>& all_facts);

// The wedding errand carried through: the argued-round paragraph, and the
// lines once the two are home.
std::string argued_round_prose(const ErrandRecord& errand);
void homecoming_prose(const ErrandRecord& errand, const QuestFacts& facts, ErrandProse& prose);

// The whole prose of the current errand.
ErrandProse errand_state_prose(const ErrandRecord& errand, const QuestFacts& facts, const Approach& approach,
                               int32_t meetings);
// The paragraph of one errand by its kind; empty for an errand with no id,
// a wed or void errand, and one waiting behind another unless it is the
// NPC's own.
ErrandProse favour_paragraph(const ErrandRecord& errand, const QuestFacts& facts, const Approach& approach,
                             int32_t meetings);
std::string visit_greeting_line(const ErrandRecord& errand, const QuestFacts& facts, const ErrandProse& prose,
                                int32_t meetings);

}  // namespace wexhollow
