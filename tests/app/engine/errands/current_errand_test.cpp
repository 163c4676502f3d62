// Which of a soul's errands the conversation speaks of.
#include <gtest/gtest.h>

#include <vector>

#include "engine/errands/errand_state.hpp"
#include "errand_helpers.hpp"

namespace wexhollow {
namespace {

using test::errand;
using test::facts;

// Checks current_errand_index, which picks the errand the conversation speaks of from a soul's
// errands, paired by position with their quest facts. The cases show several passes: one for
// errands whose needed goods are held, one for offerable giver errands, one for targets under way,
// and a last one that takes a waiting target; within a pass the earlier errand wins. wed_target
// builds an ask errand that carries a wedding soul.
ErrandRecord wed_target(const char* id) {
    ErrandRecord e = errand(id, "ask", 2);
    e.wed_soul = "sw_ludmila";
    return e;
}

TEST(CurrentErrand, Passes) {
    struct Case {
        std::vector<ErrandRecord> errands;
        std::vector<QuestFacts> facts;
        size_t expected;
        const char* what;
    };
    ErrandRecord find3 = errand("f", "find", 1);
    find3.count = 3;
    const Case cases[] = {
        {{errand("a", "travel", 2), errand("b", "ask", 4)}, {facts(""), facts("")}, 0, "nothing fits"},
        {{errand("a", "get", 1), errand("b", "get", 1)}, {facts("done"), facts("", 1)}, 1, "holds what is needed"},
        {{errand("a", "travel", 2), find3}, {facts(""), facts("", 3)}, 1, "find not taken, but offerable"},
        {{errand("a", "get", 1), find3}, {facts(""), facts("", 3)}, 0, "find skipped by the holding pass"},
        {{errand("a", "mind", 1), errand("b", "mind", 1)}, {facts("accepted"), facts("accepted")}, 0, "earlier wins"},
        {{errand("a", "mind", 1), wed_target("w")}, {facts("accepted"), facts("handed")}, 1, "wedding carried through"},
        {{errand("a", "mind", 1), errand("b", "mind", 1)}, {facts("done"), facts("")}, 1, "first offerable giver"},
        {{errand("a", "ask", 2), errand("b", "ask", 2)}, {facts(""), facts("accepted")}, 1, "target under way"},
        {{errand("a", "travel", 2), errand("b", "ask", 2)}, {facts("accepted"), facts("waiting")}, 1, "a waiting target only by the last pass"},
        {{errand("a", "ask", 2), errand("b", "ask", 3)}, {facts("done"), facts("onward")}, 1, "onward"},
        {{errand("a", "travel", 2), errand("b", "ask", 2)}, {facts(""), facts("done")}, 1, "first not a travel target"},
        {{errand("a", "mind", 1)}, {}, 0, "no facts"},
    };
    // An index of 0 stands both for the first errand and for no match, as the nothing fits and no
    // facts cases show.
    for (const auto& c : cases) EXPECT_EQ(current_errand_index(c.errands, c.facts), c.expected) << c.what;
}

}  // namespace
}  // namespace wexhollow
