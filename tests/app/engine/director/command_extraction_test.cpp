// What the command model is told and how its answers and name requests are read.
#include "engine/director/command_extraction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/byte_counter.hpp"

namespace wexhollow {
namespace {

// Checks how the command model's prompt is built and how its answers and the player's lines are
// read back. extractor_messages pairs the fixed system prompt with a user message that carries the
// speaker, the place and recent talk. fitted_extractor_messages drops whole old exchanges until
// the prompt fits the token room left after the reply. command_model_options forces the settings
// the model runs with. parse_tool_call turns an answer into a kind, a target and a reference flag,
// while trim_marks, player_words and strip_locate_request clean raw text.
TEST(TrimMarks, DropsMarksOnlyAtTheEnds) {
    EXPECT_EQ(trim_marks(" \t\"'!,.:;?\r\n"), "");
    // Inner apostrophes and commas stay; only runs of marks at either end go.
    EXPECT_EQ(trim_marks("\"Where's Jan, the smith?\" "), "Where's Jan, the smith");
    EXPECT_EQ(trim_marks("a"), "a");
}

TEST(CommandExtraction, TellsTheModelTheSpeakerAndFourEarlierLines) {
    // The prompt's size and its missing final newline are pinned, so any edit to its text shows up
    // here.
    EXPECT_EQ(extractor_system_prompt.size(), 633u);
    EXPECT_NE(extractor_system_prompt.back(), '\n');
    // An empty speaker and place fall back to Villager and Bohemia.
    const auto plain = extractor_messages("", "", "Where is the blacksmith?", {});
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0], (Message{"system", std::string(extractor_system_prompt)}));
    EXPECT_EQ(plain[1], (Message{"user", "NPC Speaker: Villager (Bohemia)\nPlayer: Where is the blacksmith?"}));

    const std::vector<Message> history = {
        {"system", "s"}, {"user", "u1"}, {"assistant", "a1"}, {"user", "u2"}, {"assistant", "a2"}};
    EXPECT_EQ(extractor_messages("Dorota", "Troskowitz", "Follow me", history)[1].content,
              "NPC Speaker: Dorota (Troskowitz)\nPlayer: u1\nDorota: a1\nPlayer: u2\nDorota: a2\nPlayer: Follow me");
    // A system message inside the window is dropped, not counted against the four, leaving three
    // earlier lines.
    const std::vector<Message> with_system = {{"user", "u1"}, {"assistant", "a1"}, {"system", "s"}, {"user", "u2"}};
    EXPECT_EQ(extractor_messages("", "", "x", with_system)[1].content,
              "NPC Speaker: Villager (Bohemia)\nPlayer: u1\nVillager: a1\nPlayer: u2\nPlayer: x");
    // The two old messages lie outside the last four, and the system one inside is dropped.
    const std::vector<Message> six = {{"user", "old"}, {"assistant", "old"}, {"user", "u1"},
                                      {"assistant", "a1"}, {"system", "s"}, {"user", "u2"}};
    EXPECT_EQ(extractor_messages("", "", "x", six)[1].content,
              "NPC Speaker: Villager (Bohemia)\nPlayer: u1\nVillager: a1\nPlayer: u2\nPlayer: x");
}

TEST(CommandExtraction, APlayerEntryIsThePlayersWordsWithoutTheNotesAfterThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"Where is Zdena? [Henry asks where to find Zdena.] [What you know about this: she spins.]", "Where is Zdena?"},
        {"Yes, I will. [They have agreed [to go].]  ", "Yes, I will."},
        {"Follow me [waves] to the mill.", "Follow me [waves] to the mill."},
        {"A bracket ] typed", "A bracket ] typed"},
        {"Odd] [note]", "Odd]"},
        {"[only a note]", ""},
    };
    for (const auto& [entry, words] : cases) EXPECT_EQ(player_words(entry), words) << entry;
}

using test::ByteCounter;

TEST(CommandExtraction, TheFittedPromptLeavesOutWholeOldestExchanges) {
    const std::vector<Message> history = {{"assistant", "Good day."}, {"user", "u1 [a note]"},
                                          {"assistant", std::string(100, 'a')}, {"user", "u2 [note]"},
                                          {"assistant", std::string(50, 'b')}};
    // Measures a message list with the test's ByteCounter, so each room below is exact.
    const auto tokens = [](const std::vector<Message>& m) { return ByteCounter().prompt_tokens(m, {}); };
    // The three expected prompts are both exchanges, the newer one and none, with the player notes
    // already gone.
    const auto all = extractor_messages("Anna", "", "Follow me", {{"user", "u1"}, history[2], {"user", "u2"}, history[4]});
    const auto last = extractor_messages("Anna", "", "Follow me", {{"user", "u2"}, history[4]});
    const auto bare = extractor_messages("Anna", "", "Follow me", {});
    EXPECT_EQ(all[1].content, "NPC Speaker: Anna (Bohemia)\nPlayer: u1\nAnna: " + std::string(100, 'a') +
                                  "\nPlayer: u2\nAnna: " + std::string(50, 'b') + "\nPlayer: Follow me");
    struct Case {
        int32_t room;
        std::vector<Message> sent;
    };
    // One token short of a prompt's size drops the oldest user and assistant pair together, and
    // below the bare prompt it is still sent.
    const Case cases[] = {
        {tokens(all), all},
        {tokens(all) - 1, last},  // the older exchange goes whole
        {tokens(last), last},
        {tokens(last) - 1, bare},
        {tokens(bare) - 1, bare},  // the line alone, and the model refuses
    };
    for (const auto& c : cases) {
        ByteCounter llm;
        Options options;
        // Adding back the 32 reply tokens makes room the exact space left for the prompt.
        options.context_tokens = c.room + 32;
        options.reply_tokens = 32;
        EXPECT_EQ(fitted_extractor_messages(llm, options, "Anna", "", "Follow me", history), c.sent) << c.room;
    }
}

TEST(CommandExtraction, ForcesTheCommandModelsOptions) {
    Options given;
    given.temperature = 0.8;
    given.disable_thinking = false;
    given.reply_tokens = 0;
    Options forced = command_model_options(given);
    EXPECT_EQ(forced.temperature, 0);
    EXPECT_TRUE(forced.disable_thinking);
    EXPECT_EQ(forced.grammar, command_grammar);
    EXPECT_TRUE(forced.grammar.starts_with("root ::= (\"NONE\""));
    // Reply tokens at or below zero or above 48 become 32; values from 1 to 48 stand.
    for (auto [tokens, expected] : std::vector<std::pair<int, int>>{{0, 32}, {-3, 32}, {49, 32}, {48, 48}, {1, 1}}) {
        given.reply_tokens = tokens;
        EXPECT_EQ(command_model_options(given).reply_tokens, expected) << tokens;
    }
    // A grammar that is already given is kept in place of the command grammar.
    given.grammar = "root ::= \"x\"";
    EXPECT_EQ(command_model_options(given).grammar, "root ::= \"x\"");
}

TEST(CommandExtraction, ReadsTheModelsAnswer) {
    struct Case {
        std::string reply;
        int kind;
        std::string target;
        bool reference;
    };
    // Verbs are read in any letter case, with or without the _NPC suffix, and only the first line
    // counts. Quotes and a final period are trimmed, unknown verbs give kind 0, and a pronoun
    // target is flagged as a reference.
    for (const Case& c : std::vector<Case>{
             {"NONE", 0, "", false},
             {"NO_ACTION", 0, "", false},
             {"", 0, "", false},
             {"none", 0, "", false},
             {"LOCATE: the blacksmith.", 1, "the blacksmith", false},
             {"locate: 'Father Martin'", 1, "Father Martin", false},
             {"TRAVEL: Kuttenberg\nNONE", 3, "Kuttenberg", false},
             {"  FOLLOW: him \n", 2, "him", true},
             {"FOLLOW_NPC: \"me\"", 2, "me", false},
             {"WALK: Kuttenberg", 0, "", false},
             {"call:follow_npc{target_mention:<escape>me<escape>}", 2, "me", false},
             {"call:travel_to{target_mention:<escape><escape>'Kuttenberg'<escape>}", 3, "Kuttenberg", false},
             {"call:follow_npc{}", 2, "", false},
             {"call:walk_to{target_mention:x}", 0, "", false},
             {"CALL:locate_npc{target_mention:Jan}", 0, "", false},  // "call:" is case-sensitive
         }) {
        const ExtractedCommand command = parse_tool_call(c.reply);
        EXPECT_EQ(command.kind, c.kind) << c.reply;
        EXPECT_EQ(command.target, c.target) << c.reply;
        EXPECT_EQ(command.target_is_reference, c.reference) << c.reply;
        EXPECT_EQ(command.raw, c.reply);
    }
}

TEST(CommandExtraction, ReadsTheNameOfARequest) {
    // The request wording around a name is dropped, while text after a colon or a lone name stays
    // as it is; "Where is?" keeps only its first word.
    for (auto [line, name] : std::vector<std::pair<std::string, std::string>>{
             {"Could you tell me where the miller is right now?", "the miller"},
             {"Have you seen Father Martin here", "Father Martin"},
             {"I'm looking for the bailiff, please.", "the bailiff"},
             {"Where is?", "Where"},
             {"?!", ""},
             {"Looking for: Jan Zizka!", "Looking for: Jan Zizka"},
             {"Where is it, please", "it"},
             {"Zizka", "Zizka"},
         })
        EXPECT_EQ(strip_locate_request(line), name) << line;
}

}  // namespace
}  // namespace wexhollow
