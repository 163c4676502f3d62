/*
 * Builds what the NPC knows and may do about one errand of going to look at someone: a block of
 * prose for the prompt and, depending on the quest facts, reply rows or one yes/no question. The
 * facts pick one of four cases: done, accepted, waiting, or not yet asked. The first case that
 * holds wins. Only the not-yet-asked case sets question, on_yes and direction, so only there does
 * a yes from the judge move the errand on.
 */
#include "engine/errands/errand_paragraphs.hpp"

namespace wexhollow {

ErrandProse settled_visit(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    // Any role other than 1 gets only this sentence, with no rows, question or direction, whatever
    // the facts say.
    if (e.role != 1) {
        p.block = "You know nothing of anyone being sent to look at you, and nothing in this conversation tells you.";
        return p;
    }
    const std::string& T = e.target_name;
    const std::string reward = reward_phrase(e);
    // Done is tested before accepted, so an errand with both set reads as settled and offers no
    // rows.
    if (f.done) {
        p.block = "This person went and looked at " + T +
                  " for you and came back and told you what they saw, or would not; either way it is settled between "
                  "you, and you do not ask again.";
    } else if (f.accepted) {
        p.block = "This person agreed to go and see how things stand with " + T + " and come back and tell you, for " +
                  reward +
                  ". You have no way of knowing whether they have been; you take their word for what they saw, and give "
                  "nothing until they tell you. Ask if they have been yet, if you like.";
        // The truthful report is offered only after f.seen is set. The lie row below has no such
        // gate, so before seeing it is the only row the NPC offers.
        if (f.seen)
            add_row(p, "tell", e.tell, "I went. " + T + " is where you said, and going about the day.", e.thanks,
                    "Is that so. Well, that is something to know. Here: " + reward + ", as I said.", "complete");
        add_row(p, "lie", e.lie, "I went. Things are bad with " + T + "; you were right to worry.", e.lie_reply,
                "I knew it. God help us. Here, " + reward + "; you have earned it.", "lie");
        // Keeping quiet needs f.seen as well, so it appears together with the truthful row.
        if (f.seen)
            add_row(p, "quiet", e.quiet, "I went and I saw. What I saw is my business.", e.quiet_reply,
                    "Then you have wasted your walk and my time. Nothing for nothing.", "quiet");
    } else if (f.waiting) {
        // Waiting holds the errand back entirely: no rows and no question, so nothing said can
        // accept it yet.
        p.block = "You also want somebody to go and look at " + T + " for you, but one thing at a time; you do not bring it up.";
    } else {
        p.block = "You want to know how things stand with " + T +
                  " and cannot go and look yourself, or will not be seen to; nobody has agreed to go for you yet. " +
                  reward_sentence(e) + " You do not want " + T +
                  " spoken to, only looked at. If this person offers to go, take them up on it, say where " + T +
                  " is to be found and " + reward_instruction(e);
        // The offer sentence is appended after the reward instruction, so it is the last thing in
        // the block.
        p.block += offer_sentence(e);
        // This branch alone sets a question. A yes yields on_yes "accept", and the bracketed
        // direction is the line the NPC says in that case.
        p.question = "Did this person just agree, offer or promise to go and look at " + T + " for you and bring you word?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to go. You tell them again where " + T + " is to be found, that they are not to speak to " +
                      T + ", and that it is " + reward + " when they come back with word.]";
    }
    return p;
}

}  // namespace wexhollow
