// The built-in map tables: the named places and the fixed spots of souls.
#include "engine/world/map_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace wexhollow {
namespace {

// One expected row per built-in area, in table order. area is given to one decimal, corners is the
// vertex count, and the four ints are the corners' integer bounding box.
struct AreaRow {
    const char* level;
    const char* key;
    const char* display_name;
    double area;
    size_t corners;
    int min_x, max_x, min_y, max_y;
};

// The places of the game map as the map data lists them.
const std::vector<AreaRow> expected_areas = {
        {"klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 603.9, 5, 1379, 1416, 985, 1023},
        {"klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 1205.9, 4, 1360, 1408, 1293, 1343},
        {"klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 7582.4, 41, 1266, 1383, 974, 1098},
        {"klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 25159.9, 13, 1321, 1485, 1216, 1448},
        {"klaster", "location_sedleckyKlaster_dlc3", "Sedletz Monastery", 110930.7, 21, 1095, 1488, 898, 1326},
        {"kutnohorsko", "location_sedleckyKlaster", "Sedletz Monastery", 1205.9, 4, 3931, 3979, 717, 767},
        {"kutnohorsko", "location_rabstejnka", "Rabstein", 2239.5, 5, 953, 1018, 1027, 1085},
        {"kutnohorsko", "location_cimburk", "Cimburk", 2669.0, 4, 1400, 1473, 461, 533},
        {"kutnohorsko", "location_zajezdniHostinecPritoky", "Pschitoky Wagoners' Inn", 3371.8, 9, 2141, 2195, 1467, 1553},
        {"kutnohorsko", "location_staraLhota", "Old Lhota", 3605.9, 8, 594, 701, 902, 952},
        {"kutnohorsko", "location_certovka", "Devil's Den", 3765.7, 5, 2868, 2956, 2904, 2971},
        {"kutnohorsko", "location_danemark", "Danemark", 4946.5, 11, 1526, 1599, 179, 280},
        {"kutnohorsko", "location_bohounovice", "Bohunowitz", 6514.3, 12, 1945, 2046, 3392, 3495},
        {"kutnohorsko", "location_zajezdniHostinecStaraKutna", "King Charles Tavern", 6863.4, 9, 2673, 2778, 1074, 1175},
        {"kutnohorsko", "location_vysoka", "Vysoka", 11089.4, 12, 350, 488, 2411, 2541},
        {"kutnohorsko", "location_staraKutna", "Old Kutna", 12388.2, 11, 3009, 3138, 1310, 1468},
        {"kutnohorsko", "location_opatovice", "Opatowitz", 16475.8, 11, 1783, 1924, 2905, 3091},
        {"kutnohorsko", "location_pritoky", "Pschitoky", 19058.4, 14, 2221, 2384, 1748, 1898},
        {"kutnohorsko", "location_miskovice", "Miskowitz", 22118.5, 17, 1452, 1621, 1883, 2087},
        {"kutnohorsko", "location_sedleckyKlaster", "Sedletz Monastery", 25159.9, 13, 3892, 4056, 640, 872},
        {"kutnohorsko", "location_horany", "Horschan", 25618.1, 9, 2453, 2681, 2547, 2721},
        {"kutnohorsko", "location_bylany", "Bylany", 25886.0, 15, 1600, 1788, 943, 1141},
        {"kutnohorsko", "location_ratbor", "Raborsch", 28871.9, 16, 1393, 1684, 3768, 3913},
        {"kutnohorsko", "location_mezholezy", "Mezholes", 28955.4, 9, 623, 829, 1620, 1842},
        {"kutnohorsko", "location_zikmunduvTabor", "Sigismund's Camp", 29084.7, 26, 1543, 1780, 2697, 2901},
        {"kutnohorsko", "location_malesov", "Maleshov", 32902.2, 9, 479, 686, 145, 376},
        {"kutnohorsko", "location_klasterniVinice", "Monastery Vineyard", 38538.9, 14, 3366, 3583, 910, 1160},
        {"kutnohorsko", "location_grunta", "Grund", 47079.4, 18, 3082, 3331, 2072, 2387},
        {"kutnohorsko", "location_suchdol", "Suchdol", 56900.0, 24, 455, 828, 3164, 3398},
        {"kutnohorsko", "location_sedleckyKlaster", "Sedletz Monastery", 110931.4, 21, 3651, 4045, 318, 752},
        {"kutnohorsko", "location_kutnaHora", "Kuttenberg", 234702.4, 36, 2854, 3387, 277, 1013},
        {"trosecko", "location_vidlak", "Vidlak Pond", 467.0, 5, 1423, 1450, 2564, 2588},
        {"trosecko", "location_podseminskyMlyn", "Lower Semine Mill", 3932.3, 9, 1084, 1166, 1339, 1435},
        {"trosecko", "location_zajezdniHostinecZelejov", "Zhelejov Wagoners' Inn", 4853.5, 8, 1620, 1696, 2136, 2220},
        {"trosecko", "location_nebakovskyMlyn", "Nebakov Mill", 5157.4, 8, 2054, 2140, 1296, 1389},
        {"trosecko", "location_cikanskyTabor", "Nomad Camp", 5283.8, 11, 1017, 1127, 1865, 1964},
        {"trosecko", "location_zdar_east", "Rocktower Pond", 8363.9, 5, 2406, 2531, 1685, 1782},
        {"trosecko", "location_zdar_west", "Rocktower Pond", 8476.5, 7, 1958, 2086, 1490, 1584},
        {"trosecko", "location_tachov", "Tachov", 8713.2, 16, 1950, 2058, 2460, 2598},
        {"trosecko", "location_zelejov", "Zhelejov", 9051.5, 13, 1693, 1827, 1918, 2016},
        {"trosecko", "location_tvrzNebakov", "Nebakov Fortress", 12598.8, 13, 1777, 1976, 1102, 1286},
        {"trosecko", "location_semin", "Semine", 16775.4, 25, 1409, 1651, 1472, 1610},
        {"trosecko", "location_slatejov", "Slatego", 17999.5, 4, 2487, 2632, 1452, 1632},
        {"trosecko", "location_troskovice", "Troskowitz", 28352.2, 27, 2210, 2473, 1928, 2097},
        {"trosecko", "location_hradTrosky", "Trosky Castle", 32479.7, 13, 2333, 2559, 2492, 2683}
};

// Shoelace area in double. j trails i and starts at the last corner, so the closing edge is
// counted. For the unit square {0,0},{1,0},{1,1},{0,1} the four terms are 0, 0, 1 and 1, giving
// |2|/2 = 1.
double shoelace(const std::vector<MapPoint>& corners) {
    double total = 0;
    for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++)
        total += static_cast<double>(corners[j].x) * corners[i].y - static_cast<double>(corners[i].x) * corners[j].y;
    return std::abs(total) / 2;
}

// Both sides are printed to one decimal, so values are compared as the expected table lists them,
// not to full double precision.
std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Checks every built-in area row against expected_areas by index, so the table's order and length
// are part of what is tested.
TEST(MapTables, LocationAreasMatchTheMapData) {
    const auto& areas = builtin_map_tables().location_areas;
    ASSERT_EQ(areas.size(), expected_areas.size());
    for (size_t i = 0; i < areas.size(); ++i) {
        const AreaRow& e = expected_areas[i];
        const LocationArea& a = areas[i];
        // Keys repeat (Sedletz Monastery has several rows per level), so the 1-based row number is
        // what tells failures apart.
        SCOPED_TRACE(std::to_string(i + 1) + " " + e.key);
        EXPECT_EQ(a.level, e.level);
        EXPECT_EQ(a.key, e.key);
        EXPECT_EQ(a.display_name, e.display_name);
        // The stored area and the area recomputed from the corners must both match the listed
        // value, which catches a stored area that disagrees with its own polygon.
        EXPECT_EQ(one_decimal(a.area), one_decimal(e.area));
        EXPECT_EQ(one_decimal(shoelace(a.corners)), one_decimal(e.area));
        // This is an ASSERT because the minmax_element results below are dereferenced. Every
        // expected count is at least 4, so once it passes the range is not empty.
        ASSERT_EQ(a.corners.size(), e.corners);
        auto [lx, hx] = std::minmax_element(a.corners.begin(), a.corners.end(),
                                            [](MapPoint p, MapPoint q) { return p.x < q.x; });
        auto [ly, hy] = std::minmax_element(a.corners.begin(), a.corners.end(),
                                            [](MapPoint p, MapPoint q) { return p.y < q.y; });
        EXPECT_EQ(lx->x, e.min_x);
        EXPECT_EQ(hx->x, e.max_x);
        EXPECT_EQ(ly->y, e.min_y);
        EXPECT_EQ(hy->y, e.max_y);
        // For every listed area the centre of its bounding box lies inside the polygon.
        EXPECT_TRUE(point_in_polygon((e.min_x + e.max_x) / 2.0, (e.min_y + e.max_y) / 2.0, a.corners));
        // The unit square at each corner of the extent lies outside.
        for (double fx : {0.0, 0.5, 1.0})
            for (double fy : {0.0, 0.5, 1.0}) {
                EXPECT_FALSE(point_in_polygon(e.min_x + fx, e.min_y + fy, a.corners));
                EXPECT_FALSE(point_in_polygon(e.max_x - fx, e.min_y + fy, a.corners));
                EXPECT_FALSE(point_in_polygon(e.min_x + fx, e.max_y - fy, a.corners));
                EXPECT_FALSE(point_in_polygon(e.max_x - fx, e.max_y - fy, a.corners));
            }
    }
}

// The counts are 162 + 82 + 5 = 249, so every spot belongs to one of the three levels.
TEST(MapTables, SoulSpots) {
    const auto& spots = builtin_map_tables().soul_spots;
    ASSERT_EQ(spots.size(), 249u);
    auto count = [&](const char* level) {
        return std::count_if(spots.begin(), spots.end(), [&](const SoulSpot& s) { return s.level == level; });
    };
    EXPECT_EQ(count("kutnohorsko"), 162);
    EXPECT_EQ(count("trosecko"), 82);
    EXPECT_EQ(count("klaster"), 5);
    // The front and back souls pin the table's order, not just its contents.
    EXPECT_EQ(spots.front().soul, "kcer_brabantSoldier_1");
    EXPECT_EQ(spots.back().soul, "tzel_michal");
    // tsem_hanus has a spot in two levels, so soul names are not unique across the table.
    std::vector<std::string> hanus;
    for (const auto& s : spots)
        if (s.soul == "tsem_hanus") hanus.push_back(s.level);
    EXPECT_EQ(hanus, (std::vector<std::string>{"kutnohorsko", "trosecko"}));
    struct Known {
        const char* soul;
        const char* level;
        float x, y;
    };
    // Only spots flagged known carry a real position, and exactly three of them are expected, in
    // table order.
    std::vector<Known> known;
    for (const auto& s : spots)
        if (s.known) known.push_back({s.soul.c_str(), s.level.c_str(), s.position.x, s.position.y});
    ASSERT_EQ(known.size(), 3u);
    EXPECT_STREQ(known[0].soul, "kcer_brabantSoldier_1");
    EXPECT_STREQ(known[0].level, "kutnohorsko");
    // Exact float comparison works because both sides are the same float literal value, such as
    // 2886.85f.
    EXPECT_EQ(known[0].x, 2886.85f);
    EXPECT_EQ(known[0].y, 2926.65f);
    EXPECT_STREQ(known[1].soul, "ssed_blazena");
    EXPECT_STREQ(known[1].level, "klaster");
    EXPECT_EQ(known[1].x, 1395.26f);
    EXPECT_EQ(known[1].y, 1001.99f);
    EXPECT_STREQ(known[2].soul, "tvid_man_6");
    EXPECT_STREQ(known[2].level, "trosecko");
    EXPECT_EQ(known[2].x, 1415.62f);
    EXPECT_EQ(known[2].y, 2608.74f);
}

// Lookup is by exact key. "location_kutnahora" differs from a real key only in case and gets "".
// Both unknown keys and the empty key give an empty string, not an exception.
TEST(MapTables, DisplayNames) {
    EXPECT_EQ(location_display_name("location_kutnaHora"), "Kuttenberg");
    EXPECT_EQ(location_display_name("location_zdar_west"), "Rocktower Pond");
    EXPECT_EQ(location_display_name("location_kutnahora"), "");
    EXPECT_EQ(location_display_name(""), "");
}

// A two-point "polygon" and an empty one both report the point as outside.
TEST(MapTables, PointInPolygon) {
    std::vector<MapPoint> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(point_in_polygon(0.5, 0.5, square));
    EXPECT_FALSE(point_in_polygon(1.5, 0.5, square));
    EXPECT_FALSE(point_in_polygon(0.5, 0.5, std::vector<MapPoint>{{0, 0}, {1, 1}}));
    EXPECT_FALSE(point_in_polygon(0.5, 0.5, {}));
}

// The first argument is the areas text: tab-separated level, key, display name, area and
// space-separated x,y corners. The second is the soul spots text: soul, level, then x and y or "-"
// for no known position. Comment lines starting with '#', blank lines and a trailing \r are
// accepted. A missing corners column, a non-numeric area, a corner without a comma and a spot with
// x but no y each throw runtime_error.
TEST(MapTables, ParsesOtherTablesAndRefusesBadLines) {
    MapTables t = parse_map_tables("# c\nlv\tloc_a\tA\t1.0\t0,0 1,0 1,1\r\n\n", "s1\tlv\t-\ns2\tlv\t1.5\t-2\n");
    ASSERT_EQ(t.location_areas.size(), 1u);
    EXPECT_EQ(t.location_areas[0].corners.size(), 3u);
    ASSERT_EQ(t.soul_spots.size(), 2u);
    EXPECT_FALSE(t.soul_spots[0].known);
    EXPECT_TRUE(t.soul_spots[1].known);
    EXPECT_EQ(t.soul_spots[1].position.y, -2.0f);
    EXPECT_THROW(parse_map_tables("lv\tloc\tA\t1.0\n", ""), std::runtime_error);
    EXPECT_THROW(parse_map_tables("lv\tloc\tA\tx\t0,0\n", ""), std::runtime_error);
    EXPECT_THROW(parse_map_tables("lv\tloc\tA\t1\t0;0\n", ""), std::runtime_error);
    EXPECT_THROW(parse_map_tables("", "s\tlv\t1\n"), std::runtime_error);
    try {
        parse_map_tables("", "\ns\tlv\tone\t2\n");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "map tables: soul_spots line 2: \"one\" is not a number");
    }
}

}  // namespace
}  // namespace wexhollow
