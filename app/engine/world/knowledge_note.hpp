#pragma once
// The bracketed note about what the NPC knows that follows the player's line
// in the prompt, and the writers the conversation applies to it: the note for
// a player who offers help, the gate that holds knowledge back, and the
// short refusal once a price was named in this conversation.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

struct KnowledgeNote {
    std::string text;  // in square brackets; empty when there is nothing to add
    std::string log;   // printed after "knowledge: "
    std::string item;  // the knowledge item, or "quest:" and a quest id; empty when none
    bool tale = false;
    bool gateable = false;  // a gate may still replace it
    std::string price;      // what would loosen the NPC's tongue, for a withheld item
    std::string deflect;    // the NPC's deflecting line, for a withheld item
};

// Gate states: 0 open, 1 asking, 2 owed, 3 shut. Offer states: 0 nothing to offer, 1 an errand to ask, 2 asked before, 3 settled.
KnowledgeNote offer_help_note(std::string_view quest_id, std::string_view quest_text, int32_t reward,
                              int32_t offer_state);
KnowledgeNote gated_note(const KnowledgeNote& note, int32_t gate, std::string_view quest_id, std::string_view ask_text,
                         bool asked_before, std::string_view in_hand_text);
KnowledgeNote put_off_note(const KnowledgeNote& note, const std::vector<std::string>& lines_said);

}  // namespace wexhollow
