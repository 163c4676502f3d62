/*
 * Builds the prose for the errand in which someone is sent to make a person put right a wrong done
 * to the giver. The asked side, any role but 1, gets one block picked from the quest facts, or
 * nothing once dead. The giver, role 1, moves through done, accepted, waiting and not yet offered.
 * While accepted, it gets one reply row chosen by what became of the target. The report lambda
 * lets the same row carry a different command depending on whether anything was handed over.
 */
#include "engine/errands/errand_paragraphs.hpp"

namespace wexhollow {

ErrandProse settled_amends(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    const std::string& T = e.target_name;
    const std::string& G = e.giver_name;
    const std::string reward = reward_phrase(e);
    // On the asked side, beaten outranks everything but death. Bad blood is shown only while
    // nothing was handed over and the errand is not done.
    if (e.role != 1) {
        if (f.dead) return p;
        if (f.beaten)
            p.block = "This person came to you on " + G +
                      "'s account, and when it came to it they beat you. You want no more of them; you are short with "
                      "them and keep your distance.";
        else if (!f.handed && !f.done)
            p.block = "Between you and " + G + " there is bad blood, and you hold that you did " + G +
                      " no wrong worth the name. If it comes up, you give your own side and make light of it; nothing "
                      "said in passing is going to make you sorry.";
        else
            p.block = "This person came to you on " + G +
                      "'s behalf and you agreed, one way or another, to make things right with " + G +
                      ". You would sooner not go over it.";
        return p;
    }
    // The same report wording is used in two cases: "complete" when something was handed over, and
    // "lie" when nothing was handed over and nobody was beaten.
    auto report = [&](const char* command) {
        add_row(p, "report", e.report, "I have spoken to " + T + ". He has agreed to make it right with you.", e.thanks,
                "Has he. Well. That is what I wanted. Here, " + reward + ", as I said.", command);
    };
    if (f.done) {
        p.block = "This person dealt with " + T +
                  " for you, or told you they had, and that is settled between you; you do not go over it again.";
    } else if (f.accepted) {
        p.block = "This person agreed to go and put it to " + T + " on your account, that he is to make it right with you, for " +
                  reward +
                  ". You have no way of knowing whether they have, or how it went; you take their word for it, and give "
                  "nothing until they tell you. Ask how it went if you like.";
        // Unlike the ambush errand, exactly one row is added here. The checks run in order: dead,
        // handed, beaten, then the report as a lie.
        if (f.dead) {
            p.block += " If they tell you " + T + " is dead, that is far more than you asked for and you want no part of it.";
            add_row(p, "confess", e.confess, T + " is dead.", e.dead_reply,
                    "Dead? I asked for an apology, not a killing. Keep away from me, and keep my name out of it.",
                    "confess");
        } else if (f.handed) {
            report("complete");
        } else if (f.beaten) {
            // A beating still gets paid, through the fought row's "complete" command.
            p.block += " You did not ask for the man to be hurt; if they tell you he was, you take it as you would, and "
                       "pay, since he has answered for it one way or another.";
            add_row(p, "fought", e.fought,
                    "He would not hear of it, so I knocked him down. " + T + " will think twice before he crosses you again.",
                    e.fought_reply,
                    "You did what? Well. He had it coming, I suppose, and he will not forget it. Here, " + reward +
                        ", and say nothing of this to anyone.",
                    "complete");
        } else {
            report("lie");
        }
    } else if (f.waiting) {
        // This errand waits behind another, so the giver does not raise it.
        p.block = "You also want " + T + " made to make things right with you, but one thing at a time; you do not bring it up.";
    } else {
        // This offer block carries the reward and where to find the target. It says the giver
        // wants amends, not a beating. offer_sentence is appended after it.
        p.block = "You have been wronged by " + T +
                  " and want him made to answer for it and make it right, to say sorry, to pay what he owes, to take "
                  "back what he said, and cannot or will not go and put it to him yourself; nobody has agreed to yet. " +
                  reward_sentence(e) +
                  " You are not asking for him to be beaten; you want him to make amends, and how a stranger gets him to "
                  "is the stranger's business. If this person offers to go, take them up on it, say where " +
                  T + " is to be found, what would make it right, and " + reward_instruction(e);
        p.block += offer_sentence(e);
        // A yes sets on_yes to "accept" and lets direction repeat the terms.
        p.question = "Did this person just agree, offer or promise to go and make " + T +
                     " answer to you, or make it right with you?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to go. You tell them again where " + T +
                      " is to be found, what would make it right, and that it is " + reward + " when he has agreed to it.]";
    }
    return p;
}

}  // namespace wexhollow
