// The persona of a soul of the sample world at a given point of its story:
// the sheet's paragraphs, the current errand and its rows, trust, the
// knowledge gate and the topics offered; then the same over the older
// layouts, which lose what their missing columns carried.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/world/npc_database.hpp"
#include "engine/world/persona_text.hpp"
#include "support/sample_world.hpp"

namespace wexhollow {
namespace {

// Setup for one persona case. It holds a hook that edits the three fact structs before rendering,
// plus an animation fragment and a memory text.
struct Scene {
    // The default does nothing, so a case built with {} renders the soul at the defaults
    // persona_of sets.
    std::function<void(Approach&, QuestFacts&, RememberedFacts&)> set = [](Approach&, QuestFacts&, RememberedFacts&) {};
    // Name passed to NpcDatabase::anim_clause; empty in most cases, "laundry_scrub" in the
    // scrubbing cases.
    std::string fragment;
    // Passed straight to persona_text; when non-empty, a "memory" paragraph appears between kin
    // and quest in the expected labels.
    std::string memory;
};

// The expected persona for one case. The constructor is positional so each case can be written as
// a single brace list. greeting_exact and remarks have defaults, so most cases stop at the
// greeting.
struct PersonaExpected {
    PersonaExpected(std::vector<std::string> labels, std::map<std::string, std::string> texts, std::string errand,
             std::string accept_row, int kb_gate, int trust, bool withheld, std::vector<std::string> topics,
             std::string greeting, bool greeting_exact = false, std::vector<std::string> remarks = {})
        : labels(std::move(labels)), texts(std::move(texts)), errand(std::move(errand)),
          accept_row(std::move(accept_row)), kb_gate(kb_gate), trust(trust), withheld(withheld),
          topics(std::move(topics)), greeting(std::move(greeting)), greeting_exact(greeting_exact),
          remarks(std::move(remarks)) {}
    // Paragraph labels in the order the sheet must give them, compared as a whole vector.
    std::vector<std::string> labels;
    // Only the labels listed here are compared; an empty map checks no paragraph text.
    std::map<std::string, std::string> texts;  // exact paragraphs by label
    // Quest id of the persona's current errand; empty when the soul has none.
    std::string errand;
    // Expected accept row of the scripted part; empty when nothing is on offer, such as once
    // accepted or when the prayer is withheld from the player.
    std::string accept_row;
    // Expected kb_gate: 1 while an errand is on offer, 2 once the letter is accepted, 0 once it is
    // done or with no errand.
    int kb_gate = 0;
    // Expected trust: 0 at a first meeting, 1 at the second meeting in the innkeeper case, 2 in
    // the letter-done cases.
    int trust = 0;
    bool withheld = false;
    std::vector<std::string> topics;
    std::string greeting;
    bool greeting_exact = false;
    // Because an empty list skips the check, a case cannot use this to assert that there are no
    // remarks.
    std::vector<std::string> remarks;  // checked when not empty
};

// One row of the persona table. what is the trace label, and variant chooses the sample-world
// layout (empty for the full world).
struct PersonaCase {
    const char* what;
    std::string soul;
    std::string variant;
    Scene scene;
    PersonaExpected expected;
};

// Renders one case on a fresh database, so no case sees another's state. Order matters: the
// defaults (one meeting) are set first, then the scene's hook may override them, and only then is
// the sheet loaded and rendered.
Persona persona_of(const PersonaCase& c) {
    NpcDatabase db(test::sample_world(c.variant));
    Approach approach;
    QuestFacts live;
    RememberedFacts remembered;
    // Cases that do not set meetings render as a first meeting counted as 1; the met and
    // letter-done scenes raise it to 2 and 3.
    remembered.meetings = 1;
    c.scene.set(approach, live, remembered);
    auto sheet = db.load_soul(c.soul);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(sheet.has_value()) << c.soul;
    // A missing soul yields a default Persona, so check reports every field as a mismatch instead
    // of crashing.
    if (!sheet) return {};
    return persona_text(*sheet, approach, db.anim_clause(c.scene.fragment), true, live, c.scene.memory, remembered);
}

// Compares a rendered persona with its expectation field by field. It uses non-fatal checks only,
// so one wrong case still reports all of its differences and does not stop the rest.
void check(const PersonaCase& c) {
    SCOPED_TRACE(c.what);
    Persona p = persona_of(c);
    const PersonaExpected& x = c.expected;
    std::vector<std::string> labels;
    std::map<std::string, std::string> texts;
    std::string joined;
    // Rebuilds the label order, a label-to-text map and the joined sheet from the persona's parts.
    for (const auto& part : p.parts) {
        labels.push_back(part.label);
        // A repeated label would keep only its last text, though the label vector would still show
        // the repeat.
        texts[part.label] = part.text;
        // Parts are joined with a blank line and no leading separator: parts "A" and "B" must give
        // a sheet of exactly "A\n\nB".
        joined += (joined.empty() ? "" : "\n\n") + part.text;
    }
    EXPECT_EQ(labels, x.labels);
    EXPECT_EQ(p.sheet, joined);
    // operator[] inserts an empty text for a label the persona lacks, so that case fails as a
    // mismatch rather than throwing.
    for (const auto& [label, text] : x.texts) EXPECT_EQ(texts[label], text) << label;
    EXPECT_EQ(p.errand.quest_id, x.errand);
    EXPECT_EQ(p.scripted.accept_row, x.accept_row);
    EXPECT_EQ(p.scripted.kb_gate, x.kb_gate);
    EXPECT_EQ(p.scripted.trust, x.trust);
    EXPECT_EQ(p.scripted.withheld, x.withheld);
    // Topics are compared by key and in order, so moving a topic to the front counts as a
    // difference.
    std::vector<std::string> topics;
    for (const auto& t : p.scripted.topics) topics.push_back(t.key);
    EXPECT_EQ(topics, x.topics);
    EXPECT_EQ(p.greeting, x.greeting);
    EXPECT_EQ(p.greeting_exact, x.greeting_exact);
    if (!x.remarks.empty()) {
        std::vector<std::string> remarks;
        for (const auto& r : p.scripted.remarks) remarks.push_back(r.remark_key);
        EXPECT_EQ(remarks, x.remarks);
    }
}

// Closing paragraph under the "unwritten" label, checked word for word only in the first innkeeper
// case.
const std::string kUnwritten =
    "That is all that is known of you. You have little to say about yourself, and nothing to say of any trade, errand "
    "or affair that is not named here: keep to small matters and to what is said to you.";
// Approach paragraph at a first meeting with no hour or place set; the scrubbing case expects it
// as the tail of a longer paragraph.
const std::string kWalksUp = "A young man walks up to you.";
// Dorota's topic order while the letter is on offer; the accepted-letter case expects where_matej
// moved to the front.
const std::vector<std::string> kDorotaTopics = {"ford_washing", "where_matej", "anselm_debt", "ludmila_kiln"};

// The letter accepted in the live facts only. Memory is left alone, so this is still the first
// meeting.
Scene accepted_letter() {
    Scene s;
    s.set = [](Approach&, QuestFacts& live, RememberedFacts&) { live.accepted = true; };
    return s;
}

// The letter done and told truly, at the third meeting: the ring comes next.
Scene letter_done(const char* how = "truth") {
    // The how text is stored per quest; "truth" is the default, and the "lied" cases lose the
    // ring_story topic.
    Scene s;
    // The lambda captures the pointer to the text, not a copy of it.
    s.set = [how](Approach&, QuestFacts&, RememberedFacts& m) {
        m.meetings = 3;
        m.quest_states["sw_dorota_letter"] = "done";
        m.quest_how["sw_dorota_letter"] = how;
    };
    return s;
}

// Only the wedding quest is marked "handed"; other quest states stay empty.
Scene wedding_handed() {
    Scene s;
    s.set = [](Approach&, QuestFacts&, RememberedFacts& m) { m.quest_states["sw_dorota_wedding"] = "handed"; };
    return s;
}

// Every persona case, in the order they run. The later ones reuse scenes from the earlier ones so
// that a single change can be compared.
std::vector<PersonaCase> cases() {
    std::vector<PersonaCase> v;
    // The base case for the innkeeper: a first meeting, trust 0, errand on offer with kb_gate 1
    // and withheld, one topic and no greeting.
    v.push_back({"innkeeper with kin, hook and no writing", "sw_havel", "", {},
                 {{"who", "kin", "hook", "unwritten", "quest", "approach"},
                  {{"quest", "You have been wronged by Jira and want him made to answer for it and make it right, to "
                             "say sorry, to pay what he owes, to take back what he said, and cannot or will not go "
                             "and put it to him yourself; nobody has agreed to yet. You would give a fair purse of "
                             "groschen to whoever does. You are not asking for him to be beaten; you want him to make "
                             "amends, and how a stranger gets him to is the stranger's business. If this person "
                             "offers to go, take them up on it, say where Jira is to be found, what would make it "
                             "right, and say there is money in it, without naming a sum. When it comes up, this is "
                             "how you put it: \"My brother drinks on my slate and pays nobody. Make him see sense.\" "
                             "Of where they are to go, say no more than a word of direction, the street, or which way "
                             "out of town; their map will mark the way once they have agreed. You do not know it in "
                             "paces or doors, so do not invent them."},
                   {"who", "You are Havel Kocour, a innkeeper in Rattay."},
                   {"kin", "Your wife is Betka Kocourova, your brother Jira Kocour and your sisters Dorota Kralova and "
                           "Marketa Kralova. You also know Father Dominic."},
                   {"hook", "The ale has gone sour twice this month. Somebody is watering the barrels. Havel Kocour "
                            "wants to catch whoever waters his ale."},
                   {"unwritten", kUnwritten},
                   {"approach", kWalksUp}},
                  "sw_havel_debt",
                  "I'll go and have a word with Jira for you, and see he makes it right.",
                  1, 0, true, {"sour_ale"}, ""}});
    // Marking the approach as met and raising meetings to 2 is all this scene changes from the
    // case above.
    Scene met;
    met.set = [](Approach& a, QuestFacts&, RememberedFacts& m) {
        a.met = true;
        m.meetings = 2;
    };
    // Against the first innkeeper case: trust goes from 0 to 1, jira_drink joins the topics, a
    // greeting appears and the approach paragraph names Henry.
    v.push_back({"innkeeper met before: friendly", "sw_havel", "", met,
                 {{"who", "kin", "hook", "unwritten", "quest", "approach"},
                  {{"approach", "Henry, the young man you have spoken to before, walks up to you."}},
                  "sw_havel_debt",
                  "I'll go and have a word with Jira for you, and see he makes it right.",
                  1, 1, true, {"sour_ale", "jira_drink"}, "Sit anywhere that isn't wet."}});
    // Dorota gets a "card" paragraph and no hook or unwritten ones.
    v.push_back({"laundress with a card, the letter on offer", "sw_dorota", "", {},
                 {{"who", "card", "kin", "quest", "approach"},
                  {{"quest", "You cannot write, and you have a letter for Matej that you want written down at your "
                             "dictation and then carried and put in his hand; nobody has agreed to yet. You would "
                             "give a handful of groschen to whoever does. If this person offers to, take them up on "
                             "it, say there is money in it, without naming a sum. You say what it is about only as "
                             "much as you would to a stranger. When it comes up, this is how you put it: \"I cannot "
                             "write, and Matej will not come when I send word. Would you write my letter down for me "
                             "and carry it to him at the gate?\" If they say they will carry it but will not lie "
                             "about where it came from, you do not argue the point; you tell them how afraid you are, "
                             "in these words or near them: \"There is no lie in it this time.\""},
                   {"kin", "Your son is Matej Kral, your brother Havel Kocour and your sister Marketa Kralova."}},
                  "sw_dorota_letter",
                  "I'll write your letter down for you and take it to Matej.",
                  1, 0, true, kDorotaTopics, "Mind the tubs, the water's scalding."}});
    // Once the letter is accepted the accept row empties, kb_gate rises to 2, where_matej moves
    // first and the greeting must be matched exactly.
    v.push_back({"the letter taken: owed, its clue first, the unwritten greeting", "sw_dorota", "", accepted_letter(),
                 {{"who", "card", "kin", "quest", "approach"},
                  {{"quest", "This person agreed to write your letter to Matej down at your dictation and carry it to "
                             "him for a handful of groschen, and it is not written yet: you have not got past sitting "
                             "them down. You give it to them a sentence or two at a time, in your own words, and they "
                             "may counsel you on each; you do not let them put words in your mouth, though you may be "
                             "talked round. You give no directions to Matej until it is written and sealed; there is "
                             "nothing to carry yet. Nothing is owed until it is in Matej's hand."}},
                  "sw_dorota_letter", "", 2, 0, true,
                  {"where_matej", "ford_washing", "anselm_debt", "ludmila_kiln"}, "Have you got the paper out yet?",
                  true}});
    // At the third meeting with the letter done, the errand becomes the ring: kb_gate 0, trust 2
    // and not withheld. where_matej leaves the topics, while havel_tavern, old_lie and ring_story
    // join them.
    v.push_back({"the letter done: the ring on offer, everything told", "sw_dorota", "", letter_done(),
                 {{"who", "card", "kin", "quest", "approach"},
                  {{"quest", "You have the grandmother's ring, which belongs to Matej, and want it taken back and put "
                             "in his hand by somebody else; nobody has agreed to yet. You have no money to give for "
                             "it, but whoever does would have my thanks and a loaf every Sunday. If this person "
                             "offers to, take them up on it, hand it over and name what you can give. You say how you "
                             "came by it only as much as you would to a stranger. When it comes up, this is how you "
                             "put it: \"Take my mother's ring to Matej. It was always meant for his bride.\""}},
                  "sw_dorota_ring", "I'll take the ring to him.", 0, 2, false,
                  {"ford_washing", "havel_tavern", "old_lie", "ring_story", "anselm_debt", "ludmila_kiln"},
                  "Mind the tubs, the water's scalding."}});
    // Moves the approach to (1000, 1000) at hour 10 with the scrubbing animation. Together these
    // give the late-morning, busy-at-the-tub approach paragraph and a memory paragraph.
    Scene away;
    away.fragment = "laundry_scrub";
    away.memory = "You have spoken with Henry once before.";
    away.set = [](Approach& a, QuestFacts&, RememberedFacts&) {
        a.at_x = 1000;
        a.at_y = 1000;
        a.hour = 10;
    };
    // Here the remarks are only ford and prices; the no-remark-place case with the same scene
    // keeps tubs as well.
    v.push_back({"met away from the laundry, scrubbing", "sw_dorota", "", away,
                 {{"who", "card", "kin", "memory", "quest", "approach"},
                  {{"memory", "You have spoken with Henry once before."},
                   {"approach", "It is late morning. You are busy scrubbing linen at the tub. " + kWalksUp}},
                  "sw_dorota_letter",
                  "I'll write your letter down for you and take it to Matej.",
                  1, 0, true, kDorotaTopics, "Mind the tubs, the water's scalding.", false, {"ford", "prices"}}});
    // The priest has a "bio" paragraph in place of kin, hook and unwritten. His errand is offered
    // with withheld false and no topics.
    v.push_back({"the priest's bio: no kin or closing paragraph", "sw_fatherDominic", "", {},
                 {{"who", "bio", "quest", "approach"},
                  {{"quest", "You want a prayer said for you at the wayside cross by the mill, and cannot go "
                             "yourself; nobody has agreed to go for you yet. You have no money to give for it, but "
                             "whoever does would have a blessed candle. If this person offers to, take them up on it, "
                             "say plainly where it is and name what you can give. When it comes up, this is how you "
                             "put it: \"Say a prayer for me at the wayside cross by the mill; my knees will not take "
                             "me there.\""}}, "sw_dominic_prayer",
                  "I'll go and say a prayer for you at the wayside cross by the mill.", 1, 0, false, {},
                  "Peace be with you, my son."}});
    // Setting pray to 0 is all that changes from the priest case above.
    Scene cannot_pray;
    cannot_pray.set = [](Approach& a, QuestFacts&, RememberedFacts&) { a.pray = 0; };
    // The errand stays current, but the accept row is empty, kb_gate drops to 0 and the quest
    // paragraph tells the soul to keep it to itself.
    v.push_back({"a prayer the player cannot say is not offered", "sw_fatherDominic", "", cannot_pray,
                 {{"who", "bio", "quest", "approach"},
                  {{"quest", "You want a prayer said for you at the wayside cross by the mill, and cannot go "
                             "yourself, but this is not somebody you would trust with a prayer, they do not strike "
                             "you as a praying sort, so you keep it to yourself and do not ask."}},
                  "sw_dominic_prayer", "", 0, 0, false, {},
                  "Peace be with you, my son."}});
    // The count is written as the digit 3 in the quest paragraph but spoken as "Three" in the
    // quoted line. The errand id contains a double hyphen.
    v.push_back({"the noblewoman's bio is not clean", "sw_ladyKaterina", "", {},
                 {{"who", "kin", "hook", "unwritten", "quest", "approach"},
                  {{"quest", "You want 3 falcon hoods and cannot go for them yourself; nobody has agreed to bring "
                             "them yet (you never say the number aloud: a good bunch, enough for what they are for). "
                             "You would give a good purse of silver to whoever does. Nobody you know has them; they "
                             "are to be had about the town and the country, and how this person comes by them is "
                             "their affair. If they offer to, take them up on it and say there is money in it, "
                             "without naming a sum. When it comes up, this is how you put it: \"Three of my falcon "
                             "hoods are gone, and the hunt is on Sunday.\""},
                   {"kin", "Your confessor is Father Dominic."}},
                  "sw_katerina--hoods",
                  "I will find your three hoods, my lady.",
                  1, 0, false, {}, "You there. Can you find things?", true}});
    // A soul with no side data gets only who, unwritten and approach, and is named "Stranger, a
    // commoner".
    v.push_back({"a soul with nothing", "sw_nameless", "", {},
                 {{"who", "unwritten", "approach"}, {{"who", "You are Stranger, a commoner."}}, "", "", 0, 0, false, {},
                  ""}});
    // An id without the wx_ or sw_ prefix still loads and gets its own name and place.
    v.push_back({"an extra guard", "extraGuards_rattayGate", "", {},
                 {{"who", "unwritten", "approach"}, {{"who", "You are Guard, a hired hand in Rattay."}}, "", "", 0, 0,
                  false, {}, ""}});
    // With the wedding handed, Matej's current errand is the wedding, with no accept row and an
    // exact greeting.
    v.push_back({"the young man argued round", "sw_matej", "", wedding_handed(),
                 {{"who", "kin", "hook", "unwritten", "quest", "approach"},
                  {{"quest", "This person came to you on Dorota's behalf and argued you round: your mother was wrong "
                             "about Ludmila, and you have owned it to their face. You are on your way to Ludmila this "
                             "minute, to go down on your knees and beg her to come home, and you have no time for "
                             "anyone or anything else, this person least of all: whatever they say, you tell them in "
                             "a breath that you must get to her, and go. No questions, no gratitude yet, no stopping."}},
                  "sw_dorota_wedding",
                  "",
                  0, 0, false, {}, "Not now! I have to get to Ludmila!", true}});
    // No paragraph text is checked here; only the labels, errand and exact greeting are.
    v.push_back({"the woman he came for", "sw_ludmila", "", wedding_handed(),
                 {{"who", "unwritten", "quest", "approach"}, {}, "sw_dorota_wedding", "", 0, 0, false, {},
                  "Henry! He came. He came all this way for me, and we're going home. I can hardly stand up straight "
                  "for it.",
                  true}});

    // The ring carried back: the soul it goes on to, and the son it was meant for, are told of the ring itself.
    Scene ring_handed;
    // Replaces the whole quest-state map, so no earlier state survives into these two cases.
    ring_handed.set = [](Approach&, QuestFacts&, RememberedFacts& m) {
        m.quest_states = {{"sw_dorota_letter", "done"}, {"sw_dorota_ring", "handed"}};
    };
    // The ring's onward soul has the ring errand, with nothing on offer.
    v.push_back({"the ring handed on: the onward soul has it", "sw_ondrej", "", ring_handed,
                 {{"who", "unwritten", "quest", "approach"}, {{"quest", "This person brought your grandmother's ring back to you, and you have it. How they "
                             "came by it is settled between you, however it was settled, and you do not go over it "
                             "again."}},
                  "sw_dorota_ring", "", 0, 0, false, {},
                  ""}});
    // Matej keeps the wedding as his errand, and the ring's return is added to its quest paragraph
    // as a last sentence.
    v.push_back({"the ring handed on: the son among his errands in hand", "sw_matej", "", ring_handed,
                 {{"who", "kin", "hook", "unwritten", "quest", "approach"}, {{"quest", "There is a matter Dorota has asked you about, and what you told Dorota, and everyone "
                             "else, is not the whole truth of it. You keep to the tale you told; if this person brings "
                             "it up, you give them the same tale, and nothing said in passing is going to get the rest "
                             "out of you. This person also brought your grandmother's ring back to you."}},
                  "sw_dorota_wedding", "", 0, 0, false, {}, ""}});

    // Older layouts.
    v.push_back({"no display names: the charcoal burner is a stranger", "sw_ondrej", "no-display-names", {},
                 {{"who", "unwritten", "approach"}, {{"who", "You are Stranger, a charcoal burner."}}, "sw_dorota_ring",
                  "", 0, 0, false, {}, ""}});
    // Against the letter-done case on the full world: the reward reads "only your thanks" and the
    // done letter is added as a settled sentence. Errand, trust and topics stay the same.
    v.push_back({"no chain table: the letter done is an errand in hand", "sw_dorota", "no-slate", letter_done(),
                 {{"who", "card", "kin", "quest", "approach"},
                  {{"quest", "You have the grandmother's ring, which belongs to Matej, and want it taken back and put "
                             "in his hand by somebody else; nobody has agreed to yet. You have no money to give for "
                             "it, only your thanks. If this person offers to, take them up on it, hand it over and "
                             "name what you can give. You say how you came by it only as much as you would to a "
                             "stranger. When it comes up, this is how you put it: \"Take my mother's ring to Matej. "
                             "It was always meant for his bride.\" This person also carried your letter to Matej for "
                             "you, which is settled."}},
                  "sw_dorota_ring",
                  "I'll take the ring to him.",
                  0, 2, false, {"ford_washing", "havel_tavern", "old_lie", "ring_story", "anselm_debt", "ludmila_kiln"},
                  "Mind the tubs, the water's scalding."}});
    // Without line fields the quest paragraph is not checked, and the accept row becomes the plain
    // carrying line.
    v.push_back({"no line fields: no dictation, so a plain letter", "sw_dorota", "no-line-field", {},
                 {{"who", "card", "kin", "quest", "approach"}, {}, "sw_dorota_letter",
                  "I'll take your letter to Matej.", 1, 0, true, kDorotaTopics, "Mind the tubs, the water's scalding."}});
    // With the letter accepted, ring_story is offered already, where_matej stays second instead of
    // moving first, and the order of the other topics is unchanged.
    v.push_back({"no knowledge conditions: the ring's story is told at once", "sw_dorota", "no-knowledge-after",
                 accepted_letter(),
                 {{"who", "card", "kin", "quest", "approach"}, {}, "sw_dorota_letter", "", 2, 0, true,
                  {"ford_washing", "where_matej", "ring_story", "anselm_debt", "ludmila_kiln"},
                  "Have you got the paper out yet?", true}});
    // The topics keep the kDorotaTopics order even after acceptance.
    v.push_back({"no clue quests: no topic moves first", "sw_dorota", "no-clue-quest", accepted_letter(),
                 {{"who", "card", "kin", "quest", "approach"}, {}, "sw_dorota_letter", "", 2, 0, true, kDorotaTopics,
                  "Have you got the paper out yet?", true}});
    // Same scene as the scrubbing case, but here tubs stays among the remarks.
    v.push_back({"no remark places: every remark stays", "sw_dorota", "no-remark-place", away,
                 {{"who", "card", "kin", "memory", "quest", "approach"}, {}, "sw_dorota_letter",
                  "I'll write your letter down for you and take it to Matej.", 1, 0, true, kDorotaTopics,
                  "Mind the tubs, the water's scalding.", false, {"tubs", "ford", "prices"}}});
    // Only the souls table and names are left: the card, kin and quest paragraphs disappear and
    // there is no errand.
    v.push_back({"only souls and names", "sw_dorota", "no-side-tables", {},
                 {{"who", "unwritten", "approach"}, {{"who", "You are Dorota Kralova, a laundress."}}, "", "", 0, 0,
                  false, {}, ""}});
    // Told a lie about the letter: the ring's story, told only after the truth of it, stays untold.
    v.push_back({"the letter lied about", "sw_dorota", "", letter_done("lied"),
                 {{"who", "card", "kin", "quest", "approach"}, {}, "sw_dorota_ring", "I'll take the ring to him.", 0, 2,
                  false, {"ford_washing", "havel_tavern", "old_lie", "anselm_debt", "ludmila_kiln"},
                  "Mind the tubs, the water's scalding."}});
    // The letter lied about and the ring carried: the wedding asks for the truth of the letter, so nothing
    // is left to offer and the done letter speaks; without the explicit earlier quest the wedding follows
    // the ring, which holds, and is offered.
    Scene both_done = letter_done("lied");
    // Reassigning set discards the hook letter_done gave; only the empty fragment and memory of
    // that Scene remain. Both quests are marked done and only the letter has a how.
    both_done.set = [](Approach&, QuestFacts&, RememberedFacts& m) {
        m.meetings = 3;
        m.quest_states = {{"sw_dorota_letter", "done"}, {"sw_dorota_ring", "done"}};
        m.quest_how = {{"sw_dorota_letter", "lied"}};
    };
    // The lied topic list: the ring-done topics without ring_story.
    const std::vector<std::string> settled = {"ford_washing", "havel_tavern", "old_lie", "anselm_debt",
                                              "ludmila_kiln"};
    // With nothing left to offer, the errand falls back to the done letter, with no accept row and
    // no greeting.
    v.push_back({"both done, the wedding void", "sw_dorota", "", both_done,
                 {{"who", "card", "kin", "quest", "approach"},
                  {{"quest", "This person carried your letter to Matej for you, or told you they had, and that is "
                             "settled between you; you paid them a handful of groschen for it. Since then, and over "
                             "anything else you have been told of your situation: Since the letter you speak of your "
                             "son more gently. This person also took the grandmother's ring back to Matej for you, "
                             "which is settled."}},
                  "sw_dorota_letter", "", 0, 2, false, settled, ""}});
    // Same scene in the no-after-quest layout: the wedding becomes the errand and is offered with
    // an accept row.
    v.push_back({"no explicit earlier quest: the wedding opens after the ring", "sw_dorota", "no-after-quest",
                 both_done,
                 {{"who", "card", "kin", "quest", "approach"},
                  {{"quest", "There is a thing Matej has told you, and told everyone, and you do not believe it is "
                             "the whole of it; you want the truth of the matter got out of Matej, and cannot or will "
                             "not press for it yourself. Nobody has agreed to yet. You would give a fair purse of "
                             "groschen to whoever does. You know only the tale you were told; do not invent what the "
                             "truth might be. If this person offers to go, take them up on it, say where Matej is to "
                             "be found, what you were told and why it does not sit right, and say there is money in "
                             "it, without naming a sum. When it comes up, this is how you put it: \"Go to my son and "
                             "make him see it was my lie, not her doing. Make him fetch her home.\" Of where they are "
                             "to go, say no more than a word of direction, the street, or which way out of town; "
                             "their map will mark the way once they have agreed. You do not know it in paces or "
                             "doors, so do not invent them. This person also carried your letter to Matej for you, "
                             "which is settled."}},
                  "sw_dorota_wedding",
                  "I'll go to Matej and get the truth of it for you.", 0, 2, false, settled,
                  "Mind the tubs, the water's scalding."}});
    // Returned by value; each call builds the table afresh.
    return v;
}

// Each case is checked in turn inside one test, with its what label as the trace.
TEST(PersonaText, SoulsOfTheSampleWorld) {
    for (const auto& c : cases()) check(c);
}

// The same soul gets a different current errand depending on whether the layout has a story id:
// the hoods on the full world, the debt without it.
TEST(PersonaText, JiraOrdersItsErrandsByStoryOrById) {
    NpcDatabase main(test::sample_world());
    NpcDatabase older(test::sample_world("no-story-id"));
    auto current = [](NpcDatabase& db) {
        // Renders through NpcDatabase::persona with default approach and facts, an empty fragment
        // and no memory.
        return db.persona("sw_jira", Approach{}, "", true, QuestFacts{}, "", RememberedFacts{}).errand.quest_id;
    };
    EXPECT_EQ(current(main), "sw_katerina--hoods");
    EXPECT_EQ(current(older), "sw_havel_debt");
}

TEST(PersonaText, WithoutTheSoulsRowOrTableEveryoneIsAStranger) {
    // A soul the database lacks still does what the animation tables say.
    NpcDatabase db(test::sample_world());
    // An id the database lacks still gets the Stranger name and the bed_sleep clause.
    Persona p = db.persona("nobody", Approach{}, "bed_sleep", true, QuestFacts{}, "", RememberedFacts{});
    EXPECT_EQ(p.name, "Stranger");
    EXPECT_EQ(p.clause, "lying abed");
    // Checks the last 38 characters; a sheet shorter than that would make substr throw
    // std::out_of_range.
    EXPECT_EQ(p.sheet.substr(p.sheet.size() - 38), "You are asleep. A young man wakes you.");
    // Without the souls table the file is no NPC database, read as none at all.
    NpcDatabase bare(test::sample_world("no-npc"));
    // The file opens but reads as no NPC database, yet persona still answers.
    EXPECT_FALSE(bare.is_open());
    Persona q = bare.persona("sw_dorota", Approach{}, "bed_sleep", true, QuestFacts{}, "", RememberedFacts{});
    EXPECT_EQ(q.name, "Stranger");
    // Even the animation clause is empty here, though the same fragment gave one on the full
    // world.
    EXPECT_EQ(q.clause, "");
}

// The greeting only counts when the errand brief allows it: a non-empty greeting fits on its own,
// "complete" among the opening commands stops it fitting, and a visit greeting lets it fit again.
TEST(PersonaText, GreetingFits) {
    Persona p;
    EXPECT_FALSE(p.greeting_fits());
    p.greeting = "Hello.";
    EXPECT_TRUE(p.greeting_fits());
    p.errand_brief.opening_commands = {"complete"};
    EXPECT_FALSE(p.greeting_fits());
    p.errand_brief.visit_greeting = "You did it!";
    EXPECT_TRUE(p.greeting_fits());
}

// Kin are grouped by relation and put in a fixed order whatever the input order, and relations of
// the same kind are made plural. Acquaintances, and entries with an empty relation, go into a
// closing "You also know" sentence, or "You know" when there is no kin.
TEST(PersonaText, KinSentences) {
    using R = std::vector<std::pair<std::string, std::string>>;
    // The two sisters keep their input order (C before D), and wife comes first though it was
    // given fourth.
    EXPECT_EQ(kin_sentence(R{{"sister", "C"}, {"acquaintance", "E"}, {"brother", "B"}, {"wife", "A"}, {"sister", "D"}}),
              "Your wife is A, your brother B and your sisters C and D. You also know E.");
    EXPECT_EQ(kin_sentence(R{{"", "E"}, {"acquaintance", "F"}}), "You know E and F.");
    EXPECT_EQ(kin_sentence(R{{"son", "A"}, {"son", "B"}, {"son", "C"}}), "Your sons are A, B and C.");
    // Cousin and neighbour are left out, so the six-entry list without them on the next lines
    // gives the same sentence.
    R eight = {{"cousin", "X"}, {"neighbour", "N"}, {"son", "S1"}, {"son", "S2"},
               {"mother", "M"}, {"father", "F"},   {"wife", "W"},  {"daughter", "D"}};
    EXPECT_EQ(kin_sentence(eight), "Your wife is W, your mother M, your father F, your sons S1 and S2 and your daughter D.");
    R six(eight.begin() + 2, eight.end());
    EXPECT_EQ(kin_sentence(six), "Your wife is W, your mother M, your father F, your sons S1 and S2 and your daughter D.");
}

}  // namespace
}  // namespace wexhollow
