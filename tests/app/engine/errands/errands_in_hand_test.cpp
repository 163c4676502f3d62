// One sentence about each errand in hand that is not the current one.
#include <gtest/gtest.h>

#include <vector>

#include "engine/errands/errand_state.hpp"
#include "errand_helpers.hpp"

namespace wexhollow {
namespace {

using test::errand;
using test::facts;

// An errand only offered, a get with nothing held and a void errand, even a done one, give no
// sentence. Settled errands get an also sentence shaped by kind and role.
TEST(ErrandsInHand, Sentences) {
    ErrandRecord leave = errand("l", "leave", 1);
    ErrandRecord find3 = errand("f", "find", 1);
    // The count prints as a numeral before the item name, giving "3 hoods".
    find3.count = 3;
    find3.item_name = "hoods";
    ErrandRecord seek = errand("s", "seek", 1);
    seek.spot_text = "the mill";
    ErrandRecord letter = errand("d", "deliver", 1);
    letter.item_class = "letter";
    ErrandRecord message = errand("m", "deliver", 1);
    ErrandRecord thing = errand("t", "deliver", 1);
    // A thing delivery names its item with "the" and says it was taken back to the target.
    thing.item_class = "ring";
    thing.item_kind = "thing";
    // Done and wed, the wedding errand gives only its since line, after the since-then lead-in.
    ErrandRecord wed = errand("w", "ask", 2);
    wed.wed_soul = "sw_ludmila";
    wed.wed_name = "Ludmila";
    wed.since_lines = {{"", "You sleep."}};
    ErrandRecord duel = errand("u", "duel", 1);
    // At role 2 the soul holds the giver's item. The copy below adds unyielding and, once
    // rebuffed, refuses outright.
    ErrandRecord held = errand("h", "get", 2);
    ErrandRecord unyielding = held;
    unyielding.unyielding = true;
    struct Case {
        ErrandRecord e;
        QuestFacts f;
        const char* expected;
    };
    // A dead duel yields nothing, while a cowed one gives the kneeling sentence. An unaccepted get
    // with have at 2 says the item is on them too.
    const Case cases[] = {
        {errand("a", "travel", 1), facts(""), ""},
        {errand("a", "get", 1), facts("", 0), ""},
        {errand("a", "travel", 1), facts("void done"), ""},
        {errand("a", "travel", 1), facts("done"), "This person also went and looked at Matej for you, which is settled."},
        {errand("a", "beat", 2), facts("beaten"), "This person also beat you, on Dorota's account."},
        {leave, facts("done"), "This person also took your ring to the place you named for you, which is settled."},
        {find3, facts("done"), "This person also brought you 3 hoods, which is settled."},
        {seek, facts("accepted"), "They have also agreed to look for your ring at the mill, and have not yet brought you word."},
        {letter, facts("accepted"), "They have also agreed to carry your letter to Matej, and have not yet told you it is there."},
        {message, facts("done"), "This person also carried your word to Matej for you, which is settled."},
        {thing, facts("done"), "This person also took the ring back to Matej for you, which is settled."},
        {errand("a", "deliver", 2), facts("handed"), "This person also brought you word from Dorota."},
        {wed, facts("done wed"), "Since then, and over anything else you have been told of your situation: You sleep."},
        {duel, facts("cowed"), "You are also on your knees to this person in the yard, begging for your life."},
        {duel, facts("done dead"), ""},
        {errand("a", "get", 1), facts("done lied"),
         "This person also went to Matej for your ring and came back saying he never had it; you believed them, and the "
         "thing is lost to you."},
        {errand("a", "get", 1), facts("", 2), "They have your ring on them too, which Matej had."},
        {held, facts(""), "You also have Dorota's ring, borrowed and never given back, and you keep finding reasons not to."},
        {unyielding, facts("rebuffed"),
         "You also have Dorota's ring in your chest; this person came for it on Dorota's behalf and you sent them "
         "packing. You admit nothing of it and will not be moved."},
    };
    // Each record is the only entry of the all-errands list, with its facts at the same position.
    for (const auto& c : cases)
        EXPECT_EQ(errands_in_hand_prose(c.e, c.f, {c.e}, {c.f}), c.expected) << c.e.kind << " " << c.e.role;
    // Before the wedding, the wedding errand in hand is the argued-round paragraph.
    EXPECT_EQ(errands_in_hand_prose(wed, facts("handed"), {wed}, {facts("handed")}), argued_round_prose(wed));
}

// The facts list runs parallel to the records, so index 0 holds the state of the required errand
// "mine". Its cloak and Jira name what the holder waits for.
TEST(ErrandsInHand, HeldItemWaitsOnTheRequiredErrand) {
    ErrandRecord mine = errand("mine", "get", 1);
    mine.item_name = "cloak";
    mine.target_name = "Jira";
    ErrandRecord held = errand("held", "get", 2);
    held.requires_quest_id = "mine";
    held.item_of = "the lady's";
    std::vector<ErrandRecord> all = {mine, held};
    EXPECT_EQ(errands_in_hand_prose(held, facts(""), all, {facts(""), facts("")}),
              "You also have Dorota's ring, brought to you and kept, and you will not part with it until your own cloak "
              "is back from Jira.");
    // Once "mine" is done the holder has no excuse left and will give the item up if asked.
    EXPECT_EQ(errands_in_hand_prose(held, facts(""), all, {facts("done"), facts("")}),
              "You also have Dorota's ring, brought to you and kept, and now that your own cloak is home you have no more "
              "excuse to keep it; if they ask, you will give it up.");
    // A waiting holder gets no sentence whatever the required errand's state.
    EXPECT_EQ(errands_in_hand_prose(held, facts("waiting"), all, {facts(""), facts("")}), "");
}

}  // namespace
}  // namespace wexhollow
