/*
 * Builds the situation text, dialogue rows, yes/no question and stage direction that a character
 * is given for message, letter and item-delivery errands, from the errand record and the quest
 * facts remembered for it. settled_letter sends errands with no item to settled_message and any
 * role other than 1 to letter_other_side. For role 1 it tests the facts in a fixed order (done,
 * pleaded, onward, dictation not begun, accepted, waiting, not yet offered) and returns at the
 * first that holds, so each call produces one state's prose. plea_rows supplies the plea choices
 * shared by the pleaded branch and the truth-telling report. Rows are added through add_row, which
 * takes the record's own line beside a stock fallback.
 */
#include "engine/errands/errand_paragraphs.hpp"

#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

// Appends the plea choices: agreeing (command onward), refusing (command complete) and, only when
// both the threat line and its reply are set, threatening, which has no stock fallbacks. The
// lambda flags the last row of p as taking the errand and stores `after` on it; settled_letter
// passes "report" when the plea follows the report row, and an empty string when the plea is
// already pending.
void plea_rows(const ErrandRecord& e, ErrandProse& p, const std::string& after) {
    auto lay = [&](const char* intent, std::string_view text, std::string_view fallback_text, std::string_view reply,
                   std::string_view fallback_reply, const char* command) {
        add_row(p, intent, text, fallback_text, reply, fallback_reply, command);
        p.rows.back().takes_errand = true;
        p.rows.back().after = after;
    };
    lay("plea_yes", e.plea_yes, "All right. I'll go back to him and ask it, for you.", e.plea_yes_reply,
        "God bless you for it. Go on, then; I'll be here.", "onward");
    lay("plea_no", e.plea_no, "No. He knows the truth now, and the thief should answer for it. I'll not beg for him.",
        e.plea_no_reply, "... No. No, I suppose you won't. Well. God keep you, then.", "complete");
    if (!e.plea_threat.empty() && !e.plea_threat_reply.empty())
        lay("plea_threat", e.plea_threat, "", e.plea_threat_reply, "", "threaten");
}

// Prose for an errand whose word is spoken rather than carried as an item. Role 1 gets the full
// set of states; any other role gets only a block.
ErrandProse settled_message(const ErrandRecord& e, const QuestFacts& f) {
    ErrandProse p;
    const std::string& T = e.target_name;
    const std::string& G = e.giver_name;
    const std::string reward = reward_phrase(e);
    const bool named_reward = !e.reward_text.empty();
    // Any role but 1 sees only whether word has reached it: before handing or completion it
    // refuses talk with a stranger, afterwards it will not go over what it heard.
    if (e.role != 1) {
        if (!f.handed && !f.done)
            p.block = "You expect nothing from " + G +
                      " and know of no word from him. If this person says they have something to tell you from him, "
                      "tell them to say it plainly, and no more; you are not one for talk with a stranger.";
        else
            p.block = "This person came to you with word from " + G +
                      ", which you have heard and will deal with as you see fit; you do not chew it over with them.";
        return p;
    }
    if (f.done) {
        p.block = "This person carried your word to " + T +
                  " for you, or told you they had, and that is settled between you" +
                  (named_reward ? "; " + reward + " was what you had for it." : ".");
    } else if (f.accepted) {
        p.block = "This person agreed to go to " + T + " and tell him what you dare not" +
                  (named_reward ? ", for " + reward + "." : ".") +
                  " You have no way of knowing whether it has been said; you take their word for it when they tell "
                  "you. Ask how it went if you like.";
        // Before the hand-over the two choices are claiming it was said and refusing; the claim
        // row's command is "lie" in every case here.
        if (!f.handed) {
            add_row(p, "report", e.report, T + " has heard it from me.", e.thanks,
                    "Has he. Then it is out of my hands, and good riddance.", "lie");
            add_row(p, "keep", e.keep, "I have not told him, and I am not going to.", e.kept_reply,
                    "Then it stays where it is. I asked; that is all I can do.", "keep");
        }
    } else if (f.waiting) {
        p.block = "You also have something you want carried to " + T + ", but one thing at a time; you do not bring it up.";
    } else {
        // Three reward wordings: any money (reward_groschen above 0) is offered outright, a named
        // reward without money is described as what the carrier would have, and with neither only
        // thanks are offered. For example groschen 0 with reward_text set picks the middle one.
        std::string money = e.reward_groschen > 0 ? "You would give " + reward + " to whoever does."
                            : named_reward ? "You have no money to give for it, but whoever does would have " + reward + "."
                                           : "You have nothing to give for it but your thanks.";
        p.block = "There is something you want " + T +
                  " told and dare not tell him yourself; nobody has agreed to carry it yet. " + money +
                  " If this person offers to, take them up on it and tell them exactly what " + T +
                  " is to hear and from whom.";
        p.block += offer_sentence(e);
        // A yes to this question triggers the "accept" command, and direction is the bracketed
        // stage text for that acceptance.
        p.question = "Did this person just agree, offer or promise to go to " + T + " and tell him for you?";
        p.on_yes = "accept";
        p.direction = "[They have agreed to carry it. You tell them again what " + T + " is to hear, and from whom" +
                      (named_reward ? ", and that " + reward + " is theirs for it.]" : ".]");
    }
    return p;
}

namespace {

// The receiving side of a letter or item errand; `thing` picks item wording over letter wording.
// Only a block is produced, never rows.
ErrandProse letter_other_side(const ErrandRecord& e, const QuestFacts& f, bool thing) {
    ErrandProse p;
    const std::string& G = e.giver_name;
    if (f.handed || f.done) {
        p.block = thing ? "This person brought your " + e.item_name +
                              " back to you, and you have it. How they came by it is settled between you, however it "
                              "was settled, and you do not go over it again."
                        : "This person brought you a letter from " + G + ", which you have. What it says is between you and " +
                              G + ", and you do not read it out to them.";
        // Extra resolve is added only for an item that passes onward, when its onward mark is set
        // and the errand is not yet done.
        if (passes_thing_onward(e) && f.onward && !f.done)
            p.block += " They told you the truth of how it was come by, and you mean to see the one who took it answer "
                       "for it; if this person has anything to say to that, let them say it plainly, and do not be moved "
                       "from it.";
    } else {
        p.block = thing ? "Your " + e.item_name +
                              " is gone, and you know nothing of this person having it. If they say they have it, tell "
                              "them to hand it over, and no more; you are not one for talk with a stranger."
                        : "You know of no letter from " + G +
                              " and expect none. If this person says they have one for you, tell them to hand it over, "
                              "and no more; you are not one for talk with a stranger.";
    }
    return p;
}

}  // namespace

ErrandProse settled_letter(const ErrandRecord& e, const QuestFacts& f) {
    // An empty item_class means nothing is carried, so the errand is handled as a spoken message.
    if (e.item_class.empty()) return settled_message(e, f);
    const bool thing = is_thing_delivery(e);
    if (e.role != 1) return letter_other_side(e, f, thing);

    ErrandProse p;
    const std::string& T = e.target_name;
    const std::string reward = reward_phrase(e);
    const bool dictated = is_dictated_letter(e);
    const bool onward_thing = passes_thing_onward(e);
    // Shared phrases: for an item named ring, object is "the ring", task "take the ring back to T"
    // and where_it_is "The ring is with T."; a dictated letter's task adds writing it down first.
    const std::string object = thing ? "the " + e.item_name : "your letter";
    const std::string task = thing      ? "take " + object + " back to " + T
                             : dictated ? "write your letter down and carry it to " + T
                                        : "carry your letter to " + T;
    const std::string where_it_is = (thing ? "The " + e.item_name + " is" : std::string("Your letter is")) + " with " + T + ".";
    // begged opens both the pleaded and the onward branches, and states the reward as already
    // given.
    const std::string begged = "This person took " + object + " back to " + T +
                               " for you and told him the whole truth of how it was come by, which you had asked them "
                               "not to. You have given them what you promised, " +
                               reward + ", and begged one thing more: that they go back to " + T +
                               " and plead with him to let the matter rest.";
    // told_truth starts with a space and breaks off mid-sentence; each done sub-branch below
    // finishes it.
    const std::string told_truth = " When they told you they had told " + T + " the whole truth of it, you ";

    if (f.done) {
        // The verb follows the money: reward_groschen below 1 reads "gave", otherwise "paid".
        p.block = (thing ? "This person took " + object + " back to " + T : "This person carried your letter to " + T) +
                  " for you, or told you they had, and that is settled between you" +
                  (e.reward_groschen < 1 ? "; you gave them " : "; you paid them ") + reward + " for it.";
        // Only the first matching follow-up is added: truth that settles the matter, then onward,
        // threatened and pleaded; if none matches, the block ends at the payment.
        if (e.truth_settles && f.how == "truth")
            p.block += " They did not come back to tell you how it went: " + T +
                       " has the truth of it from them, and whatever he does about it is his to do and theirs to carry. "
                       "You know the thing is back where it belongs.";
        else if (onward_thing && f.onward)
            p.block += told_truth + "sent them back to beg him to let the matter rest; they have been, and whatever " + T +
                       " said to that is said. You do not ask them to go again.";
        else if (onward_thing && f.how == "threatened")
            p.block += told_truth +
                       "begged them to go back and plead with him to let the matter rest; instead they said they would "
                       "go to the thief himself and frighten him off. You did not ask for that and are afraid of what "
                       "comes of it, for them and for you.";
        else if (onward_thing && f.pleaded)
            p.block += told_truth +
                       "begged them to go back and plead with him to let the matter rest, and they would not. You do not "
                       "ask it again, and you are afraid of what comes of it.";
        return p;
    }
    // A plea has been asked but not answered: the block holds back a second payment and the plea
    // rows are offered with no preceding intent.
    if (onward_thing && f.pleaded && !f.onward) {
        p.block = begged + " They have not said whether they will. You wait on their answer and do not give twice.";
        plea_rows(e, p, "");
        return p;
    }
    // Once the plea has been carried onward there is nothing left to choose, so no rows are added.
    if (onward_thing && f.onward) {
        p.block = begged + " You have no way of knowing whether they have been; ask whether they have, and what " + T +
                  " said, and say again where " + T +
                  " is to be found if they seem unsure. Nothing more is owed, and you do not give twice.";
        return p;
    }
    // Dictation not started: accepted, dictated, no digits recorded after W, and not handed. Only
    // the dictate row is offered; its reply joins dictate_begin with the first part's text, so the
    // dictation needs at least one part.
    if (f.accepted && dictated && f.wrote.empty() && !f.handed) {
        p.block = "This person agreed to write your letter to " + T + " down at your dictation and carry it to him for " +
                  reward +
                  ", and it is not written yet: you have not got past sitting them down. You give it to them a sentence "
                  "or two at a time, in your own words, and they may counsel you on each; you do not let them put words "
                  "in your mouth, though you may be talked round. You give no directions to " +
                  T + " until it is written and sealed; there is nothing to carry yet. Nothing is owed until it is in " +
                  T + "'s hand.";
        add_row(p, "dictate", e.dictation.dictate, "Let's get your letter written. Tell me what to put.",
                e.dictation.dictate_begin + "\n\n" + e.dictation.parts[0].dictate, "", "");
        return p;
    }
    if (f.accepted) {
        p.block = "This person agreed to " + task + " for " + reward +
                  ". You have no way of knowing whether it has reached him; you take their word for it when they tell "
                  "you, and give nothing until they do. Ask how it goes if you like.";
        if (dictated)
            p.block += " They wrote it at your dictation, and sealed it with your thumb in the wax; you know what it says, "
                       "as near as you remember saying it.";
        // After the hand-over the report line and reply come from told and told_reply, overridden
        // by every told_outcomes entry whose key equals f.how; a later match wins, and an empty
        // field keeps the earlier value.
        if (f.handed) {
            std::string told = e.told;
            std::string told_reply = e.told_reply;
            for (const auto& t : e.told_outcomes) {
                if (t.key != f.how) continue;
                if (!t.told.empty()) told = t.told;
                if (!t.told_reply.empty()) told_reply = t.told_reply;
            }
            // The truth path applies only to items that pass onward: how "truth" makes the
            // report's command "plead" and adds the plea rows after it.
            const bool truth = onward_thing && f.how == "truth";
            std::string fallback_reply;
            if (truth) {
                p.block += " They told " + T +
                           " the whole truth of it, which you asked them not to; when they tell you so you give what you "
                           "promised, and in the same breath beg them to go back to " +
                           T + " and plead with him to let the matter rest. That is in your written answer.";
                fallback_reply = "You told him. God help us. Here, " + reward +
                                 ", as I said. Now go back to him, I beg you, and ask him to let it rest.";
            } else {
                fallback_reply = "Is it. Good. Here is what I said: " + reward + ".";
            }
            // The line falls back from told to report and the reply from told_reply to thanks,
            // before add_row's own fallbacks.
            add_row(p, "report", !told.empty() ? told : e.report, where_it_is, !told_reply.empty() ? told_reply : e.thanks,
                    fallback_reply, truth ? "plead" : "complete");
            if (truth) plea_rows(e, p, "report");
            // Each lie row appears only when both its line and its reply are set, and carries no
            // fallbacks.
            if (!e.lie_soft.empty() && !e.lie_soft_reply.empty())
                add_row(p, "lie_soft", "(Lie) " + e.lie_soft, "", e.lie_soft_reply, "", "complete");
            if (!e.lie_big.empty() && !e.lie_big_reply.empty())
                add_row(p, "lie_big", "(Lie) " + e.lie_big, "", e.lie_big_reply, "", "complete");
        } else {
            // Before the hand-over a false claim is offered only when stat is below 0 or at least
            // 2. It is gated by a speech check scaled by difficulty_factor, with lie_caught or a
            // stock rebuke as the failure reply.
            if (f.stat < 0 || f.stat >= 2) {
                add_row(p, "report", "(Lie) " + (!e.report.empty() ? e.report : where_it_is), "", e.thanks,
                        "Is it. Good. Here is what I said: " + reward + ".", "lie");
                ErrandRow& row = p.rows.back();
                row.check = "speech";
                row.check_factor = difficulty_factor(e.difficulty);
                row.fail_reply = !e.lie_caught.empty() ? e.lie_caught
                                                       : "You have never been near " + T +
                                                             ". It is written all over you. Go, and come back when you have.";
            }
            // The keep row's stock line admits losing the object when have is 0 or less, and
            // otherwise refuses outright.
            add_row(p, "keep", e.keep,
                    f.have <= 0 ? "I have lost " + object + "." : "I have not taken it to him, and I am not going to.",
                    e.kept_reply, "Then give it back, or get out of my sight. I will find someone else.", "keep");
        }
        return p;
    }
    // Another errand is under way, so this one is not raised.
    if (f.waiting) {
        p.block = thing ? "You also have " + object + " to send back to " + T +
                              ", but one thing at a time; you do not bring it up."
                        : "You also have a letter you want carried to " + T +
                              ", but one thing at a time; you do not bring it up.";
        return p;
    }
    // Not yet offered: the opening differs for an item, a letter still to be dictated and a letter
    // already written.
    std::string opening =
        thing      ? "You have " + object + ", which belongs to " + T +
                    ", and want it taken back and put in his hand by somebody else; nobody has agreed to yet. "
        : dictated ? "You cannot write, and you have a letter for " + T +
                         " that you want written down at your dictation and then carried and put in his hand; nobody "
                         "has agreed to yet. "
                   : "You have written a letter to " + T + " and want it carried and put in his hand; nobody has agreed to yet. ";
    // A dictated letter is not handed over yet. With money in it the sum is not named; otherwise
    // the giver names what they can give.
    p.block = opening + reward_sentence(e) + " If this person offers to, take them up on it, " +
              (dictated ? "" : "hand it over and ") +
              (e.reward_groschen > 0 ? "say there is money in it, without naming a sum." : "name what you can give.") +
              (thing ? " You say how you came by it only as much as you would to a stranger."
                     : " You say what it is about only as much as you would to a stranger.");
    p.block += offer_sentence(e);
    // Only when the record has a reply for a carrier who refuses to lie does the block say how to
    // answer them.
    if (!e.refuse_lie_reply.empty())
        p.block += " If they say they will carry it but will not lie about where it came from, you do not argue the "
                   "point; you tell them how afraid you are, in these words or near them: " +
                   in_quotes(e.refuse_lie_reply);
    p.question = "Did this person just agree, offer or promise to " + task + " for you?";
    p.on_yes = "accept";
    // The acceptance direction follows the same three cases; for dictation it seats the carrier
    // and holds back directions to the target.
    p.direction = thing ? "[They have agreed to take it. You hand them " + object + ", wrapped, and make sure they know it is " +
                              reward + " when they come back.]"
                  : dictated
                      ? "[They have agreed to write it down and carry it. You sit them at the desk with the ink and the "
                        "quill, and make sure they know it is " +
                            reward +
                            " when they come back; you do not begin dictating yet, and you give no directions to " + T +
                            ": there is nothing to carry until it is written.]"
                      : "[They have agreed to carry it. You hand them the folded letter, sealed, and make sure they know "
                        "it is " +
                            reward + " when they come back.]";
    return p;
}

}  // namespace wexhollow
