/*
 * Builds the prose for an errand to look in on someone a set number of times. Any role other than
 * 1 sees the target's view. Role 1 sees the giver's, chosen by whether the errand is done,
 * accepted, waiting behind another, or not yet offered.
 */
#include "engine/errands/errand_paragraphs.hpp"

namespace wexhollow {

namespace {

// A count of 1 gives "once", 2 gives "twice" only when twice is set, and any other count "n
// times", so 2 with twice false reads "2 times".
std::string times_word(int32_t n, bool twice) {
    if (n == 1) return "once";
    if (n == 2 && twice) return "twice";
    return std::to_string(n) + " times";
}

}  // namespace

ErrandProse settled_mind(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    const std::string& T = e.target_name;
    const std::string& G = e.giver_name;
    if (e.role != 1) {
        // A dead target gets no prose. With no visits counted it knows of none.
        if (f.dead) return p;
        if (f.checked <= 0)
            p.block = "You know nothing of anyone being sent to look in on you, and nothing in this conversation tells you.";
        else
            p.block = "This person has looked in on you " + times_word(f.checked, false) + " on " + G +
                      "'s account, asking how you keep. You are touched that " + G +
                      " troubles, and a little tired of being fussed over.";
        return p;
    }
    const std::string reward = reward_phrase(e);
    // A count below 1 is treated as a single visit.
    const int32_t n = e.count < 1 ? 1 : e.count;
    const std::string visits = std::to_string(n) + (n == 1 ? " visit" : " visits");
    const std::string times = times_word(n, true);
    if (f.done) {
        p.block = "This person looked in on " + T +
                  " for you, or told you they had, and that is settled between you; you are grateful, and you do not ask "
                  "again.";
    } else if (f.accepted) {
        p.block = "This person agreed to look in on " + T + " for you, " + times + ", some hours apart, and tell you how " + T +
                  " is keeping, for " + reward +
                  ". You have no way of knowing whether they have; you take their word for it, and give nothing until they "
                  "tell you. Ask how " +
                  T + " is, if you like.";
        // A dead target leaves only the confess row, with no report.
        if (f.dead) {
            p.block += " If they tell you " + T + " is dead, it is the thing you were afraid of.";
            add_row(p, "confess", e.confess, T + " is dead. I am sorry.", e.dead_reply,
                    "Dead. God rest him. I knew it, I knew it. Go on, leave me be.", "confess");
            return p;
        }
        const int32_t c = f.checked;
        // With 3 visits wanted and 1 reported, the block adds "once, which is not all of it". The
        // report row's command is "lie" whenever fewer than the full count are recorded, including
        // none.
        if (c > 0 && c < n)
            p.block += " So far they say they have been " + times_word(c, false) + ", which is not all of it.";
        add_row(p, "report", e.report, "I have looked in on " + T + " " + times + ", as you asked. Keeping well enough.",
                e.thanks, "Thank God for that. You have taken a weight off me. Here, " + reward + ", as I said.",
                c < n ? "lie" : "complete");
    } else if (f.waiting) {
        p.block = "You also want somebody to look in on " + T + " for you, but one thing at a time; you do not bring it up.";
    } else {
        p.block = "You are worried for " + T + " and want somebody to look in on him " + times +
                  ", some hours apart, and tell you how he is keeping; you cannot keep doing it yourself. Nobody has "
                  "agreed to yet. " +
                  reward_sentence(e) + " If this person offers to, take them up on it, say where " + T +
                  " is to be found and " + reward_instruction(e);
        p.block += offer_sentence(e);
        p.question = "Did this person just agree, offer or promise to look in on " + T + " for you and tell you how he is?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to. You tell them again where " + T + " is to be found, that it is " + visits +
                      " you want, hours apart, and that it is " + reward + " when they come back with word.]";
    }
    return p;
}

}  // namespace wexhollow
