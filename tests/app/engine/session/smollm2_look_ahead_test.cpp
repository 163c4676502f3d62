// What an interrupted opening line leaves behind in a real model: the prompt
// it read stays in the cache, so the next greeting call starts from there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/llm/llama_llm.hpp"
#include "engine/world/chat_messages.hpp"
#include "support/mod_simulator.hpp"
#include "support/processors.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

// Passes the model's pieces on and notes when the first one with text has
// gone by; the empty pieces before it are signs of life during the prompt.
class TextSeen : public Llm {
public:
    explicit TextSeen(Llm& inner) : inner_(inner) {}
    Timing chat(const std::vector<Message>& messages, const Options& options, const PieceCallback& on_piece) override {
        Timing t = inner_.chat(messages, options, [&](std::string_view piece) {
            if (!piece.empty()) seen = true;
            on_piece(piece);
        });
        finished.push_back(t);
        return t;
    }
    std::string describe() override { return inner_.describe(); }
    uint64_t cached_tokens() override { return inner_.cached_tokens(); }
    bool reads_first_token_share() override { return inner_.reads_first_token_share(); }
    Timing prefill_shared(std::string_view prefix, const PieceCallback& on_piece) override {
        return inner_.prefill_shared(prefix, on_piece);
    }
    CachedPrefix cached_prefix(std::string_view system_text) override { return inner_.cached_prefix(system_text); }
    int32_t prompt_tokens(const std::vector<Message>& messages, const Options& options) override {
        return inner_.prompt_tokens(messages, options);
    }
    bool seen = false;
    std::vector<Timing> finished;  // every call that returned

private:
    Llm& inner_;
};

using test::engine_files::kSmolLm;

// Ada, looked at in a Session on SmolLM2 at temperature 0.
class SmolLm2LookAhead : public testing::Test {
protected:
    void SetUp() override {
        test::engine_files::need_smollm2();
        if (IsSkipped() || HasFatalFailure()) return;
        test::use_two_processors();
        options.temperature = 0;
        options.reply_tokens = 8;
        ada.name = "Ada";
        ada.sheet = "You are Ada, the miller's wife of Rattay. You are busy with the sacks and short with strangers, "
                    "but you like a man who helps.";
        llama = std::make_unique<LlamaLlm>(kSmolLm, options);
        llm = std::make_unique<TextSeen>(*llama);
        mod = std::make_unique<test::ModSimulator>(
            *llm,
            [this](std::string_view, const Approach&, std::string_view, const SoulRecord&) { return std::optional(ada); },
            options);
        s().world = "The year is 1403, in Bohemia.";
    }
    Session& s() { return mod->session; }
    // A look at Ada that has lasted long enough for its work to begin.
    void look_lasts() {
        mod->send("BRIDGE look npc=npc_a");
        ASSERT_TRUE(s().opening_ahead.has_value());
        mod->now += std::chrono::milliseconds(1500);
    }

    Options options;
    Persona ada;
    std::unique_ptr<LlamaLlm> llama;
    std::unique_ptr<TextSeen> llm;
    std::unique_ptr<test::ModSimulator> mod;
};

TEST_F(SmolLm2LookAhead, AnInterruptedOpeningLineLeavesItsPromptInTheCache) {
    ASSERT_NO_FATAL_FAILURE(look_lasts());

    // Interrupted right after the reply's first piece.
    EXPECT_TRUE(s().speculate([&] { return llm->seen; }));
    EXPECT_EQ(s().opening_ahead->stopped, 1);
    EXPECT_EQ(s().opening_ahead->greeting, "");
    EXPECT_GT(llm->cached_tokens(), 0u);

    EXPECT_FALSE(s().speculate([] { return false; }));
    ASSERT_TRUE(s().opening_ahead->done);
    EXPECT_FALSE(s().opening_ahead->greeting.empty());
    // Counted by the same tokenizer; the system text is in the cache by now, so this computes one token.
    int32_t system_tokens =
        llama->prefill_shared(persona_system_text(s().world, ada), [](std::string_view) {}).prompt_tokens;
    EXPECT_GT(system_tokens, 20);
    EXPECT_GE(s().opening_ahead->timing.cached_tokens, system_tokens) << s().opening_ahead->timing.prompt_tokens;
}

// The player presses while the opening line is still being read in: the
// guess gives way within its piece, the begin is handled, and the greeting
// call finds in the cache every piece the guess had finished.
TEST_F(SmolLm2LookAhead, ABeginInTheMiddleOfTheGuessGoesOnFromWhatItHadDecoded) {
    ada.sheet += " You have buried two husbands and outlived a third, and you keep the mill's accounts in your "
                 "head, to the last groschen, because the miller cannot count past his fingers. You distrust "
                 "soldiers, priests and anybody from Sasau, and you say so.";
    const auto world_tokens =
        static_cast<uint64_t>(llm->prefill_shared(persona_preamble(s().world), [](std::string_view) {}).prompt_tokens);
    ASSERT_EQ(llm->cached_tokens(), world_tokens);
    ASSERT_NO_FATAL_FAILURE(look_lasts());

    // The begin reaches the log once 20 tokens of the guess are computed.
    EXPECT_TRUE(s().speculate([&] { return llm->cached_tokens() >= world_tokens + 20; }));
    const uint64_t decoded = llm->cached_tokens();
    EXPECT_EQ(decoded, world_tokens + 32);
    llm->finished.clear();
    mod->send("BRIDGE begin npc=npc_a");
    ASSERT_EQ(llm->finished.size(), 1u) << mod->transcript();
    EXPECT_EQ(llm->finished[0].cached_tokens, static_cast<int32_t>(decoded)) << mod->transcript();
    EXPECT_NE(mod->transcript().find("it is generated from where the guess got to (taken up 1 times, stopped 1, " +
                                     std::to_string(decoded) + " tokens in the cache)"),
              std::string::npos)
        << mod->transcript();
}

// The same press with a written greeting that is said in place of the guess:
// the player's first line, judged against the errand on offer, finds in the
// cache every piece the dropped guess had finished.
TEST_F(SmolLm2LookAhead, AWrittenGreetingSaidOverAnUnfinishedGuessLeavesItsPiecesToLineOne) {
    ada.sheet += " You have buried two husbands and outlived a third, and you keep the mill's accounts in your "
                 "head, to the last groschen, because the miller cannot count past his fingers. You distrust "
                 "soldiers, priests and anybody from Sasau, and you say so.";
    ada.greeting = "Mind the sacks, stranger.";  // written, though it knows nothing of the scene
    ada.errand_brief.question = "Will you carry the flour to the mill?";
    const auto world_tokens =
        static_cast<uint64_t>(llm->prefill_shared(persona_preamble(s().world), [](std::string_view) {}).prompt_tokens);
    ASSERT_NO_FATAL_FAILURE(look_lasts());
    ASSERT_FALSE(s().opening_ahead->sheet_only);

    EXPECT_TRUE(s().speculate([&] { return llm->cached_tokens() >= world_tokens + 20; }));
    const uint64_t decoded = llm->cached_tokens();
    ASSERT_GT(decoded, world_tokens);
    mod->send("BRIDGE begin npc=npc_a");
    ASSERT_NE(mod->transcript().find("the written line is said and the guess dropped"), std::string::npos)
        << mod->transcript();
    // The loop's work ahead before the line comes, given way at its first piece.
    s().speculate([] { return true; });
    llm->finished.clear();
    mod->send("BRIDGE said Good morning. Who are you?");
    ASSERT_NE(mod->transcript().find("-- judged "), std::string::npos) << mod->transcript();
    ASSERT_FALSE(llm->finished.empty());
    EXPECT_GE(llm->finished[0].cached_tokens, static_cast<int32_t>(decoded)) << mod->transcript();
}

// Line 1 answered, the loop's work ahead after it, then line 2: that work
// leaves the cache all of line 1's exchange, so line 2's first call (the
// judge, while the errand waits for a yes) computes only its own tokens.
TEST_F(SmolLm2LookAhead, TheWorkAheadAfterALineLeavesTheNextLineItsWholeExchange) {
    ada.greeting = "Mind the sacks.";
    ada.greeting_exact = true;
    ada.errand.quest_id = "q_goat";
    ada.errand.role = 1;
    ada.errand_brief.question = "Will they find the goat?";
    s().guessing = false;
    s().prefiller->warm_world(s().world);
    mod->send("BRIDGE begin npc=npc_a");
    ASSERT_TRUE(s().open);
    llm->finished.clear();
    mod->send("BRIDGE said Good day to you. Is the mill yours?");
    ASSERT_GE(llm->finished.size(), 1u) << mod->transcript();
    const Timing line_one = llm->finished.back();
    for (int piece = 0; piece < 16 && s().has_background_work(); ++piece) s().speculate([] { return false; });
    llm->finished.clear();
    mod->send("BRIDGE said And where does the road to Sasau go?");
    ASSERT_GE(llm->finished.size(), 1u) << mod->transcript();
    EXPECT_GE(llm->finished.front().cached_tokens, line_one.prompt_tokens) << mod->transcript();
}

}  // namespace
}  // namespace wexhollow
