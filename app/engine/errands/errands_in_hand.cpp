/*
 * Turns one errand record and its quest facts into a single sentence, spoken to the person as
 * "you", about what else stands between them and the player, or an empty string when there is
 * nothing to add. errands_in_hand_prose checks, in order, a missing quest or void facts, the
 * homecoming case, role 4, and then each errand kind in turn, returning from the first kind that
 * matches. Anything that matches no kind is an item to get back. The holder's side of that goes
 * through held_item, which reads the facts of a required errand at the same index in all_facts.
 */
#include <string>

#include "engine/errands/errand_state.hpp"

namespace wexhollow {

namespace {

// An item the NPC holds and the player came for on the giver's behalf.
std::string held_item(const ErrandRecord& e, const QuestFacts& f, const std::vector<ErrandRecord>& errands,
                      const std::vector<QuestFacts>& all_facts) {
    std::string held = e.giver_name + "'s " + e.item_name;
    // A brought-and-kept item (item_of set) says nothing while the errand is still waiting its
    // turn.
    if (!e.item_of.empty() && f.waiting) return {};
    // Any sign that the item has left the holder (handed, done or a positive have) wins over the
    // unyielding and required-errand cases below.
    if (f.handed || f.done || f.have > 0)
        return "You gave " + held + " up to this person, who came for it on " + e.giver_name + "'s behalf.";
    // An unyielding holder never reaches the required-errand lookup; rebuffed only adds whether
    // the player was already sent packing.
    if (e.unyielding)
        return "You also have " + held + " in your chest; this person came for it on " + e.giver_name + "'s behalf" +
               (f.rebuffed ? " and you sent them packing. " : ". ") + "You admit nothing of it and will not be moved.";
    // item_of chooses between the kept and the borrowed wording, and the clause is finished by one
    // of the three endings below.
    std::string out = "You also have " + held +
                      (!e.item_of.empty() ? ", brought to you and kept" : ", borrowed and never given back");
    const ErrandRecord* required = required_errand(e, errands);
    if (required == nullptr) return out + ", and you keep finding reasons not to.";
    // Pointer difference gives the required record's position in errands, so the third element
    // gives 2, and its facts are read from all_facts at that position.
    size_t index = static_cast<size_t>(required - errands.data());
    // The bound check makes a required errand with no facts entry count as not done.
    bool done = index < all_facts.size() && all_facts[index].done;
    if (done)
        return out + ", and now that your own " + required->item_name +
               " is home you have no more excuse to keep it; if they ask, you will give it up.";
    return out + ", and you will not part with it until your own " + required->item_name + " is back from " +
           required->target_name + ".";
}

}  // namespace

// Every branch returns directly, so earlier checks take priority over later ones for the same
// record.
std::string errands_in_hand_prose(const ErrandRecord& e, const QuestFacts& f, const std::vector<ErrandRecord>& errands,
                                  const std::vector<QuestFacts>& all_facts) {
    if (e.quest_id.empty() || f.void_) return {};
    // In the homecoming case the argued-round prose is used before the wedding. After it the since
    // line is used, and if that line is empty the kind checks below still run.
    if (wed_carried_through(e, f)) {
        if (!f.wed) return argued_round_prose(e);
        std::string s = since_line(e, f.how);
        if (!s.empty()) return "Since then, and over anything else you have been told of your situation: " + s;
    }
    // Role 4 gets no sentence for any errand kind.
    if (e.role == 4) return {};

    // Most kinds speak only for the giver (role 1); other roles get a line only where a branch
    // tests !giver or a specific role.
    const bool giver = e.role == 1;
    const std::string& target = e.target_name;
    const std::string& giver_name = e.giver_name;
    const std::string& item = e.item_name;

    // Giver lines follow one pattern: done gives a settled sentence and accepted a pending one,
    // and done is tested first so a finished errand never reads as pending.
    if (e.is_travel()) {
        if (giver && f.done) return "This person also went and looked at " + target + " for you, which is settled.";
        if (giver && f.accepted)
            return "They have also agreed to go and see how things stand with " + target +
                   ", and have not yet brought you word.";
        return {};
    }
    if (e.is_beat()) {
        if (giver && f.done) return "This person also dealt with " + target + " for you, which is settled.";
        if (giver && f.accepted)
            return "They have also agreed to go and make " + target +
                   " make things right with you, and have not yet told you how it went.";
        if (!giver && f.beaten) return "This person also beat you, on " + giver_name + "'s account.";
        return {};
    }
    if (e.is_leave_or_return()) {
        std::string place = !e.spot_text.empty() ? e.spot_text : "the place you named";
        if (giver && f.done)
            return "This person also took your " + item + " to " + place + " for you, which is settled.";
        if (giver && f.accepted)
            return "They also have your " + item + " and have agreed to take it to " + place +
                   ", and have not yet told you they have.";
        return {};
    }
    if (e.is_seek()) {
        // The location clause is left out when spot text is empty, so item "ring" gives "look for
        // your ring".
        std::string at = !e.spot_text.empty() ? " at " + e.spot_text : std::string();
        if (giver && f.done) return "This person also went looking for your " + item + at + " for you, which is settled.";
        if (giver && f.accepted)
            return "They have also agreed to look for your " + item + at + ", and have not yet brought you word.";
        return {};
    }
    if (e.is_pray()) {
        std::string place = !e.spot_text.empty() ? e.spot_text : "the place you named";
        if (giver && f.done) return "This person also said a prayer for you, which is settled.";
        if (giver && f.accepted)
            return "They have also agreed to go and pray for you at " + place + ", and have not yet told you they have.";
        return {};
    }
    if (e.is_ask()) {
        if (giver && f.done) return "This person also went to " + target + " for you, which is settled.";
        // The onward hand-off is tested before accepted, so an errand that is both reads as the
        // hand-off.
        if (giver && passes_onward(e) && f.onward)
            return "They also got the truth out of " + target + " for you and are carrying it on to " + e.onward_name +
                   " as you asked; you have paid them already.";
        if (giver && f.accepted)
            return "They have also agreed to get the truth of a matter out of " + target +
                   " for you, and have not yet brought you word.";
        // Roles 2 and 3 get different non-giver lines: role 3 needs done, while role 2 also counts
        // handed.
        if (e.role == 2 && (f.handed || f.done))
            return "This person also got the truth of a matter out of you, on " + giver_name + "'s account.";
        if (e.role == 3 && f.done)
            return "This person also brought you word from " + giver_name + " of what " + target +
                   " had been keeping back.";
        return {};
    }
    if (e.is_ambush()) {
        if (giver && f.done) return "This person also went to " + target + " for you, which is settled.";
        if (giver && f.accepted)
            return "They have also agreed to get the way to one who lifts curses out of " + target +
                   " for you, and have not yet brought you word.";
        // handed or done is tested before directed, so a person who was first misdirected and
        // later got the true way reads as the later outcome.
        if (!giver && (f.handed || f.done))
            return "This person also got the way to the one who lifts curses out of you, on " + giver_name +
                   "'s account, after you had sent them wrong once.";
        if (!giver && f.directed)
            return "You also wrote this person a way down, on " + giver_name + "'s account, and it was not the true one.";
        return {};
    }
    if (e.is_duel()) {
        // Duel prose exists only for the giver; while the duel is not done, cowed, ambushed and
        // accepted are tried in that order.
        if (!giver) return {};
        if (!f.done && f.cowed) return "You are also on your knees to this person in the yard, begging for your life.";
        if (!f.done && f.ambushed)
            return "You also have your sword out against this person in the yard, your two men with you.";
        if (!f.done && f.accepted)
            return "You have also offered this person a fight in the yard, under the moon, for threatening you over the "
                   "church's cup, and they took you up on it; you will take them there of an evening.";
        // A finished duel speaks only when neither the dead flag nor a how of "dead" is set.
        if (f.done && !f.dead && f.how != "dead")
            return "This person also beat you and the men you set on them in the yard, and you bought your life with "
                   "your purse and swore to leave the town; you are a frightened man, and you say nothing of it unasked.";
        return {};
    }
    if (e.is_buy()) {
        if (giver && f.done)
            return "This person also brought you the " + item + " from " + target + ", which is settled.";
        // handed, or a have of 1 or more, means the item is in hand but not yet given over; done
        // still wins because it is tested first.
        if (giver && (f.handed || f.have >= 1)) return "They have the " + item + " from " + target + " on them too.";
        if (giver && f.accepted)
            return "They also have your hood and your money, and have agreed to bring back the " + item + " from " +
                   target + ".";
        if (!giver && (f.handed || f.done))
            return "This person also bought a " + item + " off you, on " + giver_name + "'s account.";
        return {};
    }
    if (e.is_mind()) {
        if (giver && f.done) return "This person also looked in on " + target + " for you, which is settled.";
        if (giver && f.accepted)
            return "They have also agreed to look in on " + target + " for you, and have not yet brought you word.";
        if (!giver && f.checked > 0) return "This person also looks in on you, on " + giver_name + "'s account.";
        return {};
    }
    if (e.is_find()) {
        std::string count = std::to_string(e.count);
        if (giver && f.done) return "This person also brought you " + count + " " + item + ", which is settled.";
        if (giver && f.accepted)
            return "They have also agreed to bring you " + count + " " + item + ", and have not brought them yet.";
        return {};
    }
    if (e.is_deliver()) {
        bool thing_delivery = is_thing_delivery(e);
        bool message = is_message_delivery(e);
        // message takes priority over thing_delivery, and with neither the thing is a letter; item
        // "ring" as a thing delivery gives "the ring".
        std::string thing = message ? "word" : thing_delivery ? "the " + item : "letter";
        // Thing deliveries read as taking something back and others as carrying, so each
        // thing_delivery test comes before its general twin.
        if (giver && f.done && thing_delivery)
            return "This person also took " + thing + " back to " + target + " for you, which is settled.";
        if (giver && f.done) return "This person also carried your " + thing + " to " + target + " for you, which is settled.";
        if (giver && passes_thing_onward(e) && f.onward)
            return "They also took " + thing + " back to " + target +
                   " for you and told him the truth of it; you have begged them to go back and plead with him to let "
                   "the matter rest, and have not yet heard what he said.";
        if (giver && f.accepted && thing_delivery)
            return "They have also agreed to take " + thing + " back to " + target + ", and have not yet told you it is there.";
        if (giver && f.accepted)
            return "They have also agreed to carry your " + thing + " to " + target +
                   ", and have not yet told you it is there.";
        if (!giver && (f.handed || f.done) && thing_delivery) return "This person also brought your " + item + " back to you.";
        // The wording picks "word" or "a letter" from message alone, since thing deliveries were
        // handled just above.
        if (!giver && (f.handed || f.done))
            return "This person also brought you " + std::string(message ? "word" : "a letter") + " from " + giver_name + ".";
        return {};
    }
    // An item to get back.
    if (!giver) return held_item(e, f, errands, all_facts);
    // lied is tested before plain done so the item reads as lost, not recovered.
    if (f.done && f.how == "lied")
        return "This person also went to " + target + " for your " + item +
               " and came back saying he never had it; you believed them, and the thing is lost to you.";
    if (f.done) return "This person also got your " + item + " back from " + target + " for you, which is settled.";
    // have comes before accepted, so an item already in hand outranks a bare agreement.
    if (f.have >= 1) return "They have your " + item + " on them too, which " + target + " had.";
    if (f.accepted) return "They have also agreed to get your " + item + " back from " + target + ", and have not brought it yet.";
    return {};
}

}  // namespace wexhollow
