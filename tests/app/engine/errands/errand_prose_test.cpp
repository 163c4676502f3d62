// The sentence helpers and tests every errand paragraph shares.
#include <gtest/gtest.h>

#include <vector>

#include "engine/errands/errand_prose.hpp"

namespace wexhollow {
namespace {

// Both edges of every band are pinned, so moving any boundary fails: zero and below give nothing,
// 1 to 5 a few, 6 to 14 a handful, 15 to 39 a fair purse, and 40 up a purse of silver.
TEST(ErrandProse, MoneyWords) {
    struct Case {
        int groschen;
        const char* words;
    };
    for (const Case& c : std::vector<Case>{{-2, "nothing"},
                                           {0, "nothing"},
                                           {1, "a few groschen"},
                                           {5, "a few groschen"},
                                           {6, "a handful of groschen"},
                                           {14, "a handful of groschen"},
                                           {15, "a fair purse of groschen"},
                                           {39, "a fair purse of groschen"},
                                           {40, "a good purse of silver"}})
        EXPECT_EQ(money_words(c.groschen), c.words) << c.groschen;
    // reward_sentence has three forms. With no groschen and no reward_text it offers only thanks.
    // With reward_text alone it names the text. Once groschen is positive the money words win and
    // reward_text is no longer mentioned; 20 falls in the 15 to 39 band.
    ErrandRecord e;
    EXPECT_EQ(reward_sentence(e), "You have no money to give for it, only your thanks.");
    e.reward_text = "a candle";
    EXPECT_EQ(reward_sentence(e), "You have no money to give for it, but whoever does would have a candle.");
    e.reward_groschen = 20;
    EXPECT_EQ(reward_sentence(e), "You would give a fair purse of groschen to whoever does.");
}

TEST(ErrandProse, SinceLine) {
    ErrandRecord e;
    EXPECT_EQ(since_line(e, ""), "");
    // A keyed row with empty text is skipped, so "truth" finds the later "the truth". A key with
    // no row falls back to the last plain row, while the empty key takes the first plain row.
    e.since_lines = {{"truth", ""}, {"", "first plain"}, {"truth", "the truth"}, {"", "last plain"}};
    EXPECT_EQ(since_line(e, "truth"), "the truth");
    EXPECT_EQ(since_line(e, "lied"), "last plain");
    EXPECT_EQ(since_line(e, ""), "first plain");
}

// find and thing deliveries are offered whatever the have count. A letter or get already in hand,
// an accepted find and a waiting errand are not offered.
TEST(ErrandProse, CanOffer) {
    auto errand = [](const char* kind, const char* item_kind = "") {
        ErrandRecord e;
        e.kind = kind;
        e.item_class = "c";
        e.item_kind = item_kind;
        return e;
    };
    auto facts = [](bool accepted, int have, bool waiting = false) {
        QuestFacts f;
        f.accepted = accepted;
        f.have = have;
        f.waiting = waiting;
        return f;
    };
    struct Case {
        ErrandRecord e;
        QuestFacts f;
        bool offer;
        const char* what;
    };
    const Case cases[] = {
        {errand("find"), facts(false, 5), true, "find ignores have"},
        {errand("find"), facts(true, 0), false, "find accepted"},
        {errand("deliver", "thing"), facts(false, 1), true, "thing delivery ignores have"},
        {errand("deliver"), facts(false, 1), false, "letter in hand"},
        {errand("get"), facts(false, 1), false, "item in hand"},
        {errand("get"), facts(false, 0), true, "item to get"},
        {errand("travel"), facts(false, 0, true), false, "waiting"},
    };
    for (const auto& c : cases) EXPECT_EQ(can_offer(c.e, c.f), c.offer) << c.what;
}

// wed_carried_through holds for a done errand unless how is "lied" or the target was beaten; any
// other how, such as "brokered", still counts.
TEST(ErrandProse, WedCarriedThrough) {
    ErrandRecord e;
    e.quest_id = "q";
    e.wed_soul = "w";
    e.role = 2;
    QuestFacts f;
    f.done = true;
    EXPECT_TRUE(wed_carried_through(e, f));
    f.how = "lied";
    EXPECT_FALSE(wed_carried_through(e, f));
    f.how = "brokered";
    EXPECT_TRUE(wed_carried_through(e, f));
    f.beaten = true;
    EXPECT_FALSE(wed_carried_through(e, f));
    // Facts are cleared so only handed and role 1 remain, and together they do not carry it
    // through.
    f = {};
    f.handed = true;
    e.role = 1;
    EXPECT_FALSE(wed_carried_through(e, f));
}

}  // namespace
}  // namespace wexhollow
