// The paragraphs of the errands that send the player somewhere and take
// their word for what happened: the curse-lifter, amends, the charm, things
// brought, visits, the prayer, the search, things taken back or left, and
// looking at someone.
#include <gtest/gtest.h>

#include <functional>

#include "engine/errands/errand_paragraphs.hpp"
#include "errand_helpers.hpp"
#include "prose_checks.hpp"

namespace wexhollow {
namespace {

using test::Expected;
using test::plain_row;

using Builder = std::function<ErrandProse(const ErrandRecord&, const QuestFacts&)>;

// One row of a paragraph table: a label for the failure trace, a setter that changes the record
// and the facts, and the prose expected back.
struct KindCase {
    const char* what;
    std::function<void(ErrandRecord&, QuestFacts&)> set;
    Expected x;
};

// Each case starts from a copy of base and from default QuestFacts. A setter in one case therefore
// never leaks into the next, and each case lists every fact it relies on.
void run(const Builder& build, const ErrandRecord& base, const std::vector<KindCase>& cases) {
    for (const auto& c : cases) {
        ErrandRecord e = base;
        QuestFacts f;
        c.set(e, f);
        test::expect_prose(build(e, f), c.x, c.what);
    }
}

// A role-1 errand of the given kind with fixed giver and target names and a groschen reward.
// Across these tables the amount picks the wording: 3, 4 and 5 read "a few groschen", 6 "a
// handful", 15 and 20 "a fair purse", and 0 falls back to thanks or reward_text.
ErrandRecord base(const char* kind, int groschen) {
    ErrandRecord e = test::errand("q", kind, 1);
    e.giver_name = "Kunhuta";
    e.target_name = "Bozek";
    e.reward_groschen = groschen;
    return e;
}

// The most common single fact: the errand has been taken and nothing else is known yet.
void accepted(ErrandRecord&, QuestFacts& f) { f.accepted = true; }
// No changes, so the base record meets default facts; with role 1 that gives the offer wording.
void nothing(ErrandRecord&, QuestFacts&) {}
// Moves the record to another soul's side (role 2 or 3). It can also set facts; an empty setter is
// checked before it is called, so other_side(2) alone gives the untouched wording for that side.
auto other_side(int role, std::function<void(QuestFacts&)> set = {}) {
    return [role, set](ErrandRecord& e, QuestFacts& f) {
        e.role = role;
        if (set) set(f);
    };
}

// Giver and target of the curse-lifter errand. The tell row appears only once the errand is
// handed, death replaces every row with a single confess row, and a dead target on the other side
// expects an empty Expected.
TEST(AmbushParagraph, BothSides) {
    // The accepted paragraph. Later cases append to it, so the base sentence must stay the same
    // whatever extra sentence death adds.
    const std::string agreed =
        "This person agreed to go to Bozek at the Hole in the Wall and get out of them the way to one who can lift the "
        "curse you believe is on you, for a few groschen. You have no way of knowing whether they have been, or what "
        "they were told; you take their word for it, and give nothing until they tell you. Ask if they have been yet, "
        "if you like.";
    // When taken but not handed, the lie row is the only one. The player can still claim to have
    // been, and the giver pays a few groschen for the walk.
    const std::string lie = plain_row("lie", "I spoke to Bozek. There is no such person; it was drink talking.",
                                      "No one? Then God help me. Here, a few groschen; you went, at least.", "lie");
    // base("ambush", 4) gives the "a few groschen" wording seen in every payout line below.
    run(settled_ambush, base("ambush", 4),
        {
            {"done", [](ErrandRecord&, QuestFacts& f) { f.done = f.accepted = true; },
             {{"This person went to Bozek for you and came back with the name of one who can lift what is on you, or "
               "would not say; either way it is settled between you, and you do not ask again."}}},
            {"taken, not handed", accepted, {{agreed}, {lie}}},
            {"taken and handed",
             [](ErrandRecord&, QuestFacts& f) { f.accepted = f.handed = true; },
             {{agreed},
              {plain_row("tell", "I got it out of Bozek. I know who it is now, and where.",
                         "Then there is hope yet. Here, a few groschen, as I said.", "complete"),
               lie,
               plain_row("quiet", "Bozek told me. I am keeping it to myself.",
                         "Keeping it? Then you have wasted your walk and my hope. Nothing for nothing.", "quiet")}}},
            {"taken and dead, whatever handed says",
             [](ErrandRecord&, QuestFacts& f) { f.accepted = f.handed = f.dead = true; },
             {{agreed + " If they tell you Bozek is dead, the way has gone with them."},
              {plain_row("confess", "Bozek is dead. Whatever they knew of your curse-lifter went with them.",
                         "Dead? Then there is no help for me. Leave me be.", "confess")}}},
            {"closed", [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
             {{"You also want the way to one who lifts curses got out of Bozek, but one thing at a time; you do not bring "
               "it up."}}},
            {"offered, nothing to give",
             [](ErrandRecord& e, QuestFacts&) { e.reward_groschen = 0; },
             {{"You believe a curse is on you, and have heard that Bozek, who drinks at the Hole in the Wall,",
               "You have no money to give for it, only your thanks.",
               "say where Bozek is to be found, what has befallen you, and be plain that thanks is all you have."},
              {},
              "Did this person just agree, offer or promise to go to Bozek and find out the way to one who can lift the "
              "curse?",
              "accept",
              "[They have agreed to go. You tell them again where Bozek is to be found, what has befallen you, and that "
              "it is your thanks when they come back with the name.]"}},
            {"target, dead", other_side(2, [](QuestFacts& f) { f.done = f.dead = true; }), {}},
            {"target, handed", other_side(2, [](QuestFacts& f) { f.handed = true; }),
             {{"This person came to you on Kunhuta's account for the way to one who lifts curses; you sent them wrong the "
               "first time",
               "would sooner not go over it."}}},
            {"onward soul, directed", other_side(3, [](QuestFacts& f) { f.directed = true; }),
             {{"This person came to you on Kunhuta's account for the way to one who lifts curses, and you wrote them a way "
               "down, not the true one.",
               "tell them to go where the paper says."}}},
            {"target, untouched", other_side(2),
             {{"You know of one who lifts curses, and you know the way to them; Kunhuta may have heard as much. You say "
               "nothing of it unasked, and nothing said in passing gets it out of you."}}},
        });
}

// The amends errand. handed decides whether the report row completes or counts as a lie. beaten
// matters only when not handed, and dead outranks both.
TEST(AmendsParagraph, BothSides) {
    const std::string agreed =
        "This person agreed to go and put it to Bozek on your account, that he is to make it right with you, for a fair "
        "purse of groschen. You have no way of knowing whether they have, or how it went; you take their word for it, "
        "and give nothing until they tell you. Ask how it went if you like.";
    // Same report row with a varying command: "lie" when the giver has nothing to confirm it by,
    // "complete" once handed.
    auto report = [](const char* command) {
        return plain_row("report", "I have spoken to Bozek. He has agreed to make it right with you.",
                         "Has he. Well. That is what I wanted. Here, a fair purse of groschen, as I said.", command);
    };
    // A reward of 15 reads "a fair purse of groschen" throughout this table.
    run(settled_amends, base("beat", 15),
        {
            {"done", [](ErrandRecord&, QuestFacts& f) { f.done = f.accepted = true; },
             {{"This person dealt with Bozek for you, or told you they had, and that is settled between you; you do not go "
               "over it again."}}},
            {"taken: the report is a lie", accepted, {{agreed}, {report("lie")}}},
            {"handed, beaten changes nothing",
             [](ErrandRecord&, QuestFacts& f) { f.accepted = f.handed = f.beaten = true; },
             {{agreed}, {report("complete")}}},
            {"beaten", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.beaten = true; },
             {{agreed + " You did not ask for the man to be hurt; if they tell you he was, you take it as you would, and "
                        "pay, since he has answered for it one way or another."},
              {plain_row("fought",
                         "He would not hear of it, so I knocked him down. Bozek will think twice before he crosses you "
                         "again.",
                         "You did what? Well. He had it coming, I suppose, and he will not forget it. Here, a fair purse "
                         "of groschen, and say nothing of this to anyone.",
                         "complete")}}},
            {"dead", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.handed = f.beaten = f.dead = true; },
             {{agreed + " If they tell you Bozek is dead, that is far more than you asked for and you want no part of it."},
              {plain_row("confess", "Bozek is dead.",
                         "Dead? I asked for an apology, not a killing. Keep away from me, and keep my name out of it.",
                         "confess")}}},
            {"accepted wins over closed", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.waiting = true; },
             {{agreed}, {report("lie")}}},
            {"closed", [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
             {{"You also want Bozek made to make things right with you, but one thing at a time; you do not bring it up."}}},
            {"offered, no offer line", nothing,
             {{"You have been wronged by Bozek and want him made to answer for it",
               "You would give a fair purse of groschen to whoever does. You are not asking for him to be beaten;",
               "say where Bozek is to be found, what would make it right, and say there is money in it, without naming a "
               "sum."},
              {},
              "Did this person just agree, offer or promise to go and make Bozek answer to you, or make it right with you?",
              "accept",
              "[They have agreed to go. You tell them again where Bozek is to be found, what would make it right, and "
              "that it is a fair purse of groschen when he has agreed to it.]"}},
            {"other side, dead", other_side(2, [](QuestFacts& f) { f.dead = f.beaten = true; }), {}},
            {"other side, beaten wins", other_side(2, [](QuestFacts& f) { f.beaten = f.done = true; }),
             {{"This person came to you on Kunhuta's account, and when it came to it they beat you. You want no more of "
               "them; you are short with them and keep your distance."}}},
            {"other side, bad blood", other_side(2),
             {{"Between you and Kunhuta there is bad blood, and you hold that you did Kunhuta no wrong worth the name. If "
               "it comes up, you give your own side and make light of it; nothing said in passing is going to make you "
               "sorry."}}},
            {"other side, made right", other_side(2, [](QuestFacts& f) { f.handed = true; }),
             {{"This person came to you on Kunhuta's behalf and you agreed, one way or another, to make things right with "
               "Kunhuta. You would sooner not go over it."}}},
        });
}

// The charm errand. Rows depend on whether the item is on hand (have), not on handed. On the
// maker's side, have counts for nothing.
TEST(BuyParagraph, BothSides) {
    // item_name fills every "rowan charm" mention, so the paragraph never has to name an item kind
    // of its own.
    ErrandRecord charm = base("buy", 6);
    charm.item_name = "rowan charm";
    const std::string agreed =
        "This person agreed to take your hood and your money to Bozek and bring back the rowan charm, for a handful of "
        "groschen. You have no way of knowing what Bozek asked of them; you give nothing until the rowan charm is in "
        "your hand.";
    // The tell and lie rows come together whenever the charm is held. The lie row has the giver
    // pay back the claimed extra cost as well as the reward.
    const std::vector<std::string> rows = {
        plain_row("tell", "Here is your rowan charm. Bozek took the hood and the money, as you said.",
                  "Give it here. Here, a handful of groschen, as I said. Now we shall see.", "complete"),
        plain_row("lie", "Here is your rowan charm. Bozek wanted twice the money; I made up the rest.",
                  "Twice? Thief. Here, then, what you are out of pocket, and a handful of groschen besides.", "lie")};
    // Put between the accepted sentence and the "with them now" sentence when dead, so the order
    // inside the block is fixed.
    const std::string dead =
        " If they tell you Bozek is dead, there is no rowan charm to be had, and your hood and money are gone with the "
        "errand.";
    // have = 0 in "taken, not holding it" gives no rows at all, while have = 1 gives both. A dead
    // target with the charm still held keeps the rows.
    run(settled_buy, charm,
        {
            {"done", [](ErrandRecord&, QuestFacts& f) { f.done = f.accepted = true; },
             {{"This person went to Bozek for you with your hood and your money and brought you back the rowan charm; it "
               "is settled between you, and whether it works is between you and God."}}},
            {"taken, not holding it", [](ErrandRecord&, QuestFacts& f) { f.accepted = true, f.have = 0; }, {{agreed}}},
            {"taken, holding it", [](ErrandRecord&, QuestFacts& f) { f.accepted = true, f.have = 1; },
             {{agreed + " They have it with them now."}, rows}},
            {"taken and dead, handed", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.handed = f.dead = true; },
             {{agreed + dead + " They have it with them now."}, rows}},
            {"taken and dead", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.dead = true; }, {{agreed + dead}}},
            {"closed", [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
             {{"You also have a rowan charm to send for from Bozek, but one thing at a time; you do not bring it up."}}},
            {"offered", [](ErrandRecord& e, QuestFacts&) { e.offer = "Go to Bozek."; },
             {{"You know now that Bozek can lift the curse you believe is on you",
               "bring back the rowan charm. Nobody has agreed to yet. You would give a handful of groschen to whoever "
               "does. If this person offers to go, take them up on it, say where Bozek is to be found, what Bozek asks, "
               "and say there is money in it, without naming a sum. When it comes up, this is how you put it: \"Go to "
               "Bozek.\""},
              {},
              "Did this person just agree, offer or promise to take your hood and your money to Bozek and bring back the "
              "rowan charm?",
              "accept",
              "[They have agreed to go. You give them the hood and the money, tell them again where Bozek is to be "
              "found, and that it is a handful of groschen when they come back with the rowan charm.]"}},
            {"maker, dead", other_side(2, [](QuestFacts& f) { f.dead = f.done = true; }), {}},
            {"maker, holding counts for nothing", other_side(2, [](QuestFacts& f) { f.have = 3; }),
             {{"You make charms against curses, for a price: a garment the sufferer has worn, and money. You say nothing "
               "of Kunhuta unasked, and nothing said in passing moves your price."}}},
            {"maker, sold", other_side(2, [](QuestFacts& f) { f.handed = true; }),
             {{"This person came to you on Kunhuta's account and bought a rowan charm off you for Kunhuta's own hood and "
               "your price in money. The bargain is made and you do not go over your terms again."}}},
        });
}

// The bring errand, spoken only by the giver. count and item_name build "12 flowers". reward_text
// replaces money when reward_groschen is 0; a reward of 40 turns the settled wording into "a good
// purse of silver".
TEST(BringParagraph, GiverOnly) {
    ErrandRecord flowers = base("find", 0);
    flowers.item_name = "flowers";
    flowers.count = 12;
    flowers.reward_text = "a kiss";
    const std::string agreed =
        "This person has already agreed to bring you 12 flowers for a kiss, and has not brought them yet.";
    const std::string ask = " Ask how it goes if you like, but you give nothing until they are in your hands.";
    const std::string brought =
        "This person has brought you the 12 flowers you asked for, as they agreed to. Thank them, in your own way, and "
        "give them what you said you would: a kiss. Where they got them is not your business and you do not ask.";
    const std::string keepsake =
        " They have also brought the locket that lay in the grass where the flowers grow, which you did not ask for and "
        "which moves you more than the flowers do.";
    // A full delivery: have equals count (12), so the block tells the giver to pay, and thanks is
    // quoted after "Something like:".
    auto brought_in = [](ErrandRecord& e, QuestFacts& f) { f.accepted = true, f.have = 12, e.thanks = "Lovely."; };
    // Delivered cases expect no rows and only a "complete" in the last slot. The count check shows
    // up in 11 of 12 (partial wording) and have = -1 (same as none on them).
    run(settled_bring, flowers,
        {
            {"done, unpaid", [](ErrandRecord&, QuestFacts& f) { f.done = f.accepted = true; },
             {{"This person brought you the 12 flowers you asked for, and you gave them a kiss for it. That is settled "
               "between you, and you think the better of them for it."}}},
            {"done, paid", [](ErrandRecord& e, QuestFacts& f) { f.done = true, e.reward_groschen = 40; },
             {{"This person brought you the 12 flowers you asked for, and you paid them a good purse of silver for it. "
               "That is settled between you, and you think the better of them for it."}}},
            {"brought in full", brought_in, {{brought + " Something like: \"Lovely.\""}, {}, "", "", "", {"complete"}}},
            {"brought with the keepsake",
             [&](ErrandRecord& e, QuestFacts& f) {
                 // The comma operator runs brought_in first, so the keepsake fields set after it
                 // are not overwritten. thanks_keepsake is quoted in place of thanks when both a
                 // keepsake flag and a keepsake_name are present.
                 brought_in(e, f), e.keepsake_name = "locket", e.thanks_keepsake = "My mother's locket!";
                 f.keepsake = true;
             },
             {{brought + keepsake + " Something like: \"My mother's locket!\""}, {}, "", "", "", {"complete"}}},
            {"keepsake, no keepsake thanks, no thanks",
             [&](ErrandRecord& e, QuestFacts& f) {
                 // With thanks cleared and no keepsake thanks, the block ends after the keepsake
                 // sentence with no "Something like" quote.
                 brought_in(e, f), e.keepsake_name = "locket", e.thanks.clear();
                 f.keepsake = true;
             },
             {{brought + keepsake}, {}, "", "", "", {"complete"}}},
            {"keepsake flag without a keepsake name",
             [&](ErrandRecord& e, QuestFacts& f) {
                 // The keepsake flag alone, with no keepsake_name, adds no keepsake sentence and
                 // falls back to the ordinary thanks quote.
                 brought_in(e, f), e.thanks_keepsake = "My mother's locket!";
                 f.keepsake = true;
             },
             {{brought + " Something like: \"Lovely.\""}, {}, "", "", "", {"complete"}}},
            {"11 of 12", [](ErrandRecord&, QuestFacts& f) { f.accepted = true, f.have = 11; },
             {{agreed + " They have 11 on them, which is not all of it; you want the 12 together, though you say 'the "
                        "lot' or 'all of them', never the number." +
               ask}}},
            {"none on them", [](ErrandRecord&, QuestFacts& f) { f.accepted = true, f.have = -1; }, {{agreed + ask}}},
            {"closed", [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
             {{"You also want 12 flowers brought to you, but one thing at a time; you do not bring it up."}}},
            {"offered, enough in hand but not agreed", [](ErrandRecord&, QuestFacts& f) { f.have = 12; },
             {{"You want 12 flowers and cannot go for them yourself;",
               "You have no money to give for it, but whoever does would have a kiss.",
               "If they offer to, take them up on it and name what you can give."},
              {},
              "Did this person just agree, offer or promise to bring you 12 flowers?",
              "accept",
              "[They have agreed to bring them. You are relieved, and you make sure they know it is a kiss when the 12 "
              "flowers are in your hands.]"}},
            {"not the giver", other_side(2, [](QuestFacts& f) { f.accepted = true; }), {}},
        });
}

// Turns count into words. 0 and 1 both read "once"/"1 visit", 2 reads "twice" in the block but "2
// visits" in the direction, and larger counts use digits. A count of 0 is therefore treated as a
// single visit.
TEST(MindParagraph, CountWords) {
    // This local KindCase hides the file-level one inside the test body; it only pairs a count
    // with its two expected phrases.
    struct KindCase {
        int32_t count;
        const char* times;
        const char* visits;
    };
    for (const KindCase c : {KindCase{1, "once", "1 visit"}, KindCase{0, "once", "1 visit"}, KindCase{2, "twice", "2 visits"},
                         KindCase{4, "4 times", "4 visits"}}) {
        ErrandRecord e = base("mind", 5);
        e.count = c.count;
        // Default facts with role 1 give the offer prose, which holds both the block phrase and
        // the direction phrase.
        ErrandProse p = settled_mind(e, QuestFacts{});
        EXPECT_NE(p.block.find(std::string("look in on him ") + c.times + ", some hours apart"), std::string::npos)
            << c.count;
        EXPECT_NE(p.direction.find(std::string("that it is ") + c.visits + " you want"), std::string::npos) << c.count;
    }
}

// The mind errand with count 3. checked is compared against count: fewer reports the lie row and
// adds a so-far sentence, equal reports complete.
TEST(MindParagraph, BothSides) {
    ErrandRecord visits = base("mind", 5);
    visits.count = 3;
    const std::string agreed =
        "This person agreed to look in on Bozek for you, 3 times, some hours apart, and tell you how Bozek is keeping, "
        "for a few groschen. You have no way of knowing whether they have; you take their word for it, and give nothing "
        "until they tell you. Ask how Bozek is, if you like.";
    auto report = [](const char* command) {
        return plain_row("report", "I have looked in on Bozek 3 times, as you asked. Keeping well enough.",
                         "Thank God for that. You have taken a weight off me. Here, a few groschen, as I said.", command);
    };
    // Returns a setter that marks the errand taken and records n visits so far. Here 1 reads
    // "once" but 2 reads "2 times", unlike the count wording.
    auto checked = [](int32_t n) {
        return [n](ErrandRecord&, QuestFacts& f) { f.accepted = true, f.checked = n; };
    };
    // On the other side, checked alone decides what the looked-in-on soul knows: 0 gives nothing,
    // 2 gives "2 times". A dead soul expects an empty Expected.
    run(settled_mind, visits,
        {
            {"done", [](ErrandRecord&, QuestFacts& f) { f.done = f.accepted = true; },
             {{"This person looked in on Bozek for you, or told you they had, and that is settled between you; you are "
               "grateful, and you do not ask again."}}},
            {"taken, none", checked(0), {{agreed}, {report("lie")}}},
            {"taken, once", checked(1),
             {{agreed + " So far they say they have been once, which is not all of it."}, {report("lie")}}},
            {"taken, twice in digits", checked(2),
             {{agreed + " So far they say they have been 2 times, which is not all of it."}, {report("lie")}}},
            {"taken, all", checked(3), {{agreed}, {report("complete")}}},
            {"taken, dead", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.dead = true, f.checked = 1; },
             {{agreed + " If they tell you Bozek is dead, it is the thing you were afraid of."},
              {plain_row("confess", "Bozek is dead. I am sorry.",
                         "Dead. God rest him. I knew it, I knew it. Go on, leave me be.", "confess")}}},
            {"closed", [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
             {{"You also want somebody to look in on Bozek for you, but one thing at a time; you do not bring it up."}}},
            {"offered", nothing,
             {{"You are worried for Bozek and want somebody to look in on him 3 times, some hours apart,",
               "If this person offers to, take them up on it, say where Bozek is to be found and say there is money in "
               "it, without naming a sum."},
              {},
              "Did this person just agree, offer or promise to look in on Bozek for you and tell you how he is?",
              "accept",
              "[They have agreed to. You tell them again where Bozek is to be found, that it is 3 visits you want, hours "
              "apart, and that it is a few groschen when they come back with word.]"}},
            {"looked in on, dead", other_side(2, [](QuestFacts& f) { f.dead = true, f.checked = 2; }), {}},
            {"looked in on, nobody yet", other_side(2),
             {{"You know nothing of anyone being sent to look in on you, and nothing in this conversation tells you."}}},
            {"looked in on twice", other_side(2, [](QuestFacts& f) { f.checked = 2; }),
             {{"This person has looked in on you 2 times on Kunhuta's account, asking how you keep. You are touched that "
               "Kunhuta troubles, and a little tired of being fussed over."}}},
        });
}

// The prayer errand. prayed decides between the complete and lie report. waiting outranks
// unlearned, but accepted outranks both.
TEST(PrayerParagraph, GiverOnly) {
    ErrandRecord prayer = base("pray", 0);
    prayer.reward_text = "a blessed candle";
    prayer.spot_text = "the wayside cross";
    const std::string agreed =
        "This person agreed to go to the wayside cross and pray there for you, for a blessed candle. You have no way of "
        "knowing whether they have; you take their word for it, and give nothing until they tell you. Ask if they have "
        "been yet, if you like.";
    auto report = [](const char* command) {
        return plain_row("report", "I went to the wayside cross and said your prayer.",
                         "God bless you for it. Here, a blessed candle, as I said.", command);
    };
    // A reward of 0 with reward_text set gives "a blessed candle" in every payout line.
    run(settled_prayer, prayer,
        {
            {"done", [](ErrandRecord&, QuestFacts& f) { f.done = f.accepted = true; },
             {{"This person went and said a prayer for you at the wayside cross, or told you they had, and that is "
               "settled between you; you are grateful, and you do not ask again."}}},
            {"taken, not prayed", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.waiting = f.unlearned = true; },
             {{agreed}, {report("lie")}}},
            {"taken, prayed", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.prayed = true; },
             {{agreed}, {report("complete")}}},
            {"closed wins over unlearned", [](ErrandRecord&, QuestFacts& f) { f.waiting = f.unlearned = true; },
             {{"You also want a prayer said for you at the wayside cross, but one thing at a time; you do not bring it "
               "up."}}},
            {"unlearned", [](ErrandRecord&, QuestFacts& f) { f.unlearned = true; },
             {{"You want a prayer said for you at the wayside cross, and cannot go yourself, but this is not somebody you "
               "would trust with a prayer, they do not strike you as a praying sort, so you keep it to yourself and do "
               "not ask."}}},
            {"offered, no place", [](ErrandRecord& e, QuestFacts&) { e.spot_text.clear(), e.offer = "Pray for me."; },
             {{"You want a prayer said for you at the place you named, and cannot go yourself; nobody has agreed to go "
               "for you yet. You have no money to give for it, but whoever does would have a blessed candle. If this "
               "person offers to, take them up on it, say plainly where it is and name what you can give. When it comes "
               "up, this is how you put it: \"Pray for me.\""},
              {},
              "Did this person just agree, offer or promise to go and pray at the place you named for you?",
              "accept",
              "[They have agreed to go. You tell them again where the place you named is, what they are to pray for, and "
              "that it is a blessed candle when they come back.]"}},
            {"not the giver", other_side(3, [](QuestFacts& f) { f.accepted = true; }), {}},
        });
}

// The search errand. A cleared item_name turns "your ring" into "your animal" with no place.
// at_mill supplies both item and place, and the place is appended to the tell line (", at the
// mill").
TEST(SeekParagraph, GiverOnly) {
    ErrandRecord spade = base("seek", 3);
    // The tell reply is the same in the placed and unplaced cases, so it is shared.
    const std::string tell_fallback_reply = "God be thanked. Here: a few groschen, as I said.";
    const std::string quiet = plain_row("quiet", "I went and I looked. What I found is my business.",
                                        "Then you've had your walk and I've had nothing. Nothing for nothing.", "quiet");
    // Sets item and place together; a spot_text without an item is never tried here.
    auto at_mill = [](ErrandRecord& e) { e.item_name = "goat", e.spot_text = "the mill"; };
    // The done cases split on seen and gone: a how with seen and gone gives "or would not", seen
    // with gone gives "fetched the lot", seen alone gives "gave them what you promised". news is
    // quoted only in the fetched case.
    run(settled_find, spade,
        {
            {"done with a how", [](ErrandRecord&, QuestFacts& f) { f.done = f.seen = f.gone = true, f.how = "quiet"; },
             {{"This person went looking for your ring and came back and told you what they found, or would not; either "
               "way it is settled between you, and you do not ask again."}}},
            {"done unseen, at a place", [&](ErrandRecord& e, QuestFacts& f) { at_mill(e), f.done = true; },
             {{"This person went looking for your goat at the mill and came back", "and you do not ask again."}}},
            {"done, found and fetched, news",
             [](ErrandRecord& e, QuestFacts& f) { f.done = f.seen = f.gone = true, e.news = "Fat as butter."; },
             {{"This person found your ring for you, with what was found with it, and told you where; you went and "
               "fetched the lot home the next morning",
               "in a sentence or two. When they ask, this is how you put it: \"Fat as butter.\""}}},
            {"done, found, not fetched", [](ErrandRecord&, QuestFacts& f) { f.done = f.seen = true; },
             {{"This person found your ring for you, with what was found with it, and told you where, and you gave them "
               "what you promised.",
               "You do not raise the errand yourself."}}},
            {"taken, no place, unseen", [](ErrandRecord& e, QuestFacts& f) { e.item_name.clear(), f.accepted = true; },
             {{"This person agreed to look for your animal and come back and tell you what they found, for a few "
               "groschen. You have no way of knowing whether they have been, or where they looked, since you do not know "
               "where it went; you take their word for what they found, and give nothing until they tell you. Ask if "
               "they have been yet, if you like."}}},
            {"taken, no place, seen", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.seen = true; },
             {{"This person agreed to look for your ring and come back", "if you like."},
              {plain_row("tell", "I found your ring. Alive and well.", tell_fallback_reply, "complete"), quiet}}},
            {"taken at a place, seen", [&](ErrandRecord& e, QuestFacts& f) { at_mill(e), f.accepted = f.seen = true; },
             {{"This person agreed to look for your goat at the mill and come back and tell you what they found, for a "
               "few groschen. You have no way of knowing whether they have been; you take their word", "if you like."},
              {plain_row("tell", "I found your goat. Alive and well, at the mill.", tell_fallback_reply, "complete"), quiet},
              "", "", "", {}, {"where it went"}}},
            {"closed", [&](ErrandRecord& e, QuestFacts& f) { at_mill(e), f.waiting = true; },
             {{"You also want somebody to look for your goat at the mill, but one thing at a time; you do not bring it "
               "up."}}},
            {"offered, at a place", [&](ErrandRecord& e, QuestFacts&) { at_mill(e); },
             {{"Your goat has not come home, and was last seen at the mill; you want somebody to look for it there and "
               "bring you word, and cannot go yourself. Nobody has agreed to yet. You would give a few groschen to "
               "whoever does. If this person offers, take them up on it, say plainly where it was last seen and say there "
               "is money in it, without naming a sum."},
              {},
              "Did this person just agree, offer or promise to go and look for your goat at the mill for you?",
              "accept",
              "[They have agreed to go. You tell them again where your goat was last seen, and that it is a few groschen "
              "when they come back with word.]"}},
            {"offered, no place", [](ErrandRecord& e, QuestFacts&) { e.item_name.clear(); },
             {{"Your animal has not come home, and you do not know where it went:",
               "send them to ask round the neighbours, and say there is money in it, without naming a sum. You name no "
               "place, because you do not know one."},
              {},
              "Did this person just agree, offer or promise to go and look for your animal for you?",
              "accept",
              "[They have agreed to go. You tell them again that none of the neighbours would say where your animal went, "
              "that the neighbours may tell a stranger more, and that it is a few groschen when they come back with "
              "word.]"}},
            {"not the giver", other_side(2, [](QuestFacts& f) { f.accepted = f.seen = true; }), {}},
        });
}

// One builder, two kinds: "leave" carries something to a place and "return" puts grave goods back.
// left decides whether the tell row is offered.
TEST(ReturnParagraph, LeaveAndReturn) {
    ErrandRecord leave = base("leave", 4);
    // Clearing item_name makes the wording fall back to "your thing", and spot_text is unset, so
    // "the place you named" stands in for the place.
    leave.item_name.clear();
    // A reward of 20 reads "a fair purse of groschen"; the crypt replaces the named-place wording.
    ErrandRecord give_back = base("return", 20);
    give_back.item_name = "grave goods";
    give_back.spot_text = "the crypt";
    const std::string leave_agreed =
        "This person has your thing and agreed to carry your thing to the place you named and leave it there in the "
        "dead of night, for a few groschen. You have no way of knowing whether they have been; you take their word for "
        "what they did and what they heard, and give nothing until they tell you. Ask if they have been yet, if you "
        "like.";
    const std::string leave_lie = plain_row("lie", "It's done. I left it there, and all was quiet.",
                                            "Quiet. Well. Quiet may be their way. Here, a few groschen; you've earned it.",
                                            "lie");
    const std::string quiet = plain_row("quiet", "I went. What I did there and what I heard is my business.",
                                        "Then you've had your walk and I've had nothing. Nothing for nothing.", "quiet");
    // When not left, the lie row is the only one. Once left, tell, lie and quiet are all offered,
    // in that order.
    run(settled_return, leave,
        {
            {"done", [](ErrandRecord&, QuestFacts& f) { f.done = f.accepted = true; },
             {{"This person went to the place you named for you and came back and told you how it went, or would not; "
               "either way it is settled between you, and you do not ask again."}}},
            {"taken, not left", accepted, {{leave_agreed}, {leave_lie}}},
            {"taken, left", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.left = true; },
             {{leave_agreed},
              {plain_row("tell", "It's done. I left it there at the hour, and something cried out in the dark after.",
                         "Then they took it. Here: a few groschen, as I said, and not a word to anyone.", "complete"),
               leave_lie, quiet}}},
            {"closed", [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
             {{"You also want somebody to carry your thing to the place you named and leave it there in the dead of "
               "night, but one thing at a time; you do not bring it up."}}},
            {"offered", nothing,
             {{"You want somebody to carry your thing to the place you named and leave it there in the dead of night, and "
               "cannot go yourself, or dare not; nobody has agreed to yet. You would give a few groschen to whoever does. "
               "If this person offers, take them up on it, say plainly where it is, and that it must be at midnight, and "
               "say there is money in it, without naming a sum."},
              {},
              "Did this person just agree, offer or promise to take your thing to the place you named for you?",
              "accept",
              "[They have agreed to go. You give them the thing, tell them again where the place you named is and that it "
              "must be done at midnight, and that it is a few groschen when they come back with word.]"}},
            {"not the giver", other_side(2, [](QuestFacts& f) { f.accepted = f.left = true; }), {}},
        });
    // For the return kind, a cleared item_name gives the plural "your things", and the direction
    // says "the things".
    run(settled_return, give_back,
        {
            {"taken, left", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.left = true; },
             {{"This person has your grave goods and agreed to put your grave goods back where you took them from, at the "
               "crypt, for a fair purse of groschen.",
               "if you like."},
              {plain_row("tell", "It's done. They're back where they lay, by the coffin.",
                         "God be thanked. Here: a fair purse of groschen, as I said.", "complete"),
               plain_row("lie", "It's done. They're back where they lay.",
                         "God be thanked. Here, a fair purse of groschen, and we'll say no more of it.", "lie"),
               quiet}}},
            {"offered, no item", [](ErrandRecord& e, QuestFacts&) { e.item_name.clear(); },
             {{"You want somebody to put your things back where you took them from, at the crypt, and will not go down "
               "there again yourself; nobody has agreed to yet.",
               "say plainly where it is, and the way down, and say there is money in it, without naming a sum."},
              {},
              "Did this person just agree, offer or promise to take your things to the crypt for you?",
              "accept",
              "[They have agreed to go. You give them the things, tell them again where the crypt is, and that it is a "
              "fair purse of groschen when they come back with word.]"}},
        });
}

// The visit errand. seen adds the tell and quiet rows around lie. The looked-at soul on role 2 is
// told nothing, even once the errand is done and seen.
TEST(VisitParagraph, BothSides) {
    const std::string agreed =
        "This person agreed to go and see how things stand with Bozek and come back and tell you, for your thanks. You "
        "have no way of knowing whether they have been; you take their word for what they saw, and give nothing until "
        "they tell you. Ask if they have been yet, if you like.";
    const std::string lie = plain_row("lie", "I went. Things are bad with Bozek; you were right to worry.",
                                      "I knew it. God help us. Here, your thanks; you have earned it.", "lie");
    // The same sentence for role 2 whatever the facts, so it is shared by both other-side cases.
    const std::string nothing_known =
        "You know nothing of anyone being sent to look at you, and nothing in this conversation tells you.";
    // base("travel", 0) with no reward_text gives "your thanks" and the thanks-only offer wording.
    run(settled_visit, base("travel", 0),
        {
            {"done", [](ErrandRecord&, QuestFacts& f) { f.done = f.accepted = true; },
             {{"This person went and looked at Bozek for you and came back and told you what they saw, or would not; "
               "either way it is settled between you, and you do not ask again."}}},
            {"taken, unseen", accepted, {{agreed}, {lie}}},
            {"taken, seen", [](ErrandRecord&, QuestFacts& f) { f.accepted = f.seen = true; },
             {{agreed},
              {plain_row("tell", "I went. Bozek is where you said, and going about the day.",
                         "Is that so. Well, that is something to know. Here: your thanks, as I said.", "complete"),
               lie,
               plain_row("quiet", "I went and I saw. What I saw is my business.",
                         "Then you have wasted your walk and my time. Nothing for nothing.", "quiet")}}},
            {"closed", [](ErrandRecord&, QuestFacts& f) { f.waiting = true; },
             {{"You also want somebody to go and look at Bozek for you, but one thing at a time; you do not bring it "
               "up."}}},
            {"offered, nothing to give", nothing,
             {{"You want to know how things stand with Bozek and cannot go and look yourself, or will not be seen to; "
               "nobody has agreed to go for you yet. You have no money to give for it, only your thanks. You do not want "
               "Bozek spoken to, only looked at. If this person offers to go, take them up on it, say where Bozek is to "
               "be found and be plain that thanks is all you have."},
              {},
              "Did this person just agree, offer or promise to go and look at Bozek for you and bring you word?",
              "accept",
              "[They have agreed to go. You tell them again where Bozek is to be found, that they are not to speak to "
              "Bozek, and that it is your thanks when they come back with word.]"}},
            {"looked at, nothing", other_side(2), {{nothing_known}}},
            {"looked at, done", other_side(2, [](QuestFacts& f) { f.done = f.seen = true; }), {{nothing_known}}},
        });
}

}  // namespace
}  // namespace wexhollow
