// Spots and clock times of the quest routine lines.
#include "engine/world/spot_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wexhollow {
namespace {

// The label is whatever lies between the first and the last "@", so "x@y@z@..." gives "y@z", and
// an empty label is allowed. Both numbers must be present and finite, so a missing comma, inf,
// nan, an overflowing 1e999 or an empty side fails. A space after the comma is accepted.
TEST(ParseDouble, LabelAndPosition) {
    struct Case {
        const char* text;
        bool ok;
        const char* label;
        double x, y;
    };
    for (const Case& c : std::vector<Case>{{"bench@1,2", true, "bench", 1, 2},
                                           {"a@bench@-3,4", true, "bench", -3, 4},
                                           {"x@y@z@5.5, -6e1", true, "y@z", 5.5, -60},
                                           {"@0,0", true, "", 0, 0},
                                           {"bench@1", false, "", 0, 0},
                                           {"bench 1,2", false, "", 0, 0},
                                           {"bench@inf,2", false, "", 0, 0},
                                           {"bench@1,nan", false, "", 0, 0},
                                           {"bench@1e999,2", false, "", 0, 0},
                                           {"bench@,2", false, "", 0, 0},
                                           {"bench@1,", false, "", 0, 0}}) {
        LabelledSpot spot = parse_spot(c.text);
        EXPECT_EQ(spot.ok, c.ok) << c.text;
        // After a failed parse the other fields are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(spot.label, c.label) << c.text;
        EXPECT_EQ(spot.x, c.x) << c.text;
        EXPECT_EQ(spot.y, c.y) << c.text;
    }
}

// Hours and minutes are turned into minutes of the day, so "17:30" gives 17*60+30 = 1050. Any hour
// of 24 gives 1440. A leading space is skipped and a trailing "pm" is ignored, so " 8:05pm" is
// 485, not evening. An hour over 24, minutes over 59, a negative part, no colon, no digits or no
// minutes all give the default passed in, 480 here.
TEST(ParseClockMinutes, HoursAndMinutesOrTheDefault) {
    struct Case {
        const char* text;
        int expected;
    };
    for (const Case& c : std::vector<Case>{{"07:30", 450},
                                           {"17:30", 1050},
                                           {" 8:05pm", 485},
                                           {"24:30", 1440},
                                           {"24:00", 1440},
                                           {"0:00", 0},
                                           {"25:00", 480},
                                           {"7:75", 480},
                                           {"9:75", 480},
                                           {"-1:30", 480},
                                           {"7:-5", 480},
                                           {"730", 480},
                                           {"", 480},
                                           {"a:30", 480},
                                           {"7:", 480}})
        EXPECT_EQ(parse_clock_minutes(c.text, 480), c.expected) << c.text;
}

}  // namespace
}  // namespace wexhollow
