// The moment as the NPC sees it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/session/scene_sentence.hpp"

namespace wexhollow {
namespace {

// Each case changes a default Approach and compares scene_sentence with the given activity clause.
// An untouched Approach gives no time or weather words.
TEST(SceneSentence, Cases) {
    struct Case {
        std::function<void(Approach&)> set;
        const char* clause;
        const char* text;
    };
    // Hour 4.7 counts as morning, while 21.3 and 24 are night. Hour 25 gives no day part, so rain
    // 0 alone makes "It is dry." Being asleep overrides the clause "scrubbing linen". Charisma
    // 0.95 reads as noble and 0.3 as ordinary. Health 30 is not injured but 29 is, and dirt 0.9 is
    // not filthy but 0.95 is.
    const Case cases[] = {
        {[](Approach& a) { a.hour = 4.7; }, "", "It is morning. A young man walks up to you."},
        {[](Approach& a) { a.hour = 21.3; }, "", "It is night. A young man walks up to you."},
        {[](Approach& a) { a.hour = 24; }, "", "It is night. A young man walks up to you."},
        {[](Approach& a) { a.hour = 25, a.rain = 0; }, "", "It is dry. A young man walks up to you."},
        {[](Approach& a) { a.hour = 19, a.rain = 0.6; }, "",
         "It is evening and pouring with rain. A young man walks up to you."},
        {[](Approach&) {}, "", "A young man walks up to you."},
        {[](Approach& a) { a.met = true, a.charisma = 0.95, a.blood = 0.5, a.armed = true; }, "",
         "Henry, the young man you have spoken to before, who looks like a noble, is bloody, and has a weapon in hand, "
         "walks up to you."},
        {[](Approach& a) { a.met = true; }, "", "Henry, the young man you have spoken to before, walks up to you."},
        {[](Approach& a) { a.asleep = true; }, "scrubbing linen", "You are asleep. A young man wakes you."},
        {[](Approach& a) { a.activity = "sleeping", a.indoors = 1; }, "", "You are indoors. You are asleep. A young man wakes you."},
        {[](Approach& a) { a.indoors = 0, a.chatting = true; }, "scrubbing linen",
         "You are out of doors. You are busy scrubbing linen. A young man walks up to you."},
        {[](Approach& a) { a.chatting = true; }, "", "You are in the middle of talking to somebody else. A young man walks up to you."},
        {[](Approach& a) { a.health = 30, a.dirt = 0.9, a.blood = 0.3, a.drink = 0.6, a.charisma = 0.3; }, "",
         "A young man who looks ordinary, is bloody, and is drunk walks up to you."},
        {[](Approach& a) { a.health = 29, a.dirt = 0.95; }, "", "A young man who is injured and is filthy walks up to you."},
    };
    for (const auto& c : cases) {
        Approach a;
        c.set(a);
        EXPECT_EQ(scene_sentence(a, c.clause), c.text);
    }
    // These check the edges: a negative hour or rain gives no words, 11.99 is still late morning,
    // and 12 is already early afternoon.
    EXPECT_EQ(daypart(-0.1), "");
    EXPECT_EQ(daypart(11.99), "late morning");
    EXPECT_EQ(daypart(12), "early afternoon");
    EXPECT_EQ(daypart(17.9), "late afternoon");
    EXPECT_EQ(weather_words(-1), "");
    EXPECT_EQ(weather_words(0.3), "drizzly");
    EXPECT_EQ(wealth_words(0.0), "looks wretched");
    EXPECT_EQ(wealth_words(0.6), "looks well-to-do");
}

}  // namespace
}  // namespace wexhollow
