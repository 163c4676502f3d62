/*
 * Builds the prose block, dialogue rows and command hooks that brief a person about getting an
 * item back from a holder. get_back_paragraph sends every role other than 1 to holder_side. For
 * role 1 it steps through waiting, done, item in hand with a lie row, item in hand, not yet
 * accepted, and finally taken_paragraph for an accepted errand still under way. Each stage fills
 * one ErrandProse and returns. taken_paragraph writes a base block first and then appends to it
 * or, in the denounced case, replaces it, according to how far the player has got with the holder.
 */
#include "engine/errands/errand_paragraphs.hpp"

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace {

// Only a thanks line written for the exposed endings, and chosen for one,
// means the player found a hold over the holder.
bool hold_found(const ErrandRecord& e, const QuestFacts& f) {
    // Both conditions are needed: an exposed ending with no written exposed thanks adds no hold
    // sentence.
    return !e.thanks_exposed.empty() && (f.how == "exposed" || f.how == "exposed_paid");
}

// Starts with a space so it can be appended straight after a block's last sentence.
std::string hold_sentence(const std::string& target) {
    return " Whatever hold they found over " + target +
           " has bought you more than the thing itself, as your written thanks say; you do not ask what the hold was.";
}

// Linear search that returns the first outcome with a matching key, or nullptr when none has it.
const ToldOutcome* told_outcome(const ErrandRecord& e, std::string_view key) {
    for (const auto& t : e.told_outcomes)
        if (t.key == key) return &t;
    return nullptr;
}

// Speaks for the holder. Once handed, done or have is set, the block is a short closed sentence
// and nothing else is added.
ErrandProse holder_side(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    const std::string held = e.giver_name + "'s " + e.item_name;
    if (f.handed || f.done || f.have > 0) {
        p.block = "You gave " + held + " up to this person, who came for it on " + e.giver_name +
                  "'s behalf. It is out of your hands now and you would sooner not talk about it.";
        return p;
    }
    // item_of chooses between the kept and the borrowed wording; both then tell the holder to
    // deflect and keep the item.
    p.block = "You have " + held +
              (!e.item_of.empty()
                   ? ", which was brought to you and which you kept, and you mean to keep it; you have a use for it."
                   : ", borrowed and never given back, and you keep finding reasons not to.") +
              " If this person brings it up, make your excuses and keep it; nothing said in passing is going to part "
              "you from it.";
    // Only unyielding holders get the offence text and, when a seen-with name is set, the night
    // secret; seen decides whether the player already knows it.
    if (e.unyielding) {
        p.block += std::string(" Being asked for it at all offends you") +
                   (f.rebuffed ? ", and this person has asked already and been told; if they try again you are "
                                 "shorter with them still."
                               : "; you take it as an accusation, and say so, coldly.") +
                   " No argument, threat or offer of money moves you, and you would sooner end the conversation than "
                   "hear one out.";
        if (!e.seen_with_name.empty()) {
            if (f.seen)
                p.block += " This person found you in the night where you should never have been, in " +
                           e.seen_with_name +
                           "'s bed, and you know it. You are frightened of what they could do with that, and it "
                           "shows: you bluster, you lower your voice, you ask what they want. You do not deny it, and "
                           "you do not give the thing up here; that is said between you where the game has its own "
                           "words for it.";
            else
                p.block += " You have a secret of your own: your nights are not spent where a man of your standing's "
                           "should be, and nobody knows it. You never speak of where you sleep, and a question about it "
                           "makes you short.";
        }
    }
    // The dispute note is appended for unyielding and ordinary holders alike.
    if (e.dispute)
        p.block += " Between you and " + e.giver_name + " there is a grievance over it, and you hold that " +
                   e.giver_name + " is in the wrong.";
    return p;
}

// Taken and not brought: how far the player has got with the holder.
void taken_paragraph(const ErrandRecord& e, const QuestFacts& f, const Approach& approach, int32_t meetings,
                     ErrandProse& p) {
    const std::string& target = e.target_name;
    const std::string yours = "your " + e.item_name;
    const std::string R = reward_phrase(e);
    // Base block for an accepted errand. The branches below append to it or overwrite it, and when
    // none applies it stands alone.
    p.block = "This person has already agreed to get " + yours + " back from " + target + " for " + R +
              ", and has not brought it yet. Ask how it goes if you like, but you give nothing until it is in your "
              "hands.";
    // Denouncing ends the errand without the item, so the block is replaced with = rather than
    // appended.
    if (unyielding_seen(e) && f.denounced) {
        p.block = "This person went after " + yours + " for you and has come back without it. They found " + target +
                  " out in the night where he should never have been, in " + e.seen_with_name +
                  "'s bed, and rather than trade their silence for the thing they mean to tell the parish, or have "
                  "already. You do not know this until they tell you. Hear it: the paper is not coming back, and you "
                  "must decide what you make of that. Whatever " +
                  target +
                  " meant to do with it is finished, since nobody will take the word of a priest found in a woman's "
                  "bed, and you are safe without it; but it was not what you asked for, and you have nothing to give "
                  "for it.";
        // When no told outcome is keyed "denounced", empty strings go in place of the told row and
        // reply, beside the fixed wording.
        const ToldOutcome* told = told_outcome(e, "denounced");
        add_row(p, "report_denounced", told ? told->told : "",
                "I found " + target + " where he should not be, and I am not keeping it quiet. Your paper stays with him.",
                told ? told->told_reply : "", "Then it stays with him, and let him try to use it now. God forgive us both.",
                "complete");
        return;
    }
    // The three rebuff branches follow how much the person has heard: named means the helper was
    // already named, told_rebuffed means the refusal was reported, and otherwise the report is
    // still to come.
    if (has_rebuff_lines(e) && f.rebuffed) {
        const std::string& helper = e.helper_name;
        if (f.named) {
            p.block += " They have been to " + target + " about it, and " + target +
                       " took offence and would not hear of it; you expected no better. You want " + yours +
                       " out of his chest regardless, and you have told them so, and named " + helper +
                       ", the servant girl who keeps the house he lodges in and is about outside it by day: a word "
                       "from her would get them in, and she has her price. You do not say the word steal, and you do "
                       "not want to hear how it is done, nor whether " +
                       helper + " has been any help; that is between them and her.";
        } else if (f.told_rebuffed) {
            p.block += " They have been to " + target +
                       " about it, and told you he took offence and would not hear of it; you expected no better. You "
                       "want " +
                       yours + " out of his chest regardless, and you have said so, and named " + helper +
                       ", the servant girl who keeps the house he lodges in and is about outside it by day, whose word "
                       "would get them in, and who has her price. They have not yet said whether they will go to her. "
                       "You do not say the word steal, and you do not want to hear how it is done.";
            // Helper rows are added with no group here, because the refusal has already been
            // reported.
            named_more_rows(e, helper, p, "");
        } else {
            p.block += " They have been to " + target +
                       " about it. You do not yet know how it went: you have just asked, and wait to hear. If he would "
                       "not hear of it, you expect no better of him, and you want " +
                       yours + " out of his chest regardless; you will say so, and name " + helper +
                       ", the servant girl who keeps the house he lodges in and is about outside it by day, whose word "
                       "would get them in, and who has her price. You do not say the word steal, and you do not want to "
                       "hear how it is done.";
            // The report row carries the told_rebuffed command, and it shares the report_rebuffed
            // group with the helper rows added after it.
            add_row(p, "report_rebuffed", e.rebuffed_row, "He would not hear a word of it. He showed me the door.",
                    e.greet_rebuffed, "", "told_rebuffed");
            // The group is set on the row just added, so this must stay directly after add_row.
            p.rows.back().group = "report_rebuffed";
            named_more_rows(e, helper, p, "report_rebuffed");
        }
        return;
    }
    // Reached only when neither the denounced branch nor the rebuff branch returned; rebuffed and
    // seen each change a clause.
    if (unyielding_seen(e)) {
        p.block += " You know " + target + " will never give it up for the asking" +
                   (f.rebuffed ? ", and they have been to him and found that out; you expected no better" : "") +
                   ". What you also know is that " + target +
                   " hides where he spends his nights, and a man with a secret of his own can be made to give up "
                   "somebody else's. You do not know what the secret is" +
                   (f.seen ? ", but they have found it out: they saw him in the night in " + e.seen_with_name +
                                 "'s bed, where he should not be. You do not want it told to you, only the thing back; "
                                 "whatever hold they have over him is theirs to use."
                           : ", only that there is one, and you tell them to find out where he sleeps.");
        return;
    }
    // With broker set, the dispute becomes a demand from the holder; apologised returns early,
    // before any apology row is set.
    if (e.dispute && f.broker) {
        if (f.apologised) {
            p.block += " They have been to " + target + " about it, and " + target +
                       " wanted something said first; you swallowed your pride and said it, and they carry your word to "
                       "him. Do not go back on it, and do not dwell on it.";
            return;
        }
        p.block += " They have been to " + target + " about it, and " + target +
                   " wants something from you before he will part with it" +
                   (f.refused ? "; they put it to you once already and you would not give it. If they put it to you "
                                "again, you have your answer ready."
                              : ". If they put it to you, you have your answer ready.");
        if (!e.apologise.empty()) {
            // may_press decides from the approach and the meeting count: yes pairs the
            // apologise_yes reply with the apologise command, and no pairs apologise_no with
            // refuse_apology.
            bool m = may_press(e, approach, meetings);
            p.apologise_row = e.apologise;
            p.apologise_reply = m ? e.apologise_yes : e.apologise_no;
            p.apologise_command = m ? "apologise" : "refuse_apology";
        }
    }
}

}  // namespace

ErrandProse get_back_paragraph(const ErrandRecord& e, const QuestFacts& f, const Approach& approach,
                               int32_t meetings) {
    // Any role other than 1 is the holder's side.
    if (e.role != 1) return holder_side(e, f);
    ErrandProse p;
    const std::string& item = e.item_name;
    const std::string& target = e.target_name;
    const std::string yours = "your " + item;
    const std::string R = reward_phrase(e);
    // The stages are tried in order and each one returns, so a waiting errand says nothing of
    // progress even when other flags are set.
    if (f.waiting) {
        p.block = "You also want " + yours + " back from " + target +
                  ", but one thing at a time; you will not ask it of anyone until the first errand is done, and you do "
                  "not bring it up.";
        return p;
    }
    // how picks the ending: denounced and lied both leave the item unrecovered. Any other value is
    // a normal return, with "gave" when reward_groschen is below 1 and "paid" otherwise.
    if (f.done) {
        if (f.how == "denounced")
            p.block = "This person went after " + yours + " and came back without it: they found " + target +
                      " out in something shameful, and rather than trade on it they told the parish. You never got the "
                      "thing back and gave nothing, but whatever " +
                      target +
                      " meant to do with it is finished, since nobody will take his word now. You are safe, and you "
                      "know who to thank for it, even if it was not the way you asked.";
        else if (f.how == "lied")
            p.block = "This person went to " + target + " for " + yours +
                      " and came back saying he never had it. You believed them, and gave nothing; the thing is lost to "
                      "you, and you do not hold it against them.";
        else
            p.block = "This person got " + yours + " back from " + target + " for you and " +
                      (e.reward_groschen < 1 ? "you gave them " : "you paid them ") + R +
                      " for it. That is settled between you, and you think the better of them for it.";
        return p;
    }
    // When a lie_have line is written, an item in hand is not stated outright; the person gets a
    // give row and a lie row instead.
    if (f.have > 0 && f.accepted && has_lie_have(e)) {
        p.block = "This person has already agreed to get " + yours + " back from " + target + " for " + R +
                  ", and has not brought it yet, as far as you know. Ask how it goes if you like, but you give nothing "
                  "until it is in your hands.";
        if (hold_found(e, f)) p.block += hold_sentence(target);
        add_row(p, "give", give_line(e, f.how), "Here is your " + item + ".", thanks_line(e, f.how),
                "You have it! Thank you. Here is what I promised: " + R + ".", "complete");
        add_row(p, "lie_have", "(Lie) " + e.lie_have, "", e.lie_have_reply, "", "lie");
        ErrandRow& lie = p.rows.back();
        // The lie needs a speech check scaled by the errand's difficulty; fail_reply falls back to
        // a fixed accusation when no caught line is written.
        lie.check = "speech";
        lie.check_factor = difficulty_factor(e.difficulty);
        lie.fail_reply = !e.lie_have_caught.empty()
                             ? e.lie_have_caught
                             : "Never had it? Then what is that under your coat? Give it here, or get out of my sight.";
        return p;
    }
    // An item brought back unasked still completes: accept is queued ahead of complete when the
    // errand was never accepted.
    if (f.have > 0) {
        if (!f.accepted) p.opening_commands.push_back("accept");
        p.opening_commands.push_back("complete");
        // For example, reward_groschen 0 gives "give them what you said you would: R.", while 10
        // on an accepted errand gives "pay them the R you promised."
        std::string pay = e.reward_groschen < 1
                              ? "give them what you said you would: " + R + "."
                              : "pay them the " + R + (f.accepted ? " you promised." : " it is worth to you.");
        p.block = "This person has brought " + yours + " back from " + target +
                  (f.accepted ? ", as they agreed to." : "; they must have got it off him unasked.") +
                  " Thank them, in your own way, and " + pay;
        if (e.dispute && f.apologised)
            p.block += " It cost you your pride with " + target + ", and you would sooner that were not mentioned.";
        if (hold_found(e, f)) p.block += hold_sentence(target);
        std::string thanks = thanks_line(e, f.how);
        // The thanks line, when there is one, is quoted as an example of what to say.
        if (!thanks.empty()) p.block += " Something like: " + in_quotes(thanks);
        return p;
    }
    if (!f.accepted) {
        // An earlier step with no item of its own has nothing to name here.
        std::string chain = !e.after_quest_id.empty() && !e.chain_id.empty() && !e.previous_item_name.empty()
                                ? " They already got your " + e.previous_item_name +
                                      " back for you, which is why you would ask them this."
                                : "";
        // Money is offered first, then the written reward text, then thanks alone.
        std::string offer = e.reward_groschen > 0 ? "you would give " + R + " to whoever does."
                            : !e.reward_text.empty()
                                ? "you have no money to give for it, but whoever does would have " + R + "."
                                : "you have no money to give for it, only your thanks.";
        p.block = "Nobody has yet agreed to get " + yours + " back from " + target + "; " + offer + chain +
                  " If this person offers to, take them up on it and " + reward_instruction(e);
        if (e.dispute)
            p.block += " " + target +
                       " has a grievance against you over it, which you do not accept; if it comes up, you give your own "
                       "side and no more.";
        p.block += offer_sentence(e);
        // A yes fires accept, and direction carries the person's reaction to the agreement.
        p.question = "Did this person just agree, offer or promise to get " + yours + " back from " + target + " for you?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to fetch it. You are relieved, and you make sure they know it is " + R +
                      " when it is back in your hands.]";
        return p;
    }
    // Only accepted, unfinished errands with nothing in hand reach this call.
    taken_paragraph(e, f, approach, meetings, p);
    return p;
}

}  // namespace wexhollow
