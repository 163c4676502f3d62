/*
 * Builds what the NPC says when the player confronts it over the church cup and it answers with a
 * challenge to fight in a yard. States are tested in order: done, cowed, ambushed, accepted, and
 * otherwise on offer unless the errand is waiting. The accepted text depends on whether it is dark
 * at the approach hour and on whether the player came to the door. Cowed lays the single "spare"
 * row, and only the offer state sets the question, the "accept" command and the direction.
 */
#include "engine/errands/errand_paragraphs.hpp"

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

ErrandProse settled_beating(const ErrandRecord& e, const QuestFacts& f, const Approach& approach) {
    ErrandProse p;
    // Only role 1 speaks of this errand.
    if (e.role != 1) return p;
    // An empty spot_text falls back to "the empty yard".
    const std::string place = !e.spot_text.empty() ? e.spot_text : "the empty yard";
    const double h = approach.hour;
    // An hour of -1.0 is never dark; otherwise it is dark when fast_travel_from <= hour <
    // fast_travel_to, so with 20 to 24 an hour of 21.5 is dark and 19.0 is not.
    const bool dark = h != -1.0 && e.fast_travel_from <= h && h < e.fast_travel_to;
    if (f.done) {
        // If the NPC died, by the how word or by the dead fact, it has nothing to say.
        if (f.how == "dead" || f.dead) return p;
        p.block = "This person beat the men you brought to the yard and beat you, and you begged your life of them and "
                  "bought it with every groschen you had. You have left the town for good and are not to be met; if you "
                  "are, you are a frightened man who wants nothing but to be let go.";
    } else if (f.cowed) {
        p.block = "This person has just beaten the two men you brought to the yard to set on them from behind, and you "
                  "are on your knees in front of them with your sword down. You are begging for your life: you will give "
                  "them every groschen you have, you will leave the town tonight and never come back, anything. You mean "
                  "it. You are not clever now, and you do not argue.";
        // The record's spare and spare_reply lines override the defaults, and picking the row runs
        // "complete".
        add_row(p, "spare", e.spare, "Your purse. All of it. Then run, and if I see you in this town again I'll finish it.",
                e.spare_reply, "Here -- here, take it, it's all there. You'll not see me again. I swear it.", "complete");
    } else if (f.ambushed) {
        p.block = "You are in the yard with your sword out and the two men you hired at this person's back; there is "
                  "nothing to talk about and you say so.";
    } else if (f.accepted) {
        // The offer to drink until dark is added only when all six fast-travel lines exist
        // (has_fast_travel_wait); otherwise the sentence ends at a full stop.
        std::string timing =
            dark ? "It is dark and you are ready to go now, this moment, if they are; you say so."
                 : std::string("It is not dark yet; you tell them to find you here after dark, and you will take them "
                               "there yourself") +
                       (has_fast_travel_wait(e)
                            ? " -- or, if they cannot wait to be beaten, they can drink with you till it is and go then."
                            : ".");
        // door picks which of two openings is used; the rest of the block is the same for both.
        std::string opening =
            f.door ? "This person came to your door after the church's cup, threatened to break your chest open and your "
                     "nose with it, and you laughed at them -- and then offered them a fight, man to man, in " +
                         place + ", and they took you up on it on the spot. The cup is still where it was. "
                   : "This person came to you knowing the church's cup came out of your chest, and threatened you with "
                     "the bailiff over it. You did not give an inch: you offered them a fight, man to man, in " +
                         place + ", and they took you up on it. ";
        p.block = opening + "You have two men who will be waiting there to see it goes your way, which this person does "
                            "not know. " +
                  timing +
                  " You are easy and a little mocking about it. You do not speak of the cup or of the bell-ringer "
                  "unasked, and you admit nothing.";
    } else if (!f.waiting) {
        // Reached only when not waiting; a waiting errand leaves every field empty.
        p.block = "This person has come to threaten you: they know the church's silver cup came out of your chest, and "
                  "they want you to leave the bell-ringer be, or the bailiff will hear of it. You will not be frightened "
                  "by a stranger. You deny nothing and admit nothing, and you answer the threat with one of your own: if "
                  "they want it settled, settle it like men, in " +
                  place +
                  ", and they can find you in the tavern any evening when they have the stomach for it. You keep your "
                  "two friends to yourself.";
        // The offer is quoted inline here with its own lead-in rather than through offer_sentence.
        if (!e.offer.empty()) p.block += " When it comes to it, this is how you put it: " + in_quotes(e.offer);
        p.question = "Did this person just agree to fight you in the yard, or to meet you for it?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to the fight. You tell them again where: " + place +
                      ", of an evening, and that you will take them there yourself when they come for you.]";
    }
    return p;
}

}  // namespace wexhollow
