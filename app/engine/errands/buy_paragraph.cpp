/*
 * Builds the paragraph for an errand in which the player carries the giver's hood and money to a
 * charm-maker and brings back the item. Any role other than 1 is voiced as the charm-maker. The
 * giver's states are tested in order: done, accepted, waiting, and otherwise on offer. Only an
 * accepted errand with the item in hand lays rows, one to tell the truth and one to lie.
 */
#include "engine/errands/errand_paragraphs.hpp"

namespace wexhollow {

ErrandProse settled_buy(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    const std::string& T = e.target_name;
    const std::string& G = e.giver_name;
    const std::string& item = e.item_name;
    const std::string reward = reward_phrase(e);
    // A dead seller says nothing, and an empty prose comes back.
    if (e.role != 1) {
        if (f.dead) return p;
        // The seller states terms until the hood is handed or the errand is done; either fact
        // switches to the finished bargain.
        if (!f.handed && !f.done)
            p.block = "You make charms against curses, for a price: a garment the sufferer has worn, and money. You say "
                      "nothing of " +
                      G + " unasked, and nothing said in passing moves your price.";
        else
            p.block = "This person came to you on " + G + "'s account and bought a " + item + " off you for " + G +
                      "'s own hood and your price in money. The bargain is made and you do not go over your terms again.";
        return p;
    }
    if (f.done) {
        p.block = "This person went to " + T + " for you with your hood and your money and brought you back the " + item +
                  "; it is settled between you, and whether it works is between you and God.";
    } else if (f.accepted) {
        p.block = "This person agreed to take your hood and your money to " + T + " and bring back the " + item + ", for " +
                  reward + ". You have no way of knowing what " + T + " asked of them; you give nothing until the " +
                  item + " is in your hand.";
        // The death sentence is appended rather than replacing the block, so the in-hand sentences
        // and rows below can still follow it.
        if (f.dead)
            p.block += " If they tell you " + T + " is dead, there is no " + item +
                       " to be had, and your hood and money are gone with the errand.";
        // Either a handed flag or any count held counts as having the item with them.
        if (f.handed || f.have > 0) {
            p.block += " They have it with them now.";
            // Each non-empty line on the record (tell, thanks) overrides its default, and picking
            // this row runs "complete".
            add_row(p, "tell", e.tell, "Here is your " + item + ". " + T + " took the hood and the money, as you said.",
                    e.thanks, "Give it here. Here, " + reward + ", as I said. Now we shall see.", "complete");
            // The lie row runs "lie", and the giver's reply pays back the claimed extra as well as
            // the reward.
            add_row(p, "lie", e.lie, "Here is your " + item + ". " + T + " wanted twice the money; I made up the rest.",
                    e.lie_reply, "Twice? Thief. Here, then, what you are out of pocket, and " + reward + " besides.", "lie");
        }
    } else if (f.waiting) {
        p.block = "You also have a " + item + " to send for from " + T + ", but one thing at a time; you do not bring it up.";
    } else {
        p.block = "You know now that " + T +
                  " can lift the curse you believe is on you, and will not go yourself; the price is a garment of yours "
                  "off your own head and a sum of money, and you want a stranger to carry both and bring back the " +
                  item + ". Nobody has agreed to yet. " + reward_sentence(e) +
                  " If this person offers to go, take them up on it, say where " + T + " is to be found, what " + T +
                  " asks, and " + reward_instruction(e);
        // offer_sentence adds nothing when the record has no offer line.
        p.block += offer_sentence(e);
        p.question = "Did this person just agree, offer or promise to take your hood and your money to " + T +
                     " and bring back the " + item + "?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to go. You give them the hood and the money, tell them again where " + T +
                      " is to be found, and that it is " + reward + " when they come back with the " + item + ".]";
    }
    return p;
}

}  // namespace wexhollow
