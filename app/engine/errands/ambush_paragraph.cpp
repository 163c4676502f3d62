/*
 * Builds the prose for the errand in which someone is sent to a person to get the way to a
 * curse-lifter. The result differs by which side of the errand this soul is on and how far the
 * quest facts say it has gone. A soul whose role is not 1 is the one asked. It gets only a block
 * of text, or nothing once dead. The giver, role 1, gets a block and, while the errand is
 * accepted, reply rows. Before anyone has agreed, the giver also gets a yes-or-no question with
 * its command and the direction that follows a yes.
 */
#include "engine/errands/errand_paragraphs.hpp"

namespace wexhollow {

ErrandProse settled_ambush(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    const std::string& T = e.target_name;
    const std::string& G = e.giver_name;
    const std::string reward = reward_phrase(e);
    // The asked side comes first. Death leaves the prose empty, and handed or done wins over
    // directed.
    if (e.role != 1) {
        if (f.dead) return p;
        if (f.handed || f.done)
            p.block = "This person came to you on " + G +
                      "'s account for the way to one who lifts curses; you sent them wrong the first time, to where "
                      "friends of yours were waiting, and when they came back on their feet you gave them the true way. "
                      "You are frightened of them and would sooner not go over it.";
        else if (f.directed)
            p.block = "This person came to you on " + G +
                      "'s account for the way to one who lifts curses, and you wrote them a way down, not the true one. "
                      "You know where it sends them and who waits there; you give nothing of that away, and if they ask "
                      "again you tell them to go where the paper says.";
        else
            p.block = "You know of one who lifts curses, and you know the way to them; " + G +
                      " may have heard as much. You say nothing of it unasked, and nothing said in passing gets it out of "
                      "you.";
        return p;
    }
    // The giver's stages are checked in this order: done, accepted, waiting, then not yet offered.
    if (f.done) {
        p.block = "This person went to " + T +
                  " for you and came back with the name of one who can lift what is on you, or would not say; either "
                  "way it is settled between you, and you do not ask again.";
    } else if (f.accepted) {
        p.block = "This person agreed to go to " + T +
                  " at the Hole in the Wall and get out of them the way to one who can lift the curse you believe is on "
                  "you, for " +
                  reward +
                  ". You have no way of knowing whether they have been, or what they were told; you take their word for "
                  "it, and give nothing until they tell you. Ask if they have been yet, if you like.";
        // Once the target is dead, only the confess row is offered, and the function returns
        // before the tell and lie rows are added.
        if (f.dead) {
            p.block += " If they tell you " + T + " is dead, the way has gone with them.";
            // Each add_row call pairs the record's own line and reply with written-in wording, and
            // ends with the command word for the row.
            add_row(p, "confess", e.confess, T + " is dead. Whatever they knew of your curse-lifter went with them.",
                    e.dead_reply, "Dead? Then there is no help for me. Leave me be.", "confess");
            return p;
        }
        // The tell row exists only once the way was handed over, and its command is "complete".
        if (f.handed)
            add_row(p, "tell", e.tell, "I got it out of " + T + ". I know who it is now, and where.", e.thanks,
                    "Then there is hope yet. Here, " + reward + ", as I said.", "complete");
        // The lie row is offered at every accepted stage short of death, even after the way was
        // handed over.
        add_row(p, "lie", e.lie, "I spoke to " + T + ". There is no such person; it was drink talking.", e.lie_reply,
                "No one? Then God help me. Here, " + reward + "; you went, at least.", "lie");
        // Keeping the answer back is only possible once something was handed over.
        if (f.handed)
            add_row(p, "quiet", e.quiet, T + " told me. I am keeping it to myself.", e.quiet_reply,
                    "Keeping it? Then you have wasted your walk and my hope. Nothing for nothing.", "quiet");
    } else if (f.waiting) {
        // Another errand is ahead of this one, so the giver stays silent on it.
        p.block = "You also want the way to one who lifts curses got out of " + T +
                  ", but one thing at a time; you do not bring it up.";
    } else {
        // This offer block carries the reward, where to find the target and the limit on inventing
        // the curse-lifter. offer_sentence is appended after it.
        p.block = "You believe a curse is on you, and have heard that " + T +
                  ", who drinks at the Hole in the Wall, knows of one who can lift it; you will not be seen in that "
                  "house yourself. Nobody has agreed to go yet. " +
                  reward_sentence(e) + " You know only that " + T +
                  " is said to know; do not invent who the curse-lifter might be. If this person offers to go, take them "
                  "up on it, say where " +
                  T + " is to be found, what has befallen you, and " + reward_instruction(e);
        p.block += offer_sentence(e);
        // A yes to this question applies on_yes, and direction is the giver's next line.
        p.question = "Did this person just agree, offer or promise to go to " + T +
                     " and find out the way to one who can lift the curse?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to go. You tell them again where " + T +
                      " is to be found, what has befallen you, and that it is " + reward +
                      " when they come back with the name.]";
    }
    return p;
}

}  // namespace wexhollow
