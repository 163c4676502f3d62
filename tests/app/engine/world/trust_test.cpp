// Trust levels and the words of levels, gates and kin.
#include <gtest/gtest.h>

#include <vector>

#include "engine/world/trust.hpp"

namespace wexhollow {
namespace {

// Each row gives meetings, trust score and quest-done flag, and the level trust_level must return.
// Zero meetings give 0. Two or three meetings give 1. Three meetings with the quest done give 2.
// One meeting at score 0.5 gives 2. One meeting with the quest done stays at 1.
TEST(Trust, Levels) {
    struct Case {
        int meetings;
        double score;
        bool done;
        int level;
    };
    for (const Case& c : std::vector<Case>{{0, -1.0, false, 0},
                                           {2, -1.0, false, 1},
                                           {3, -1.0, false, 1},
                                           {3, -1.0, true, 2},
                                           {1, 0.5, false, 2},
                                           {1, -1.0, true, 1}}) {
        RememberedFacts m;
        m.meetings = c.meetings;
        m.trust = c.score;
        QuestFacts f;
        f.done = c.done;
        // The row's three inputs are streamed into the failure message, so a failing row can be
        // named.
        EXPECT_EQ(trust_level(m, f), c.level) << c.meetings << " " << c.score << " " << c.done;
    }
    EXPECT_EQ(trust_gate_word(0), "open");
    EXPECT_EQ(trust_gate_word(2), "confided");
    // trust_allows compares the gate word exactly: a wrong case ("Open") or an empty word is
    // refused even at level 2.
    EXPECT_FALSE(trust_allows(0, "friendly"));
    EXPECT_FALSE(trust_allows(1, "confided"));
    EXPECT_TRUE(trust_allows(2, "open"));
    EXPECT_FALSE(trust_allows(2, "Open"));
    EXPECT_FALSE(trust_allows(2, ""));
    // kb_gate_word gives "open" for both 4 and -1, and "shut" for 3.
    EXPECT_EQ(kb_gate_word(4), "open");
    EXPECT_EQ(kb_gate_word(-1), "open");
    EXPECT_EQ(kb_gate_word(3), "shut");
    EXPECT_EQ(kin_index("Wife"), 12);
    EXPECT_EQ(kin_index("neighbour"), 11);
    // Plurals cover both the regular "son" and the irregular "wife".
    EXPECT_EQ(kin_plural("son"), "sons");
    EXPECT_EQ(kin_plural("wife"), "wives");
}

}  // namespace
}  // namespace wexhollow
