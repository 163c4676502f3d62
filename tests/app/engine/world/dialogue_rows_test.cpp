// Row keys made from a persona and the texts of the question rows.
#include <gtest/gtest.h>

#include <vector>

#include "engine/world/dialogue_rows.hpp"
#include "engine/world/scripted_rows.hpp"

namespace wexhollow {
namespace {

// Each key goes through all three parsers, and at most one of them gives text. Prefixes are case
// sensitive ("Ask:x" gives nothing). An empty remainder after the colon gives "". gift_kind
// accepts only "money", "food" and "clothes" exactly, and a key with no colon ("almsmoney") gives
// nothing.
TEST(DialogueRows, Parsers) {
    struct Case {
        const char* key;
        const char* ask;
        const char* say;
        const char* gift;
    };
    for (const Case& c : std::vector<Case>{{"ask:", "", "", ""},
                                           {"ask:x", "x", "", ""},
                                           {"Ask:x", "", "", ""},
                                           {"say:", "", "", ""},
                                           {"say:ale", "", "ale", ""},
                                           {"alms:money", "", "", "money"},
                                           {"alms:food", "", "", "food"},
                                           {"alms:clothes", "", "", "clothes"},
                                           {"alms:Money", "", "", ""},
                                           {"alms:foods", "", "", ""},
                                           {"alms:", "", "", ""},
                                           {"almsmoney", "", "", ""}}) {
        EXPECT_EQ(ask_prefix_text(c.key), c.ask) << c.key;
        EXPECT_EQ(say_prefix_text(c.key), c.say) << c.key;
        EXPECT_EQ(gift_kind(c.key), c.gift) << c.key;
    }
    // The builders are the reverse of the parsers: the prefix, a colon, then the text unchanged.
    EXPECT_EQ(ask_row("mill"), "ask:mill");
    EXPECT_EQ(say_row("ale"), "say:ale");
    EXPECT_EQ(alms_row("food"), "alms:food");
}

// The expected rows pin how a label's first word is changed. "His" and "Her" become "your", even
// when the label is that word alone. "The", "My", "Thing" and "Singing" are lowered. "Ring of
// gold" and "Old Tom's debt" keep their capitals.
TEST(DialogueRows, TopicPhrase) {
    struct Case {
        const char* label;
        const char* row;
    };
    for (const Case& c : std::vector<Case>{{"The mill", "Tell me about the mill."},
                                           {"His lost horse", "Tell me about your lost horse."},
                                           {"his", "Tell me about your."},
                                           {"Her own story", "Tell me about your own story."},
                                           {"My brother", "Tell me about my brother."},
                                           {"Ring of gold", "Tell me about Ring of gold."},
                                           {"Thing", "Tell me about thing."},
                                           {"Singing", "Tell me about singing."},
                                           {"Old Tom's debt", "Tell me about Old Tom's debt."}}) {
        ScriptedTopic t;
        t.label = c.label;
        EXPECT_EQ(tell_me_about(t), c.row);
    }
    // Only 4 gives the longer reply. 0, 5 and the largest 32-bit unsigned value all give the short
    // "Ask, then.".
    EXPECT_EQ(ask_then_reply(0), "Ask, then.");
    EXPECT_EQ(ask_then_reply(5), "Ask, then.");
    EXPECT_EQ(ask_then_reply(4294967295u), "Ask, then.");
    EXPECT_EQ(ask_then_reply(4), "Ask away. I'll tell you what I can.");
}

}  // namespace
}  // namespace wexhollow
