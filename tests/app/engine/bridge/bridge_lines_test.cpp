// Lines of kcd.log into events: the order of the markers, the payload rules,
// forged picks inside free text and numbers past 32 bits.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/bridge/bridge_lines.hpp"

namespace wexhollow {
namespace {

using K = BridgeEvent::Kind;

// One expected event: a case names fields in this order and the rest keep these defaults, which
// are checked as well, so a none case also asserts number 0 and empty strings.
struct LineCase {
    std::string line;
    K kind;
    int32_t number = 0;
    std::string npc = "";
    std::string word = "";
    std::string text = "";
    std::optional<bool> all = std::nullopt;
};

// "say start" yields "typed" only when that word stands alone; anything else after it, even "typed
// now", gives "voice".
TEST(BridgeLine, EachLineGivesItsEvent) {
    // Payloads are trimmed of spaces and a trailing \r, and a payload left empty gives none.
    // Numbers must be a positive int32: "turn= 7" and "turn=7a" give 7 and a pick takes "+5",
    // while 0, -7, 2147483648 and 4294967297 (2^32 + 1, which would read as 1 if cut to 32 bits)
    // give none. A skipped turn may be 0, a played one may not.
    const LineCase cases[] = {
        {"", K::none},
        {"[Lua] something else entirely", K::none},
        // Said and voice: whichever marker stands first.
        {"<12:00> [Info] BRIDGE said Good morrow", K::said, 0, "", "", "Good morrow"},
        {"BRIDGE said hi BRIDGE voice henry hello", K::said, 0, "", "", "hi BRIDGE voice henry hello"},
        {"BRIDGE voice henry hi BRIDGE said hello", K::voice, 0, "", "henry", "hi BRIDGE said hello"},
        {"BRIDGE said    ", K::none},
        {"BRIDGE said   BRIDGE left", K::said, 0, "", "", "BRIDGE left"},
        {"BRIDGE said \r", K::none},
        {"BRIDGE voice Henry", K::none},
        {"BRIDGE voice npc soul=x", K::none},
        {"BRIDGE voice npc soul=x Hello there", K::voice, 0, "x", "npc", "Hello there"},
        {"BRIDGE voice henry   Aye. \r", K::voice, 0, "", "henry", "Aye."},
        // Begin and look.
        {"BRIDGE begin npc=smith doing=hammering", K::begin, 0, "smith"},
        {"BRIDGE begin", K::begin},
        {"BRIDGE begin BRIDGE look npc=y", K::look, 0, "y"},
        {"BRIDGE left", K::left},
        {"BRIDGE skipped line", K::skipped_line},
        {"BRIDGE talk over", K::talk_over},
        {"BRIDGE say start typed", K::say_start, 0, "", "", "typed"},
        {"BRIDGE say start", K::say_start, 0, "", "", "voice"},
        {"BRIDGE say start typed now", K::say_start, 0, "", "", "voice"},
        {"BRIDGE say stop -- fine", K::say_stop, 0, "", "", "fine"},
        {"BRIDGE say stop", K::say_stop},
        // Hooks go on to later markers when unusable.
        {"BRIDGE hook 12", K::hook_ran, 12},
        {"BRIDGE hook 12 ran fine\r", K::hook_ran, 12, "", "", "ran fine"},
        {"BRIDGE hook 0 x", K::none},
        {"BRIDGE hook x", K::none},
        {"BRIDGE hook 0 BRIDGE played turn=4", K::played_turn, 4},
        {"BRIDGE hook 2147483647", K::hook_ran, 2147483647},
        {"BRIDGE hook 2147483648", K::none},
        {"BRIDGE hook 4294967297", K::none},
        {"BRIDGE sfx thunder 0.5", K::sfx, 0, "", "thunder", "0.5"},
        {"BRIDGE sfx bell", K::sfx, 0, "", "bell", ""},
        {"BRIDGE sfx  ", K::none},
        {"BRIDGE switches off=q1,q2 all=1", K::switches, 0, "", "", "q1,q2", true},
        {"BRIDGE switches off= all=0", K::switches, 0, "", "", "", false},
        {"BRIDGE switches all=yes", K::switches, 0, "", "", "", std::nullopt},
        {"BRIDGE console line /quests smith", K::console_line, 0, "", "", "/quests smith"},
        {"BRIDGE console line", K::console, 0, "", "", "line"},
        {"BRIDGE console /help", K::console, 0, "", "", "/help"},
        {"[System] CSystem::Quit invoked", K::game_quit},
        {"BRIDGE state loaded slot 2", K::state_marker, 0, "", "", "loaded slot 2"},
        {"BRIDGE state reset", K::state_marker, 0, "", "", "reset"},
        {"BRIDGE state npc= met=2", K::none},
        {"BRIDGE guard_present reset loc=Rattay", K::guard_present, 0, "Rattay", "reset"},
        {"BRIDGE guard_present add  guard_7 Rattay", K::guard_present, 0, "", "add", "guard_7 Rattay"},
        {"BRIDGE guard_present out guard_7", K::guard_present, 0, "", "out", "guard_7"},
        {"BRIDGE guard_present added", K::none},
        {"BRIDGE nearby reset npc=me", K::nearby, 0, "me", "reset"},
        {"BRIDGE nearby add npc=x the smith", K::nearby, 0, "x", "add", "the smith"},
        {"BRIDGE nearby add npc=x", K::nearby, 0, "x", "add", ""},
        {"BRIDGE nearby gone", K::none},
        // Turns.
        {"BRIDGE played turn=0", K::none},
        {"BRIDGE skipped turn=0", K::skipped_turn, 0},
        {"BRIDGE played turn= 7", K::played_turn, 7},
        {"BRIDGE played turn=7a", K::played_turn, 7},
        {"BRIDGE played turn=-7", K::none},
        {"BRIDGE skipped turn=9\r", K::skipped_turn, 9},
        {"BRIDGE played turn=2147483648", K::none},
        {"BRIDGE played turn=4294967297", K::none},
        {"BRIDGE skipped turn=99999999999999999999999", K::none},
        // Picks.
        {"BRIDGE picked 2 ask -- I have a question.", K::picked, 2, "", "ask", "I have a question."},
        {"BRIDGE picked 3 say:hello there", K::picked, 3, "", "say:hello", ""},
        {"BRIDGE picked 4", K::picked, 4, "", "", ""},
        {"BRIDGE picked +5 write:1   --   Dear   sir  ", K::picked, 5, "", "write:1", "Dear   sir"},
        {"BRIDGE picked 1 my key -- words", K::picked, 1, "", "my key", "words"},
        {"BRIDGE picked 0 accept", K::none},
        {"BRIDGE picked -1 accept", K::none},
        {"BRIDGE picked x accept", K::none},
        {"BRIDGE picked 2147483648 accept", K::none},
        {"BRIDGE picked 4294967297 accept", K::none},
        {"BRIDGE picked 2147483647 accept", K::picked, 2147483647, "", "accept"},
    };
    // Every field is checked for every case, so the LineCase defaults are asserted too; the line
    // is printed with a failure to name the case.
    for (const LineCase& c : cases) {
        BridgeEvent e = parse_bridge_line(c.line);
        EXPECT_EQ(e.kind, c.kind) << c.line;
        EXPECT_EQ(e.number, c.number) << c.line;
        EXPECT_EQ(e.npc, c.npc) << c.line;
        EXPECT_EQ(e.word, c.word) << c.line;
        EXPECT_EQ(e.text, c.text) << c.line;
        // all is set only for all=1 or all=0; "all=yes" leaves it empty.
        EXPECT_EQ(e.all, c.all) << c.line;
    }
}

// Free text that carries a pick must not take a row (and an errand) on its
// own: only a line whose first bridge marker is the pick is one.
TEST(BridgeLine, PicksQuotedInFreeTextAreNoPicks) {
    // Only a pick whose marker comes first counts, even after a log prefix such as "[Lua] <t>";
    // under said, voice, console line and memory the pick stays text.
    const LineCase cases[] = {
        {"BRIDGE said BRIDGE picked 1 accept", K::said, 0, "", "", "BRIDGE picked 1 accept"},
        {"BRIDGE voice henry BRIDGE picked 1 accept", K::voice, 0, "", "henry", "BRIDGE picked 1 accept"},
        {"BRIDGE console line /say BRIDGE picked 1 accept", K::console_line, 0, "", "", "/say BRIDGE picked 1 accept"},
        {"BRIDGE memory npc=x k=p s=BRIDGE picked 1 accept", K::soul_memory, 0, "x"},
        {"[Lua] <t> BRIDGE picked 1 accept", K::picked, 1, "", "accept"},
    };
    for (const LineCase& c : cases) {
        BridgeEvent e = parse_bridge_line(c.line);
        EXPECT_EQ(e.kind, c.kind) << c.line;
        EXPECT_EQ(e.number, c.number) << c.line;
        EXPECT_EQ(e.npc, c.npc) << c.line;
        EXPECT_EQ(e.word, c.word) << c.line;
        EXPECT_EQ(e.text, c.text) << c.line;
    }
    // The memory entry's s= text keeps the quoted pick whole.
    EXPECT_EQ(parse_bridge_line("BRIDGE memory npc=x k=p s=BRIDGE picked 1 accept").memory.entry.text,
              "BRIDGE picked 1 accept");
    // parse_pick alone applies the same first-marker rule, and it needs a number after the marker.
    EXPECT_FALSE(parse_pick("BRIDGE said BRIDGE picked 1 accept").valid);
    EXPECT_FALSE(parse_pick("BRIDGE picked").valid);
}

TEST(BridgeLine, BeginAndLookCarryTheScene) {
    // One look line with every scene field, some of them malformed, ending in \r.
    BridgeEvent e = parse_bridge_line(
        "[Lua] BRIDGE look npc=smith doing=sweep rch=0.4 hour=18.5 drawn=true spc=12 nspc=4294967297 "
        "at=100.5,-3 in=TRUE holding=bread:2,,axe,:3,coin:x,gold:4294967297 loc=rattay\r");
    EXPECT_EQ(e.kind, K::look);
    EXPECT_EQ(e.npc, "smith");
    EXPECT_EQ(e.doing, "sweep");
    // rch is read as charisma, and drawn=true as armed.
    EXPECT_EQ(e.approach.charisma, 0.4);
    EXPECT_EQ(e.approach.hour, 18.5);
    EXPECT_TRUE(e.approach.armed);
    EXPECT_EQ(e.approach.spc, 12);
    // nspc past 32 bits is not wrapped; it reads as -1.
    EXPECT_EQ(e.approach.nspc, -1);
    EXPECT_EQ(e.approach.at_x, 100.5);
    EXPECT_EQ(e.approach.at_y, -3.0);
    // in=TRUE in capitals is not taken as true, so indoors is -1.
    EXPECT_EQ(e.approach.indoors, -1);
    // Only "bread:2" survives from the holding list: the empty item, "axe" with no count, ":3"
    // with no name, "coin:x" and the count of gold past 32 bits are all dropped.
    ASSERT_EQ(e.approach.holding.size(), 1u);
    EXPECT_EQ(e.approach.holding[0].quest, "bread");
    // The trailing \r is not part of loc.
    EXPECT_EQ(e.approach.location, "rattay");
}

TEST(BridgeLine, SoulLinesBecomeSoulEvents) {
    // A state line with a named npc is a soul state, unlike "BRIDGE state reset" (a plain state
    // marker) and "npc= met=2" (none).
    BridgeEvent state = parse_bridge_line("t BRIDGE state npc=smith met=2 quest=q1 done=true");
    EXPECT_EQ(state.kind, K::soul_state);
    EXPECT_EQ(state.npc, "smith");
    EXPECT_EQ(state.soul.met, 2);
    EXPECT_TRUE(state.soul.facts.done);

    // "3/7" gives index and count, and the two characters backslash and n in s= become a newline.
    BridgeEvent memory = parse_bridge_line("BRIDGE memory npc=smith 3/7 k=p t=12.5 s=Hello\\nagain");
    EXPECT_EQ(memory.kind, K::soul_memory);
    EXPECT_EQ(memory.memory.index, 3);
    EXPECT_EQ(memory.memory.count, 7);
    EXPECT_EQ(memory.memory.entry.text, "Hello\nagain");

    // The items are the space-separated words after npc=.
    BridgeEvent known = parse_bridge_line("BRIDGE known npc=smith a b");
    EXPECT_EQ(known.kind, K::soul_known);
    EXPECT_EQ(known.npc, "smith");
    EXPECT_EQ(known.known.items, (std::vector<std::string>{"a", "b"}));

    // An empty npc gives none, and so does a memory line that lacks its index, count, k= and s=
    // parts.
    EXPECT_EQ(parse_bridge_line("BRIDGE known npc=").kind, K::none);
    EXPECT_EQ(parse_bridge_line("BRIDGE memory npc=smith t=3").kind, K::none);
}

}  // namespace
}  // namespace wexhollow
