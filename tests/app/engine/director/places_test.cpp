// The travel destinations and the place of a remembered meeting.
#include "engine/director/places.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexhollow {
namespace {

TEST(PlaceTable, HoldsTheTwentyDestinations) {
    const auto& table = place_table();
    ASSERT_EQ(table.size(), 20u);
    // The same object is returned on every call, so references to it stay valid.
    EXPECT_EQ(&table, &place_table());
    EXPECT_EQ(table.front().key, "kuttenberg");
    EXPECT_EQ(table.front().aliases, (std::vector<std::string>{"kutna hora", "the city", "silver city"}));
    EXPECT_EQ(table[16].key, "prenzlau");
    // The key and the display name can differ: key "prenzlau" is shown as "Rabstein".
    EXPECT_EQ(table[16].display_name, "Rabstein");
    EXPECT_EQ(table.back().display_name, "Devil's Den");
    EXPECT_TRUE(table[3].aliases.empty());
}

TEST(ParseGapPosition, FindsTheFirstUsablePosition) {
    struct Case {
        std::string text;
        bool found;
        double x, y;
        bool indoors;
    };
    // Only an "at=" at the start of the text or after whitespace counts, so "cat=" is skipped. The
    // value ends at the first space and needs two positive finite numbers, so 0, -1, a missing
    // comma, a word, inf and an overflowing 1e999 are all skipped. Trailing junk after y is
    // ignored. The indoors flag comes from "in=true" even when no position is found.
    for (const Case& c : std::vector<Case>{
             {"at=120.5,340 in=true", true, 120.5, 340, true},
             {"met\tat=7,8e1", true, 7, 80, false},
             {"at= 7,8", false, -9, -9, false},  // the value ends at the first space
             {"cat=1,2 at=3,4", true, 3, 4, false},
             {"at=0,5 at=-1,5 at=3 at=x,4 at=inf,4 at=1e999,4 at=6,7", true, 6, 7, false},
             {"at=5,6junk", true, 5, 6, false},
             {"in=true", false, -9, -9, true},
             {"at=,", false, -9, -9, false},
             {"", false, -9, -9, false},
         }) {
        // Seeding with -9 shows that x and y stay untouched on failure. Seeding indoors opposite
        // to the expected value shows that it is always written.
        double x = -9, y = -9;
        bool indoors = !c.indoors;
        EXPECT_EQ(parse_gap_position(c.text, x, y, indoors), c.found) << c.text;
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
        EXPECT_EQ(indoors, c.indoors) << c.text;
    }
}

}  // namespace
}  // namespace wexhollow
