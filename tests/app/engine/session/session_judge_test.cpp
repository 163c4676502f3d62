// The judge of a free-form yes to the errand on offer.
#include "session_fixture.hpp"

namespace wexhollow {
namespace {

// Each test starts with an errand offer pending: a quest with role 1, a yes question, the key to
// record on yes, and the direction note to return.
class Judge : public test::SessionTest {
protected:
    void SetUp() override {
        Persona& p = s().persona;
        p.name = "Ada";
        p.errand.quest_id = "q1";
        p.errand.role = 1;
        p.errand_brief.question = "Will they find the goat?";
        p.errand_brief.on_yes = "accept";
        p.errand_brief.direction = "[They agreed.]";
        p.scripted.help_row = "Need a hand?";
        s().open = true;
    }
    Persona& p() { return s().persona; }
};

TEST_F(Judge, TheVerdictDecides) {
    struct Case {
        const char* said;  // empty: the model fails
        const char* result;
        const char* log;
    };
    // Only a yes returns the direction note and clears the question. A no, an unclear word and an
    // unreachable model all return empty and leave the offer pending. The verdict word is logged
    // beside its reading.
    const Case cases[] = {
        {"YES.", "[They agreed.]", "judged \"I will\" as yes (YES.)"},
        {"Nope", "", "judged \"I will\" as no (Nope)"},
        {"Maybe", "", "judged \"I will\" as unclear (Maybe)"},
        {"", "", "the judge could not be reached: down"},
    };
    for (const auto& c : cases) {
        // SetUp runs again for each case because a yes clears the question, and later cases need
        // the offer back.
        SetUp();
        if (*c.said)
            llm.say(c.said);
        else
            llm.fail("down");
        EXPECT_EQ(s().judge("I will"), c.result) << c.said;
        EXPECT_TRUE(logged(c.log)) << c.log;
        EXPECT_EQ(p().errand_brief.question.empty(), *c.result != 0) << c.said;
    }
    // The judge asks for at most 4 tokens with top_k 1 and asks for the yes share. The prompt
    // opens with the one-word instruction and ends with the question followed by the player's line
    // in quotes.
    const test::RecordedCall& call = llm.calls.front();
    EXPECT_EQ(call.options.reply_tokens, 4);  // a backend whose share may not come: the text decides then
    EXPECT_EQ(call.options.top_k, 1);
    EXPECT_TRUE(call.options.read_yes_share);
    EXPECT_EQ(call.messages.back().content.rfind("(Answer this one question with a single word, YES or NO", 0), 0u);
    EXPECT_TRUE(call.messages.back().content.ends_with(" goat?)\n\n\"I will\"")) << call.messages.back().content;
}

// A backend that gives the share: the text no longer decides, and a yes the
// model is not sure of leaves the offer pending for the next line. One that
// reads it from the model itself is asked for that one token alone. What the
// call found cached is said where the backend tells it.
TEST_F(Judge, TheShareDecidesWhereTheBackendGivesIt) {
    // Where the backend reads the share, the share outweighs the reply text: "YES" at 0.55 is
    // unclear, at 0.85 a yes, and at 0.20 a no. The key is recorded only on a yes. Only one reply
    // token is asked for, and the cached count is logged only when it is not -1.
    llm.share_read = true;
    struct Case {
        const char* said;
        double share;
        int32_t cached;  // -1: the backend does not say
        const char* result;
        const char* log;
    };
    const Case cases[] = {
        {"YES", 0.55, -1, "", "judged \"Good day to you\" as unclear (YES), yes share 0.55"},
        {"YES", 0.85, -1, "[They agreed.]", "judged \"Good day to you\" as yes (YES), yes share 0.85"},
        {"YES", 0.20, 300, "", "judged \"Good day to you\" as no (YES), yes share 0.20, 300 of 320 tokens cached"},
    };
    for (const auto& c : cases) {
        SetUp();
        test::ScriptedReply reply = test::ScriptedLlm::cut(c.said);
        reply.timing.yes_share = c.share;
        reply.timing.cached_tokens = c.cached;
        reply.timing.prompt_tokens = 320;
        llm.replies.push_back(reply);
        EXPECT_EQ(s().judge("Good day to you"), c.result) << c.share;
        EXPECT_TRUE(logged(c.log)) << c.log;
        EXPECT_EQ(p().errand_brief.question.empty(), *c.result != 0) << c.share;
        EXPECT_EQ(s().errand_keys.empty(), *c.result == 0) << c.share;
        s().errand_keys.clear();
        EXPECT_EQ(llm.calls.back().options.reply_tokens, 1);
    }
}

// An empty line, or no question pending, returns empty before any model call.
TEST_F(Judge, NothingIsAskedWithoutAnOfferOrALine) {
    EXPECT_EQ(s().judge(""), "");
    p().errand_brief.question.clear();
    EXPECT_EQ(s().judge("Yes!"), "");
    EXPECT_TRUE(llm.calls.empty());
}

// With the help row pending, both the generic help question and the persona's own help row text
// return empty without a model call. The "agree" row still asks the model, and a yes returns the
// direction.
TEST_F(Judge, TheHelpRowsOwnWordsAreNeverAYes) {
    for (const char* line : {"Is there anything I can help you with?", "Need a hand?"}) {
        s().pending_row_key = "help";
        EXPECT_EQ(s().judge(line), "");
        EXPECT_TRUE(logged("picked as help, so the judge was not asked"));
    }
    EXPECT_TRUE(llm.calls.empty());
    s().pending_row_key = "agree";
    llm.say("yes");
    EXPECT_EQ(s().judge("Of course I will"), "[They agreed.]");
    EXPECT_TRUE(logged("picked as agree, which may be a yes; asking the judge"));
}

// A pending accept row records "accept", clears the question and returns the direction without
// asking the model. A second line then finds no offer, so nothing is asked.
TEST_F(Judge, AcceptRowsSettleItWithoutTheModelAndOnceOnly) {
    s().pending_row_key = "accept";
    EXPECT_EQ(s().judge("Fine"), "[They agreed.]");
    EXPECT_EQ(s().errand_keys, (std::vector<std::string>{"accept"}));
    EXPECT_TRUE(p().errand_brief.question.empty());
    s().pending_row_key.clear();
    EXPECT_EQ(s().judge("Yes, yes, I said yes"), "");
    EXPECT_TRUE(llm.calls.empty());
}

// Picking a row that takes the errand records that row's command, closes the conversation, clears
// the question, and marks the sibling row and "remind" as used. It also leaves a settled next
// persona. Once the question is cleared, repeating the same line records no second command.
TEST_F(Judge, AQuestRowOwesItsCommandOnce) {
    ErrandRow row;
    row.intent = "give_up";
    row.command = "abandon";
    row.takes_errand = true;
    ErrandRow other;
    other.intent = "push_on";
    p().errand_brief.rows = {row, other};
    s().pending_row_key = "give_up";
    EXPECT_EQ(s().judge("I give up"), "");
    EXPECT_TRUE(logged("picked as give_up, answered by the model with the command owed"));
    EXPECT_EQ(s().errand_keys, (std::vector<std::string>{"abandon"}));
    EXPECT_TRUE(s().closing);
    EXPECT_TRUE(p().errand_brief.question.empty());
    EXPECT_TRUE(s().key_used("push_on"));
    EXPECT_TRUE(s().key_used("remind"));
    ASSERT_TRUE(s().next_persona.has_value());
    EXPECT_TRUE(s().next_persona->settled);
    s().errand_keys.clear();
    EXPECT_EQ(s().judge("I give up"), "");
    EXPECT_TRUE(s().errand_keys.empty());
}

}  // namespace
}  // namespace wexhollow
