// The current errand's prose around its paragraph: the since paragraph, the
// giver's rows, the greeting. The kinds' own paragraphs are empty in this
// build, so what is checked here is everything else.
#include <gtest/gtest.h>

#include "engine/errands/errand_state.hpp"
#include "errand_helpers.hpp"

namespace wexhollow {
namespace {

using test::facts;

ErrandRecord traveller() {
    ErrandRecord e = test::errand("q", "get", 1);
    e.fast_travel = "Let's go now.";
    e.fast_travel_reply = "Now, then.";
    e.fast_travel_later = "Later.";
    e.fast_travel_later_reply = "Later, then.";
    e.give_up_reply = "Give it back, then.";
    e.greet_owed = "Well?";
    return e;
}

std::string intents(const ErrandProse& p) {
    std::string out;
    for (const auto& r : p.rows) out += (out.empty() ? "" : ",") + r.intent;
    return out;
}

TEST(ErrandStateProse, GiverRowsAndGreeting) {
    ErrandRecord waiter = traveller();
    waiter.fast_travel_wait = "I'll wait.";
    waiter.fast_travel_wait_reply = "Wait, then.";
    struct Case {
        ErrandRecord e;
        QuestFacts f;
        double hour;
        const char* rows;
        const char* greeting;
    };
    const Case cases[] = {
        {traveller(), facts("accepted", 0), 12.0, "give_up,fast_travel", "Well?"},
        {traveller(), facts("accepted", 0), 10.0, "give_up,fast_travel", "Well?"},
        {traveller(), facts("accepted", 0), 19.0, "give_up", "Well?"},
        {traveller(), facts("accepted", 0), -1.0, "give_up", "Well?"},
        {waiter, facts("accepted", 0), 22.0, "give_up,fast_travel_wait", "Well?"},
        {traveller(), facts("accepted", 2), 12.0, "give_up", "Well?"},
        {traveller(), facts("", 0), 12.0, "", ""},
        {traveller(), facts("accepted waiting", 0), 12.0, "", ""},
    };
    for (const auto& c : cases) {
        Approach a;
        a.hour = c.hour;
        ErrandProse p = errand_state_prose(c.e, c.f, a, 1);
        EXPECT_EQ(intents(p), c.rows) << c.hour;
        EXPECT_EQ(p.visit_greeting, c.greeting) << c.hour;
    }
    ErrandProse p = errand_state_prose(traveller(), facts("accepted", 0), Approach{}, 1);
    ASSERT_FALSE(p.rows.empty());
    EXPECT_EQ(p.rows[0].text, "I give up. I can't do what you asked of me.");
    EXPECT_EQ(p.rows[0].command, "abandon");
}

TEST(ErrandStateProse, GivenUpAndSince) {
    ErrandRecord e = traveller();
    e.since_lines = {{"truth", "You are glad of it."}, {"", "It is behind you."}};
    ErrandProse given_up = errand_state_prose(e, facts("done abandoned"), Approach{}, 3);
    EXPECT_EQ(given_up.block.substr(0, 48), "This person took on what you asked of them, and ");
    EXPECT_TRUE(given_up.rows.empty());
    EXPECT_EQ(given_up.visit_greeting, "");

    ErrandProse done = errand_state_prose(e, facts("done lied"), Approach{}, 3);
    EXPECT_EQ(done.block, "Since then, and over anything else you have been told of your situation: It is behind you.");
    ErrandRecord bare = traveller();
    EXPECT_EQ(errand_state_prose(bare, facts("done"), Approach{}, 3).block, "");

    ErrandRecord target = e;
    target.role = 2;
    ErrandProse other = errand_state_prose(target, facts("accepted"), Approach{}, 3);
    EXPECT_TRUE(other.rows.empty());
    EXPECT_EQ(other.visit_greeting, "");
    EXPECT_EQ(errand_state_prose(ErrandRecord{}, facts("done"), Approach{}, 1).block, "");
}

}  // namespace
}  // namespace wexhollow
