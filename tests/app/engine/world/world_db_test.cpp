// The world reader itself: opening, the collector, the companion table, the
// caches and the lock.
#include "engine/world/world_db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/director/who_is_where.hpp"
#include "engine/world/sqlite_statement.hpp"
#include "support/damaged_table.hpp"
#include "support/process.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

using test::sample_world;

// Reduces a list of records to its souls in order, so two lists compare by who they hold and
// where.
std::vector<std::string> db_souls(const std::vector<PersonRecord>& people) {
    std::vector<std::string> out;
    for (const auto& p : people) out.push_back(p.soul);
    return out;
}

// Counts the statements run on the reader's connection whose text holds a mark.
class StatementCount {
public:
    // Hooks SQLite statement tracing on the reader's own connection with this object as context,
    // so the counter has to stay alive and in place while the reader runs statements.
    StatementCount(WorldDb& world, std::string mark) : mark_(std::move(mark)) {
        sqlite3_trace_v2(world.handle(), SQLITE_TRACE_STMT, &StatementCount::traced, this);
    }
    int count() const { return count_; }

private:
    // Called by SQLite as each statement starts; sqlite3_sql gives the prepared text with its ?N
    // placeholders, so a mark can be matched without bound values. Returning 0 is the trace
    // callback's normal answer.
    static int traced(unsigned, void* self, void* statement, void*) {
        auto* me = static_cast<StatementCount*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql != nullptr && std::string(sql).find(me->mark_) != std::string::npos) ++me->count_;
        return 0;
    }
    std::string mark_;
    int count_ = 0;
};

// With no path there is no connection and no error text, and every lookup, including the locked
// helpers, answers empty instead of failing.
TEST(WorldDb, EmptyPathOpensNothingAndEveryEntryPointIsEmpty) {
    WorldDb world("");
    EXPECT_FALSE(world.is_open());
    EXPECT_EQ(world.error(), "");
    EXPECT_FALSE(world.cached_attributes("wx_anna"));
    EXPECT_TRUE(world.cached_circles("wx_anna").empty());
    EXPECT_TRUE(world.cached_area_people("location_kutnaHora").empty());
    EXPECT_TRUE(world.people_around(5000, 5000, 35).empty());
    EXPECT_TRUE(locked_schedule(world, "wx_busy").empty());
    EXPECT_TRUE(locked_life_facts(world, "wx_lifeA").home.empty());
}

// The open fails with SQLite's own message, and no empty database file is left behind at the path.
TEST(WorldDb, MissingFileIsReportedAndNotCreated) {
    test::TempDir dir;
    auto path = dir.path() / "npcs.sqlite";
    WorldDb world(path);
    EXPECT_FALSE(world.is_open());
    EXPECT_EQ(world.error(), "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(world.cached_circles("wx_anna").empty());
}

// First the intact world shows that a second circle lookup repeats the first. Then a copy with one
// table damaged still opens, because its schema reads.
TEST(WorldDb, ADamagedTableFailsTheLookupAndKeepsNothing) {
    WorldDb intact(sample_world());
    const std::vector<PersonRecord> circle = intact.cached_circles("sw_dorota");
    EXPECT_FALSE(circle.empty());
    EXPECT_EQ(db_souls(intact.cached_circles("sw_dorota")), db_souls(circle));

    test::TempDir dir;
    const std::filesystem::path copy = dir.path() / "npcs.sqlite";
    std::filesystem::copy_file(sample_world(), copy);
    test::damage_table(copy, "npc_circle_member");
    WorldDb damaged(copy);
    ASSERT_TRUE(damaged.is_open()) << damaged.error();  // its schema reads
    // Two calls, so a failed read is shown to throw again rather than being kept as an empty
    // answer.
    for (int call = 0; call < 2; ++call) {
        try {
            const auto people = damaged.cached_circles("sw_dorota");
            ADD_FAILURE() << "read " << people.size() << " people on call " << call;
        } catch (const DatabaseReadError& error) {
            // The message joins the file path and SQLite's reason, and reason() holds that reason
            // alone.
            EXPECT_EQ(std::string(error.what()), "database: cannot read " + copy.string() + " (" + error.reason() + ")");
            EXPECT_EQ(error.reason(), "database disk image is malformed");
        }
    }
    // Only the damaged table fails; an attribute lookup on the same soul still finds its row.
    EXPECT_TRUE(damaged.cached_attributes("sw_dorota").has_value());  // other tables read on
}

// The first tie enters wx_petr at degree 2; the degree-1 tie then takes over with its weight of
// 0.9 and an empty reason. The later degree-2 tie with a lower weight changes nothing.
TEST(WorldDb, CollectorMergesTies) {
    WorldDb world(sample_world());
    ASSERT_TRUE(world.is_open());
    PersonCollection people;
    world.person(people, "wx_petr", 2, 0.5, "the tavern");
    PersonRecord& petr = world.person(people, "wx_petr", 1, 0.9, "Anna Dvorakova");
    EXPECT_EQ(petr.degree, 1);
    EXPECT_EQ(petr.weight, 0.9);
    EXPECT_EQ(petr.reason, "");
    world.person(people, "wx_petr", 2, 0.1, "around here");
    EXPECT_EQ(petr.degree, 1);
    EXPECT_EQ(petr.weight, 0.9);
    EXPECT_EQ(petr.reason, "");
    // The collector fills names and key from the npc row, whatever the ties brought.
    EXPECT_EQ(petr.full_name, "Petr Novak");
    EXPECT_EQ(petr.key, "wx_petr");

    // A second tie at the same degree keeps the higher weight of 0.3, but fills the reason that
    // the first tie left empty.
    world.person(people, "wx_zdena", 2, 0.3, "");
    EXPECT_EQ(world.person(people, "wx_zdena", 2, 0.2, "the tavern").reason, "the tavern");
    EXPECT_EQ(people.at("wx_zdena").weight, 0.3);

    // A quest partner that no npc row holds: no names, but its quests.
    const PersonRecord& ghost = world.person(people, "wx_nowhere", 2, 0.6, "");
    EXPECT_EQ(ghost.full_name, "");
    EXPECT_EQ(ghost.quests, (std::vector<std::string>{"wx_anna_ghost"}));
    // Three distinct keys over six calls: repeated keys merge into one entry.
    EXPECT_EQ(people.size(), 3u);
}

TEST(WorldDb, OnlyKaterinaIsNotableThroughTheCollector) {
    WorldDb world(sample_world());
    PersonCollection people;
    // Katerina comes out notable but not named, with her four aliases in the order shown.
    const PersonRecord& katerina = world.person(people, "ttro_katerina", 1, 1.0, "");
    EXPECT_TRUE(katerina.notable);
    EXPECT_FALSE(katerina.named);
    EXPECT_EQ(katerina.aliases, (std::vector<std::string>{"Katharine", "Catherine", "Catharine", "Katerina"}));
    // Names that sound important carry no flag; each of them still gets a full name from its row.
    for (const char* soul : {"wx_unique", "wx_vip", "wx_partyMan", "wx_friend"}) {
        const PersonRecord& p = world.person(people, soul, 1, 1.0, "");
        EXPECT_FALSE(p.notable || p.named || p.companion) << soul;
        EXPECT_FALSE(p.full_name.empty()) << soul;
    }
}

TEST(WorldDb, CompanionsAtLocations) {
    // A companion can be at more than one location. The soul key matches only in its exact case,
    // and a soul that is no companion is never at one.
    EXPECT_TRUE(companion_at_location("tsem_racek", "location_troskovice"));
    EXPECT_TRUE(companion_at_location("tsem_racek", "location_suchdol"));
    EXPECT_FALSE(companion_at_location("tsem_racek", "location_certovka"));
    EXPECT_TRUE(companion_at_location("ttro_katerina", "location_hradTrosky"));
    EXPECT_TRUE(companion_at_location("kcer_kubenka", "location_certovka"));
    EXPECT_FALSE(companion_at_location("TSEM_RACEK", "location_troskovice"));
    EXPECT_FALSE(companion_at_location("wx_anna", "location_kutnaHora"));
}

// souls_in_box runs the given query with the level as ?1 and the box's bounds as ?2 to ?5. It adds
// each returned soul whose point lies inside one of the area's polygons.
TEST(WorldDb, SoulsInBoxAddEachSoulOnceAndOnlyInsideAPolygon) {
    WorldDb world(sample_world());
    MapArea area;
    // The area's polygons come from the built-in map rows for the key, and its bounding box is set
    // here by hand.
    for (const auto& row : builtin_map_tables().location_areas)
        if (row.key == "location_kutnaHora") area.polygons.push_back(&row);
    area.min_x = 2854;
    area.max_x = 3387;
    area.min_y = 277;
    area.max_y = 1013;
    // A soul found earlier stays in the set, and souls met in both the routine and hub queries
    // appear once.
    std::set<std::string> found = {"wx_earlier"};
    world.souls_in_box("SELECT soul_name, pos_x, pos_y FROM npc_routine WHERE level = ?1 AND pos_x BETWEEN ?2 AND ?3 "
                       "AND pos_y BETWEEN ?4 AND ?5",
                       "kutnohorsko", area.min_x, area.max_x, area.min_y, area.max_y, area, found);
    world.souls_in_box("SELECT soul_name, dump_x, dump_y FROM npc_routine_hub WHERE level = ?1 AND dump_x BETWEEN ?2 "
                       "AND ?3 AND dump_y BETWEEN ?4 AND ?5",
                       "kutnohorsko", area.min_x, area.max_x, area.min_y, area.max_y, area, found);
    // wx_cornerMan stands twice on the box's corner square, outside the polygon.
    EXPECT_EQ(found, (std::set<std::string>{"tsem_racek", "wx_Kubo", "wx_bandit", "wx_earlier", "wx_kutnaBaker",
                                            "wx_renegade"}));
}

// A found person is read once and then served from the cache. A soul with no row is read again on
// every call: one read becomes three. An empty key never reaches the database.
TEST(WorldDb, FoundPersonsAreReadOnceAndOthersEveryTime) {
    WorldDb world(sample_world());
    StatementCount reads(world, "FROM npc n LEFT JOIN generated_name g");
    ASSERT_TRUE(world.cached_attributes("wx_vip"));
    ASSERT_TRUE(world.cached_attributes("wx_vip"));
    EXPECT_EQ(reads.count(), 1);
    EXPECT_FALSE(world.cached_attributes("wx_enemy"));
    EXPECT_FALSE(world.cached_attributes("wx_enemy"));
    EXPECT_EQ(reads.count(), 3);
    EXPECT_FALSE(world.cached_attributes(""));
    EXPECT_EQ(reads.count(), 3);
}

// A soul with no circles is read once, just like one with circles, so two souls give two reads for
// six calls.
TEST(WorldDb, CircleAndLocationListsAreReadOnceEvenWhenEmpty) {
    WorldDb world(sample_world());
    StatementCount circles(world, "FROM npc_circle_member WHERE soul_name = ?1");
    EXPECT_TRUE(world.cached_circles("wx_hermit").empty());
    EXPECT_TRUE(world.cached_circles("wx_hermit").empty());
    EXPECT_FALSE(world.cached_circles("wx_anna").empty());
    EXPECT_EQ(world.cached_circles("wx_anna").size(), world.cached_circles("wx_anna").size());
    EXPECT_EQ(circles.count(), 2);

    // Area lists behave the same way: an empty list for location_vidlak and the seven people of
    // location_kutnaHora are each read once.
    StatementCount hubs(world, "FROM npc_routine_hub");
    EXPECT_TRUE(world.cached_area_people("location_vidlak").empty());
    EXPECT_TRUE(world.cached_area_people("location_vidlak").empty());
    EXPECT_EQ(world.cached_area_people("location_kutnaHora").size(), 7u);
    EXPECT_EQ(world.cached_area_people("location_kutnaHora").size(), 7u);
    EXPECT_EQ(hubs.count(), 2);
    // An unknown key never reaches the database, and is kept all the same.
    EXPECT_TRUE(world.cached_area_people("location_nowhere").empty());
    EXPECT_EQ(hubs.count(), 2);
}

// Both points fall in one cell, so the second call at radius 35 reuses the first answer. Any other
// radius, here 30, queries on every call.
TEST(WorldDb, PeopleAroundShareOneAnswerPerCellAtTheStandardRadius) {
    WorldDb world(sample_world());
    StatementCount boxes(world, "FROM npc_routine WHERE pos_x BETWEEN");
    auto first = world.people_around(100.2, 200.4, 35);
    auto second = world.people_around(102.4, 197.6, 35);  // the same cell (20, 40)
    EXPECT_EQ(db_souls(first), db_souls(second));
    EXPECT_EQ(boxes.count(), 1);
    world.people_around(100.2, 200.4, 30);
    world.people_around(100.2, 200.4, 30);
    EXPECT_EQ(boxes.count(), 3);
    // 35.0005 counts as the standard radius, so this call fills the cell and the nearby call at 35
    // reuses it: four reads in all.
    world.people_around(5000, 5000, 35.0005);  // within 0.001 of 35: a new cell, then cached
    world.people_around(5001, 5001, 35);
    EXPECT_EQ(boxes.count(), 4);
    // An x of 0, a radius of 0 and a NaN coordinate all answer empty without a query.
    EXPECT_TRUE(world.people_around(0, 200, 35).empty());
    EXPECT_TRUE(world.people_around(100, 200, 0).empty());
    EXPECT_TRUE(world.people_around(100, std::nan(""), 35).empty());
    EXPECT_EQ(boxes.count(), 4);
}

// A point this far off is queried each time instead of cached. An infinite coordinate also runs
// its query without caching and answers empty: two calls, two more reads.
TEST(WorldDb, PointsOffTheGridAreNeverCached) {
    WorldDb world(sample_world());
    StatementCount boxes(world, "FROM npc_routine WHERE pos_x BETWEEN");
    world.people_around(1e12, 100, 35);
    world.people_around(1e12, 100, 35);
    EXPECT_EQ(boxes.count(), 2);
    const double infinite = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(world.people_around(infinite, 100, 35).empty());
    EXPECT_TRUE(world.people_around(100, infinite, 35).empty());
    EXPECT_EQ(boxes.count(), 4);
}

// Routine rows and quest spots both place people; wx_dayGiver, found through both, is listed once.
TEST(WorldDb, PeopleAroundListsEachSoulOnce) {
    WorldDb world(sample_world());
    // wx_dayGiver has a routine row and a quest spot here.
    EXPECT_EQ(db_souls(world.people_around(5000, 5000, 35)),
              (std::vector<std::string>{"wx_dayBride", "wx_dayGiver", "wx_dayHelper", "wx_dayTarget", "wx_rimMan"}));
}

// Also run under ThreadSanitizer: the lock alone guards the connection.
TEST(WorldDb, TwoThreadsGetWhatOneThreadGets) {
    // One pass touches every cached entry point three times. x moves by one each round, so
    // people_around meets new and reused cells.
    auto run = [](WorldDb& world) {
        std::vector<std::string> out;
        for (int round = 0; round < 3; ++round) {
            for (const char* soul : {"wx_anna", "wx_petr", "wx_hermit", "wx_lordOtto"}) {
                for (const auto& p : world.cached_circles(soul)) out.push_back(p.full_name);
                if (auto p = world.cached_attributes(soul)) out.push_back(p->full_name);
            }
            for (const auto& p : world.cached_area_people("location_kutnaHora")) out.push_back(p.soul);
            for (const auto& p : world.people_around(5000.0 + round, 5000, 35)) out.push_back(p.soul);
            for (const auto& s : locked_schedule(world, "wx_busy")) out.push_back(std::to_string(s.start_min));
            out.push_back(locked_life_facts(world, "wx_lifeA").home);
        }
        return out;
    };
    // The expected list comes from a separate reader used by one thread, so no cache is shared
    // with the threaded run.
    WorldDb alone(sample_world());
    const auto expected = run(alone);
    WorldDb shared(sample_world());
    std::vector<std::string> a, b;
    // The latch releases both threads together so their calls overlap on the shared reader.
    std::latch start(2);
    std::thread one([&] {
        start.arrive_and_wait();
        a = run(shared);
    });
    std::thread two([&] {
        start.arrive_and_wait();
        b = run(shared);
    });
    one.join();
    two.join();
    // Each thread's sequence matches the lone thread's, so neither saw another's half-filled
    // cache.
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
}

}  // namespace
}  // namespace wexhollow
