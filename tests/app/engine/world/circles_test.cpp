// The people of a soul's circles, relations, places and quests, with the
// degree, weight and reason of each tie.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/world/world_db.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;
using Words = std::vector<std::string>;

TEST(Circles, TiesOfAnna) {
    WorldDb world(sample_world());
    auto people = world.circles("wx_anna");
    ASSERT_GE(people.size(), 2u);
    // Absentees come last, in the order read, even one named like a member.
    PersonRecord gone = people[people.size() - 2], granny = people.back();
    EXPECT_EQ(gone.full_name, "Petr Novak");
    EXPECT_TRUE(gone.absentee);
    EXPECT_EQ(gone.soul, "");
    EXPECT_EQ(gone.given, "Petr");
    EXPECT_EQ(gone.relations, Words{"the mines"});
    EXPECT_EQ(gone.why_unmeetable, "went down the shaft and never came up");
    EXPECT_EQ(gone.key, "petr_novak");
    EXPECT_EQ(gone.degree, 1);
    EXPECT_EQ(gone.weight, 0.8);
    EXPECT_TRUE(gone.aliases.empty());
    EXPECT_EQ(granny.given, "Grandmother");
    EXPECT_TRUE(granny.relations.empty());
    people.resize(people.size() - 2);

    struct Tie {
        const char* soul;
        int degree;
        double weight;
        const char* reason;
        Words relations;
    };
    std::vector<Tie> expected = {
        {"wx_baker", 1, 0.82, "", {}},              // shares a place of 15 souls
        {"wx_bridgeA", 2, 0.55, "", {}},            // an object with "soul" ...
        {"wx_bridgeB", 2, 0.55, "", {}},            // ... and "target_soul"
        {"wx_bridgeC", 2, 0.55, "", {}},            // beside a number and a null
        {"wx_guildMate", 2, 0.5, "Petr Novak", {}}, // a circle-mate of her brother
        {"wx_innRegular", 2, 0.62, "the tavern", {}},
        {"wx_karel", 1, 0.95, "", {"cousin"}},      // the same word in two rows
        {"wx_ludek", 1, 0.85, "", {}},
        {"wx_ota", 1, 0.85, "", {}},
        {"wx_petr", 1, 0.95, "", {"brother"}},      // partner and circle member
        {"wx_petrsWife", 2, 0.45, "Petr Novak", {}},
        {"wx_questTarget", 2, 0.6, "", {}},
        {"wx_vit", 1, 0.85, "", {}},
        {"wx_yardDrinker", 1, 0.82, "", {}},        // "Tavern" inside the id: co-worker first
        {"wx_zdena", 1, 0.95, "", {"sister", "friend"}},
    };
    std::sort(people.begin(), people.end(), [](const PersonRecord& a, const PersonRecord& b) { return a.soul < b.soul; });
    ASSERT_EQ(people.size(), expected.size());
    for (size_t i = 0; i < people.size(); ++i) {
        const Tie& t = expected[i];
        const PersonRecord& p = people[i];
        SCOPED_TRACE(t.soul);
        EXPECT_EQ(p.soul, t.soul);
        EXPECT_EQ(p.degree, t.degree);
        EXPECT_DOUBLE_EQ(p.weight, t.weight);
        EXPECT_EQ(p.reason, t.reason);
        EXPECT_EQ(p.relations, t.relations);
        EXPECT_FALSE(p.absentee);
        EXPECT_FALSE(p.full_name.empty());
    }
    // Left out: the market of 16 souls, the crowd, the inn of 46, the soul that
    // only a bridge object (not an array) or broken JSON names, and the quest
    // partner without an npc row.
}

TEST(Circles, NobodyForASoulWithNothing) {
    WorldDb world(sample_world());
    EXPECT_TRUE(world.circles("wx_hermit").empty());
    EXPECT_TRUE(world.circles("wx_missing").empty());
    EXPECT_TRUE(WorldDb("").cached_circles("wx_anna").empty());
}

TEST(Circles, TheSubjectIsNeverListed) {
    WorldDb world(sample_world());
    for (const auto& p : world.circles("wx_petr")) EXPECT_NE(p.soul, "wx_petr");
    auto petr = world.circles("wx_petr");
    auto anna = std::find_if(petr.begin(), petr.end(), [](const PersonRecord& p) { return p.soul == "wx_anna"; });
    ASSERT_NE(anna, petr.end());
    EXPECT_EQ(anna->relations, Words{"brother"});
    EXPECT_EQ(anna->quests, (Words{"wx_anna_errand", "wx_anna_ghost"}));
}

}  // namespace
}  // namespace wexhollow
