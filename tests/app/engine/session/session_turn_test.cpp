// The player's turn: the fixed answers, the notes the model is given, the
// knowledge and director seams, and the guards against bad replies.
#include "engine/session/reply_stream.hpp"
#include "engine/world/chat_messages.hpp"
#include "session_fixture.hpp"

namespace wexhollow {
namespace {

using test::plain_persona;

// Each seam throws when throws is set. offer_match reports the score and whether the line offers
// help. consult counts calls and keeps the line it was given.
class FakeKnowledge : public ConversationKnowledge {
public:
    int32_t preload(std::string_view) override {
        if (throws) throw std::runtime_error("index gone");
        return 5;
    }
    bool offer_match(std::string_view, double& best) override {
        if (throws) throw std::runtime_error("index gone");
        best = score;
        return offers;
    }
    KnowledgeNote consult(std::string_view, std::string_view line, int32_t, const std::vector<RecentReply>&) override {
        if (throws) throw std::runtime_error("index gone");
        ++consults;
        last_line = std::string(line);
        return note;
    }
    bool offers = false;
    bool throws = false;
    double score = 0.8312;
    KnowledgeNote note;
    int consults = 0;
    std::string last_line;
};

// Counts the guard and ordinary passes. The where pass always declines, and only the ordinary pass
// throws when asked to.
class TestDirector : public ConversationDirector {
public:
    DirectorReply guard_name_pass(Session&, std::string_view, std::string&) override {
        ++guard;
        return reply;
    }
    DirectorReply ordinary_pass(Session&, std::string_view, std::string&) override {
        ++ordinary;
        if (throws) throw std::runtime_error("sidecar fell over");
        return reply;
    }
    std::optional<DirectorReply> where_pass(Session&, std::string_view, const DirectorReply&, bool, bool) override {
        return std::nullopt;
    }
    std::string key_terms(Session&) override { return ""; }
    DirectorReply reply;
    bool throws = false;
    int guard = 0, ordinary = 0;
};

class SessionTurn : public test::SessionTest {
protected:
    // Turns off the menu, so each turn in these tests is a text turn.
    void SetUp() override { s().menu_on = false; }
    // The user message of the model's last call.
    std::string last_prompt() const { return llm.calls.empty() ? "" : llm.calls.back().messages.back().content; }
};

// Matching is by word, not by substring: "jewels", "romantic" and "a romany tune" pass, while
// "romanies", "Roma" and the upper-case "JEWRY" are caught. "Jewish" alone passes in one line and
// is caught in another that also holds "jewish man".
TEST_F(SessionTurn, SensitiveTopicsAreTurnedAside) {
    const std::pair<const char*, bool> cases[] = {
        {"What of the Jews?", true},          {"Where are the gypsies camped?", true},
        {"romanies", true},                   {"Any jewels to sell?", false},
        {"How romantic.", false},             {"a romany tune", false},
        {"Where is the Jewish quarter?", false}, {"the Jewish street and a jewish man", true},
        {"JEWRY", true},                      {"Roma", true},
    };
    for (const auto& [line, sensitive] : cases) EXPECT_EQ(s().sensitive_topic(line), sensitive) << line;
}

// Two identical sensitive lines are answered with different turn-aside texts, with no model call.
// A row picked just before a sensitive line is answered first, so turn 4 is the scripted "about"
// text.
TEST_F(SessionTurn, TheTurnAsideLineChangesAsTheHistoryGrowsAndAPendingRowGoesFirst) {
    open_with(plain_persona("Ada", "Good day."));
    mod.send("BRIDGE said What of the Jews?");
    mod.send("BRIDGE said What of the Jews?");
    auto t = turns();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_NE(t[1], t[2]);
    EXPECT_TRUE(llm.calls.empty());
    EXPECT_TRUE(logged("the line asks after a people the bible keeps us off, so it is turned aside as written"));
    s().persona.scripted.about = "I am Ada.";
    mod.send("BRIDGE picked 1 about");
    mod.send("BRIDGE said Tell me of the Jews.");
    EXPECT_EQ(turns().back(), "turn 4: I am Ada.");
}

TEST_F(SessionTurn, AHelpOfferGetsTheHelpNoteAndNoDirectorPass) {
    FakeKnowledge kb;
    kb.offers = true;
    TestDirector director;
    s().knowledge = &kb;
    s().director = &director;
    Persona p = plain_persona("Ada", "Good day.");
    p.errand.quest_id = "q1";
    p.errand.role = 1;
    p.errand.offer = "Find my goat.";
    p.errand.reward_groschen = 10;
    p.errand_brief.question = "Will they find it?";
    open_with(p);
    llm.say("NO");  // the judge
    llm.say("Would you find my goat?");
    mod.send("BRIDGE said Can I help you with anything?");
    EXPECT_TRUE(logged("\"Can I help you with anything?\" offers help (0.83), so the quest comes before anything they know"));
    EXPECT_EQ(director.ordinary, 0);
    EXPECT_EQ(kb.consults, 0);
    EXPECT_NE(last_prompt().find("[They are offering to help, and you have something to ask."), std::string::npos);
    EXPECT_NE(last_prompt().find("There is money in it for them"), std::string::npos);
    EXPECT_TRUE(logged("knowledge: quest q1"));
    EXPECT_EQ(s().recent_replies.back().item, "quest:q1");
    EXPECT_EQ(s().offer_state(), 2);
}

// The offer state is 0 without a quest or when the role is 2. Role 1 alone gives 3, and a pending
// question gives 1. A remembered quest reply or a used help row gives 2.
TEST_F(SessionTurn, TheOfferStateFollowsTheErrand) {
    Persona& p = s().persona;
    EXPECT_EQ(s().offer_state(), 0);
    p.errand.quest_id = "q1";
    p.errand.role = 2;
    EXPECT_EQ(s().offer_state(), 0);
    p.errand.role = 1;
    EXPECT_EQ(s().offer_state(), 3);
    p.errand_brief.question = "Will they?";
    EXPECT_EQ(s().offer_state(), 1);
    s().recent_replies.push_back({"quest:q1", "..."});
    EXPECT_EQ(s().offer_state(), 2);
    s().recent_replies.clear();
    s().used_row_keys.push_back("help");
    EXPECT_EQ(s().offer_state(), 2);
}

// A dictation key picked outside its turn is logged, clears the pending row and answers the next
// line with nothing, without asking the model.
TEST_F(SessionTurn, ADictationKeyOutOfItsTurnSaysNothing) {
    open_with(plain_persona("Ada", "Good day."));
    mod.send("BRIDGE picked 1 write:2");
    mod.send("BRIDGE said Dear Matej");
    EXPECT_TRUE(logged("picked as write:2 out of its turn in the dictation, so nothing is said"));
    EXPECT_TRUE(llm.calls.empty());
    EXPECT_EQ(s().pending_row_key, "");
}

// A line taken as typed is journalled as "@said 12:How are you?" in front of the reply. A line
// arriving from the game gets no journal tag.
TEST_F(SessionTurn, ATypedLineIsJournalledAndAGameLineIsNot) {
    open_with(plain_persona("Ada", "Good day."));
    llm.say("Fine, thank you.");
    s().take_player_line("How are you?", false);
    mod.play();
    EXPECT_EQ(turns().back(), "turn 2: @said 12:How are you? Fine, thank you.");
    llm.say("Indeed.");
    mod.send("BRIDGE said Nice day.");
    EXPECT_EQ(turns().back(), "turn 3: Indeed.");
}

// A yes from the judge makes the prompt the player's line followed by the direction note, and both
// the ordinary director and the knowledge consult are skipped. The stored history keeps that noted
// prompt as the user message just before the reply.
TEST_F(SessionTurn, TheJudgesNoteKeepsTheOrdinaryDirectorAndTheKnowledgeOut) {
    FakeKnowledge kb;
    TestDirector director;
    s().knowledge = &kb;
    s().director = &director;
    Persona p = plain_persona("Ada", "Good day.");
    p.errand.quest_id = "q1";
    p.errand.role = 1;
    p.errand_brief.question = "Will they find it?";
    p.errand_brief.on_yes = "accept";
    p.errand_brief.direction = "[They said yes.]";
    open_with(p);
    llm.say("YES.");
    llm.say("Bless you.");
    mod.send("BRIDGE said Sure, I'll do it.");
    EXPECT_EQ(director.ordinary, 0);
    EXPECT_EQ(kb.consults, 0);
    EXPECT_EQ(last_prompt(), "Sure, I'll do it. [They said yes.]");
    EXPECT_TRUE(logged("judged \"Sure, I'll do it.\" as yes (YES.)"));
    EXPECT_TRUE(logged("quest q1: accept"));
    // The prompt the history keeps holds the note.
    ASSERT_GE(s().history.size(), 2u);
    EXPECT_EQ(s().history[s().history.size() - 2].content, "Sure, I'll do it. [They said yes.]");
}

// In guard_find mode, the guard's name pass still runs after the judge has used the "YES" reply,
// and the guard question is closed afterwards.
TEST_F(SessionTurn, TheGuardsNamePassRunsEvenAfterTheJudge) {
    TestDirector director;
    s().director = &director;
    Persona p = plain_persona("Guard", "Halt.");
    p.errand.quest_id = "q1";
    p.errand.role = 1;
    p.errand_brief.question = "Will they?";
    personas["guard"] = p;
    mod.send("BRIDGE begin npc=guard mode=guard_find");
    llm.say("YES");
    llm.say("I know her.");
    mod.send("BRIDGE said Marta");
    EXPECT_EQ(director.guard, 1);
    EXPECT_FALSE(s().asking_guard);
}

// A withheld director reply (status 4) adds the gated note only when the persona's kb_gate is 1.
// Each case opens a fresh conversation with its own persona.
TEST_F(SessionTurn, AWithheldDirectorReplyGatesANoteWithNoHit) {
    FakeKnowledge kb;
    TestDirector director;
    director.reply.status = 4;
    director.reply.log = "acquaintance -> withheld";
    s().knowledge = &kb;
    s().director = &director;
    struct Case {
        int32_t gate;
        bool gated;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        Persona p = plain_persona("Ada", "Good day.");
        p.scripted.kb_gate = c.gate;
        open_with(p);
        llm.say("Hm.");
        mod.send("BRIDGE said Where is Jan?");
        bool gated = last_prompt().find("[They ask you something you may well know") != std::string::npos;
        EXPECT_EQ(gated, c.gated) << c.gate;
        if (c.gated) {
            EXPECT_TRUE(logged("knowledge: gated (asking), would have acquaintance -> withheld"));
        }
    }
}

// The candidates are the last assistant line and each tail after a full stop and space that is
// long enough: the 17-character "Too short a tail." is not included. If the history ends with a
// user message, there are no candidates.
TEST_F(SessionTurn, RepeatCandidatesAreTheLineAndItsLongTails) {
    std::vector<Message> history = {{"assistant", "Good day. This sentence, with commas, is 44 long."}};
    std::vector<std::string> expected = {history[0].content, "This sentence, with commas, is 44 long."};
    // Only the full stop followed by a space counts; the commas give nothing.
    EXPECT_EQ(repeat_candidates(history), expected);
    history[0].content = "Good day. Too short a tail.";
    EXPECT_EQ(repeat_candidates(history).size(), 1u);
    history.push_back({"user", "hi"});
    EXPECT_TRUE(repeat_candidates(history).empty());
}

// The first repeat is asked again with the temperature raised from 1.4 to 1.5 and a note added to
// the prompt. A second repeat is said as it stands, and both outcomes are logged.
TEST_F(SessionTurn, AReplyThatOnlyRepeatsIsAskedAgainWarmer) {
    open_with(plain_persona("Ada", "Good day to you."));
    s().options.temperature = 1.4;
    llm.say("Good day to you.");
    llm.say("Good day to you.");
    mod.send("BRIDGE said Hello.");
    ASSERT_EQ(llm.calls.size(), 2u);
    EXPECT_DOUBLE_EQ(llm.calls[1].options.temperature, 1.5);
    EXPECT_TRUE(logged("the model only repeated its last line; asking again"));
    EXPECT_TRUE(logged("the model repeated its last line twice over, and it is said as it stands"));
    EXPECT_EQ(turns().back(), "turn 2: Good day to you.");
    EXPECT_NE(last_prompt().find("[You have said your last line already."), std::string::npos);
}

TEST_F(SessionTurn, AReplyOfActionsOnlyIsAskedAgainAndAsterisksAreNoted) {
    open_with(plain_persona("Ada", "Good day."));
    llm.say("*nods slowly*");
    llm.say("*smiles* Yes, I remember.");
    mod.send("BRIDGE said Do you remember me?");
    ASSERT_EQ(llm.calls.size(), 2u);
    EXPECT_TRUE(logged("the model wrote only what Ada does, and no words; asking again"));
    EXPECT_TRUE(logged("the model wrote asterisks; they were left out, with any stage direction between them"));
    EXPECT_EQ(turns().back(), "turn 2: Yes, I remember.");
}

// The knowledge preload throws while the conversation opens and the director throws during the
// turn. Both are logged, and the turn still goes out with the bare line as the prompt.
TEST_F(SessionTurn, ASeamThatThrowsIsReportedAndTheTurnGoesOn) {
    FakeKnowledge kb;
    kb.throws = true;
    TestDirector director;
    director.throws = true;
    s().knowledge = &kb;
    s().director = &director;
    open_with(plain_persona("Ada", "Good day."));
    EXPECT_TRUE(logged("the knowledge base could not be asked: index gone"));
    llm.say("Well, well.");
    mod.send("BRIDGE said Where is the mill?");
    EXPECT_TRUE(logged("the command director could not be asked: sidecar fell over"));
    EXPECT_EQ(turns().back(), "turn 2: Well, well.");
    EXPECT_EQ(last_prompt(), "Where is the mill?");
}

// The note depends on the key: "about" gets one only after it has been used, "give_up" always gets
// one, and "help" never does.
TEST_F(SessionTurn, ARowsKeyNoteFollowsTheLine) {
    EXPECT_EQ(s().told_about_self("about"), "");
    s().used_row_keys.push_back("about");
    EXPECT_NE(s().told_about_self("about").find("You have told them about yourself before"), std::string::npos);
    EXPECT_NE(s().told_about_self("give_up").find("giving up the errand"), std::string::npos);
    EXPECT_EQ(s().told_about_self("help"), "");
}

// The context holds the reply plus the first prompt and about three more exchanges, so later calls
// must leave old exchanges out. The history still keeps all 17 messages: the greeting plus eight
// exchanges of two. Calls with a different reply_tokens value, such as judge calls, are skipped.
// Each kept call must fit the context and send the system message, the newest part of the history
// held before it, and the current line. Leaving the conversation resets history_left_out to 0.
TEST_F(SessionTurn, ALongConversationLeavesItsOldestExchangesOutOfThePromptAndKeepsThem) {
    open_with(plain_persona("Ada", "Good day."));
    Options& options = s().options;
    const char* who[] = {"the miller", "the smith", "the priest", "the reeve", "the baker", "the bailiff",
                         "the tanner", "the weaver"};
    auto line = [&](int i) { return "Tell me of " + std::string(who[i]) + " and his daughter."; };
    auto reply = [&](int i) { return "Ah, " + std::string(who[i]) + "! A fair man, and she is fairer still."; };
    // Room beside the reply for the first prompt and about three exchanges more.
    int32_t first = llm.prompt_tokens(build_messages(s().world, s().persona, s().history, line(0)), options);
    int32_t exchange = llm.prompt_tokens({{"user", line(0)}, {"assistant", reply(0)}}, options);
    options.context_tokens = options.reply_tokens + first + 3 * exchange;
    for (int i = 0; i < 8; ++i) {
        llm.say(reply(i));
        mod.send("BRIDGE said " + line(i));
    }
    ASSERT_EQ(s().history.size(), 17u);  // the greeting and every exchange stay for the rest of the session
    size_t asked = 0;
    bool left_out = false;
    for (const auto& call : llm.calls) {
        if (call.options.reply_tokens != options.reply_tokens) continue;
        const auto& m = call.messages;
        ASSERT_GE(m.size(), 2u);
        EXPECT_EQ(m.front().role, "system");
        EXPECT_EQ(m.back(), (Message{"user", line(static_cast<int>(asked))}));
        EXPECT_LE(llm.prompt_tokens(m, options) + options.reply_tokens, options.context_tokens) << asked;
        // The history sent is the end of what the session held before this line.
        const size_t held = 1 + 2 * asked, sent = m.size() - 2;
        ASSERT_LE(sent, held);
        EXPECT_TRUE(std::equal(m.begin() + 1, m.end() - 1, s().history.begin() + static_cast<ptrdiff_t>(held - sent)));
        left_out = left_out || sent < held;
        ++asked;
    }
    EXPECT_EQ(asked, 8u);
    EXPECT_TRUE(left_out);
    mod.send("BRIDGE left");
    EXPECT_EQ(s().history_left_out, 0u);  // the next conversation starts whole
}

}  // namespace
}  // namespace wexhollow
