// The duel in the yard: only the giver is told, and whether it is dark yet
// follows the hour of the approach.
#include <gtest/gtest.h>

#include <functional>

#include "engine/errands/errand_paragraphs.hpp"
#include "errand_helpers.hpp"
#include "prose_checks.hpp"

namespace wexhollow {
namespace {

using test::Expected;

// Tests settled_beating, which builds what the giver of a duel errand knows from the errand
// record, its quest facts and an Approach whose hour decides whether it is dark yet. Each giver
// case rebuilds the record here with a named yard, applies its edits and sets the hour before
// comparing with expect_prose. A second test shows that roles 2 and 3 get an empty Expected in
// every state.
ErrandRecord duel() {
    ErrandRecord e = test::errand("q", "duel", 1);
    e.spot_text = "the tannery yard";
    return e;
}

// Fills the fast-travel lines; the wait offer in the not-dark sentence needs all six, so passing
// false leaves out the wait reply and the plain not-dark text comes back.
void travel_lines(ErrandRecord& e, bool wait) {
    e.fast_travel = "a", e.fast_travel_reply = "b", e.fast_travel_later = "c", e.fast_travel_later_reply = "d";
    e.fast_travel_wait = "e";
    if (wait) e.fast_travel_wait_reply = "f";
}

// kTaken opens and kTail closes the accepted paragraph, and one of the three dark sentences goes
// between them.
const std::string kTaken =
    "This person came to you knowing the church's cup came out of your chest, and threatened you with the bailiff over "
    "it. You did not give an inch: you offered them a fight, man to man, in the tannery yard, and they took you up on "
    "it. You have two men who will be waiting there to see it goes your way, which this person does not know. ";
const std::string kTail =
    " You are easy and a little mocking about it. You do not speak of the cup or of the bell-ringer unasked, and you "
    "admit nothing.";
const std::string kDark = "It is dark and you are ready to go now, this moment, if they are; you say so.";
const std::string kNotDark =
    "It is not dark yet; you tell them to find you here after dark, and you will take them there yourself.";
const std::string kNotDarkWait =
    "It is not dark yet; you tell them to find you here after dark, and you will take them there yourself -- or, if "
    "they cannot wait to be beaten, they can drink with you till it is and go then.";

TEST(DuelParagraph, GiverSide) {
    struct Case {
        const char* what;
        double hour;
        std::function<void(ErrandRecord&, QuestFacts&)> set;
        Expected x;
    };
    // Only accepted, so the hour alone picks between kDark and kNotDark.
    auto taken = [](ErrandRecord&, QuestFacts& f) { f.accepted = true; };
    // With the default hours, 10 counts as dark while 19 and 20 do not, and an hour of -1 never
    // counts as dark. A dead duel and a closed one expect nothing; cowed beats ambushed, and
    // ambushed beats plain acceptance. An empty spot_text falls back to "the empty yard" in both
    // the offer and the accepted text.
    const Case cases[] = {
        {"done, dead", 12, [](ErrandRecord&, QuestFacts& f) { f.done = true, f.how = "dead"; }, {}},
        {"done, the dead flag", 12, [](ErrandRecord&, QuestFacts& f) { f.done = f.dead = true; }, {}},
        {"done", 12, [](ErrandRecord&, QuestFacts& f) { f.done = true, f.how = "paid"; },
         {{"This person beat the men you brought to the yard and beat you, and you begged your life of them and bought it "
           "with every groschen you had. You have left the town for good and are not to be met; if you are, you are a "
           "frightened man who wants nothing but to be let go."}}},
        {"cowed wins over ambushed", 12,
         [](ErrandRecord& e, QuestFacts& f) { f.accepted = f.ambushed = f.cowed = true, e.spare_reply = "Take it."; },
         {{"This person has just beaten the two men you brought to the yard", "You are not clever now, and you do not argue."},
          {test::plain_row("spare", "Your purse. All of it. Then run, and if I see you in this town again I'll finish it.",
                           "Take it.", "complete")}}},
        {"ambushed wins over taken", 12, [](ErrandRecord&, QuestFacts& f) { f.accepted = f.ambushed = true; },
         {{"You are in the yard with your sword out and the two men you hired at this person's back; there is nothing to "
           "talk about and you say so."}}},
        {"taken at 10, the default hours: dark", 10, taken, {{kTaken + kDark + kTail}}},
        {"taken at 19: not dark", 19, taken, {{kTaken + kNotDark + kTail}}},
        {"taken, unknown hour: never dark", -1, taken, {{kTaken + kNotDark + kTail}}},
        {"taken, unknown hour, all six lines", -1,
         [](ErrandRecord& e, QuestFacts& f) { travel_lines(e, true), f.accepted = true; },
         {{kTaken + kNotDarkWait + kTail}}},
        {"taken at 20, five of the six lines", 20,
         [](ErrandRecord& e, QuestFacts& f) { travel_lines(e, false), f.accepted = true; },
         {{kTaken + kNotDark + kTail}}},
        {"taken at the door, night hours", 22,
         [](ErrandRecord& e, QuestFacts& f) {
             // Moves the window to 20 through 24, so the hour of 22 counts as dark.
             e.fast_travel_from = 20, e.fast_travel_to = 24;
             f.accepted = f.door = true;
         },
         {{"This person came to your door after the church's cup, threatened to break your chest open and your nose with "
           "it, and you laughed at them -- and then offered them a fight, man to man, in the tannery yard, and they took "
           "you up on it on the spot. The cup is still where it was. You have two men",
           kDark + kTail}}},
        {"closed", 12, [](ErrandRecord&, QuestFacts& f) { f.waiting = true; }, {}},
        {"offered", 12, [](ErrandRecord& e, QuestFacts&) { e.offer = "Fight me."; },
         {{"This person has come to threaten you:",
           "settle it like men, in the tannery yard, and they can find you in the tavern any evening when they have the "
           "stomach for it. You keep your two friends to yourself. When it comes to it, this is how you put it: \"Fight "
           "me.\""},
          {},
          "Did this person just agree to fight you in the yard, or to meet you for it?",
          "accept",
          "[They have agreed to the fight. You tell them again where: the tannery yard, of an evening, and that you will "
          "take them there yourself when they come for you.]"}},
        {"offered, no place", 12, [](ErrandRecord& e, QuestFacts&) { e.spot_text.clear(); },
         {{"This person has come to threaten you:", "settle it like men, in the empty yard, and they can find you",
           "You keep your two friends to yourself."},
          {},
          "Did this person just agree to fight you in the yard, or to meet you for it?",
          "accept",
          "[They have agreed to the fight. You tell them again where: the empty yard, of an evening, and that you will "
          "take them there yourself when they come for you.]"}},
        {"taken, no place", 12,
         [](ErrandRecord& e, QuestFacts& f) { e.spot_text.clear(), f.accepted = true; },
         {{"This person came to you knowing", "a fight, man to man, in the empty yard, and they took you up on it.",
           kTail}}},
    };
    for (const auto& c : cases) {
        ErrandRecord e = duel();
        QuestFacts f;
        c.set(e, f);
        // Only the hour is set on the approach; everything else in it keeps its default.
        Approach a;
        a.hour = c.hour;
        test::expect_prose(settled_beating(e, f, a), c.x, c.what);
    }
}

// Roles 2 and 3 expect nothing whatever the facts, even at 22.
TEST(DuelParagraph, OnlyTheGiverIsTold) {
    for (int role : {2, 3})
        for (const char* words : {"", "accepted", "done", "cowed"}) {
            ErrandRecord e = duel();
            e.role = role;
            Approach a;
            a.hour = 22;
            test::expect_prose(settled_beating(e, test::facts(words), a), Expected{}, words);
        }
}

}  // namespace
}  // namespace wexhollow
