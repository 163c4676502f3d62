// People near a point and inside a named place of the map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/world_db.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;
using Words = std::vector<std::string>;

Words souls(const std::vector<PersonRecord>& people) {
    Words out;
    for (const auto& p : people) out.push_back(p.soul);
    return out;
}

TEST(RoutineBox, CircleAroundAPoint) {
    WorldDb world(sample_world());
    EXPECT_TRUE(world.routine_box(5000, 5000, 0).empty());
    EXPECT_TRUE(world.routine_box(5000, 5000, -1).empty());
    EXPECT_TRUE(WorldDb("").routine_box(5000, 5000, 35).empty());
    // The rim at exactly 35 is inside, the box's corner is not; the hostile
    // soul inside is left out; the giver has a routine row and a quest spot.
    EXPECT_EQ(souls(world.routine_box(5000, 5000, 35)),
              (Words{"wx_dayBride", "wx_dayGiver", "wx_dayHelper", "wx_dayTarget", "wx_rimMan"}));
    // A helper line without its quest's helper places nobody; a bed line
    // places the target; a line without a valid spot nobody.
    EXPECT_EQ(souls(world.routine_box(5110, 5100, 25)), (Words{"wx_lonelyGiver", "wx_sleeper"}));
    EXPECT_EQ(souls(WorldDb(sample_world("no-line-field")).routine_box(5000, 5000, 35)),
              (Words{"wx_dayGiver", "wx_rimMan"}));
}

TEST(RoutineBox, AroundHereWhateverTheCacheHolds) {
    WorldDb world(sample_world());
    auto cached = world.cached_attributes("wx_dayGiver");
    ASSERT_TRUE(cached);
    for (const auto& p : world.people_around(5000, 5000, 35)) {
        EXPECT_EQ(p.degree, 2) << p.soul;
        EXPECT_EQ(p.weight, 0.65) << p.soul;
        EXPECT_EQ(p.reason, "around here") << p.soul;
    }
    auto again = world.cached_attributes("wx_dayGiver");
    EXPECT_EQ(again->degree, 1);
    EXPECT_EQ(again->weight, 1.0);
    EXPECT_EQ(again->reason, "");
}

TEST(PeopleInLocation, KuttenbergThroughTheCompiledInTable) {
    WorldDb world(sample_world());
    auto people = world.people_in_location("location_kutnaHora");
    // By a hub, a routine position and a social place; byte order puts upper
    // case first; the bandit is left out, the named renegade kept; the soul on
    // the box's corner square is outside; the companion's lodging is inside.
    EXPECT_EQ(souls(people), (Words{"tsem_racek", "wx_Kubo", "wx_Zbynek", "wx_kutnaBaker", "wx_kutnaSmith",
                                    "wx_renegade", "wx_resident"}));
    for (const auto& p : people) {
        EXPECT_EQ(p.degree, 1);
        EXPECT_EQ(p.weight, 1.0);
        EXPECT_EQ(p.relations, p.soul == "wx_kutnaSmith" ? (Words{"smith", "guildmaster"}) : Words{}) << p.soul;
    }
    EXPECT_EQ(people[5].full_name, "Radim Odpadlik");
    EXPECT_EQ(souls(WorldDb(sample_world("no-social-class")).people_in_location("location_kutnaHora")),
              (Words{"tsem_racek", "wx_Kubo", "wx_Zbynek", "wx_bandit", "wx_kutnaBaker", "wx_kutnaSmith",
                     "wx_renegade", "wx_resident"}));
}

TEST(PeopleInLocation, UnionOfAPlacesPolygons) {
    WorldDb world(sample_world());
    EXPECT_EQ(souls(world.people_in_location("location_sedleckyKlaster_dlc3")),
              (Words{"wx_monk_1", "wx_monk_2", "wx_monk_3", "wx_monk_4", "wx_monk_5"}));
    EXPECT_EQ(souls(world.people_in_location("location_sedleckyKlaster")), (Words{"wx_lay_1", "wx_lay_2", "wx_lay_3"}));
    EXPECT_TRUE(world.people_in_location("location_nowhere").empty());
    EXPECT_TRUE(world.people_in_location("location_KutnaHora").empty());
}

TEST(PeopleInLocation, FixedSpotsThroughInstalledTables) {
    MapTables tables;
    tables.location_areas.push_back({"kutnohorsko", "loc_test", "Test", 100.0f, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    tables.location_areas.push_back({"kutnohorsko", "loc_test", "Test", 100.0f, {{20, 0}, {30, 0}, {30, 10}, {20, 10}}});
    tables.soul_spots = {{"wx_hermit", "kutnohorsko", true, {25, 5}},
                         {"wx_lifeA", "trosecko", true, {5, 5}},
                         {"wx_lifeB", "kutnohorsko", false, {5, 5}},
                         {"wx_lifeC", "kutnohorsko", true, {15, 5}},
                         {"wx_enemy", "kutnohorsko", true, {5, 5}}};
    WorldDb world(sample_world(), tables);
    EXPECT_EQ(souls(world.people_in_location("loc_test")), Words{"wx_hermit"});
    EXPECT_TRUE(world.people_in_location("location_kutnaHora").empty());
}

}  // namespace
}  // namespace wexhollow
