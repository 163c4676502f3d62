// The save's memory of a soul: quest facts by letters, the known list, and
// the summary of earlier meetings with its time phrases.
#include <gtest/gtest.h>

#include <vector>

#include "engine/errands/remembered_facts.hpp"

namespace wexhollow {
namespace {

// The quest_letters strings are read by quest_facts_from_memory. done_q is both off and in a
// state, and known_q is only off, so the two cases can be told apart.
RememberedFacts memory() {
    RememberedFacts m;
    m.quest_states = {{"handed_q", "handed"}, {"done_q", "done"}};
    m.quest_letters = {{"done_q", "ccW12x"}, {"w_q", "W"}, {"wa_q", "Wa"}, {"all_q", "RDSCZEKj"}};
    m.quest_how = {{"done_q", "lied"}};
    m.quest_numbers = {{"done_q", 2.5}};
    m.off = {"known_q", "done_q"};
    m.quest_have = {{"handed_q", 3}};
    return m;
}

TEST(RememberedFacts, QuestFactsFromMemory) {
    RememberedFacts m = memory();
    // A quest with no state, letters or off entry keeps the have passed in (7), and its stat is
    // -1.0; an empty id is not reported as unknown.
    QuestFacts never = quest_facts_from_memory(m, "never_q", 7);
    EXPECT_FALSE(never.accepted || never.done || never.void_);
    EXPECT_EQ(never.have, 7);
    EXPECT_EQ(never.stat, -1.0);
    EXPECT_TRUE(quest_unknown(m, "never_q"));
    EXPECT_FALSE(quest_unknown(m, ""));

    QuestFacts handed = quest_facts_from_memory(m, "handed_q", -1);
    EXPECT_TRUE(handed.accepted && handed.handed && !handed.done);
    EXPECT_EQ(handed.have, 3);

    QuestFacts done = quest_facts_from_memory(m, "done_q", -1);
    EXPECT_TRUE(done.accepted && done.done && done.dead);
    EXPECT_EQ(done.checked, 2);
    EXPECT_EQ(done.wrote, "12");
    EXPECT_EQ(done.how, "lied");
    EXPECT_EQ(done.stat, 2.5);
    EXPECT_FALSE(done.void_);  // off, but it has a state

    // known_q is in off without a state, so it is known but not started, and its facts come back
    // void_.
    EXPECT_TRUE(known_unstarted(m, "known_q"));
    EXPECT_FALSE(quest_unknown(m, "known_q"));
    EXPECT_TRUE(quest_facts_from_memory(m, "known_q", -1).void_);
    // Neither "W" nor "Wa" yields any written text.
    EXPECT_EQ(quest_facts_from_memory(m, "w_q", -1).wrote, "");
    EXPECT_EQ(quest_facts_from_memory(m, "wa_q", -1).wrote, "");
    QuestFacts all = quest_facts_from_memory(m, "all_q", -1);
    EXPECT_TRUE(all.warned && all.door && all.mark_S && all.mark_C && all.plain_thanks && all.escaped && all.broken &&
                all.paper);
    EXPECT_FALSE(all.accepted);
}

TEST(RememberedFacts, FromRecord) {
    SoulRecord r;
    r.met = 3;
    r.quest = "q";
    // A duplicate key keeps its later value, so p ends as handed. This also holds for stats, where
    // trust ends at 0.7.
    r.quest_states = {{"q", "done"}, {"p", "accepted"}, {"p", "handed"}};
    r.facts.handed = true;
    r.off = {"o"};
    r.stats = {{"trust", 0.2}, {"mood", 1.0}, {"trust", 0.7}};
    RememberedFacts m(r);
    EXPECT_EQ(m.meetings, 3);
    // q is the record's current quest and facts.handed is set, so its stored "done" is read as
    // handed.
    EXPECT_EQ(m.quest_states.at("q"), "handed");
    EXPECT_EQ(m.quest_states.at("p"), "handed");
    EXPECT_EQ(m.trust, 0.7);
    EXPECT_EQ(m.off.count("o"), 1u);
    // With the facts cleared, the stored state of q shows through again.
    r.facts = {};
    EXPECT_EQ(RememberedFacts(r).quest_states.at("q"), "done");
}

TEST(RememberedFacts, TimePhrases) {
    struct Case {
        double seconds;
        const char* ago;
    };
    // The thresholds fall between these samples: 10 s is under an hour, 6 h is earlier today, 20 h
    // is yesterday and 1.5 days rounds to two days. A negative time gives no phrase at all.
    for (const Case& c : std::vector<Case>{{-1, ""},
                                           {10, "less than an hour ago"},
                                           {3600, "a few hours ago"},
                                           {21600, "earlier today"},
                                           {72000, "yesterday"},
                                           {129600, "two days ago"},
                                           {6.5 * 86400, "a week ago"},
                                           {11 * 86400, "two weeks ago"},
                                           {25 * 86400, "a month ago"},
                                           {45 * 86400, "two months ago"},
                                           {330 * 86400, "a year ago"},
                                           {550 * 86400, "two years ago"},
                                           {20 * 365 * 86400.0, "20 years ago"}})
        EXPECT_EQ(time_ago(c.seconds), c.ago) << c.seconds;
    EXPECT_EQ(time_later(100), "later that day");
    EXPECT_EQ(time_later(100000), "the next day");
    // A count of 1 reads as "a" and 0 as "no".
    EXPECT_EQ(count_phrase(1, "day", "days"), "a day");
    EXPECT_EQ(count_phrase(0, "day", "days"), "no days");
    // Runs of spaces, tabs and line breaks fold into one space, and the ends are trimmed.
    EXPECT_EQ(one_line(" a\t\tb\r\n c "), "a b c");
    EXPECT_EQ(count_text_words(" a\t\tb\r\n c "), 3);
}

MemoryEntry remembered_entry(const char* kind, double time, const char* text) { return {kind, time, text}; }

// Each word carries a trailing space, so n words are counted.
std::string fact_words(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "w ";
    return out;
}

// met counts this meeting as well, so met = 2 reads "once before". With no memories the summary is
// empty whatever met says.
TEST(RememberedFacts, MeetingsSummary) {
    SoulRecord r;
    r.met = 2;
    EXPECT_EQ(meetings_summary(r, "Henry"), "");
    // The last gap serves as now: 100000 s after the first gap gives "Yesterday", and hour=20 adds
    // "in the evening". The double space and the newline inside lines are folded.
    r.memories = {remembered_entry("gap", 0, "hour=20"), remembered_entry("p", 10, "Hello  there."), remembered_entry("n", 20, "Go\naway."),
                  remembered_entry("gap", 100000, "hour=9")};
    EXPECT_EQ(meetings_summary(r, "Henry"),
              "You have spoken with Henry once before.\n\nYesterday, in the evening, Henry came to you:\nHenry: Hello "
              "there.\nYou: Go away.");
    r.met = 4;
    // With no leading gap and no times, the talk is headed "Another time".
    r.memories = {remembered_entry("n", -1, "Hm."), remembered_entry("gap", -1, "")};
    EXPECT_EQ(meetings_summary(r, "Henry"),
              "You have spoken with Henry three times before.\n\nAnother time, Henry came to you:\nYou: Hm.");
    r.met = 14;
    // An hour with no time gives the time of day alone.
    r.memories = {remembered_entry("gap", -1, "hour=2"), remembered_entry("p", -1, "Hi."), remembered_entry("gap", -1, "")};
    EXPECT_EQ(meetings_summary(r, "Henry"),
              "You have spoken with Henry 13 times before.\n\nAt night, Henry came to you:\nHenry: Hi.");

    // Of conversations of 400, 300 and 100 words, the last two are told.
    r.met = 1;
    r.memories = {remembered_entry("gap", 0, ""),  remembered_entry("p", 0, fact_words(400).c_str()), remembered_entry("gap", 0, ""),
                  remembered_entry("p", 0, fact_words(300).c_str()), remembered_entry("gap", 0, ""), remembered_entry("p", 0, fact_words(100).c_str()),
                  remembered_entry("gap", 0, "")};
    std::string told = meetings_summary(r, "H");
    // met = 1 still reads "before." with no count.
    EXPECT_EQ(told.find("You have spoken with H before."), 0u);
    size_t talks = 0;
    for (size_t at = told.find("came to you:"); at != std::string::npos; at = told.find("came to you:", at + 1)) ++talks;
    EXPECT_EQ(talks, 2u);

    // A folded paragraph last, with both gaps known, ends with when they last spoke.
    r.memories = {remembered_entry("gap", 1000, ""), remembered_entry("p", 1100, "Hi."), remembered_entry("sum", 1500, "You argued."),
                  remembered_entry("gap", 1000 + 7200, "")};
    EXPECT_EQ(meetings_summary(r, "H"),
              "You have spoken with H before.\n\nA few hours ago, H came to you:\nH: Hi.\n\nYou argued.\n\nYou last "
              "spoke a few hours ago.");
}

}  // namespace
}  // namespace wexhollow
