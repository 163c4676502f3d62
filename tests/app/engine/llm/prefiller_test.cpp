// The prompt warmer against a scripted model: what it sends, what it keeps,
// and when it gives up.
#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/engine/llm/scripted_server.hpp"
#include "engine/llm/ollama_llm.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/llm/reply_limit.hpp"
#include "engine/world/chat_messages.hpp"

namespace wexhollow {
namespace {

// Answers each chat with the next scripted Timing after delivering the
// scripted pieces; records every call.
struct PrefillLlm : Llm {
    bool caches = true;
    Timing shared;
    std::deque<Timing> replies;
    std::vector<std::string> pieces = {"", "x"};
    bool fail = false;
    CachedPrefix held;  // what cached_prefix says; -1 cached: it cannot say

    struct Call {
        std::vector<Message> messages;
        Options options;
    };
    std::vector<Call> calls;
    std::vector<std::string> shared_calls;

    Timing chat(const std::vector<Message>& m, const Options& o, const PieceCallback& on_piece) override {
        calls.push_back({m, o});
        for (const auto& p : pieces) on_piece(p);
        if (fail) throw std::runtime_error("llm: out of memory");
        if (replies.empty()) return {};
        Timing t = replies.front();
        replies.pop_front();
        return t;
    }
    std::string describe() override { return "scripted"; }
    bool caches_prompt() override { return caches; }
    Timing prefill_shared(std::string_view prefix, const PieceCallback&) override {
        shared_calls.emplace_back(prefix);
        return shared;
    }
    CachedPrefix cached_prefix(std::string_view) override { return held; }
};

Timing timing(int32_t prompt, int32_t cached, double seconds) {
    Timing t;
    t.prompt_tokens = prompt;
    t.cached_tokens = cached;
    t.prompt_seconds = seconds;
    return t;
}

const std::string kPrefillWorld = "Bohemia, 1403.";

Persona persona(const std::string& sheet) {
    Persona p;
    p.name = "Adam";
    p.sheet = sheet;
    return p;
}

Options options() {
    Options o;
    o.reply_tokens = 300;
    o.temperature = 0.25;
    return o;
}

void expect_warm_up(const PrefillLlm::Call& call, const std::string& system_text) {
    ASSERT_EQ(call.messages.size(), 2u);
    EXPECT_EQ(call.messages[0].role, "system");
    EXPECT_EQ(call.messages[0].content, system_text);
    EXPECT_EQ(call.messages[1].role, "user");
    EXPECT_EQ(call.messages[1].content, ".");
    EXPECT_EQ(call.options.reply_tokens, 1);
    EXPECT_EQ(call.options.temperature, 0.25);  // the warmer's own copy of the options
}

TEST(Prefiller, SendsNothingToAModelWithoutACache) {
    PrefillLlm llm;
    llm.caches = false;
    Prefiller p(&llm, options());
    WorldWarmup w = p.warm_world(kPrefillWorld);
    EXPECT_EQ(w.world.cached_tokens, -1);
    EXPECT_EQ(w.fresh.cached_tokens, -1);
    EXPECT_EQ(w.world.prompt_tokens + w.fresh.prompt_tokens, 0);
    EXPECT_EQ(p.rewarm(kPrefillWorld, [] { return false; }).prompt_tokens, 0);
    EXPECT_EQ(p.warm_sheet(kPrefillWorld, persona("s")).prompt_tokens, 0);
    EXPECT_TRUE(p.is_warm(persona("s")));
    EXPECT_TRUE(p.warm_persona(kPrefillWorld, persona("s"), [] { return true; }));
    EXPECT_TRUE(llm.calls.empty());
    EXPECT_TRUE(llm.shared_calls.empty());
}

// The backend computed the prefix itself: a warm-up call after it would only
// be trimmed off by the next read-in, and no measuring prefill is needed.
TEST(Prefiller, WarmsTheWorldFromTheSharedPrefixWhenItCounts) {
    PrefillLlm llm;
    llm.shared = timing(300, 0, 0.5);
    llm.replies = {timing(310, 300, 0.01)};
    Prefiller p(&llm, options());
    WorldWarmup w = p.warm_world(kPrefillWorld);
    ASSERT_EQ(llm.shared_calls.size(), 1u);
    EXPECT_EQ(llm.shared_calls[0], persona_preamble(kPrefillWorld));
    EXPECT_TRUE(llm.calls.empty());
    EXPECT_EQ(w.world.prompt_tokens, 300);
    EXPECT_EQ(w.fresh.prompt_tokens, 0);
    EXPECT_DOUBLE_EQ(prefill_rate(w), 600);
}

TEST(Prefiller, MeasuresFreshTextWhenTheBackendDoesNotSayWhatItCached) {
    PrefillLlm llm;
    llm.replies = {timing(320, -1, 0.2), timing(520, -1, 0.4)};
    Prefiller p(&llm, options());
    WorldWarmup w = p.warm_world(kPrefillWorld);
    ASSERT_EQ(llm.calls.size(), 2u);
    expect_warm_up(llm.calls[0], persona_preamble(kPrefillWorld));
    const std::string& measuring = llm.calls[1].messages[0].content;
    std::regex shape(std::regex_replace(persona_preamble(kPrefillWorld), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                     "\n\n-?\\d+ The road from Rattay to Sasau follows the river, .* behind this nonce before\\.");
    EXPECT_TRUE(std::regex_match(measuring, shape)) << measuring;
    EXPECT_EQ(w.world.prompt_tokens, 320);
    EXPECT_EQ(w.fresh.prompt_tokens, 520);
    EXPECT_DOUBLE_EQ(prefill_rate(w), 500);
    // A second warm-up measures behind a new nonce.
    p.warm_world(kPrefillWorld);
    EXPECT_NE(llm.calls[3].messages[0].content, measuring);
}

TEST(Prefiller, PrefillRate) {
    struct Case {
        Timing world, fresh;
        double expected;
    };
    const Case cases[] = {
        {timing(300, 100, 0.5), {}, 400},                    // from the world's own cached count
        {timing(300, 100, 0), {}, 0},                        // no seconds
        {timing(300, 300, 0.5), {}, 0},                      // nothing computed fresh
        {timing(320, -1, 0.2), timing(520, -1, 0.4), 500},   // from the measurement
        {timing(320, -1, 0.2), timing(520, -1, 0), 0},       //
        {timing(320, -1, 0.2), {}, 0},                       // the measurement counted nothing
        {timing(300, 100, 0.5), timing(500, -1, 0.25), 800},  // a measurement wins when it counted
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(prefill_rate({c.world, c.fresh}), c.expected);
}

TEST(Prefiller, RewarmSendsThePrefixOnlyWhereTheSharedPrefixDidNothing) {
    PrefillLlm llm;
    llm.replies = {timing(320, -1, 0.2), timing(330, -1, 0.3)};
    Prefiller p(&llm, options());
    EXPECT_EQ(p.rewarm(kPrefillWorld, [] { return false; }).prompt_tokens, 320);  // nothing shared: the prefill's timing
    ASSERT_EQ(llm.calls.size(), 1u);
    expect_warm_up(llm.calls[0], persona_preamble(kPrefillWorld));
    llm.shared = timing(1, 0, 0.1);
    EXPECT_EQ(p.rewarm(kPrefillWorld, [] { return false; }).prompt_tokens, 1);
    EXPECT_EQ(llm.shared_calls.size(), 2u);
    EXPECT_EQ(llm.calls.size(), 1u);
}

// A rewarm told to stop ends at the first piece or sign of life with an empty Timing.
TEST(Prefiller, ARewarmEndsOnceItsStopSaysSo) {
    PrefillLlm llm;
    llm.replies = {timing(320, -1, 0.2)};
    Prefiller p(&llm, options());
    int asked = 0;
    EXPECT_EQ(p.rewarm(kPrefillWorld, [&] { return ++asked > 0; }).prompt_tokens, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(llm.replies.size(), 1u);
}

TEST(Prefiller, WarmsEachSheetOnceUntilForgotten) {
    PrefillLlm llm;
    llm.replies = {timing(700, -1, 0.3)};
    Prefiller p(&llm, options());
    Persona adam = persona("You are Adam.");
    EXPECT_FALSE(p.is_warm(adam));
    EXPECT_EQ(p.warm_sheet(kPrefillWorld, adam).prompt_tokens, 700);
    ASSERT_EQ(llm.calls.size(), 1u);
    expect_warm_up(llm.calls[0], persona_system_text(kPrefillWorld, adam));
    EXPECT_TRUE(p.is_warm(adam));
    EXPECT_EQ(p.warm_sheet(kPrefillWorld, adam).cached_tokens, -1);  // the empty Timing, nothing sent
    EXPECT_TRUE(p.warm_persona(kPrefillWorld, adam, [] { return true; }));
    EXPECT_EQ(llm.calls.size(), 1u);
    Persona changed = adam;
    changed.sheet += " You limp.";  // a changed sheet counts as cold
    EXPECT_FALSE(p.is_warm(changed));
    p.warm_sheet(kPrefillWorld, changed);
    EXPECT_EQ(llm.calls.size(), 2u);
    p.forget();
    EXPECT_FALSE(p.is_warm(adam));
    EXPECT_TRUE(p.warm_persona(kPrefillWorld, adam, [] { return false; }));
    EXPECT_EQ(llm.calls.size(), 3u);
    expect_warm_up(llm.calls[2], persona_system_text(kPrefillWorld, adam));
    EXPECT_TRUE(p.is_warm(adam));
}

// Where the backend says what its cache holds, that decides alone: a sheet a
// player's call read in is warm, one pushed out since is cold and read in
// again, whatever was warmed here.
TEST(Prefiller, TheCacheDecidesWhereTheBackendSaysWhatItHolds) {
    PrefillLlm llm;
    Prefiller p(&llm, options());
    Persona adam = persona("You are Adam.");
    p.warm_world(kPrefillWorld);
    llm.calls.clear();
    llm.held = {40, 40};
    EXPECT_TRUE(p.is_warm(adam));
    EXPECT_TRUE(p.warm_persona(kPrefillWorld, adam, [] { return false; }));
    EXPECT_EQ(p.warm_sheet(kPrefillWorld, adam).cached_tokens, -1);
    EXPECT_TRUE(llm.calls.empty());
    llm.held = {40, 39};
    EXPECT_FALSE(p.is_warm(adam));
    p.mark_warm(adam);
    EXPECT_FALSE(p.is_warm(adam));
    EXPECT_TRUE(p.warm_persona(kPrefillWorld, adam, [] { return false; }));
    EXPECT_TRUE(p.warm_persona(kPrefillWorld, adam, [] { return false; }));
    EXPECT_EQ(llm.calls.size(), 2u);  // still not in the cache: each warm-up reads it again
    // A backend that cannot say: what was marked counts.
    llm.held = {};
    EXPECT_TRUE(p.is_warm(adam));
    EXPECT_FALSE(p.is_warm(persona("You are Bara.")));
}

TEST(Prefiller, GivesUpAtTheFirstPieceWhenAskedToStop) {
    PrefillLlm llm;
    llm.pieces = {"", "", ""};  // signs of life only
    Prefiller p(&llm, options());
    Persona adam = persona("You are Adam.");
    int asked = 0;
    EXPECT_FALSE(p.warm_persona(kPrefillWorld, adam, [&] { return ++asked > 0; }));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(p.is_warm(adam));
    // A failure of the model passes out and leaves the persona cold.
    llm.fail = true;
    EXPECT_THROW(p.warm_persona(kPrefillWorld, adam, [] { return false; }), std::runtime_error);
    EXPECT_THROW(p.warm_sheet(kPrefillWorld, adam), std::runtime_error);
    EXPECT_FALSE(p.is_warm(adam));
    llm.fail = false;
    EXPECT_TRUE(p.warm_persona(kPrefillWorld, adam, [] { return false; }));
    EXPECT_TRUE(p.is_warm(adam));
}

// An Ollama that answers a one-token warm-up with three pieces has read the
// prompt: each warm-up counts as done. A reply keeps its cut.
TEST(Prefiller, AWarmUpAnsweredPastItsOneTokenIsDone) {
    const std::string line = "{\"message\":{\"role\":\"assistant\",\"content\":\"la \"},\"done\":false}\n";
    test::ScriptedServer server;
    server.on("/api/chat", {test::ScriptedServer::chunks({line, line, line, "{\"done\":true,\"prompt_eval_count\":9}\n"},
                                                          "application/x-ndjson")});
    OllamaLlm llm(server.url());
    Prefiller p(&llm, options());
    Persona adam = persona("You are Adam."), dorota = persona("You are Dorota.");
    EXPECT_NO_THROW(p.warm_world(kPrefillWorld));
    EXPECT_NO_THROW(p.rewarm(kPrefillWorld, [] { return false; }));
    EXPECT_NO_THROW(p.warm_sheet(kPrefillWorld, adam));
    EXPECT_TRUE(p.is_warm(adam));
    EXPECT_TRUE(p.warm_persona(kPrefillWorld, dorota, [] { return false; }));
    EXPECT_TRUE(p.is_warm(dorota));
    EXPECT_EQ(server.seen().size(), 5u);  // the world twice (its cached count unknown), the rewarm, two sheets

    Options one = options();
    one.reply_tokens = 1;
    EXPECT_THROW(llm.chat({{"user", "Hi"}}, one, [](std::string_view) {}), ReplyCut);
}

}  // namespace
}  // namespace wexhollow
