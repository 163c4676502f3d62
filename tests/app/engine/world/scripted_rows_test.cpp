// The rows of a persona from its errands, knowledge and remarks.
#include <gtest/gtest.h>

#include <vector>

#include "engine/world/scripted_rows.hpp"

namespace wexhollow {
namespace {

// Builds an errand with role 1, quest id "q", target "Matej" and item "ring", so every accept row
// below can be checked against fixed words naming that target and item.
ErrandRecord giver(const char* kind) {
    ErrandRecord e;
    e.quest_id = "q";
    e.kind = kind;
    e.role = 1;
    e.target_name = "Matej";
    e.item_name = "ring";
    return e;
}

// Turns a giver's deliver errand into a dictated letter and fills the first complete_steps parts;
// the cases below expect three filled parts to give the "write your letter down" row and two to
// fall back to plainly carrying the letter.
ErrandRecord scripted_dictated(int complete_steps) {
    ErrandRecord e = giver("deliver");
    e.item_class = "letter";
    e.item_name = "letter";
    e.dictation.dictate_begin = "b";
    e.dictation.dictate_done = "d";
    for (int i = 0; i < complete_steps; ++i) e.dictation.parts[i] = {"x", "w", "r", {}, {}, {}, {}, {}, {}};
    return e;
}

// One row per errand kind; a spot_text adds "at" and the spot to the end of the prayer row, and an
// errand's own accept line replaces the default row, as the two duel cases show.
TEST(ScriptedRows, AcceptRowText) {
    ErrandRecord pray = giver("pray");
    ErrandRecord pray_at = pray;
    pray_at.spot_text = "the cross";
    ErrandRecord ret = giver("return");
    ErrandRecord seek = giver("seek");
    ErrandRecord duel_line = giver("duel");
    duel_line.accept = "Tonight, then.";
    ErrandRecord message = giver("deliver");
    struct Case {
        ErrandRecord e;
        const char* row;
    };
    const Case cases[] = {
        {scripted_dictated(3), "I'll write your letter down for you and take it to Matej."},
        {scripted_dictated(2), "I'll take your letter to Matej."},
        {message, "I'll go to Matej and tell him for you."},
        {pray, "I'll go and say a prayer for you."},
        {pray_at, "I'll go and say a prayer for you at the cross."},
        {ret, "I'll take your ring back to the place for you."},
        {seek, "I'll go and look for your ring, and ask the neighbours."},
        {duel_line, "Tonight, then."},
        {giver("duel"), "Name your yard, then. I'll be there."},
        {giver("get"), "I'll get your ring back from Matej."},
    };
    // The kind is streamed so a failing case says which row broke.
    for (const auto& c : cases) EXPECT_EQ(accept_row_text(c.e), c.row) << c.e.kind;
}

// "The mill" and "Hunting wolves" name nobody, but "Ring of gold" does and gets key "name:ring",
// so a capital alone does not decide it. A label naming someone in the circle gets that soul's id,
// and "Brother Anselm" is keyed by "anselm", not "brother".
TEST(ScriptedRows, PersonNames) {
    NamedPeople circle = {{"sw_jira", "Jira"}};
    struct Case {
        const char* label;
        bool names;
        const char* key;
    };
    for (const Case& c : std::vector<Case>{{"Jira's drinking", true, "sw_jira"},
                                           {"Old Tom's debt", true, "name:tom"},
                                           {"Brother Anselm", true, "name:anselm"},
                                           {"The mill", false, ""},
                                           {"Hunting wolves", false, ""},
                                           {"Ring of gold", true, "name:ring"},
                                           {"", false, ""}}) {
        EXPECT_EQ(names_a_person(c.label), c.names) << c.label;
        EXPECT_EQ(topic_person_key(c.label, circle), c.key) << c.label;
    }
    // The first word is returned even when it looks like a title.
    EXPECT_EQ(given_name("Sir Old"), "Sir");
    // The possessive ending is dropped from "Tom's" and the hyphenated word stays whole.
    EXPECT_EQ((words_of("Tom's half-brother")), (std::vector<std::string>{"Tom", "half-brother"}));
    // The repeated "Jan" entry yields "a" once, and "Janak" matches neither name, so matching is
    // by whole words. "Jana" comes first in the text yet "a" is listed first.
    NamedPeople people = {{"a", "Jan"}, {"b", "Jana"}, {"a", "Jan"}};
    EXPECT_EQ(people_named_in("Janak and Jana, then Jan.", people), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(people_named_in("Janak", people).empty());
}

// Holds every input of build_scripted_rows, so each test sets only the fields it needs and
// rebuilds after changing them; the story strings and one empty argument stay the same in every
// build.
struct Built {
    ErrandRecord current;
    QuestFacts facts;
    RememberedFacts remembered;
    std::vector<ErrandRecord> errands;
    std::vector<QuestFacts> all;
    std::vector<KnowledgeTopic> knowledge;
    std::vector<std::pair<std::string, std::string>> help;
    NamedPeople circle;

    ScriptedRows build() const {
        return build_scripted_rows(current, facts, remembered, errands, all, "my story", "about me", knowledge, help, {},
                                   circle);
    }
};

// With one meeting and two quests accepted, the clue topics come first in their given order, then
// the open topics. The confided "secret" is held back and sets withheld. "after" wants after_q
// done by "truth" but memory says "lied", so it is dropped, and "blank" has no text and is dropped
// too.
TEST(ScriptedRows, TopicsTrustAndGate) {
    Built b;
    b.current = giver("get");
    b.current.offer = "Get my ring.";
    b.current.agreed = "Good.";
    b.remembered.meetings = 1;
    b.remembered.quest_states = {{"clue_a", "accepted"}, {"clue_b", "accepted"}, {"after_q", "done"}};
    b.remembered.quest_how = {{"after_q", "lied"}};
    b.knowledge = {
        {"plain", "The mill", "open", "The mill turns.", "", "", ""},
        {"clue1", "the first clue", "confided", "One.", "", "", "clue_a"},
        {"secret", "A secret", "confided", "Hush.", "", "", ""},
        {"clue2", "the second clue", "open", "Two.", "", "", "clue_b"},
        {"after", "After", "open", "Later.", "after_q", "truth", ""},
        {"matej", "Matej's debt", "open", "He owes.", "", "", ""},
        {"blank", "Blank", "open", "", "", "", ""},
        {"tom", "Old Tom's field", "open", "Tom ploughs.", "", "", ""},
    };
    ScriptedRows s = b.build();
    std::vector<std::string> keys;
    for (const auto& t : s.topics) keys.push_back(t.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"clue1", "clue2", "plain", "matej", "tom"}));
    EXPECT_EQ(s.topics[0].clue_quest, "clue_a");
    EXPECT_TRUE(s.withheld);
    EXPECT_EQ(s.trust, 0);
    EXPECT_EQ(s.kb_gate, 1);
    EXPECT_EQ(s.accept_reply, "Good.");
    EXPECT_TRUE(s.help_leads_to_errand);
    EXPECT_EQ(s.about, "my story");
    ASSERT_EQ(s.people.size(), 2u);
    // The second named person comes from "Old Tom's field", keyed by "tom" and shown by its first
    // word, "Old".
    EXPECT_EQ(s.people[1], (std::pair<std::string, std::string>{"name:tom", "Old"}));

    // Once the errand is handed, the topic naming its target is neither offered nor withheld.
    b.facts.accepted = b.facts.handed = true;
    // Only the confided topic naming the errand's target is left; once the errand is handed it
    // disappears without counting as withheld. The gate rises to 2, and the offer text moves to
    // remind_row.
    b.knowledge = {{"matej", "Matej's debt", "confided", "He owes.", "", "", ""}};
    s = b.build();
    EXPECT_TRUE(s.topics.empty());
    EXPECT_FALSE(s.withheld);
    EXPECT_EQ(s.kb_gate, 2);
    EXPECT_TRUE(s.offer.empty());
    EXPECT_EQ(s.remind_row, "Get my ring.");
}

// Four meetings give trust 1 and switch the about text from "my story" to "about me".
TEST(ScriptedRows, HelpAboutAndDuelGate) {
    Built b;
    b.remembered.meetings = 4;  // the walk of the help answers starts at the first
    b.remembered.quest_states = {{"known_q", "accepted"}};
    b.help = {{"Help with the known one.", "known_q"}, {"", ""}, {"Carry a tub.", ""}};
    ScriptedRows s = b.build();
    // The walk passes the answer tied to a quest already accepted and the empty one, and reaches
    // "Carry a tub."; that answer has no quest, so it leads to no errand.
    EXPECT_EQ(s.help, "Carry a tub.");
    EXPECT_FALSE(s.help_leads_to_errand);
    EXPECT_EQ(s.about, "about me");
    EXPECT_TRUE(s.about_told);
    EXPECT_EQ(s.trust, 1);

    b.help = {{"Help with the known one.", "known_q"}};
    // When the only answer is tied to an accepted quest, the walk finds nothing.
    EXPECT_EQ(b.build().help, "");

    b.current = giver("duel");
    b.errands = {b.current};
    b.all = {b.facts};
    // A duel as the current errand, also listed with its facts, drops the gate to 0.
    EXPECT_EQ(b.build().kb_gate, 0);
}

}  // namespace
}  // namespace wexhollow
