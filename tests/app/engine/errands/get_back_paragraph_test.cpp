// The paragraph of an item to get back, on the giver's side and the holder's,
// with the rows after the holder's rebuff.
#include <gtest/gtest.h>

#include <functional>

#include "engine/errands/errand_paragraphs.hpp"
#include "errand_helpers.hpp"
#include "prose_checks.hpp"

namespace wexhollow {
namespace {

using test::Expected;
using test::plain_row;

// Every case starts from this giver's get errand, whose 25 groschen fall in the fair-purse band of
// money_words.
ErrandRecord deed() {
    ErrandRecord e = test::errand("q", "get", 1);
    e.giver_name = "Hedvika";
    e.target_name = "Simon";
    e.item_name = "deed";
    e.reward_groschen = 25;  // a fair purse of groschen
    return e;
}

// Adds the rebuff set-up: an unyielding holder, the helper Anezka named in the chest rows, and the
// greeting used as the reply when the rebuff is reported.
ErrandRecord rebuff_deed() {
    ErrandRecord e = deed();
    e.unyielding = true;
    e.helper_name = "Anezka";
    e.greet_rebuffed = "So he showed you the door.";
    return e;
}

// This is the accepted, not-yet-brought sentence. Later cases append their own sentences to it, so
// it must stay the block's opening.
const std::string kTakenBack =
    "This person has already agreed to get your deed back from Simon for a fair purse of groschen, and has not brought "
    "it yet. Ask how it goes if you like, but you give nothing until it is in your hands.";
// Appended only when the item came back by an exposed route and thanks_exposed is written.
const std::string kHold =
    " Whatever hold they found over Simon has bought you more than the thing itself, as your written thanks say; you "
    "do not ask what the hold was.";

// These are the default rows built from the helper name when no row texts are written. The
// argument fills the last field, which the cases leave empty once the rebuff has been reported.
std::string chest_row(const std::string& after) {
    return "take_chest|The chest, then. I'll find this Anezka.||named||1.25||0|1|chest|" + after;
}
// The refusal row carries the same abandon command as the give-up row.
std::string decline_row(const std::string& after) {
    return "decline_chest|That sounds like thieving to me. I'll not break into a man's chest.||abandon||1.25||0|1|chest|" +
           after;
}
std::string more_row(const std::string& after) {
    return "named_more|Who is this Anezka?||||1.25||0|0|named_more|" + after;
}

// In each case, set adjusts the deed record and the empty facts, and x holds the expected pieces
// and rows.
struct GetBackCase {
    const char* what;
    std::function<void(ErrandRecord&, QuestFacts&)> set;
    Expected x;
    // Left at its default except in the apology cases, which set charisma and, in one case,
    // meetings.
    Approach approach = {};
    int32_t meetings = 1;
};

// An approach with only charisma set, for the apology cases.
Approach charisma(double value) {
    Approach a;
    a.charisma = value;
    return a;
}

// Block entries are pieces of the paragraph, as the partial strings show. After the rows come the
// yes/no question, its command and bracketed note, then opening commands, pieces that must be
// absent, and the press line, reply and command of an apology.
TEST(GetBackParagraph, GiverSide) {
    // Accepted, have at 1 and the lie lines written, so both the give row and the lie row appear.
    auto lie_have = [](ErrandRecord& e, QuestFacts& f) {
        e.lie_have = "Never had it.";
        e.lie_have_reply = "No?";
        f.accepted = true;
        f.have = 1;
    };
    // Used when no lie_have_caught line is written; the case that sets one shows that line in the
    // lie row instead.
    const std::string lie_row_fallback =
        "Never had it? Then what is that under your coat? Give it here, or get out of my sight.";
    // A brokered dispute with all three apology lines written, so the press cases show which reply
    // is chosen.
    auto dispute_broker = [](ErrandRecord& e, QuestFacts& f) {
        e.dispute = true;
        e.apologise = "Say you are sorry to him.";
        e.apologise_yes = "Very well. Tell him I am sorry.";
        e.apologise_no = "Never.";
        f.accepted = true;
        f.broker = true;
    };
    // Shared by the press cases: Simon wants something and the giver has an answer ready.
    const std::string wants_something =
        " They have been to Simon about it, and Simon wants something from you before he will part with it. If they put "
        "it to you, you have your answer ready.";
    // In the broker cases a charisma of -1 or 0.5 makes the giver apologise and 0.3 refuses. Three
    // meetings bring an apology even at 0.1. Once refused, with the press line cleared, no press
    // is made.
    const GetBackCase cases[] = {
        {"closed, whatever else",
         [](ErrandRecord&, QuestFacts& f) {
             // Waiting closes the paragraph to the deferral sentence however far the other facts
             // have gone.
             f.waiting = f.accepted = f.done = true;
             f.have = 2;
         },
         {{"You also want your deed back from Simon, but one thing at a time; you will not ask it of anyone until the "
           "first errand is done, and you do not bring it up."}}},
        {"done, denounced",
         [](ErrandRecord&, QuestFacts& f) { f.done = true, f.how = "denounced"; },
         {{"This person went after your deed and came back without it: they found Simon out in something shameful",
           "whatever Simon meant to do with it is finished", "even if it was not the way you asked."}}},
        {"done, lied",
         [](ErrandRecord&, QuestFacts& f) { f.done = true, f.how = "lied"; },
         {{"This person went to Simon for your deed and came back saying he never had it. You believed them, and gave "
           "nothing; the thing is lost to you, and you do not hold it against them."}}},
        {"done without money",
         [](ErrandRecord& e, QuestFacts& f) { f.done = true, e.reward_groschen = 0; },
         {{"This person got your deed back from Simon for you and you gave them your thanks for it. That is settled "
           "between you, and you think the better of them for it."}}},
        {"held, lie_have lines, hard",
         [&](ErrandRecord& e, QuestFacts& f) { lie_have(e, f), e.difficulty = "hard"; },
         {{"This person has already agreed to get your deed back from Simon for a fair purse of groschen, and has not "
           "brought it yet, as far as you know. Ask how it goes if you like, but you give nothing until it is in your "
           "hands."},
          {plain_row("give", "Here is your deed.", "You have it! Thank you. Here is what I promised: a fair purse of groschen.",
                     "complete"),
           "lie_have|(Lie) Never had it.|No?|lie|speech|1.5|" + lie_row_fallback + "|0|0||"}}},
        {"held, lie_have, exposed with no exposed thanks: no hold",
         [&](ErrandRecord& e, QuestFacts& f) { lie_have(e, f), f.how = "exposed", e.lie_have_caught = "Liar."; },
         {{"This person has already agreed", "until it is in your hands."},
          {plain_row("give", "Here is your deed.", "You have it! Thank you. Here is what I promised: a fair purse of groschen.",
                     "complete"),
           "lie_have|(Lie) Never had it.|No?|lie|speech|1.25|Liar.|0|0||"},
          "", "", "", {}, {"Whatever hold"}}},
        {"held, lie_have, exposed thanks chosen",
         [&](ErrandRecord& e, QuestFacts& f) {
             // Easy difficulty lowers the lie row's number from the default 1.25 to 1, where hard
             // raised it to 1.5. The exposed give and thanks lines replace the plain give row.
             lie_have(e, f), f.how = "exposed";
             e.thanks_exposed = "He will not hold it over me.";
             e.give_exposed = "Here. He will not ask.";
             e.difficulty = "easy";
         },
         {{"This person has already agreed", "until it is in your hands." + kHold},
          {plain_row("give", "Here. He will not ask.", "He will not hold it over me.", "complete"),
           "lie_have|(Lie) Never had it.|No?|lie|speech|1|" + lie_row_fallback + "|0|0||"}}},
        {"held, exposed thanks set but another how: no hold",
         [&](ErrandRecord& e, QuestFacts& f) {
             // With how set to "paid" the exposed thanks is ignored: the ordinary thanks fills the
             // give row and no hold sentence is added.
             lie_have(e, f), f.how = "paid";
             e.thanks_exposed = "He will not hold it over me.";
             e.thanks = "Thank you.";
         },
         {{"This person has already agreed", "until it is in your hands."},
          {plain_row("give", "Here is your deed.", "Thank you.", "complete"),
           "lie_have|(Lie) Never had it.|No?|lie|speech|1.25|" + lie_row_fallback + "|0|0||"},
          "", "", "", {}, {"Whatever hold"}}},
        {"brought, as agreed, exposed_paid",
         [](ErrandRecord& e, QuestFacts& f) {
             // Brought as agreed, the only opening command is complete, and the exposed thanks is
             // quoted after the hold sentence.
             f.accepted = true, f.have = 1, f.how = "exposed_paid";
             e.thanks_exposed = "Free of him at last.";
         },
         {{"This person has brought your deed back from Simon, as they agreed to. Thank them, in your own way, and pay "
           "them the a fair purse of groschen you promised." +
           kHold + " Something like: \"Free of him at last.\""},
          {}, "", "", "", {"complete"}}},
        {"brought unasked, no money, with pride swallowed",
         [](ErrandRecord& e, QuestFacts& f) {
             // Brought without being accepted, so accept runs before complete. With no money the
             // reward is thanks, and apologised in a dispute adds the swallowed-pride sentence.
             f.have = 1, f.apologised = true;
             e.dispute = true, e.reward_groschen = 0;
         },
         {{"This person has brought your deed back from Simon; they must have got it off him unasked. Thank them, in "
           "your own way, and give them what you said you would: your thanks. It cost you your pride with Simon, and "
           "you would sooner that were not mentioned."},
          {}, "", "", "", {"accept", "complete"}}},
        {"brought unasked, paid, no thanks line",
         [](ErrandRecord&, QuestFacts& f) { f.have = 3; },
         {{"This person has brought your deed back from Simon; they must have got it off him unasked. Thank them, in "
           "your own way, and pay them the a fair purse of groschen it is worth to you."},
          {}, "", "", "", {"accept", "complete"}}},
        {"offered, with chain and offer and dispute",
         [](ErrandRecord& e, QuestFacts&) {
             // A chain with a previous item adds the already-got sentence, the dispute adds the
             // grievance, and offer is quoted last.
             e.after_quest_id = "earlier", e.chain_id = "chain", e.previous_item_name = "psalter";
             e.dispute = true, e.offer = "Get it back for me.";
         },
         {{"Nobody has yet agreed to get your deed back from Simon; you would give a fair purse of groschen to whoever "
           "does. They already got your psalter back for you, which is why you would ask them this. If this person "
           "offers to, take them up on it and say there is money in it, without naming a sum. Simon has a grievance "
           "against you over it, which you do not accept; if it comes up, you give your own side and no more. When it "
           "comes up, this is how you put it: \"Get it back for me.\""},
          {},
          "Did this person just agree, offer or promise to get your deed back from Simon for you?",
          "accept",
          "[They have agreed to fetch it. You are relieved, and you make sure they know it is a fair purse of groschen "
          "when it is back in your hands.]"}},
        {"offered, a chain whose earlier step had no item",
         [](ErrandRecord& e, QuestFacts&) {
             // A chain with no previous item name leaves out the already-got sentence, and
             // reward_text is named in place of money.
             e.after_quest_id = "earlier", e.chain_id = "chain", e.reward_groschen = 0;
             e.reward_text = "a loaf";
         },
         {{"Nobody has yet agreed to get your deed back from Simon; you have no money to give for it, but whoever does "
           "would have a loaf. If this person offers to, take them up on it and name what you can give."},
          {},
          "Did this person just agree, offer or promise to get your deed back from Simon for you?",
          "accept",
          "[They have agreed to fetch it. You are relieved, and you make sure they know it is a loaf when it is back in "
          "your hands.]",
          {},
          {"They already got"}}},
        {"offered, nothing to give",
         [](ErrandRecord& e, QuestFacts&) { e.reward_groschen = 0; },
         {{"Nobody has yet agreed to get your deed back from Simon; you have no money to give for it, only your thanks. "
           "If this person offers to, take them up on it and be plain that thanks is all you have."},
          {},
          "Did this person just agree, offer or promise to get your deed back from Simon for you?",
          "accept",
          "[They have agreed to fetch it. You are relieved, and you make sure they know it is your thanks when it is "
          "back in your hands.]"}},
        {"taken, nothing more",
         [](ErrandRecord&, QuestFacts& f) { f.accepted = true; },
         {{kTakenBack}}},
        {"taken, seen abed and denounced, told line keyed",
         [](ErrandRecord& e, QuestFacts& f) {
             // Denounced after being seen, the report row takes its text from the told outcome
             // keyed "denounced" and skips the "truth" one. The block no longer opens as an agreed
             // errand.
             e.unyielding = true, e.seen_with_name = "Johanka";
             e.told_outcomes = {{"truth", "Not this.", "Nor this."}, {"denounced", "He was abed with her.", "So be it."}};
             f.accepted = f.seen = f.denounced = true;
         },
         {{"This person went after your deed for you and has come back without it. They found Simon out in the night "
           "where he should never have been, in Johanka's bed,",
           "and you have nothing to give for it."},
          {plain_row("report_denounced", "He was abed with her.", "So be it.", "complete")},
          "", "", "", {}, {"has already agreed"}}},
        {"taken, denounced, told line fallback",
         [](ErrandRecord& e, QuestFacts& f) {
             // With no told outcomes the denounced row falls back to built wording.
             e.unyielding = true, e.seen_with_name = "Johanka";
             f.accepted = f.seen = f.denounced = true;
         },
         {{"This person went after your deed for you and has come back without it.", "nothing to give for it."},
          {plain_row("report_denounced",
                     "I found Simon where he should not be, and I am not keeping it quiet. Your paper stays with him.",
                     "Then it stays with him, and let him try to use it now. God forgive us both.", "complete")}}},
        {"rebuffed, not yet reported",
         [](ErrandRecord& e, QuestFacts& f) {
             // Rebuffed but not reported: the report row, with greet_rebuffed as its reply, comes
             // before the three chest rows, each of which ends with report_rebuffed.
             e = rebuff_deed();
             f.accepted = f.rebuffed = true;
         },
         {{kTakenBack + " They have been to Simon about it. You do not yet know how it went: you have just asked, and wait "
                    "to hear.",
           "and name Anezka, the servant girl", "you do not want to hear how it is done."},
          {"report_rebuffed|He would not hear a word of it. He showed me the door.|So he showed you the door.|"
           "told_rebuffed||1.25||0|0|report_rebuffed|",
           chest_row("report_rebuffed"), decline_row("report_rebuffed"), more_row("report_rebuffed")}}},
        {"rebuffed, reported, with written rows",
         [](ErrandRecord& e, QuestFacts& f) {
             // Reported, with every row text written: the written texts replace the defaults and
             // the last field is empty.
             e = rebuff_deed();
             e.named_row = "I'll see her.", e.named_reply = "Good.", e.decline_row = "No thieving.";
             e.decline_reply = "Then go.", e.named_more = "Who?", e.named_more_reply = "A girl.";
             f.accepted = f.rebuffed = f.told_rebuffed = true;
         },
         {{kTakenBack + " They have been to Simon about it, and told you he took offence",
           "They have not yet said whether they will go to her.", "you do not want to hear how it is done."},
          {"take_chest|I'll see her.|Good.|named||1.25||0|1|chest|",
           "decline_chest|No thieving.|Then go.|abandon||1.25||0|1|chest|", "named_more|Who?|A girl.|||1.25||0|0|named_more|"}}},
        {"rebuffed and the helper named: no rows",
         [](ErrandRecord& e, QuestFacts& f) {
             // Once the helper is named no chest rows remain, and the block stops short of asking
             // about her.
             e = rebuff_deed();
             f.accepted = f.rebuffed = f.told_rebuffed = f.named = true;
         },
         {{kTakenBack + " They have been to Simon about it, and Simon took offence",
           "nor whether Anezka has been any help; that is between them and her."}}},
        {"unyielding with a bed, rebuffed, seen",
         [](ErrandRecord& e, QuestFacts& f) {
             // Unyielding with a bed partner and seen, the block says where Simon was found.
             e.unyielding = true, e.seen_with_name = "Johanka";
             f.accepted = f.rebuffed = f.seen = true;
         },
         {{kTakenBack + " You know Simon will never give it up for the asking, and they have been to him and found that "
                    "out; you expected no better. What you also know is that Simon hides where he spends his nights",
           ", but they have found it out: they saw him in the night in Johanka's bed, where he should not be."
           " You do not want it told to you, only the thing back; whatever hold they have over him is theirs to use."}}},
        {"unyielding with a bed, not seen",
         [](ErrandRecord& e, QuestFacts& f) {
             // Not yet seen, so the giver knows only that there is a secret.
             e.unyielding = true, e.seen_with_name = "Johanka";
             f.accepted = true;
         },
         {{kTakenBack + " You know Simon will never give it up for the asking. What you also know",
           "You do not know what the secret is, only that there is one, and you tell them to find out where he "
           "sleeps."}}},
        {"broker, apologised",
         [&](ErrandRecord& e, QuestFacts& f) { dispute_broker(e, f), f.apologised = true; },
         {{kTakenBack + " They have been to Simon about it, and Simon wanted something said first; you swallowed your pride "
                    "and said it, and they carry your word to him. Do not go back on it, and do not dwell on it."}}},
        {"broker, unknown charisma presses",
         dispute_broker,
         {{kTakenBack + wants_something}, {}, "", "", "", {}, {},
          "Say you are sorry to him.", "Very well. Tell him I am sorry.", "apologise"},
         charisma(-1.0)},
        {"broker, charisma below the chance",
         dispute_broker,
         {{kTakenBack + wants_something}, {}, "", "", "", {}, {}, "Say you are sorry to him.", "Never.", "refuse_apology"},
         charisma(0.3)},
        {"broker, charisma above the chance",
         dispute_broker,
         {{kTakenBack + wants_something}, {}, "", "", "", {}, {},
          "Say you are sorry to him.", "Very well. Tell him I am sorry.", "apologise"},
         charisma(0.5)},
        {"broker, three meetings press",
         dispute_broker,
         {{kTakenBack + wants_something}, {}, "", "", "", {}, {},
          "Say you are sorry to him.", "Very well. Tell him I am sorry.", "apologise"},
         charisma(0.1), 3},
        {"broker, refused once, no apology line",
         [&](ErrandRecord& e, QuestFacts& f) { dispute_broker(e, f), f.refused = true, e.apologise.clear(); },
         {{kTakenBack + " They have been to Simon about it, and Simon wants something from you before he will part with it; "
                    "they put it to you once already and you would not give it. If they put it to you again, you have "
                    "your answer ready."}}},
    };
    // Each case starts from a fresh deed and empty facts, so no case can leak into another.
    for (const auto& c : cases) {
        ErrandRecord e = deed();
        QuestFacts f;
        c.set(e, f);
        test::expect_prose(get_back_paragraph(e, f, c.approach, c.meetings), c.x, c.what);
    }
}

// Role 2 holds Hedvika's deed. The keep sentence follows the borrowed and brought blocks, where
// the holder still has it.
TEST(GetBackParagraph, HolderSide) {
    const std::string keep =
        " If this person brings it up, make your excuses and keep it; nothing said in passing is going to part you from "
        "it.";
    // have at 1 means the holder already gave it up; item_of turns borrowed into brought and kept.
    const GetBackCase cases[] = {
        {"gave it up", [](ErrandRecord&, QuestFacts& f) { f.have = 1; },
         {{"You gave Hedvika's deed up to this person, who came for it on Hedvika's behalf. It is out of your hands now "
           "and you would sooner not talk about it."}}},
        {"borrowed", [](ErrandRecord&, QuestFacts&) {},
         {{"You have Hedvika's deed, borrowed and never given back, and you keep finding reasons not to." + keep}}},
        {"brought and kept", [](ErrandRecord& e, QuestFacts&) { e.item_of = "hers"; },
         {{"You have Hedvika's deed, which was brought to you and which you kept, and you mean to keep it; you have a use "
           "for it." +
           keep}}},
        {"unyielding, asked before, a secret, a grievance",
         [](ErrandRecord& e, QuestFacts& f) {
             // Rebuffed, a bed partner and a dispute each add their own sentence after the keep
             // sentence, in that order.
             e.unyielding = true, e.seen_with_name = "Johanka", e.dispute = true;
             f.rebuffed = true;
         },
         {{"You have Hedvika's deed, borrowed", keep +
                                                    " Being asked for it at all offends you, and this person has asked "
                                                    "already and been told;",
           " You have a secret of your own: your nights are not spent where",
           " Between you and Hedvika there is a grievance over it, and you hold that Hedvika is in the wrong."}}},
        {"unyielding, found abed",
         [](ErrandRecord& e, QuestFacts& f) {
             // Seen without a rebuff, the holder takes it as an accusation and knows what was
             // seen.
             e.unyielding = true, e.seen_with_name = "Johanka";
             f.seen = true;
         },
         {{"You have Hedvika's deed", "; you take it as an accusation, and say so, coldly.",
           " This person found you in the night where you should never have been, in Johanka's bed, and you know it.",
           "where the game has its own words for it."}}},
    };
    for (const auto& c : cases) {
        ErrandRecord e = deed();
        // Every holder case runs as role 2.
        e.role = 2;
        QuestFacts f;
        c.set(e, f);
        test::expect_prose(get_back_paragraph(e, f, c.approach, c.meetings), c.x, c.what);
    }
}

// named_more_rows appends its three rows after any rows already present instead of replacing them.
TEST(NamedMoreRows, AppendAfterWhatIsThere) {
    ErrandRecord e = deed();
    ErrandProse p;
    // One row is added first so the order can be checked.
    add_row(p, "first", "a", "", "b", "", "c");
    // The last argument becomes each added row's final field.
    named_more_rows(e, "Anezka", p, "report_rebuffed");
    ASSERT_EQ(p.rows.size(), 4u);
    EXPECT_EQ(p.rows[0].intent, "first");
    EXPECT_EQ(test::row_line(p.rows[1]), chest_row("report_rebuffed"));
    EXPECT_EQ(test::row_line(p.rows[2]), decline_row("report_rebuffed"));
    EXPECT_EQ(test::row_line(p.rows[3]), more_row("report_rebuffed"));
}

}  // namespace
}  // namespace wexhollow
