/*
 * Builds the persona text for an errand where the speaker wants something taken to a place: either
 * put back (`R`, from `e.is_return()`) or left there at night. It picks one of four blocks from
 * the quest facts: settled, accepted, waiting behind another errand, or not yet offered. The
 * accepted block adds reply rows that pair a player line with the speaker's answer and a result
 * tag. The unoffered block adds the yes/no question, its "accept" outcome and a bracketed stage
 * direction.
 */
#include "engine/errands/errand_paragraphs.hpp"

namespace wexhollow {

ErrandProse settled_return(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    // Any role other than 1 gets an empty ErrandProse, so no block, rows or question.
    if (e.role != 1) return p;
    const bool R = e.is_return();
    // The fallback noun is plural for returns because the return task reads "put your things back
    // where you took them from".
    const std::string thing = !e.item_name.empty() ? e.item_name : R ? "things" : "thing";
    const std::string place = !e.spot_text.empty() ? e.spot_text : "the place you named";
    const std::string reward = reward_phrase(e);
    const std::string task = R ? "put your " + thing + " back where you took them from, at " + place
                               : "carry your " + thing + " to " + place + " and leave it there in the dead of night";
    // The branch order decides ties: done wins over accepted, and waiting is only looked at when
    // neither holds.
    if (f.done) {
        p.block = "This person went to " + place +
                  " for you and came back and told you how it went, or would not; either way it is settled between you, "
                  "and you do not ask again.";
    } else if (f.accepted) {
        p.block = "This person has your " + thing + " and agreed to " + task + ", for " + reward +
                  ". You have no way of knowing whether they have been; you take their word for what they did and what "
                  "they heard, and give nothing until they tell you. Ask if they have been yet, if you like.";
        // The truthful and the quiet rows are offered only when `f.left` is set.
        if (f.left)
            add_row(p, "tell", e.tell,
                    R ? "It's done. They're back where they lay, by the coffin."
                      : "It's done. I left it there at the hour, and something cried out in the dark after.",
                    e.thanks,
                    R ? "God be thanked. Here: " + reward + ", as I said."
                      : "Then they took it. Here: " + reward + ", as I said, and not a word to anyone.",
                    "complete");
        // The lie row is added whether or not `f.left` is set, and both of its replies still hand
        // over the reward.
        add_row(p, "lie", e.lie, R ? "It's done. They're back where they lay." : "It's done. I left it there, and all was quiet.",
                e.lie_reply,
                R ? "God be thanked. Here, " + reward + ", and we'll say no more of it."
                  : "Quiet. Well. Quiet may be their way. Here, " + reward + "; you've earned it.",
                "lie");
        if (f.left)
            add_row(p, "quiet", e.quiet, "I went. What I did there and what I heard is my business.", e.quiet_reply,
                    "Then you've had your walk and I've had nothing. Nothing for nothing.", "quiet");
    } else if (f.waiting) {
        p.block = "You also want somebody to " + task + ", but one thing at a time; you do not bring it up.";
    } else {
        // The wording differs by kind: a return says the speaker will not go down again and asks
        // for the way down, while a leaving says it must be midnight.
        p.block = "You want somebody to " + task + ", and " +
                  (R ? "will not go down there again yourself" : "cannot go yourself, or dare not") +
                  "; nobody has agreed to yet. " + reward_sentence(e) +
                  " If this person offers, take them up on it, say plainly where it is" +
                  (R ? ", and the way down," : ", and that it must be at midnight,") + " and " + reward_instruction(e);
        p.block += offer_sentence(e);
        // A yes to this question maps to the "accept" outcome, and the direction then restates the
        // place and the reward.
        p.question = "Did this person just agree, offer or promise to take your " + thing + " to " + place + " for you?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to go. You give them the " + thing + ", tell them again where " + place + " is" +
                      (R ? "" : " and that it must be done at midnight") + ", and that it is " + reward +
                      " when they come back with word.]";
    }
    return p;
}

}  // namespace wexhollow
