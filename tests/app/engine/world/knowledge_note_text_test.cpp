// The notes for a picked knowledge item, and the two text helpers.
#include "engine/world/knowledge_note_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/errands/remembered_facts.hpp"

namespace wexhollow {
namespace {

// Builds a bare fact item whose trust defaults to "open" and whose answer is a short default.
// Every other field stays empty, so each test sets only what it checks.
KnowledgeItem item(std::string id, std::string trust = "open", std::string answer = "The mill burned.") {
    KnowledgeItem it;
    it.item_id = std::move(id);
    it.kind = "fact";
    it.trust = std::move(trust);
    it.answer = std::move(answer);
    return it;
}

TEST(KnowledgeNoteText, NothingPicked) {
    // A null item gives the fixed bracketed text of 222 characters with no item id. It is not
    // gateable, whatever the trust level and mode.
    KnowledgeNote note = knowledge_note_text(nullptr, 2, "");
    EXPECT_EQ(note.text.size(), 222u);
    EXPECT_EQ(note.text.front(), '[');
    EXPECT_EQ(note.log, "nothing above tau");
    EXPECT_EQ(note.item, "");
    EXPECT_FALSE(note.gateable);
    // Not gateable, so no gate replaces it.
    KnowledgeNote gated = gated_note(note, 1, "q", "Fetch my bucket.", false, "");
    EXPECT_EQ(gated.text, note.text);
    EXPECT_EQ(gated.log, note.log);
}

TEST(KnowledgeNoteText, Withheld) {
    KnowledgeItem bare = item("fact:x", "friendly");
    // "friendly" at trust level 0 is withheld. With no price and no deflection, the note is only
    // the head sentence closed by "]".
    KnowledgeNote note = knowledge_note_text(&bare, 0, "");
    EXPECT_EQ(note.text, "[You know something about this but will not tell them yet; they are not trusted enough.]");
    EXPECT_EQ(note.log, "withheld fact:x (friendly)");
    EXPECT_TRUE(note.gateable);

    struct Case {
        std::string price, withheld, text;
    };
    const std::string head = "[You know something about this but will not tell them yet; they are not trusted enough.";
    // The price sentence comes before the deflection sentence, each only when its field is
    // non-empty. The bracket closes after the last one. note.price and note.deflect carry the raw
    // fields, and the "chose" mode does not change a withheld note.
    const Case cases[] = {
        {"a jug of wine", "", head + " What would loosen your tongue: a jug of wine.]"},
        {"a jug of wine", "Who knows.", head + " What would loosen your tongue: a jug of wine. Deflect along these lines: Who knows.]"},
        {"", "Who knows.", head + " Deflect along these lines: Who knows.]"},
    };
    for (const auto& c : cases) {
        KnowledgeItem it = item("fact:x", "confided");
        it.price_what = c.price;
        it.withheld = c.withheld;
        // Trust level 1 still withholds a "confided" item.
        KnowledgeNote n = knowledge_note_text(&it, 1, "chose");
        EXPECT_EQ(n.text, c.text);
        EXPECT_EQ(n.log, "withheld fact:x (confided)");
        EXPECT_EQ(n.price, c.price);
        EXPECT_EQ(n.deflect, c.withheld);
    }
}

TEST(KnowledgeNoteText, TabooTaleChosenAndMore) {
    // Traced: "  Such talk [she spits]  burns   people [aside." loses the bracketed aside and the
    // unclosed tail, its spaces collapse, and it becomes "Such talk burns people". The taboo note
    // adds no full stop after it.
    KnowledgeItem taboo = item("taboo:pope", "open", "  Such talk [she spits]  burns   people [aside.");
    taboo.kind = "taboo";
    KnowledgeNote shut = knowledge_note_text(&taboo, 0, "");
    EXPECT_EQ(shut.text,
              "[Nobody of 1403 asks this; it is dangerous talk. You are shocked and shut it down, more or less so: Such "
              "talk burns people You do not answer the question itself or debate it, and speak only, no gestures.]");
    EXPECT_EQ(shut.log, "taboo taboo:pope");
    EXPECT_FALSE(shut.gateable);
    // The withholding check comes before the taboo branch: a taboo item above the listener's trust
    // is logged as withheld, not as taboo.
    taboo.trust = "friendly";
    EXPECT_EQ(knowledge_note_text(&taboo, 0, "").log, "withheld taboo:pope (friendly)");

    std::string words;
    // Builds 120 words ("w w ... w"). A tale's note states the word count and asks for it to be
    // told at about that length, and it sets the tale flag.
    for (int i = 0; i < 120; ++i) words += (i ? " w" : "w");
    KnowledgeItem tale = item("tale:long", "open", words);
    KnowledgeNote told = knowledge_note_text(&tale, 0, "");
    EXPECT_NE(told.text.find("about as long as it is given here (120 words), not a summary"), std::string::npos);
    EXPECT_TRUE(told.tale);
    EXPECT_EQ(told.log, "used tale:long");

    KnowledgeItem fact = item("fact:mill");
    // The "chose" mode puts one sentence before the plain "What you know" text. The "more" mode
    // replaces it with a reminder that nothing new is known. An empty mode gives the plain note
    // shown last.
    KnowledgeNote chosen = knowledge_note_text(&fact, 0, "chose");
    EXPECT_EQ(chosen.text.rfind("[They have chosen this from what you offered; go straight on with it. What you know "
                                "about this: The mill burned. Say it",
                                0),
              0u);
    EXPECT_EQ(chosen.log, "chose fact:mill");
    EXPECT_FALSE(chosen.tale);
    KnowledgeNote more = knowledge_note_text(&fact, 0, "more");
    EXPECT_EQ(more.text, "[They want more on the same matter. All you know of it is still this: The mill burned. Say "
                         "what of it bears on their question, or that that is all you know; nothing new.]");
    EXPECT_EQ(more.log, "more on fact:mill");
    EXPECT_EQ(knowledge_note_text(&fact, 0, "").text,
              "[What you know about this: The mill burned. Say it in your own words if it answers what they asked, "
              "keeping every particular and adding none; if it does not answer them, say you cannot help with that.]");
}

TEST(KnowledgeNoteText, StripBracketsAndCountWords) {
    // strip_brackets drops each bracketed span together with its spacing. A stray "]" is dropped
    // alone, and an unclosed "[" drops the rest of the text. Runs of spaces collapse to one, but
    // tabs and newlines are kept, and the ends are trimmed. count_text_words splits on any of the
    // six C whitespace characters.
    EXPECT_EQ(strip_brackets("a [b] c"), "a c");
    EXPECT_EQ(strip_brackets("  keep ] this [and drop the rest"), "keep this");
    EXPECT_EQ(strip_brackets("tab\tand\nline  end "), "tab\tand\nline end");
    EXPECT_EQ(strip_brackets("[all]"), "");
    EXPECT_EQ(count_text_words(""), 0);
    EXPECT_EQ(count_text_words(" \t\n\v\f\r"), 0);
    EXPECT_EQ(count_text_words("one\ttwo\nthree  four\r\nfive"), 5);
}

}  // namespace
}  // namespace wexhollow
