// Where a soul is during the day, and the plain facts of its life.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/world_db.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;

struct Spot {
    int start, end;
    double x, y, z;
    bool operator==(const Spot&) const = default;
};

std::vector<Spot> spots(WorldDb& world, const std::string& soul) {
    std::vector<Spot> out;
    for (const auto& s : world.schedule(soul)) out.push_back({s.start_min, s.end_min, s.x, s.y, s.z});
    return out;
}

void PrintTo(const Spot& s, std::ostream* os) {
    *os << "{" << s.start << ", " << s.end << ", " << s.x << ", " << s.y << ", " << s.z << "}";
}

TEST(Schedule, QuestSpotsThenRoutineThenFixedSpot) {
    WorldDb world(sample_world());
    using V = std::vector<Spot>;
    struct Case {
        const char* soul;
        V expected;
    };
    for (const Case& c : std::vector<Case>{
             // Defaults first, then by start; eight at most.
             {"wx_busy",
              {{0, 60, 0, 6000, 0}, {120, 180, 120, 6000, 0}, {300, 360, 300, 6000, 0}, {900, 960, 900, 6000, 0},
               {1000, 1060, 1000, 6000, 0}, {60, 120, 60, 6000, 0}, {480, 540, 480, 6000, 0}, {600, 660, 600, 6000, 0}}},
             // Until 25:00 ends at 20:00; a bed time of 22:15; until 24:30 is 1440; then five routine rows.
             {"wx_dayTarget",
              {{450, 1200, 5010, 5000, 0}, {1335, 420, 5020, 5000, 0}, {450, 1440, 5000, 5020, 0},
               {60, 120, 6101, 6100, 0}, {120, 180, 6102, 6100, 0}, {180, 240, 6103, 6100, 0},
               {240, 300, 6104, 6100, 0}, {300, 360, 6105, 6100, 0}}},
             // Until 17:30 from 7:30, moved onto the stall placed nearby.
             {"wx_dayGiver", {{450, 1050, 5003, 5004, 7.5}, {480, 1050, 5000, 5001, 1}}},
             {"wx_dayHelper", {{450, 1200, 5000, 5010, 0}}},  // until 9:75
             {"wx_dayBride", {{480, 1200, 5000, 5030, 0}}},   // no until line
             {"wx_sleeper", {{1260, 420, 5110, 5100, 0}}},    // no bed time
             {"wx_lonelyGiver", {{480, 1200, 5120, 5100, 0}}},
             {"kcer_brabantSoldier_1", {{0, 1440, 2886.85f, 2926.65f, 0}}},
             {"tsem_hanus", {}},  // its fixed spots are not known yet
             {"wx_hermit", {}},
         })
        EXPECT_EQ(spots(world, c.soul), c.expected) << c.soul;
    // Quest spots alone have no limit.
    auto questful = spots(world, "wx_questful");
    ASSERT_EQ(questful.size(), 9u);
    EXPECT_EQ(questful.back(), (Spot{480, 1200, 7009, 7000, 0}));

    WorldDb flat(sample_world("no-object-z"));
    EXPECT_EQ(spots(flat, "wx_dayGiver")[0], (Spot{450, 1050, 5000, 5000, 0}));
    WorldDb fieldless(sample_world("no-line-field"));
    EXPECT_EQ(spots(fieldless, "wx_dayGiver"), (V{{480, 1050, 5000, 5001, 1}}));
}

TEST(Schedule, FirstKnownFixedSpotOfASoul) {
    MapTables tables;
    tables.soul_spots = {{"tneb_zizka", "kutnohorsko", false, {}},
                         {"tsem_hanus", "kutnohorsko", true, {10, 20}},
                         {"tsem_hanus", "trosecko", true, {30, 40}},
                         {"tneb_zizka", "trosecko", true, {50, 60}},
                         {"tsem_racek", "trosecko", true, {70, 80}}};
    WorldDb world(sample_world(), tables);
    EXPECT_EQ(spots(world, "tsem_hanus"), (std::vector<Spot>{{0, 1440, 10, 20, 0}}));
    EXPECT_EQ(spots(world, "tneb_zizka"), (std::vector<Spot>{{0, 1440, 50, 60, 0}}));
    // Routine rows come before any fixed spot.
    EXPECT_EQ(spots(world, "tsem_racek"), (std::vector<Spot>{{0, 720, 2341.5, 2012.5, 0}, {720, 1440, 3120.5, 645, 0}}));
}

TEST(Schedule, PlacedObjects) {
    WorldDb world(sample_world());
    double x = 6000, y = 6000, z = 0;
    world.routine_objects("wx_twin", x, y, z);  // two equally near: the first row
    EXPECT_EQ(x, 6010);
    EXPECT_EQ(y, 6000);
    EXPECT_EQ(z, 1);
    x = 6000, y = 6030, z = 3;
    world.routine_objects("wx_twin", x, y, z);  // 30 away: stays
    EXPECT_EQ(x, 6000);
    EXPECT_EQ(y, 6030);
    EXPECT_EQ(z, 3);
    x = 6000, y = 6000;
    world.routine_objects("", x, y, z);
    EXPECT_EQ(x, 6000);
    WorldDb flat(sample_world("no-object-z"));
    flat.routine_objects("wx_twin", x, y, z);
    EXPECT_EQ(x, 6000);
}

TEST(LifeFacts, FirstSentencesOfOpenFacts) {
    WorldDb world(sample_world());
    struct Case {
        const char* soul;
        const char* home;
        const char* day;
        const char* self_account;
    };
    for (const Case& c : std::vector<Case>{
             {"wx_lifeA", "You live in the house by the well.", "You bake bread at dawn!", "I am a baker."},
             {"wx_lifeB", "", "", ""},  // home not open; a day that begins "The data gives"
             {"wx_lifeC", "You live at the mill.", "", ""},  // the day repeats the home
             {"sw_dorota", "", "",
              "You wash the linen of half the town at the ford, and you once told a lie that cost your son his bride."},
             {"wx_missing", "", "", ""},
         }) {
        LifeFacts facts = world.life_facts(c.soul);
        EXPECT_EQ(facts.home, c.home) << c.soul;
        EXPECT_EQ(facts.day, c.day) << c.soul;
        EXPECT_EQ(facts.self_account, c.self_account) << c.soul;
    }
}

}  // namespace
}  // namespace wexhollow
