// The people of a game location and the people an NPC can speak of, over
// the sample world.
#include "engine/director/people_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/session/session.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;

// Returns a pointer into the vector, or null when no record has that soul. The pointer is valid
// only while the vector is unchanged.
const PersonRecord* find(const std::vector<PersonRecord>& people, const std::string& soul) {
    auto it = std::find_if(people.begin(), people.end(), [&](const PersonRecord& p) { return p.soul == soul; });
    return it == people.end() ? nullptr : &*it;
}

// Returns the index of the first match, or people.size() when there is none.
size_t position(const std::vector<PersonRecord>& people, const std::string& soul) {
    return static_cast<size_t>(
        std::find_if(people.begin(), people.end(), [&](const PersonRecord& p) { return p.soul == soul; }) -
        people.begin());
}

TEST(PeopleNpcKnows, CirclesThenBesideThenAround) {
    WorldDb world(sample_world());
    // These asserts fix the premises: Petr is in Anna's circles, and dayGiver and rimMan are not.
    const auto circles = world.cached_circles("wx_anna");
    ASSERT_TRUE(find(circles, "wx_petr"));
    ASSERT_FALSE(find(circles, "wx_dayGiver"));
    ASSERT_FALSE(find(circles, "wx_rimMan"));
    // With no soul memories and no presence, the result is exactly the circles.
    EXPECT_EQ(people_npc_knows(world, "wx_anna", {}, nullptr).size(), circles.size());

    Presence present;
    present.x = 5000;
    present.y = 5000;
    // Besides Petr, who is already in the circles, nearby holds the NPC itself, an empty soul and
    // a soul the world does not know. The checks below show the NPC and the unknown soul left out.
    present.nearby = {{"wx_petr", {}}, {"wx_dayGiver", {}}, {"wx_anna", {}}, {"", {}}, {"wx_nobody_at_all", {}}};
    const auto people = people_npc_knows(world, "wx_anna", {}, &present);
    EXPECT_FALSE(find(people, "wx_anna"));
    EXPECT_FALSE(find(people, "wx_nobody_at_all"));
    const PersonRecord* petr = find(people, "wx_petr");
    EXPECT_TRUE(petr->here);
    EXPECT_GE(petr->weight, 0.88);
    // A circle member who is nearby keeps its circle position but is marked here, with weight at
    // least 0.88.
    EXPECT_EQ(position(people, "wx_petr"), position(circles, "wx_petr"));
    const PersonRecord* giver = find(people, "wx_dayGiver");
    ASSERT_TRUE(giver);
    // A nearby person outside the circles is appended right after them, once, with degree 1,
    // weight 0.88 and reason "right here".
    EXPECT_EQ(position(people, "wx_dayGiver"), circles.size());
    EXPECT_TRUE(giver->here);
    EXPECT_EQ(giver->degree, 1);
    EXPECT_EQ(giver->weight, 0.88);
    EXPECT_EQ(giver->reason, "right here");
    // rimMan is in neither the circles nor nearby, yet appears with degree 2, weight 0.65 and
    // reason "around here".
    const PersonRecord* rim = find(people, "wx_rimMan");
    ASSERT_TRUE(rim);
    EXPECT_FALSE(rim->here);
    EXPECT_EQ(rim->degree, 2);
    EXPECT_EQ(rim->weight, 0.65);
    EXPECT_EQ(rim->reason, "around here");
    EXPECT_EQ(std::count_if(people.begin(), people.end(), [](const PersonRecord& p) { return p.soul == "wx_dayGiver"; }),
              1);
}

TEST(PeopleNpcKnows, RemembersWhereThePlayerMetTheNpc) {
    WorldDb world(sample_world());
    SoulRecord soul;
    // The "gap" memory holds an indoor position. The "said" memory holds another position.
    soul.memories = {{"gap", -1, "at=5000,5000 in=true"}, {"said", -1, "at=100,100"}};
    const auto indoors = people_npc_knows(world, "wx_anna", soul, nullptr);
    const PersonRecord* rim = find(indoors, "wx_rimMan");
    ASSERT_TRUE(rim);
    // With no presence, rimMan gets weight 0.58 and reason "the tavern".
    EXPECT_EQ(rim->weight, 0.58);
    EXPECT_EQ(rim->reason, "the tavern");

    // The player standing near the same spot makes the remembered one redundant.
    Presence present;
    present.x = 5010;
    present.y = 5010;
    const auto here = people_npc_knows(world, "wx_anna", soul, &present);
    // With the player at 5010,5010, the reason becomes "around here" instead of "the tavern".
    EXPECT_EQ(find(here, "wx_rimMan")->reason, "around here");
    WorldDb closed("");
    // A world opened on an empty path yields nobody.
    EXPECT_TRUE(people_npc_knows(closed, "wx_anna", soul, &present).empty());
}

TEST(PeopleAtLocation, FollowsWhatTheGameReports) {
    WorldDb world(sample_world());
    const auto listed = world.cached_area_people("location_kutnaHora");
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(people_at_location(world, "location_kutnaHora", nullptr).size(), listed.size());
    Presence present;
    // A default Presence has received false, so the cached list is used unchanged.
    EXPECT_EQ(people_at_location(world, "location_kutnaHora", &present).size(), listed.size());  // nothing received

    present.received = true;
    // guards_out removes a person and guards adds one. A soul in both lists stays, and an unknown
    // soul in guards is dropped.
    present.guards_out = {"wx_Kubo", "wx_Zbynek"};
    present.guards = {{"wx_dayGiver", {}}, {"wx_nobody_at_all", {}}, {"wx_Zbynek", {}}};
    const auto people = people_at_location(world, "location_kutnaHora", &present);
    EXPECT_FALSE(find(people, "wx_Kubo"));
    EXPECT_TRUE(find(people, "wx_Zbynek"));  // gone out, and back on the guard list
    ASSERT_TRUE(find(people, "wx_dayGiver"));
    EXPECT_FALSE(find(people, "wx_nobody_at_all"));
    for (const PersonRecord& p : people)
        EXPECT_EQ(std::count_if(people.begin(), people.end(), [&](const PersonRecord& q) { return q.soul == p.soul; }),
                  1);
}

TEST(PeopleAtLocation, ACompanionOnlyWhereItIsKnownToStayOrReported) {
    WorldDb world(sample_world());
    // tsem_racek is in both cached area lists. With received presence it shows only at troskovice,
    // until it is reported on the guard list.
    ASSERT_TRUE(find(world.cached_area_people("location_kutnaHora"), "tsem_racek"));
    ASSERT_TRUE(find(world.cached_area_people("location_troskovice"), "tsem_racek"));
    Presence present;
    present.received = true;
    EXPECT_FALSE(find(people_at_location(world, "location_kutnaHora", &present), "tsem_racek"));
    EXPECT_TRUE(find(people_at_location(world, "location_troskovice", &present), "tsem_racek"));
    present.guards["tsem_racek"] = {};
    EXPECT_TRUE(find(people_at_location(world, "location_kutnaHora", &present), "tsem_racek"));
}

}  // namespace
}  // namespace wexhollow
