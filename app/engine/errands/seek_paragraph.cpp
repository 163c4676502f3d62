/*
 * Builds the persona text for an errand to look for a lost animal. It picks a block from the quest
 * facts: settled with no find, found and fetched home, found but not yet fetched, accepted,
 * waiting, or not yet offered. The wording changes on whether a last-seen spot is known. Only the
 * accepted case adds reply rows, and only the unoffered case adds the yes/no question, the
 * "accept" outcome and the stage direction.
 */
#include "engine/errands/errand_paragraphs.hpp"

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

ErrandProse settled_find(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    // Any role other than 1 gets an empty ErrandProse.
    if (e.role != 1) return p;
    const std::string thing = !e.item_name.empty() ? e.item_name : "animal";
    const bool spot = !e.spot_text.empty();
    const std::string at_spot = spot ? " at " + e.spot_text : "";
    const std::string reward = reward_phrase(e);
    // A done quest with a recorded `how`, or with nothing seen, counts as settled without a find.
    // The next two branches are therefore reached only when done, `how` is empty and `seen` is
    // true, and `gone` then chooses between fetched home and not yet fetched.
    if (f.done && (!f.how.empty() || !f.seen)) {
        p.block = "This person went looking for your " + thing + at_spot +
                  " and came back and told you what they found, or would not; either way it is settled between you, and "
                  "you do not ask again.";
    } else if (f.done && f.gone) {
        p.block = "This person found your " + thing +
                  " for you, with what was found with it, and told you where; you went and fetched the lot home the next "
                  "morning, and they are all under your roof now and doing well. You will not part them from each other "
                  "until they are older, and you say so to anyone who suggests it. You do not raise the errand, but if "
                  "this person asks after them you tell them gladly how they are keeping, in a sentence or two.";
        // The news sentence is quoted in only when the record has news.
        if (!e.news.empty()) p.block += " When they ask, this is how you put it: " + in_quotes(e.news);
    } else if (f.done) {
        p.block = "This person found your " + thing +
                  " for you, with what was found with it, and told you where, and you gave them what you promised. You "
                  "have not fetched them home yet, but mean to, as soon as you can; if this person asks, say so. You do "
                  "not raise the errand yourself.";
    } else if (f.accepted) {
        p.block = "This person agreed to look for your " + thing + at_spot + " and come back and tell you what they found, for " +
                  reward + ". You have no way of knowing whether they have been" +
                  (spot ? "" : ", or where they looked, since you do not know where it went") +
                  "; you take their word for what they found, and give nothing until they tell you. Ask if they have been "
                  "yet, if you like.";
        // Rows are offered only once `f.seen` is set, and there is no lie row here, so the player
        // cannot claim a find before the animal has been seen.
        if (f.seen) {
            // With a spot, the claimed line reads "Alive and well, at <spot>."; without a spot it
            // ends at "Alive and well.".
            add_row(p, "tell", e.tell, "I found your " + thing + ". Alive and well" + (spot ? ", at " + e.spot_text : "") + ".",
                    e.thanks, "God be thanked. Here: " + reward + ", as I said.", "complete");
            add_row(p, "quiet", e.quiet, "I went and I looked. What I found is my business.", e.quiet_reply,
                    "Then you've had your walk and I've had nothing. Nothing for nothing.", "quiet");
        }
    } else if (f.waiting) {
        p.block = "You also want somebody to look for your " + thing + at_spot +
                  ", but one thing at a time; you do not bring it up.";
    } else {
        // Without a spot, the speaker sends the player to ask the neighbours and is told to name
        // no place, so the model does not invent one.
        if (spot)
            p.block = "Your " + thing + " has not come home, and was last seen at " + e.spot_text +
                      "; you want somebody to look for it there and bring you word, and cannot go yourself. Nobody has "
                      "agreed to yet. " +
                      reward_sentence(e) + " If this person offers, take them up on it, say plainly where it was last seen and " +
                      reward_instruction(e);
        else
            p.block = "Your " + thing +
                      " has not come home, and you do not know where it went: you have asked round the neighbourhood and "
                      "been told nothing. You want somebody to ask the neighbours where you cannot, look for it, and bring "
                      "you word, and cannot go yourself. Nobody has agreed to yet. " +
                      reward_sentence(e) +
                      " If this person offers, take them up on it, say plainly that nobody will tell you where it went, "
                      "send them to ask round the neighbours, and " +
                      reward_instruction(e) + " You name no place, because you do not know one.";
        // The offer sentence is appended to both unoffered versions.
        p.block += offer_sentence(e);
        p.question = "Did this person just agree, offer or promise to go and look for your " + thing + at_spot + " for you?";
        p.on_yes = "accept";
        // The direction repeats either the last-seen spot or the advice to ask the neighbours,
        // matching the block chosen above.
        p.direction = spot ? "[They have agreed to go. You tell them again where your " + thing +
                                 " was last seen, and that it is " + reward + " when they come back with word.]"
                           : "[They have agreed to go. You tell them again that none of the neighbours would say where your " +
                                 thing + " went, that the neighbours may tell a stranger more, and that it is " + reward +
                                 " when they come back with word.]";
    }
    return p;
}

}  // namespace wexhollow
