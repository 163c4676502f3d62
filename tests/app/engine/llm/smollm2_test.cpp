// A real model end to end: SmolLM2-135M-Instruct, fetched by the bootstrap,
// answers in the terminal conversation at temperature 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/run/args.hpp"
#include "engine/run/conversation_start.hpp"
#include "engine/llm/llama_llm.hpp"
#include "engine/llm/prefiller.hpp"
#include "engine/run/read_world.hpp"
#include "engine/run/terminal_conversation.hpp"
#include "engine/world/chat_messages.hpp"
#include "support/build_folders.h"
#include "support/processors.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

using test::engine_files::kSmolLm;
using test::engine_files::need_smollm2;

bool printable(const std::string& line) {
    for (unsigned char c : line)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

class SmolLm2 : public testing::Test {
protected:
    void SetUp() override { need_smollm2(); }
    // The sample world's setting, no voice, the most likely token each time.
    static Args sample_args() {
        Args args;
        args.world = std::string(build_source_dir()) + "/data/sample-world/setting.txt";
        args.no_voice = true;
        args.options.temperature = 0;
        args.options.reply_tokens = 32;  // a few sentences, and seconds rather than minutes
        return args;
    }
};

TEST_F(SmolLm2, AnswersInRealSentences) {
    test::use_two_processors();
    Args args = sample_args();
    std::string world = read_world(args.world);
    LlamaLlm llm(kSmolLm, args.options);
    EXPECT_EQ(llm.describe().rfind("llama.cpp in this process, ", 0), 0u);

    std::istringstream in("Good morning. Who are you?\nWhat do you know about the miller?\n");
    testing::internal::CaptureStdout();
    int code = run_terminal_conversation(args, world, terminal_persona(args), llm, in);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);

    std::vector<std::string> said;
    int replies = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("Cross-eyed Adam> ");
        if (at != std::string::npos) said.push_back(line.substr(at + 17));
        if (line.find("    [first sentence") == 0) ++replies;
    }
    EXPECT_EQ(replies, 2) << out;
    EXPECT_GE(said.size(), 3u) << out;  // the replies come split into sentences
    for (const auto& s : said) {
        EXPECT_FALSE(s.empty()) << out;
        EXPECT_TRUE(printable(s)) << s;
        EXPECT_TRUE(std::regex_search(s, std::regex("[A-Za-z]{2,}"))) << s;
    }
    // The second turn reuses the first turn's whole prompt.
    std::regex timing("prefill (\\d+) tok in [0-9.]+s, (\\d+) of them cached");
    std::vector<int> prompt, cached;
    for (std::sregex_iterator it(out.begin(), out.end(), timing), end; it != end; ++it) {
        prompt.push_back(std::stoi((*it)[1]));
        cached.push_back(std::stoi((*it)[2]));
    }
    ASSERT_EQ(prompt.size(), 2u) << out;
    EXPECT_GE(cached[1], prompt[0]) << out;
}

TEST_F(SmolLm2, HoldsThirtyExchangesInASmallContext) {
    // The system text alone is about 630 tokens: from the seventh exchange on,
    // the whole history no longer fits beside the reply.
    test::use_two_processors();
    Args args = sample_args();
    args.options.context_tokens = 1024;
    std::string world = read_world(args.world);
    LlamaLlm llm(kSmolLm, args.options);
    // A backend behind an API estimates from the text; never fewer than a real count.
    auto opening = build_messages(world, terminal_persona(args), {}, "Good morning.");
    EXPECT_GE(llm.Llm::prompt_tokens(opening, args.options), llm.prompt_tokens(opening, args.options));

    const char* asked[] = {"Good morning.", "Who are you?", "What do you do here?", "Is the miller honest?",
                           "Where is the inn?", "What news from Rattay?"};
    std::string input;
    for (int i = 0; i < 30; ++i) input += std::string(asked[i % 6]) + " (" + std::to_string(i + 1) + ")\n";
    std::istringstream in(input);
    testing::internal::CaptureStdout();
    int code = run_terminal_conversation(args, world, terminal_persona(args), llm, in);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.find("[no reply"), std::string::npos) << out;
    std::regex timing("prefill (\\d+) tok in");
    std::vector<int> prompts;
    for (std::sregex_iterator it(out.begin(), out.end(), timing), end; it != end; ++it)
        prompts.push_back(std::stoi((*it)[1]));
    ASSERT_EQ(prompts.size(), 30u) << out;
    for (size_t i = 0; i < prompts.size(); ++i) {
        EXPECT_LE(prompts[i] + 32, 1024) << i << out;
        if (i > 0) {
            EXPECT_GT(prompts[i], prompts[0] + 10) << i << out;  // an earlier exchange is still there
        }
    }
}

// A background call is given up within a batch: a stop that says yes from the
// start leaves less than one batch of the fresh prompt computed, and a later
// stop keeps what was computed for the next call of the same prompt.
TEST_F(SmolLm2, AStopGivesWayInsideABatchAndKeepsWhatWasComputed) {
    test::use_two_processors();
    Args args = sample_args();
    args.options.reply_tokens = 2;
    std::string world = read_world(args.world);
    LlamaLlm llm(kSmolLm, args.options);
    auto messages = build_messages(world, terminal_persona(args), {}, "Good morning.");
    const int32_t prompt = llm.prompt_tokens(messages, args.options);
    ASSERT_GT(prompt, 300);
    struct Stop {};
    auto stopped_once = [&](uint64_t computed) {
        try {
            llm.chat(messages, args.options, [&](std::string_view) {
                if (llm.cached_tokens() >= computed) throw Stop{};
            });
        } catch (const Stop&) {
            return true;
        }
        return false;
    };
    ASSERT_TRUE(stopped_once(0));
    EXPECT_LT(llm.cached_tokens(), 64u);
    ASSERT_TRUE(stopped_once(128));
    uint64_t kept = llm.cached_tokens();
    EXPECT_GE(kept, 128u);
    EXPECT_LT(kept, static_cast<uint64_t>(prompt));
    Timing next = llm.chat(messages, args.options, [](std::string_view) {});
    EXPECT_EQ(next.cached_tokens, static_cast<int32_t>(kept));
}

// Work ahead gives way between pieces of its own: a stop heard once 20 tokens
// past where the call began are computed keeps the two pieces finished by
// then and loses only the one in progress, and the next call of the same
// text goes on from them. The world prefix and a sheet's warm-up alike.
TEST_F(SmolLm2, AGiveWayInWorkAheadKeepsEveryFinishedPiece) {
    test::use_two_processors();
    Args args = sample_args();
    std::string world = read_world(args.world);
    LlamaLlm llm(kSmolLm, args.options);
    Prefiller prefiller(&llm, args.options);
    const Persona adam = terminal_persona(args);
    auto ignore = [](std::string_view) {};
    struct Stop {};
    auto stop_past = [&llm](uint64_t from) {
        return [&llm, from](std::string_view) {
            if (llm.cached_tokens() >= from + 20) throw Stop{};
        };
    };

    EXPECT_THROW(llm.prefill_shared(persona_preamble(world), stop_past(0)), Stop);
    EXPECT_EQ(llm.cached_tokens(), 32u);
    Timing shared = llm.prefill_shared(persona_preamble(world), ignore);
    EXPECT_EQ(shared.cached_tokens, 32);
    ASSERT_GT(shared.prompt_tokens, 300);
    const auto world_tokens = static_cast<uint64_t>(shared.prompt_tokens);

    EXPECT_FALSE(prefiller.warm_persona(world, adam, [&] { return llm.cached_tokens() >= world_tokens + 20; }));
    EXPECT_EQ(llm.cached_tokens(), world_tokens + 32);
    EXPECT_FALSE(prefiller.is_warm(adam));
    Options one = in_background(args.options);
    one.reply_tokens = 1;
    Timing sheet = llm.chat({{"system", persona_system_text(world, adam)}, {"user", "."}}, one, ignore);
    EXPECT_EQ(sheet.cached_tokens, static_cast<int32_t>(world_tokens) + 32);
}

// The world prefix, saved once, serves a conversation after a prompt with
// another system text (a memory fold's) has taken the cache; the sheet it
// pushed out is not taken for warm.
TEST_F(SmolLm2, TheWorldPrefixOutlastsAPromptWithAnotherSystemText) {
    test::use_two_processors();
    Args args = sample_args();
    args.options.reply_tokens = 4;
    std::string world = read_world(args.world);
    LlamaLlm llm(kSmolLm, args.options);
    Prefiller prefiller(&llm, args.options);
    const int32_t world_tokens = prefiller.warm_world(world).world.prompt_tokens;
    ASSERT_GT(world_tokens, 300);
    Persona adam = terminal_persona(args);
    auto never = [] { return false; };
    ASSERT_TRUE(prefiller.warm_persona(world, adam, never));
    EXPECT_TRUE(prefiller.is_warm(adam));
    auto conversation = build_messages(world, adam, {}, "Good morning.");
    auto ignore = [](std::string_view) {};
    EXPECT_GT(llm.chat(conversation, args.options, ignore).cached_tokens, world_tokens);

    const std::vector<Message> fold = {
        {"system", "You keep the memories of " + adam.name + ", and write them as one short paragraph."},
        {"user", "He met Henry at the mill. He lent Henry a knife. Henry gave it back."}};
    llm.chat(fold, args.options, ignore);
    EXPECT_FALSE(prefiller.is_warm(adam));
    EXPECT_GE(llm.chat(conversation, args.options, ignore).cached_tokens, world_tokens);

    llm.chat(fold, args.options, ignore);
    ASSERT_TRUE(prefiller.warm_persona(world, adam, never));
    EXPECT_TRUE(prefiller.is_warm(adam));
}

}  // namespace
}  // namespace wexhollow
