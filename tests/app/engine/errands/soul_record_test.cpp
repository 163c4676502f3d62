// The save's state, memory and known lines of a soul, and a whole dump.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/errands/soul_record.hpp"

namespace wexhollow {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Pairs a bridge line with a check over the record it should parse into.
struct StateCase {
    const char* line;
    std::function<bool(const SoulRecord&)> holds;  // null: the line gives no record
};

TEST(SoulState, Lines) {
    // A record needs "state npc=" with a non-empty name after it. Text before BRIDGE is ignored,
    // and a trailing carriage return is dropped. Facts such as done count only when a quest is
    // set, and only the lowercase word true sets them. Times read -1 when they are nil, empty or
    // not numeric, and keep their leading number before junk. Integers read 0 when they have a
    // leading non-digit or a plus sign, or pass the 32-bit signed range, while rev=7b keeps 7.
    // When a key repeats, its first value wins.
    const StateCase cases[] = {
        {"BRIDGE state npc= met=3", nullptr},
        {"BRIDGE state npc", nullptr},
        {"BRIDGE state met=3 npc=x", nullptr},  // the marker is "state npc="
        {"<09:12> [Lua] BRIDGE state npc=smith met=3 quest=q1 done=true",
         [](const SoulRecord& r) { return r.npc == "smith" && r.met == 3 && r.facts.done && !r.facts.accepted; }},
        {"BRIDGE state npc=smith done=true accepted=true",
         [](const SoulRecord& r) { return r.quest.empty() && !r.facts.done && !r.facts.accepted; }},
        {"BRIDGE state npc=s quest=q handed=TRUE accepted=true",
         [](const SoulRecord& r) { return !r.facts.handed && r.facts.accepted; }},
        {"BRIDGE state npc=s first=nil last=", [](const SoulRecord& r) { return r.first == -1.0 && r.last == -1.0; }},
        {"BRIDGE state npc=s first=12.5x last=abc", [](const SoulRecord& r) { return r.first == 12.5 && r.last == -1.0; }},
        {"BRIDGE state npc=s met=x12 rev=7b entries=+3", [](const SoulRecord& r) { return r.met == 0 && r.rev == 7 && r.entries == 0; }},
        {"BRIDGE state npc=s met=2147483647 rev=2147483648 entries=4294967297",
         [](const SoulRecord& r) { return r.met == 2147483647 && r.rev == 0 && r.entries == 0; }},
        {"BRIDGE state npc=s met=99999999999999999999999999", [](const SoulRecord& r) { return r.met == 0; }},
        {"BRIDGE state npc=s npc=t met=1 met=2", [](const SoulRecord& r) { return r.npc == "s" && r.met == 1; }},
        {"BRIDGE state npc=s off=,q1,,q2, stat:trust=0.75 stat:=2 stat:mood=nil",
         [](const SoulRecord& r) {
             // off splits on commas and drops empty items. Each stat: key keeps its place even
             // with an empty name, and a nil value reads -1.
             return r.off == std::vector<std::string>{"q1", "q2"} && r.stats.size() == 3 && r.stats[0].first == "trust" &&
                    r.stats[0].second == 0.75 && r.stats[1].first.empty() && r.stats[2].second == -1.0;
         }},
        {"BRIDGE state npc=s quests=q1:d,q2:hbp/lied~2.5,q3:x,q4,:a,q5:,q6:a~",
         [](const SoulRecord& r) {
             // Each quests entry is id:code. The first letter picks the state: d done, h handed, a
             // accepted. Further letters before a slash go to quest_letters, text after the slash
             // to quest_how, and a number after a tilde to quest_numbers. Entries with an unknown
             // letter, or no colon, id or code, are dropped. A bare trailing tilde adds no number.
             return r.quest_states == Pairs{{"q1", "done"}, {"q2", "handed"}, {"q6", "accepted"}} &&
                    r.quest_letters == Pairs{{"q2", "bp"}} && r.quest_how == Pairs{{"q2", "lied"}} &&
                    r.quest_numbers.size() == 1 && r.quest_numbers[0].second == 2.5;
         }},
        {"BRIDGE state npc=s quests=q1:a/~x,q2:a/",
         [](const SoulRecord& r) {
             // An empty text after the slash records no how, but a tilde followed by a non-number
             // still records 0. That value comes from q1, since q2 has no tilde.
             return r.quest_states.size() == 2 && r.quest_how.empty() && r.quest_letters.empty() &&
                    r.quest_numbers.size() == 1 && r.quest_numbers[0].second == 0.0;
         }},
        {"BRIDGE state npc=s quest=q1\r", [](const SoulRecord& r) { return r.quest == "q1"; }},
    };
    for (const StateCase& c : cases) {
        auto record = parse_soul_state(c.line);
        // A null check means the line must be refused.
        if (!c.holds) {
            EXPECT_FALSE(record) << c.line;
            continue;
        }
        // ASSERT_TRUE returns from the whole test, so a refused line never reaches the dereference
        // below.
        ASSERT_TRUE(record) << c.line;
        EXPECT_TRUE(c.holds(*record)) << c.line;
    }
}

// The defaults are what the parse gives when a field is absent, so shorter initialisers only name
// what a line sets.
struct MemoryCase {
    const char* line;
    bool accepted;
    int32_t index = 0;
    int32_t count = 0;
    bool end = false;
    const char* kind = "";
    double time = -1.0;
    const char* text = "";
};

TEST(SoulMemory, Lines) {
    // An end token, even as end=1, marks the end and leaves index, kind and text empty. A missing
    // name or kind refuses the line, but an empty text is kept, and ks= is not read as k=. Of
    // several index/count tokens the last wins. Junk after = reads 0/0, and counts past the 32-bit
    // range read 0. The text after s= runs unchanged to the line's end, keeping double spaces and
    // any k=. In it, \n, \r and a doubled backslash are unescaped, while some backslashes, such as
    // \q or a trailing one, stay.
    const MemoryCase cases[] = {
        {"BRIDGE memory npc=x end", true, 0, 0, true},
        {"BRIDGE memory npc=x 3/7 k=p end=1 s=hi", true, 0, 0, true},
        {"BRIDGE memory npc= k=p", false},
        {"BRIDGE memory npc=x t=3 s=hi", false},
        {"BRIDGE memory npc=x 3/7 k=said t=12.5 s=Hello\\nagain", true, 3, 7, false, "said", 12.5, "Hello\nagain"},
        {"BRIDGE memory npc=x 3/7 k=p t=120 s=a  b k=n c ", true, 3, 7, false, "p", 120.0, "a  b k=n c "},
        {"BRIDGE memory npc=x 3/7= k=p", true, 3, 7, false, "p"},
        {"BRIDGE memory npc=x 1/2 5/9 k=p", true, 5, 9, false, "p"},
        {"BRIDGE memory npc=x 3/7=a k=p", true, 0, 0, false, "p"},
        {"BRIDGE memory npc=x x3/7y k=p", true, 0, 7, false, "p"},
        {"BRIDGE memory npc=x 2147483648/4294967297 k=p", true, 0, 0, false, "p"},
        {"BRIDGE memory npc=x k=p t=nil s=C:\\\\dir \\I \\q end\\", true, 0, 0, false, "p", -1.0, "C:\\dir I \\q end\\"},
        {"BRIDGE memory npc=x k=p s=\\r\\\\n\r", true, 0, 0, false, "p", -1.0, "\r\\n"},
        {"BRIDGE memory npc=x k=gap s=", true, 0, 0, false, "gap"},
        {"BRIDGE memory npc=x ks=1 k=p", true, 0, 0, false, "p"},
    };
    for (const MemoryCase& c : cases) {
        auto m = parse_soul_memory(c.line);
        // Acceptance is asserted first, so the field checks never run against an empty optional.
        ASSERT_EQ(m.has_value(), c.accepted) << c.line;
        if (!m) continue;
        EXPECT_EQ(m->npc, "x") << c.line;
        EXPECT_EQ(m->index, c.index) << c.line;
        EXPECT_EQ(m->count, c.count) << c.line;
        EXPECT_EQ(m->end, c.end) << c.line;
        EXPECT_EQ(m->entry.kind, c.kind) << c.line;
        EXPECT_EQ(m->entry.time, c.time) << c.line;
        EXPECT_EQ(m->entry.text, c.text) << c.line;
    }
}

TEST(SoulKnown, Lines) {
    // A name that is blank after trimming spaces and the carriage return refuses the line.
    EXPECT_FALSE(parse_soul_known("BRIDGE known npc="));
    EXPECT_FALSE(parse_soul_known("BRIDGE known npc=   \r"));
    auto k = parse_soul_known("[x] BRIDGE known npc=smith  a b\tc  a\r");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->npc, "smith");
    // Items split on runs of spaces only. A tab stays inside its item, and duplicates are kept in
    // order.
    EXPECT_EQ(k->items, (std::vector<std::string>{"a", "b\tc", "a"}));
}

TEST(SoulDump, ReadSoulRecord) {
    // Memory lines before the state line, lines about another npc, and noise are all dropped.
    // Known items come only from the matching npc. The end marker sets memory_complete.
    SoulRecord r = read_soul_record(
        "BRIDGE memory npc=smith k=p s=lost before the state\n"
        "BRIDGE state npc=smith met=2 entries=2\r\n"
        "BRIDGE memory npc=smith 1/2 k=gap t=5 s=at=10,20 in=true\n"
        "BRIDGE memory npc=other 1/1 k=p s=not ours\n"
        "noise\n"
        "BRIDGE memory npc=smith 2/2 k=n t=6 s=Well met.\n"
        "BRIDGE known npc=other z\n"
        "BRIDGE known npc=smith a a\n"
        "BRIDGE memory npc=smith end");
    EXPECT_EQ(r.npc, "smith");
    EXPECT_EQ(r.met, 2);
    ASSERT_EQ(r.memories.size(), 2u);
    EXPECT_EQ(r.memories[0].kind, "gap");
    // The text keeps its own key=value look, because s= is read last and runs to the line's end.
    EXPECT_EQ(r.memories[0].text, "at=10,20 in=true");
    EXPECT_EQ(r.memories[1].time, 6.0);
    EXPECT_EQ(r.known, (std::vector<std::string>{"a", "a"}));
    EXPECT_TRUE(r.memory_complete);

    // A second state line starts a new record, so the memory read for npc a is lost.
    SoulRecord replaced = read_soul_record("BRIDGE state npc=a\nBRIDGE memory npc=a k=p s=x\nBRIDGE state npc=b");
    EXPECT_EQ(replaced.npc, "b");
    EXPECT_TRUE(replaced.memories.empty());
}

}  // namespace
}  // namespace wexhollow
