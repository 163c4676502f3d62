// The scene values of a state line, the --quest-state list and the merge of
// given quest facts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/scene.hpp"

namespace wexhollow {
namespace {

struct SceneLineCase {
    const char* line;
    std::function<bool(const Approach&)> holds;
};

TEST(Approach, FromAStateLine) {
    // Keys a line leaves out keep the sentinel -1. A number outside its field's range keeps -1
    // too, as with spc=-4 or spc=2147483648, which is one past the largest int32. A fractional
    // nspc is cut to its whole part, so 7.9 gives 7. Boolean keys take only the lowercase words:
    // asleep=TRUE and in=yes stay unset. at= needs two numbers with nothing after them, so
    // "12.5,", "x1,2" and "1,2z" leave both coordinates at -1. pray is clamped: 3 gives 1, 0 gives
    // 0 and -2 gives -1.
    const SceneLineCase cases[] = {
        {"BRIDGE begin npc=a", [](const Approach& a) { return a.spc == -1 && a.charisma == -1.0 && a.pray == -1; }},
        {"BRIDGE begin npc=a spc=-4 nspc=7.9", [](const Approach& a) { return a.spc == -1 && a.nspc == 7; }},
        {"BRIDGE begin npc=a nspc=5", [](const Approach& a) { return a.spc == -1 && a.nspc == 5; }},
        {"BRIDGE begin rch=0.5 bld=0.1 drt=12x dru= 0.3 hp=30",
         [](const Approach& a) {
             // Here the plain numeric keys are more lenient than at=. The test expects drt=12x to
             // read as 12, and dru= followed by a space and 0.3 to still read as 0.3.
             return a.charisma == 0.5 && a.blood == 0.1 && a.dirt == 12.0 && a.drink == 0.3 && a.health == 30.0;
         }},
        {"BRIDGE begin hour=18.5 rain=0.6 drawn=true asleep=TRUE chatting=true",
         [](const Approach& a) { return a.hour == 18.5 && a.rain == 0.6 && a.armed && !a.asleep && a.chatting; }},
        {"BRIDGE begin at=12.5,", [](const Approach& a) { return a.at_x == -1.0 && a.at_y == -1.0; }},
        {"BRIDGE begin at=x1,2", [](const Approach& a) { return a.at_x == -1.0 && a.at_y == -1.0; }},
        {"BRIDGE begin at=100,200", [](const Approach& a) { return a.at_x == 100.0 && a.at_y == 200.0; }},
        {"BRIDGE begin at=1,2z", [](const Approach& a) { return a.at_x == -1.0; }},
        {"BRIDGE begin in=yes", [](const Approach& a) { return a.indoors == -1; }},
        {"BRIDGE begin in=TRUE", [](const Approach& a) { return a.indoors == -1; }},
        {"BRIDGE begin in=false", [](const Approach& a) { return a.indoors == 0; }},
        {"BRIDGE begin rain=0.2 in=true", [](const Approach& a) { return a.indoors == 1 && a.rain == 0.2; }},
        {"BRIDGE begin rain=true", [](const Approach& a) { return a.indoors == -1; }},
        {"BRIDGE begin pray=3", [](const Approach& a) { return a.pray == 1; }},
        {"BRIDGE begin pray=0", [](const Approach& a) { return a.pray == 0; }},
        {"BRIDGE begin pray=-2", [](const Approach& a) { return a.pray == -1; }},
        {"BRIDGE begin have=2", [](const Approach& a) { return a.have == 2; }},
        {"BRIDGE begin have=4294967297", [](const Approach& a) { return a.have == -1; }},
        {"BRIDGE begin spc=2147483648", [](const Approach& a) { return a.spc == -1; }},
        {"BRIDGE begin spc=2147483647", [](const Approach& a) { return a.spc == 2147483647; }},
        {"BRIDGE begin holding=bread:2,,axe,:3,coin:x",
         [](const Approach& a) { return a.holding.size() == 1 && a.holding[0].quest == "bread" && a.holding[0].count == 2; }},
        {"BRIDGE begin holding=q_a:1,q_b:-3,q_c:99999999999",
         [](const Approach& a) {
             // Malformed holding entries are dropped, not rejected: an empty item, "axe" with no
             // count, ":3" with no name and "coin:x" all vanish. A count past the 32-bit range
             // drops its entry too, so q_c goes. A negative count such as -3 is kept as given.
             return a.holding.size() == 2 && a.holding[1].quest == "q_b" && a.holding[1].count == -3;
         }},
        {"BRIDGE begin alms=mf qset=0123456789abcdef lead=q1 mode=guard_find loc=rattay",
         [](const Approach& a) {
             // String-valued keys are copied as written, and qset lands in quest_set.
             return a.alms == "mf" && a.quest_set == "0123456789abcdef" && a.lead == "q1" && a.mode == "guard_find" &&
                    a.location == "rattay";
         }},
        {"BRIDGE begin npc=a met=true", [](const Approach& a) { return !a.met && a.activity.empty(); }},
    };
    // Each line runs through approach_from_state_line on its own, so no case sees another's
    // result.
    for (const auto& c : cases) EXPECT_TRUE(c.holds(approach_from_state_line(c.line))) << c.line;
}

// A quest-state list paired with a predicate over the QuestFacts it parses to.
struct FactsCase {
    const char* list;
    std::function<bool(const QuestFacts&)> holds;
};

TEST(QuestFacts, FromTheQuestStateList) {
    // Some facts bring others with them. keyed and letin imply rebuffed and named; gone implies
    // done, seen and accepted; fallen implies handed, arranged and dead; cowed implies ambushed
    // but not directed, while ambushed implies directed. Some also imply accepted (seen, keyed,
    // done, wrote:, denounced). Others leave it false (handed, how:quiet, apologised, refused,
    // unlearned, none). A repeated fact counts, so checked,checked gives 2.
    const FactsCase cases[] = {
        {"handed", [](const QuestFacts& f) { return f.handed && !f.accepted; }},
        {"seen", [](const QuestFacts& f) { return f.seen && f.accepted; }},
        {"keyed", [](const QuestFacts& f) { return f.rebuffed && f.named && f.keyed && !f.letin && f.accepted; }},
        {"letin", [](const QuestFacts& f) { return f.rebuffed && f.named && f.letin; }},
        {"checked,checked", [](const QuestFacts& f) { return f.checked == 2; }},
        {"how:lied,done", [](const QuestFacts& f) { return f.how == "lied" && f.done && f.accepted; }},
        {"how:quiet", [](const QuestFacts& f) { return f.how == "quiet" && !f.accepted; }},
        {"wrote:abc", [](const QuestFacts& f) { return f.wrote == "abc" && f.accepted; }},
        {"none", [](const QuestFacts& f) { return !f.accepted; }},
        {"apologised", [](const QuestFacts& f) { return f.broker && f.apologised && !f.accepted; }},
        {"refused", [](const QuestFacts& f) { return f.broker && f.refused && !f.accepted; }},
        {"unlearned", [](const QuestFacts& f) { return f.unlearned && !f.accepted; }},
        {"gone", [](const QuestFacts& f) { return f.done && f.seen && f.gone && f.accepted; }},
        {"heard", [](const QuestFacts& f) { return f.left && f.heard; }},
        {"cowed", [](const QuestFacts& f) { return f.ambushed && f.cowed && !f.directed; }},
        {"ambushed", [](const QuestFacts& f) { return f.directed && f.ambushed; }},
        {"fallen", [](const QuestFacts& f) { return f.handed && f.arranged && f.fallen && f.dead && f.accepted; }},
        {"onward,pleaded", [](const QuestFacts& f) { return f.handed && f.onward && f.pleaded; }},
        {"told_rebuffed", [](const QuestFacts& f) { return f.rebuffed && f.told_rebuffed; }},
        {"denounced", [](const QuestFacts& f) { return f.seen && f.denounced && f.how == "denounced" && f.accepted; }},
        {"abandoned", [](const QuestFacts& f) { return f.done && f.how == "abandoned" && f.accepted; }},
        {"wed,beaten,prayed,looted,cursed,keepsake,dead",
         [](const QuestFacts& f) { return f.wed && f.beaten && f.prayed && f.looted && f.cursed && f.keepsake && f.dead; }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.holds(parse_quest_state(c.list))) << c.list;
    // The list is strict. An empty item, a space after a comma, an unknown word and an uppercase
    // key all throw invalid_argument. "paper" also throws, even though QuestFacts has a paper
    // field.
    for (const char* bad : {",done", "done,,seen", "done, seen", "paper", "How:x", "warned"})
        EXPECT_THROW(parse_quest_state(bad), std::invalid_argument) << bad;
}

// A given fact set is laid over the facts computed from the save. Whether it replaces the state or
// only adds marks depends on its accepted flag.
TEST(QuestFacts, MergingGivenFacts) {
    QuestFacts computed;
    computed.done = computed.accepted = true;
    QuestFacts given = parse_quest_state("seen");
    // With accepted cleared, the given set carries only the seen mark, so the merge should add to
    // the computed state, not replace it.
    given.accepted = false;  // only a mark, no state
    merge_given_facts(computed, given);
    // done survives from the computed side, and seen arrives from the given side.
    EXPECT_TRUE(computed.done);
    EXPECT_TRUE(computed.seen);

    // The computed side holds state (done, void_, checked=3) and marks (mark_S, paper) that the
    // given side does not mention.
    QuestFacts c2;
    c2.done = c2.accepted = true;
    c2.void_ = true;
    c2.checked = 3;
    c2.mark_S = true;
    c2.paper = true;
    // An accepted given set: a single checked, how:truth, and have set by hand to 0.
    QuestFacts g2 = parse_quest_state("accepted,checked,how:truth");
    g2.have = 0;
    g2.plain_thanks = true;
    merge_given_facts(c2, g2);
    // Because the given set is accepted, its state replaces the computed one. done and void_ are
    // cleared, and have and how are taken from it. checked stays 3, not the given 1.
    EXPECT_TRUE(c2.accepted);
    EXPECT_FALSE(c2.done);
    EXPECT_FALSE(c2.void_);
    EXPECT_EQ(c2.checked, 3);
    EXPECT_EQ(c2.have, 0);
    EXPECT_EQ(c2.how, "truth");
    // Marks the given set lacks stay as computed. plain_thanks set on the given side is not
    // carried over.
    EXPECT_TRUE(c2.mark_S);
    EXPECT_TRUE(c2.paper);
    EXPECT_FALSE(c2.plain_thanks);
}

}  // namespace
}  // namespace wexhollow
