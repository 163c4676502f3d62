/*
 * Builds the giver's prose for an errand to have a prayer said at a place; any role other than 1
 * gets empty prose.
 */
#include "engine/errands/errand_paragraphs.hpp"

namespace wexhollow {

ErrandProse settled_prayer(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    if (e.role != 1) return p;
    // Falls back to "the place you named" when spot_text is empty.
    const std::string place = !e.spot_text.empty() ? e.spot_text : "the place you named";
    const std::string reward = reward_phrase(e);
    if (f.done) {
        p.block = "This person went and said a prayer for you at " + place +
                  ", or told you they had, and that is settled between you; you are grateful, and you do not ask again.";
    } else if (f.accepted) {
        p.block = "This person agreed to go to " + place + " and pray there for you, for " + reward +
                  ". You have no way of knowing whether they have; you take their word for it, and give nothing until they "
                  "tell you. Ask if they have been yet, if you like.";
        // The report row counts as complete only once prayed is set; otherwise its command is lie.
        add_row(p, "report", e.report, "I went to " + place + " and said your prayer.", e.thanks,
                "God bless you for it. Here, " + reward + ", as I said.", f.prayed ? "complete" : "lie");
    } else if (f.waiting) {
        p.block = "You also want a prayer said for you at " + place + ", but one thing at a time; you do not bring it up.";
    } else if (f.unlearned) {
        p.block = "You want a prayer said for you at " + place +
                  ", and cannot go yourself, but this is not somebody you would trust with a prayer, they do not strike "
                  "you as a praying sort, so you keep it to yourself and do not ask.";
    } else {
        p.block = "You want a prayer said for you at " + place +
                  ", and cannot go yourself; nobody has agreed to go for you yet. " + reward_sentence(e) +
                  " If this person offers to, take them up on it, say plainly where it is and " + reward_instruction(e);
        p.block += offer_sentence(e);
        p.question = "Did this person just agree, offer or promise to go and pray at " + place + " for you?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to go. You tell them again where " + place +
                      " is, what they are to pray for, and that it is " + reward + " when they come back.]";
    }
    return p;
}

}  // namespace wexhollow
