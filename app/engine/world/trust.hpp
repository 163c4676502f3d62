#pragma once
// How much an NPC will tell the player, the words for the levels and the
// knowledge gate, and the kin words by which relatives are ordered.
#include <cstdint>
#include <string_view>

#include "engine/errands/remembered_facts.hpp"
#include "engine/scene.hpp"

namespace wexhollow {

// 0, 1 or 2 from the meetings, the stored trust and the done flag given.
int32_t trust_level(const RememberedFacts& remembered, const QuestFacts& facts);
// 1 "friendly", 2 "confided", anything else "open".
std::string_view trust_gate_word(int32_t level);
bool trust_allows(int32_t level, std::string_view word);
// 1 "asking", 2 "owed", 3 "shut", anything else "open".
std::string_view kb_gate_word(int32_t gate);
// Index among the twelve kin words, 12 for any other word.
int32_t kin_index(std::string_view word);
std::string kin_plural(std::string_view word);

}  // namespace wexhollow
