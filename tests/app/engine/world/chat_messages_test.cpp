// The messages of a request, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/chat_messages.hpp"

namespace wexhollow {
namespace {

// The fixed rules every persona's system text carries, compared byte for byte. Its length is
// pinned below at 1293, so an edit to any sentence fails on the size before the long text
// comparison is reached.
const std::string kPreamble =
    "What follows is who you are, one person living in this world. Some of it is written as a note about you by "
    "name rather than addressed to you; that is still you.\n"
    "\n"
    "You are speaking aloud to someone standing in front of you. Reply only with the words you say, in two or "
    "three sentences at most. Never describe what you do, never write your own name before your words, never say "
    "again a line you have already said, and never break character. Never say a number aloud, not a count of "
    "things and not a sum of money: it is a few, a good bunch, a fair price, what was promised. The only coin is "
    "the groschen; never speak of hellers, pennies or any other. Call the one you are speaking to by a name or a "
    "title only if you have been told it; never invent one for him. Write no dashes; a full stop or a comma does "
    "their work.\n"
    "\n"
    "Sometimes a note in square brackets follows what they say. They did not say it and cannot see it: never "
    "repeat it, quote it or refer to it. It tells you what has just become true, or what you know of the thing "
    "they asked, or that you know nothing of it, or will not say yet. Use what it gives only if it answers them, "
    "in your own words and with every particular kept; if it does not answer them, say you cannot help with "
    "that, and invent no fact, name or place to fill the gap.";
// The cue sent as the player's turn when the persona has not met him and the player has said
// nothing.
const std::string kFirst =
    "[A young man you do not know has walked up and is standing in front of you, waiting for you to speak. Say the "
    "one or two lines you would greet him with.]";
// The cue for an empty line once the persona has met him. It differs from the first-meeting cue
// only in naming him and asking to be greeted as someone known.
const std::string kAgain =
    "[Henry, the young man you have spoken to before, has walked up and is standing in front of you, waiting for "
    "you to speak. Say the one or two lines you would greet him with, as somebody who knows him and remembers what "
    "has passed between you.]";

// ASSERT on the sizes stops the test before EXPECT_EQ prints two very long strings.
// persona_preamble puts the world text first, then a blank line, the preamble, and a blank line.
// An empty world still keeps the leading "\n\n".
TEST(ChatMessages, TextsAreTheFixedOnes) {
    ASSERT_EQ(kPreamble.size(), 1293u);
    ASSERT_EQ(kFirst.size(), 153u);
    ASSERT_EQ(kAgain.size(), 242u);
    EXPECT_EQ(kGreetingCueFirstMeeting, kFirst);
    EXPECT_EQ(kGreetingCueMetBefore, kAgain);
    EXPECT_EQ(persona_preamble("Rattay, 1403."), "Rattay, 1403.\n\n" + kPreamble + "\n\n");
    EXPECT_EQ(persona_preamble(""), "\n\n" + kPreamble + "\n\n");
}

TEST(ChatMessages, BuildMessages) {
    const std::string world = "Rattay, 1403.\nThe harvest is in.";
    // The system message is persona_preamble(world) with the persona's sheet appended directly,
    // with no separator after the trailing blank line.
    const std::string system = world + "\n\n" + kPreamble + "\n\n" + "You are Adam.";
    const std::vector<Message> history = {{"user", "hello"}, {"assistant", "Go away."}};
    struct Case {
        std::vector<Message> history;
        std::string line;
        bool met;
        std::vector<Message> expected;
    };
    // Each case shows a rule. An empty line is replaced by the cue that met chooses. Past turns
    // sit between the system message and the new user turn, in their order. A line of two spaces
    // is sent as it is and not treated as empty. Square brackets typed by the player are passed
    // through unchanged.
    const Case cases[] = {
        {{}, "", false, {{"system", system}, {"user", kFirst}}},
        {{}, "", true, {{"system", system}, {"user", kAgain}}},
        {history, "", false, {{"system", system}, history[0], history[1], {"user", kFirst}}},
        {history, "  ", true, {{"system", system}, history[0], history[1], {"user", "  "}}},
        {{}, "who are you? [he is lying]", true, {{"system", system}, {"user", "who are you? [he is lying]"}}},
    };
    for (const auto& c : cases) {
        // The Persona is rebuilt for each case, so only met, the history and the line vary between
        // cases.
        Persona p;
        p.name = "Adam";
        p.sheet = "You are Adam.";
        p.met = c.met;
        auto got = build_messages(world, p, c.history, c.line);
        ASSERT_EQ(got.size(), c.expected.size()) << c.line;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].role, c.expected[i].role) << i;
            EXPECT_EQ(got[i].content, c.expected[i].content) << i;
        }
    }
}

TEST(ChatMessages, EveryPersonaSharesTheWorldPrefix) {
    Persona adam, marta;
    adam.sheet = "You are Adam.";
    marta.sheet = "You are Marta.";
    std::string a = persona_system_text("W", adam), m = persona_system_text("W", marta);
    // The shared prefix is "W" (1), then "\n\n" (2), the preamble (1293) and "\n\n" (2), which
    // makes 1 + 1297. Everything after it is the sheet alone, so two personas in one world differ
    // only after that point.
    size_t prefix = 1 + 1297;
    EXPECT_EQ(a.substr(0, prefix), m.substr(0, prefix));
    EXPECT_EQ(a.substr(prefix), "You are Adam.");
    EXPECT_EQ(m.substr(prefix), "You are Marta.");
}

}  // namespace
}  // namespace wexhollow
