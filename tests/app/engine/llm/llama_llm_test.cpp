// The in-process model on tiny random-weight models: the prompt cache and its
// reuse, what an exception leaves cached, the reload after a failed removal,
// sliding-window reuse, the context budget, grammars and pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/llm/llama_llm.hpp"
#include "support/engine_files.hpp"
#include "support/processors.hpp"
#include "support/stderr_capture.hpp"

namespace wexhollow {
namespace {

using test::engine_files::kFixtures;
const std::string kLlama = kFixtures + "/tiny-llama.gguf";
const std::string kGemmaSwa = kFixtures + "/tiny-gemma-swa.gguf";
const std::string kPeaky = kFixtures + "/tiny-llama-peaky.gguf";

using Messages = std::vector<Message>;

Options greedy(int32_t reply_tokens) {
    Options o;
    o.temperature = 0;
    o.reply_tokens = reply_tokens;
    return o;
}

std::string text_of(int n, const std::string& seed) {
    std::string out;
    while (static_cast<int>(out.size()) < n) out += seed + " " + std::to_string(out.size()) + ", ";
    return out.substr(0, static_cast<size_t>(n));
}

Messages chat_of(const std::string& system, const std::string& user) { return {{"system", system}, {"user", user}}; }

struct Reply {
    Timing timing;
    std::string text;
};

void ignore_pieces(std::string_view) {}

Reply llama_ask(Llm& llm, const Messages& messages, const Options& options) {
    Reply r;
    r.timing = llm.chat(messages, options, [&r](std::string_view piece) { r.text.append(piece); });
    return r;
}

// What a model that starts with nothing cached answers.
std::string fresh_reply(const std::string& model, const Messages& messages, const Options& options) {
    LlamaLlm fresh(model, Options{});
    return llama_ask(fresh, messages, options).text;
}

class InProcessModel : public testing::Test {
protected:
    void SetUp() override { test::use_two_processors(); }
};

TEST_F(InProcessModel, TheSameChatTwiceComputesOneToken) {
    LlamaLlm llm(kLlama, Options{});
    auto messages = chat_of(text_of(300, "the mill"), "hello");
    Reply first = llama_ask(llm, messages, greedy(8));
    EXPECT_EQ(first.timing.cached_tokens, 0);
    EXPECT_GT(first.timing.prompt_tokens, 300);
    Reply second = llama_ask(llm, messages, greedy(8));
    EXPECT_EQ(second.timing.prompt_tokens, first.timing.prompt_tokens);
    EXPECT_EQ(second.timing.cached_tokens, first.timing.prompt_tokens - 1);
    EXPECT_EQ(second.text, first.text);
    EXPECT_FALSE(second.timing.guessed);

    // Nothing to generate: the prompt is computed and stays cached.
    auto other = chat_of(text_of(200, "the ford"), "hi");
    Reply none = llama_ask(llm, other, greedy(0));
    EXPECT_EQ(none.timing.reply_tokens, 0);
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(llm.cached_tokens(), static_cast<uint64_t>(none.timing.prompt_tokens));
}

// The token at the reply limit is handed on but not decoded, as nothing is
// sampled after it: the cache ends before it and says so, and a call that
// reads the reply back answers as a model that computed everything afresh.
TEST_F(InProcessModel, TheTokenAtTheReplyLimitIsNotDecoded) {
    LlamaLlm llm(kLlama, Options{});
    auto messages = chat_of(text_of(200, "the weir"), "hello");
    Reply reply;
    for (int32_t limit : {1, 6}) {
        reply = llama_ask(llm, messages, greedy(limit));
        ASSERT_EQ(reply.timing.reply_tokens, limit);
        EXPECT_EQ(llm.cached_tokens(), static_cast<uint64_t>(reply.timing.prompt_tokens + limit - 1)) << limit;
    }
    Messages next = messages;
    next.push_back({"assistant", reply.text});
    next.push_back({"user", "and then?"});
    EXPECT_EQ(llama_ask(llm, next, greedy(6)).text, fresh_reply(kLlama, next, greedy(6)));
}

// An exception out of the piece callback leaves cached what was decoded, and
// the memory really holds it: the next call reuses it and answers like a
// model that computed everything afresh.
// A stop is checked inside a batch too: one that says yes from the start
// leaves nothing of the first batch computed, and one that comes later keeps
// the batches before it for the next call of the same prompt. A player's
// prompt goes in batches of 64, work ahead in pieces of 16, so a stop heard
// after 40 tokens keeps 64 of the one and 48 of the other.
TEST_F(InProcessModel, AThrowingPieceCallbackLeavesWhatWasDecoded) {
    struct Case {
        bool background;
        int stop_from;        // throw at the first empty piece once this many tokens are cached; -1: at the first text
        int expected_cached;  // -1: the whole prompt
    };
    const Case cases[] = {{false, 0, 0},   {false, 64, 64}, {false, 192, 192}, {false, -1, -1}, {false, 40, 64},
                          {true, 0, 0},    {true, 40, 48},  {true, 192, 192},  {true, -1, -1}};
    auto messages = chat_of(text_of(400, "the smith"), "hello there");
    std::string expected = fresh_reply(kLlama, messages, greedy(6));
    ASSERT_FALSE(expected.empty());
    for (const auto& c : cases) {
        Options options = greedy(6);
        options.background = c.background;
        LlamaLlm llm(kLlama, Options{});
        struct Stop {};
        std::string said = test::stderr_of([&] {
            try {
                llm.chat(messages, options, [&](std::string_view piece) {
                    if (piece.empty() ? c.stop_from >= 0 && llm.cached_tokens() >= static_cast<uint64_t>(c.stop_from)
                                      : c.stop_from < 0)
                        throw Stop{};
                });
                ADD_FAILURE() << "did not throw at " << c.stop_from << (c.background ? " ahead" : "") << (c.background ? " ahead" : "");
            } catch (const Stop&) {
            }
        });
        EXPECT_EQ(said, "") << c.stop_from << (c.background ? " ahead" : "");  // an abort asked for is no failure to report
        uint64_t left = llm.cached_tokens();
        Reply again = llama_ask(llm, messages, options);
        int expected_cached = c.expected_cached < 0 ? again.timing.prompt_tokens - 1 : c.expected_cached;
        EXPECT_EQ(again.timing.cached_tokens, expected_cached) << c.stop_from << (c.background ? " ahead" : "");
        if (c.stop_from >= 0) {
            EXPECT_EQ(left, static_cast<uint64_t>(expected_cached)) << c.stop_from << (c.background ? " ahead" : "");
        }
        EXPECT_EQ(again.text, expected) << c.stop_from << (c.background ? " ahead" : "");
    }
    // And what cached_tokens says right after the exception.
    LlamaLlm llm(kLlama, Options{});
    try {
        llm.chat(messages, greedy(6), [](std::string_view piece) {
            if (!piece.empty()) throw std::runtime_error("enough");
        });
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(llm.cached_tokens(), static_cast<uint64_t>(llama_ask(llm, messages, greedy(0)).timing.prompt_tokens));
}

TEST_F(InProcessModel, AFailedRemovalReloadsTheSharedPrefix) {
    const std::string world = text_of(500, "Rattay");
    const auto sheet_a = chat_of(world + "You are Ota.", "hello");
    const auto sheet_b = chat_of(world + "You are Marta, who keeps bees.", "good day");
    const auto elsewhere = chat_of(text_of(500, "Sasau") + "You are Ota.", "hello");
    struct Case {
        const char* what;
        bool shared;
        Messages next;
        bool reloaded;
    };
    const Case cases[] = {
        {"a prompt that begins with the shared prefix", true, sheet_b, true},
        {"a prompt that does not", true, elsewhere, false},
        {"nothing shared saved", false, sheet_b, false},
    };
    Options options = greedy(6);
    for (const auto& c : cases) {
        LlamaLlm llm(kLlama, Options{});
        int32_t shared_tokens = c.shared ? llm.prefill_shared(world, ignore_pieces).prompt_tokens : 0;
        llama_ask(llm, sheet_a, options);
        std::vector<int32_t> trims;
        llm.set_trim_step([&trims](int32_t keep) {
            trims.push_back(keep);
            return false;
        });
        Reply r = llama_ask(llm, c.next, options);
        EXPECT_EQ(trims.size(), 1u) << c.what;
        EXPECT_EQ(r.timing.cached_tokens, c.reloaded ? shared_tokens : 0) << c.what;
        EXPECT_EQ(r.text, fresh_reply(kLlama, c.next, options)) << c.what;
        llm.set_trim_step(nullptr);  // llama.cpp's own again: the reload left a sound cache
        EXPECT_EQ(llama_ask(llm, c.next, options).timing.cached_tokens, r.timing.prompt_tokens - 1) << c.what;
    }
}

TEST_F(InProcessModel, SharedPrefixComputesOnlyWhatIsNew) {
    LlamaLlm llm(kLlama, Options{});
    const std::string world = text_of(300, "Kuttenberg");
    Timing first = llm.prefill_shared(world, ignore_pieces);
    EXPECT_GT(first.prompt_tokens, 300);
    EXPECT_EQ(first.cached_tokens, 0);
    EXPECT_EQ(llm.cached_tokens(), static_cast<uint64_t>(first.prompt_tokens));
    Timing again = llm.prefill_shared(world, ignore_pieces);
    EXPECT_EQ(again.prompt_tokens, first.prompt_tokens);
    EXPECT_EQ(again.cached_tokens, first.prompt_tokens - 1);
    // Every prompt that begins with the prefix finds it.
    Reply r = llama_ask(llm, chat_of(world + "You are Ota.", "hi"), greedy(2));
    EXPECT_EQ(r.timing.cached_tokens, first.prompt_tokens);
    // A prompt with another system text takes the cache; the saved state then
    // serves the next prompt that begins with the prefix, and the prefix's own
    // warm-up, instead of their computing it again.
    const auto other = chat_of(text_of(200, "the fold"), "hi");
    const auto marta = chat_of(world + "You are Marta.", "hi");
    llama_ask(llm, other, greedy(2));
    Reply after = llama_ask(llm, marta, greedy(2));
    EXPECT_EQ(after.timing.cached_tokens, first.prompt_tokens);
    EXPECT_EQ(after.text, fresh_reply(kLlama, marta, greedy(2)));
    llama_ask(llm, other, greedy(2));
    EXPECT_EQ(llm.prefill_shared(world, ignore_pieces).cached_tokens, first.prompt_tokens - 1);

    // A prefix larger than the context fails in words, not in llama.cpp's abort.
    Options small;
    small.context_tokens = 256;
    LlamaLlm tight(kLlama, small);
    try {
        tight.prefill_shared(text_of(600, "Kuttenberg"), ignore_pieces);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "llama.cpp could not prefill the shared prefix");
    }
    EXPECT_EQ(tight.cached_tokens(), 0u);
    EXPECT_EQ(llama_ask(tight, chat_of("Short.", "hi"), greedy(2)).timing.cached_tokens, 0);
}

// A long prompt runs past what a window-sized cache keeps; a later prompt
// that shares only its beginning, and whose reply is written right after it,
// must still be answered as if computed afresh.
TEST_F(InProcessModel, SlidingWindowReuseStaysCorrect) {
    const std::string common = text_of(300, "the bridge");
    const auto first = chat_of(common + text_of(1500, "the toll"), "hello");
    Options options = greedy(16);
    for (const std::string& tail : {std::string(), std::string("You are Ota."), text_of(100, "the ferry")}) {
        LlamaLlm llm(kGemmaSwa, Options{});
        const auto second = chat_of(common + tail, "hello");
        ASSERT_GT(llama_ask(llm, first, options).timing.prompt_tokens, 1800);
        Reply b = llama_ask(llm, second, options);
        EXPECT_GT(b.timing.cached_tokens, 300) << tail;  // reused, not recomputed
        EXPECT_EQ(b.text, fresh_reply(kGemmaSwa, second, options)) << tail;
    }
}

TEST_F(InProcessModel, APromptOverTheBudgetFailsBeforeTouchingTheCache) {
    LlamaLlm llm(kLlama, Options{});
    auto messages = chat_of(text_of(3900, "long road"), "hello");
    int32_t prompt = llama_ask(llm, messages, greedy(0)).timing.prompt_tokens;
    ASSERT_GT(prompt + 512, 4096);
    EXPECT_EQ(llm.prompt_tokens(messages, greedy(512)), prompt);  // the count a prompt is fitted by
    uint64_t cached = llm.cached_tokens();
    try {
        llama_ask(llm, messages, greedy(512));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the prompt is " + std::to_string(prompt) +
                                             " tokens and the reply wants 512, which is more than the 4096 this "
                                             "context holds");
    }
    EXPECT_EQ(llm.cached_tokens(), cached);
    // Exactly full is allowed.
    EXPECT_NO_THROW(llama_ask(llm, messages, greedy(4096 - prompt)));
}

TEST_F(InProcessModel, DescribesTheModel) {
    struct Case {
        std::string model;
        bool cpu_only;
        std::string line;
    };
    const Case cases[] = {
        {kLlama, true, "llama.cpp in this process, Tiny Llama on the CPU"},
        {kGemmaSwa, true, "llama.cpp in this process, gemma3 2x64 on the CPU"},  // no name: arch and size
        {kPeaky, true, "llama.cpp in this process, llama on the CPU"},          // no size label either
        // --gpu, but the build has only llama.cpp's CPU backend.
        {kLlama, false, "llama.cpp in this process, Tiny Llama on the CPU, as this build has no GPU backend"},
    };
    for (const auto& c : cases) {
        Options o;
        o.cpu_only = c.cpu_only;
        EXPECT_EQ(LlamaLlm(c.model, o).describe(), c.line);
    }
}

TEST_F(InProcessModel, LoadFailuresSayWhatWentWrong) {
    try {
        LlamaLlm llm("nowhere/at-all.gguf", Options{});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no model file at nowhere/at-all.gguf");
    }
}

// The command model's grammar and reply budget: whatever the weights prefer,
// every sampled reply is a line the grammar accepts.
TEST_F(InProcessModel, TheGrammarConstrainsEverySampledReply) {
    const std::string grammar =
        "root ::= (\"NONE\" | (\"LOCATE: \" | \"FOLLOW: \" | \"TRAVEL: \") target) \"\\n\"?\n"
        "target ::= [A-Za-z0-9'\" .,-]{1,48}\n";
    const std::regex accepted("(NONE|(LOCATE: |FOLLOW: |TRAVEL: )[A-Za-z0-9'\" .,-]{1,48})\n?");
    const double temperatures[] = {0.7, 1.0, 1.5};
    std::set<std::string> seen;
    for (const std::string& model : {kLlama, kGemmaSwa, kPeaky}) {
        Options o;
        o.context_tokens = 1024;
        LlamaLlm llm(model, o);
        o.reply_tokens = 32;
        o.grammar = grammar;
        for (int i = 0; i < 30; ++i) {
            o.temperature = temperatures[i % 3];
            Reply r = llama_ask(llm, chat_of("Extract the command.", "Player: take me to the mill"), o);
            EXPECT_TRUE(std::regex_match(r.text, accepted)) << model << ": [" << r.text << "]";
            seen.insert(r.text);
        }
    }
    EXPECT_GT(seen.size(), 10u);  // sampled, not one fixed answer
}

TEST_F(InProcessModel, ABadGrammarFailsAfterThePromptIsCached) {
    LlamaLlm llm(kLlama, Options{});
    for (const std::string& grammar : {std::string("root ::= (\"a\""), std::string("start ::= \"a\"\n")}) {
        Options o = greedy(4);
        o.grammar = grammar;
        try {
            llama_ask(llm, chat_of("Say a.", "go"), o);
            FAIL() << grammar;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "llama.cpp could not parse the GBNF grammar");
        }
        EXPECT_EQ(llm.cached_tokens(), static_cast<uint64_t>(llama_ask(llm, chat_of("Say a.", "go"), greedy(0))
                                                                   .timing.prompt_tokens));
    }
}

// Pieces end on character boundaries (a lead byte decides a character's
// length), and an unfinished character at the end is dropped.
TEST_F(InProcessModel, PiecesNeverSplitACharacter) {
    auto length_of = [](unsigned char lead) -> size_t {
        return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    };
    LlamaLlm llm(kLlama, Options{});
    Options o;
    o.temperature = 1.5;
    o.reply_tokens = 64;
    o.top_k = 0;
    int multi_byte = 0;
    for (int i = 0; i < 12; ++i) {
        std::vector<std::string> pieces;
        llm.chat(chat_of("Speak.", "go " + std::to_string(i)), o, [&](std::string_view p) {
            if (!p.empty()) pieces.emplace_back(p);
        });
        for (const auto& piece : pieces) {
            size_t at = 0;
            while (at < piece.size()) {
                size_t n = length_of(static_cast<unsigned char>(piece[at]));
                multi_byte += n > 1;
                at += n;
            }
            EXPECT_EQ(at, piece.size()) << "a piece ends inside a character";
        }
    }
    EXPECT_GT(multi_byte, 0) << "no multi-byte character was ever made";
}

// Time spent waiting on the hold predicate is counted apart, and only that:
// time inside the piece callback is not held time.
TEST_F(InProcessModel, HeldTimeIsOnlyTheWaiting) {
    LlamaLlm llm(kLlama, Options{});
    int polls = 0;
    llm.set_hold([&polls] { return ++polls <= 4; });  // true at the first poll and three more
    int pieces = 0;
    Timing t = llm.chat(chat_of(text_of(300, "the bell"), "hi"), greedy(4), [&pieces](std::string_view piece) {
        if (piece.empty()) return;
        ++pieces;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    });
    ASSERT_GT(pieces, 0);
    EXPECT_GT(polls, 4);
    EXPECT_GE(t.held_seconds, 0.025);  // three 10 ms sleeps
    // Counting the callback too would give at least 0.025 + 0.04 per piece; a
    // loaded machine or a sanitizer build only stretches the three sleeps.
    EXPECT_LT(t.held_seconds, 0.025 + 0.039 * pieces);
    EXPECT_GE(t.reply_seconds, 0.039 * pieces);  // the callback's time is the reply's
}

// A call held for the voice still runs its check: what the check throws ends
// it while the hold still holds.
TEST_F(InProcessModel, AHeldCallEndsWhenItsCheckThrows) {
    LlamaLlm llm(kLlama, Options{});
    bool held = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    llm.set_hold([&] {
        held = true;
        return std::chrono::steady_clock::now() < until;
    });
    struct GaveUp {};
    bool while_held = false;
    EXPECT_THROW(llm.chat(chat_of(text_of(300, "the bell"), "hi"), greedy(4),
                          [&](std::string_view) {
                              if (!held) return;
                              while_held = std::chrono::steady_clock::now() < until;
                              throw GaveUp{};
                          }),
                 GaveUp);
    EXPECT_TRUE(while_held);
}

}  // namespace
}  // namespace wexhollow
