/*
 * Builds what the NPC says about an errand in which the player brings it a counted batch of goods.
 * It picks one state from the quest facts, tested in this order: done, accepted with enough in
 * hand, accepted but short, waiting behind another errand, and otherwise on offer. The ready state
 * alone queues "complete" as an opening command. The on-offer state alone sets the yes/no
 * question, its "accept" command and the bracketed direction.
 */
#include "engine/errands/errand_paragraphs.hpp"

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

ErrandProse settled_bring(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    // Only role 1 speaks of this errand; any other role gets the default prose with an empty
    // block.
    if (e.role != 1) return p;
    // For example, count 12 and item_name "roses" give "12 roses"; the number appears here even
    // though the NPC is told never to say it aloud.
    const std::string goods = std::to_string(e.count) + " " + e.item_name;
    const std::string reward = reward_phrase(e);
    // A reward of zero or below counts as unpaid, so the text says "give them" instead of "pay
    // them"; reward_phrase then falls back to reward_text or "your thanks".
    const bool unpaid = e.reward_groschen < 1;
    if (f.done) {
        p.block = "This person brought you the " + goods + " you asked for, and " +
                  (unpaid ? "you gave them " : "you paid them ") + reward + " for it." +
                  " That is settled between you, and you think the better of them for it.";
    } else if (f.accepted && has_what_is_needed(e, f.have)) {
        p.opening_commands.push_back("complete");
        p.block = "This person has brought you the " + goods + " you asked for, as they agreed to. Thank them, in your own way, and " +
                  (unpaid ? "give them what you said you would: " + reward + "." : "pay them the " + reward + " you promised.") +
                  " Where they got them is not your business and you do not ask.";
        // The keepsake passage needs both a keepsake_name on the record and the fact that the
        // player has the keepsake.
        const bool keepsake = is_keepsake_find(e) && f.keepsake;
        if (keepsake)
            p.block += " They have also brought the " + e.keepsake_name +
                       " that lay in the grass where the flowers grow, which you did not ask for and which moves you more "
                       "than the flowers do.";
        // The keepsake thanks line is used only when the keepsake is there and the line is
        // non-empty; with no thanks line at all, no quoted line is added.
        const std::string& thanks = keepsake && !e.thanks_keepsake.empty() ? e.thanks_keepsake : e.thanks;
        if (!thanks.empty()) p.block += " Something like: " + in_quotes(thanks);
    } else if (f.accepted) {
        p.block = "This person has already agreed to bring you " + goods + " for " + reward + ", and has not brought them yet.";
        // With have 5 of 12 this sentence is added; with have 0 it is skipped.
        if (f.have > 0)
            p.block += " They have " + std::to_string(f.have) + " on them, which is not all of it; you want the " +
                       std::to_string(e.count) + " together, though you say 'the lot' or 'all of them', never the number.";
        p.block += " Ask how it goes if you like, but you give nothing until they are in your hands.";
    } else if (f.waiting) {
        // The NPC holds this errand back while another one is under way.
        p.block = "You also want " + goods + " brought to you, but one thing at a time; you do not bring it up.";
    } else {
        p.block = "You want " + goods +
                  " and cannot go for them yourself; nobody has agreed to bring them yet (you never say the number aloud: "
                  "a good bunch, enough for what they are for). " +
                  reward_sentence(e) +
                  " Nobody you know has them; they are to be had about the town and the country, and how this person "
                  "comes by them is their affair. If they offer to, take them up on it and " +
                  reward_instruction(e);
        p.block += offer_sentence(e);
        // Only this state sets question, on_yes and direction; in every other state they stay
        // empty.
        p.question = "Did this person just agree, offer or promise to bring you " + goods + "?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to bring them. You are relieved, and you make sure they know it is " + reward +
                      " when the " + goods + " are in your hands.]";
    }
    return p;
}

}  // namespace wexhollow
