// The terminal conversation against a scripted model: what each turn prints,
// what it remembers, and a model that fails on one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/engine/voice/scripted_clones.hpp"
#include "app/engine/voice/test_devices.hpp"
#include "engine/bounded_lines.hpp"
#include "engine/llm/llama_llm.hpp"
#include "engine/run/terminal_conversation.hpp"
#include "engine/voice/speaker.hpp"
#include "engine/world/chat_messages.hpp"
#include "support/engine_files.hpp"
#include "support/process.hpp"
#include "support/processors.hpp"
#include "support/scoped_env.hpp"

namespace wexhollow {
namespace {

// The first message of the world warm-up is this world's persona preamble, which is how
// TerminalLlm tells that warm-up from the sheet's.
const std::string kTerminalWorld = "Rattay, 1403.";

// One scripted reply: pieces handed to the caller in order, the timing returned, and optionally an
// error raised once the pieces are out.
struct Turn {
    Turn(std::vector<std::string> p, Timing t = {}, std::string f = {})
        : pieces(std::move(p)), timing(t), fails_with(std::move(f)) {}
    std::vector<std::string> pieces;
    Timing timing;
    std::string fails_with;  // non-empty: throw after the pieces
};

// Answers each real request with the next Turn in the deque, so a test needs one Turn per line it
// expects the model to be asked. Requests with at most one reply token count as warm-ups and
// consume no Turn: the world's returns an empty Timing and the sheet's returns sheet_warm. asked
// keeps every real prompt so tests can check the history sent.
struct TerminalLlm : Llm {
    bool caches = true;
    std::deque<Turn> turns;
    int warm_ups = 0;
    std::vector<std::vector<Message>> asked;

    Timing chat(const std::vector<Message>& m, const Options& o, const PieceCallback& on_piece) override {
        if (o.reply_tokens <= 1) {
            ++warm_ups;
            return m.front().content == persona_preamble(kTerminalWorld) ? Timing{} : sheet_warm;
        }
        asked.push_back(m);
        Turn t = turns.front();
        turns.pop_front();
        for (const auto& p : t.pieces) on_piece(p);
        // Thrown after the pieces, so the text streamed before the failure is already printed.
        if (!t.fails_with.empty()) throw std::runtime_error(t.fails_with);
        return t.timing;
    }
    std::string describe() override { return "scripted"; }
    bool caches_prompt() override { return caches; }
    // Reports max(prewarmed, 0) and prewarmed itself; at the default of -1 that is 0 and -1.
    CachedPrefix cached_prefix(std::string_view) override { return {std::max(prewarmed, 0), prewarmed}; }
    Timing prefill_shared(std::string_view, const PieceCallback&) override { return world_warm; }
    int32_t prewarmed = -1;  // the world and sheet tokens cached after the pre-warm
    Timing world_warm, sheet_warm;  // what the warm-ups of the world prefix and the sheet report
};

// The sheet "You are Adam." is 13 characters, the figure in the "sheet 13 chars" line.
Persona adam_persona() {
    Persona adam;
    adam.name = "Adam";
    adam.sheet = "You are Adam.";
    return adam;
}

std::string converse(TerminalLlm& llm, const std::string& input, Args args = {}, Speaker* voice = nullptr) {
    Persona adam = adam_persona();
    std::ostringstream out;
    std::istringstream in(input);
    // Points std::cout at a string stream for the run and then puts the old buffer back, so
    // everything the conversation prints is returned. A run must end with code 0.
    auto* was = std::cout.rdbuf(out.rdbuf());
    int code = run_terminal_conversation(args, kTerminalWorld, adam, llm, in, voice);
    std::cout.rdbuf(was);
    EXPECT_EQ(code, 0);
    return out.str();
}

// What comes after the prefill lines.
std::string turns_of(const std::string& out) {
    // The first blank line ends the prefill lines; without one, the whole output is returned.
    size_t at = out.find("\n\n");
    return at == std::string::npos ? out : out.substr(at + 2);
}

Timing terminal_timing(int32_t prompt, int32_t cached, double prompt_s, int32_t reply, double reply_s, double held) {
    Timing t;
    t.prompt_tokens = prompt;
    t.cached_tokens = cached;
    t.prompt_seconds = prompt_s;
    t.reply_tokens = reply;
    t.reply_seconds = reply_s;
    t.held_seconds = held;
    return t;
}

TEST(TerminalConversation, PrefillsThenEndsAtTheEndOfInput) {
    TerminalLlm llm;
    // Empty input ends the run at the first prompt, after both warm-ups.
    std::string out = converse(llm, "");
    std::regex shape(
        "sheet 13 chars\n"
        "prefilled the world in \\d+\\.\\d\\ds \\(0 tokens\\)\n"
        "prefilled Adam in \\d+\\.\\d\\ds \\(0 tokens\\)\n\n"
        "you> ");
    EXPECT_TRUE(std::regex_match(out, shape)) << out;
    EXPECT_EQ(llm.warm_ups, 2);  // the world prefix, then the sheet

    TerminalLlm api;
    api.caches = false;
    // A model that caches no prompt is treated as an API: no warm-up is sent, and the prefill
    // lines give way to one line saying so.
    EXPECT_EQ(converse(api, ""), "sheet 13 chars\nnothing prefilled: the model is an API\n\nyou> ");
    EXPECT_EQ(api.warm_ups, 0);
}

// A warm-up's timing: prompt_seconds is the given time, and restored_tokens is how many tokens
// came back from the state cache.
Timing warm_timing(int32_t prompt, int32_t cached, int32_t restored, double seconds) {
    Timing t = terminal_timing(prompt, cached, seconds, 0, 0, 0);
    t.restored_tokens = restored;
    return t;
}

// A start that reads the world and the sheet's head back from the state
// cache says so, with the restore's own time: the wall time around it holds
// whatever else the warm-up does.
TEST(TerminalConversation, ThePrefillLinesSayWhatTheStateCacheGaveBack) {
    struct Case {
        const char* name;
        Timing world, sheet;
        const char* expected;  // "T" for the wall clock's figure
    };
    // In the restored case, the world line shows the restore's own 1.25 s, while the sheet line
    // keeps the wall clock. The sheet's 610 tokens split as 600 restored and 610 - 600 = 10
    // computed fresh.
    const Case cases[] = {
        {"computed",
         warm_timing(400, 0, 0, 3.5),
         warm_timing(610, 400, 0, 9.25),
         "prefilled the world in Ts (400 tokens)\n"
         "prefilled Adam in Ts (610 tokens)\n\n"},
        {"restored",
         warm_timing(400, 400, 400, 1.25),
         warm_timing(610, 600, 600, 0.75),
         "restored the world from the state cache in 1.25s (400 tokens)\n"
         "prefilled Adam in Ts (610 tokens: 600 restored from the state cache, 10 computed fresh)\n\n"},
    };
    for (const auto& c : cases) {
        TerminalLlm llm;
        llm.world_warm = c.world;
        llm.sheet_warm = c.sheet;
        std::string out = converse(llm, "");
        // Escapes the dots, brackets and parentheses of the expected text, then turns each "in Ts"
        // into a pattern for any time with two decimals. "in Ts" holds none of the escaped
        // characters, so it survives the first step.
        std::string shape = std::regex_replace(std::string("sheet 13 chars\n") + c.expected + "you> ",
                                               std::regex(R"([.()\[\]])"), R"(\$&)");
        shape = std::regex_replace(shape, std::regex("in Ts"), R"(in \d+\.\d\ds)");
        EXPECT_TRUE(std::regex_match(out, std::regex(shape))) << c.name << "\n" << out;
    }
}

// A real model over one state cache folder: the second start reads back the
// world the first computed, and the sheet's head, and computes only the rest.
TEST(TerminalConversation, ASecondStartSaysWhatTheStateCacheGaveBack) {
    test::use_two_processors();
    test::TempDir dir;
    Args args;
    args.options.temperature = 0;
    Persona adam = adam_persona();
    // Sets the stable head to the whole sheet; the second start still computes some tokens fresh,
    // as checked below.
    adam.stable_head = adam.sheet.size();
    auto start = [&] {
        LlamaLlm llm(test::engine_files::kTinyLlama, args.options, {dir / "states", kStateCacheDefaultBytes});
        std::ostringstream out;
        std::istringstream in("");
        auto* was = std::cout.rdbuf(out.rdbuf());
        run_terminal_conversation(args, kTerminalWorld, adam, llm, in);
        std::cout.rdbuf(was);
        return out.str();
    };
    // Both starts use the same states folder, so the second finds what the first stored.
    const std::string first = start(), second = start();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first, m, std::regex("\nprefilled the world in \\d+\\.\\d\\ds \\((\\d+) tokens\\)\n")))
        << first;
    const int world = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_search(first, m, std::regex("\nprefilled Adam in \\d+\\.\\d\\ds \\((\\d+) tokens\\)\n\n")))
        << first;
    const int sheet = std::stoi(m[1]);
    EXPECT_GT(sheet, world);

    EXPECT_TRUE(std::regex_search(
        second, std::regex("\nrestored the world from the state cache in \\d+\\.\\d\\ds \\(" + std::to_string(world) +
                           " tokens\\)\n")))
        << second;
    ASSERT_TRUE(std::regex_search(second, m,
                                  std::regex("\nprefilled Adam in \\d+\\.\\d\\ds \\(" + std::to_string(sheet) +
                                             " tokens: (\\d+) restored from the state cache, (\\d+) computed fresh\\)\n\n")))
        << second;
    const int restored = std::stoi(m[1]), fresh = std::stoi(m[2]);
    // The restored count must pass the world's, so part of the sheet came back too. Restored plus
    // fresh must make up the sheet's total from the first start.
    EXPECT_GT(restored, world);
    EXPECT_GT(fresh, 0);
    EXPECT_EQ(restored + fresh, sheet);
}

// The clock's part of the timing line: a run on a busy machine may take a
// few milliseconds.
std::string without_clock(const std::string& text) {
    // Replaces the measured first-audio or first-sentence time and the whole-reply time with T,
    // the only figures that depend on the clock.
    std::string out = std::regex_replace(text, std::regex("first (audio|sentence) \\d+\\.\\d\\ds"), "first $1 T");
    return std::regex_replace(out, std::regex("whole reply \\d+\\.\\d\\ds"), "whole reply T");
}

TEST(TerminalConversation, TheTimingLine) {
    struct Case {
        const char* name;
        bool caches;
        std::vector<Turn> turns;
        std::string expected;  // what follows the first prompt, the clock left out
    };
    const std::string line = "    [first sentence T, whole reply T, prefill ";
    const std::string hi = "Adam> Hi.\n" + line;
    // Worked figures: 40 tokens in 2.0 s is 20 tok/s, and 3 in 0.5 s is 6 tok/s. A reply with
    // nothing shown gives a first sentence of -1.00s. Held time of 0.05 s is left out and 0.06 s
    // is shown; 12.345678 s is cut to the four characters "12.3". A 2.5 s prefill on the opening
    // line of a caching model brings the pre-warm note, 2.01 s on a later line brings the reuse
    // warning, and an API gets neither.
    const Case cases[] = {
        {"a reply with no text",
         true,
         {{{}, {}}},
         "    [first sentence -1.00s, whole reply T, prefill 0 tok in 0.00s, 0 tok out at 0 tok/s]\n"},
        {"counts, cache and rate",
         true,
         {{{"Hi."}, terminal_timing(120, 100, 0.25, 40, 2.0, 0)}},
         hi + "120 tok in 0.25s, 100 of them cached, 40 tok out at 20 tok/s]\n"},
        {"held 0.05 s says nothing",
         true,
         {{{"Hi."}, terminal_timing(1, -1, 0, 1, 0, 0.05)}},
         hi + "1 tok in 0.00s, 1 tok out at 0 tok/s]\n"},
        {"held 0.06 s stood aside",
         true,
         {{{"Hi."}, terminal_timing(1, -1, 0, 1, 0, 0.06)}},
         hi + "1 tok in 0.00s, 1 tok out at 0 tok/s, stood aside 0.06s while the voice spoke]\n"},
        {"held shows four characters",
         true,
         {{{"Hi."}, terminal_timing(1, -1, 0, 1, 0, 12.345678)}},
         hi + "1 tok in 0.00s, 1 tok out at 0 tok/s, stood aside 12.3s while the voice spoke]\n"},
        {"a slow first line on a caching model",
         true,
         {{{"Hi."}, terminal_timing(900, -1, 2.5, 3, 0.5, 0)}},
         hi + "900 tok in 2.50s, 3 tok out at 6 tok/s]\n"
              "    [the pre-warm was not reused, so this model pays for the character sheet on the opening line]\n"},
        {"a slow later line",
         true,
         {{{"Hi."}, terminal_timing(9, -1, 0.1, 3, 0.5, 0)}, {{"Yes."}, terminal_timing(900, -1, 2.01, 3, 0.5, 0)}},
         hi + "9 tok in 0.10s, 3 tok out at 6 tok/s]\nyou> Adam> Yes.\n" + line +
             "900 tok in 2.01s, 3 tok out at 6 tok/s]\n"
             "    [warning: prefix reuse has stopped; every line is now paying for the whole prompt]\n"},
        {"an API is never warned about",
         false,
         {{{"Hi."}, terminal_timing(900, -1, 2.5, 3, 0.5, 0)}},
         hi + "900 tok in 2.50s, 3 tok out at 6 tok/s]\n"},
    };
    for (const auto& c : cases) {
        TerminalLlm llm;
        llm.caches = c.caches;
        llm.turns.assign(c.turns.begin(), c.turns.end());
        std::string input;
        // One input line per scripted turn, so every turn is used and the run ends at the next
        // prompt.
        for (size_t i = 0; i < c.turns.size(); ++i) input += "line\n";
        EXPECT_EQ(without_clock(turns_of(converse(llm, input))), "you> " + c.expected + "you> ") << c.name;
    }
}

// The first figure is the first audio only where a voice speaks; with none
// it is when the first sentence was shown.
TEST(TerminalConversation, TheFirstFigureIsAudioOnlyWithAVoice) {
    // Both variables are cleared for the test's span, so the caller's environment does not reach
    // the speaker.
    test::ScopedEnv lead{"QWEN_LEAD_MS", nullptr};
    test::ScopedEnv off{"QWEN_OFF", nullptr};
    test::TempDir voices;
    test::ScriptedEngine engine;
    test::InstantDevice device;
    Speaker speaker("bm_p286", voices.path(), std::filesystem::path());
    struct Case {
        const char* name;
        Speaker* voice;
        const char* first;
    };
    // Without a voice, the first figure is when the first sentence appeared; with one, it is the
    // first audio.
    const Case cases[] = {{"no voice", nullptr, "    [first sentence T, whole reply T, "},
                          {"a voice", &speaker, "    [first audio T, whole reply T, "}};
    for (const auto& c : cases) {
        TerminalLlm llm;
        llm.turns = {{{"Hi."}, {}}};
        std::string out = without_clock(turns_of(converse(llm, "line\n", {}, c.voice)));
        EXPECT_EQ(out.rfind("you> Adam> Hi.\n" + std::string(c.first), 0), 0u) << c.name << "\n" << out;
    }
    // Waits until the speaker is idle before the test's objects are destroyed.
    speaker.wait_idle();
}

// A slow machine takes seconds for a line's own tokens: only a cache that
// served less than the world and sheet the pre-warm put in it is warned about.
TEST(TerminalConversation, WarnsOnlyWhenThePrewarmedPrefixWasLost) {
    struct Case {
        const char* name;
        int32_t prewarmed;
        std::vector<Turn> turns;
        const char* warning;  // nullptr: none
    };
    // With 480 prewarmed tokens, 505 cached covers them, so there is no warning. 3 cached falls
    // short and 3.0 s is slow, so the note comes on the first line and the warning on a later one.
    // 3 cached at 0.5 s is quick and says nothing. With no cached count (-1), 3.0 s alone is
    // enough to warn.
    const Case cases[] = {
        {"world and sheet cached, 3 s", 480, {{{"Hi."}, terminal_timing(520, 505, 3.0, 3, 0.5, 0)}}, nullptr},
        {"the prefix lost on the first line", 480, {{{"Hi."}, terminal_timing(520, 3, 3.0, 3, 0.5, 0)}},
         "[the pre-warm was not reused"},
        {"the prefix lost later",
         480,
         {{{"Hi."}, terminal_timing(520, 505, 3.0, 3, 0.5, 0)}, {{"Yes."}, terminal_timing(540, 3, 3.0, 3, 0.5, 0)}},
         "[warning: prefix reuse has stopped"},
        {"lost, but quick", 480, {{{"Hi."}, terminal_timing(520, 3, 0.5, 3, 0.5, 0)}}, nullptr},
        {"no cached count: the time alone", -1, {{{"Hi."}, terminal_timing(520, -1, 3.0, 3, 0.5, 0)}},
         "[the pre-warm was not reused"},
    };
    for (const auto& c : cases) {
        TerminalLlm llm;
        llm.prewarmed = c.prewarmed;
        llm.turns.assign(c.turns.begin(), c.turns.end());
        std::string input;
        for (size_t i = 0; i < c.turns.size(); ++i) input += "line\n";
        std::string out = turns_of(converse(llm, input));
        // Both warnings contain "reuse", so its absence proves neither was given.
        EXPECT_EQ(out.find("reuse") != std::string::npos, c.warning != nullptr) << c.name << "\n" << out;
        if (c.warning) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << c.name << "\n" << out;
        }
    }
}

TEST(TerminalConversation, ALineThatLeavesHistoryOutIsNotWarnedAbout) {
    TerminalLlm llm;
    llm.turns = {{{"Hi."}, terminal_timing(9, -1, 0.1, 3, 0.5, 0)},
                 {{"Yes."}, terminal_timing(900, 450, 2.5, 3, 0.5, 0)}};
    Args args;
    // Room for the first prompt and its reply, not for one exchange more.
    auto first = build_messages(kTerminalWorld, adam_persona(), {}, "line");
    // Leaves room for the first prompt, its reply and 5 tokens. The second line cannot fit with
    // the first exchange, so it is sent without history, and its 900 tokens at 2.5 s with 450
    // cached are not taken for lost reuse.
    args.options.context_tokens = llm.prompt_tokens(first, args.options) + args.options.reply_tokens + 5;
    std::string out = converse(llm, "line\nline\n", args);
    ASSERT_EQ(llm.asked.size(), 2u);
    // Both lines are "line", so the second prompt, sent without history, equals the first.
    EXPECT_EQ(llm.asked[1], first);
    EXPECT_EQ(out.find("reuse"), std::string::npos) << out;  // neither warning
}

TEST(TerminalConversation, StreamsSentencesAndRemembersWhatWasSaid) {
    TerminalLlm llm;
    // The pieces include empty strings. The 10-character buffer lets the first full sentence go
    // out before the reply ends, and "Go away" is printed when the stream closes.
    llm.turns = {{{"", "I have sat on this street ", "for years. Go ", "away", ""}, {}},
                 {{"No."}, {}},
                 {{"Fine."}, {}}};
    Args args;
    args.buffer = 10;
    // The empty second line asks nothing and gives a fresh prompt ("you> you> "). "/quit " with a
    // space is spoken, "/quit" alone ends the run, and "never read" is never reached.
    std::string got =
        turns_of(converse(llm, "who are you\n\n/quit \r\nsit down\r\n/quit\nnever read\n", args));
    std::regex shape(
        "you> Adam> I have sat on this street for years\\.\n"
        "Adam> Go away\n"
        "    \\[first sentence [^\n]*\\]\n"
        "you> you> Adam> No\\.\n    \\[[^\n]*\\]\n"
        "you> Adam> Fine\\.\n    \\[[^\n]*\\]\n"
        "you> ");
    EXPECT_TRUE(std::regex_match(got, shape)) << got;
    ASSERT_EQ(llm.asked.size(), 3u);
    EXPECT_EQ(llm.asked[0], build_messages(kTerminalWorld, adam_persona(), {}, "who are you"));
    // "/quit " is a player line; the CR of a CR LF is part of the line end.
    const std::vector<Message>& third = llm.asked[2];
    // The first message, then the two player lines and the two replies so far, then the new line
    // "sit down" without its CR.
    ASSERT_EQ(third.size(), 6u);
    EXPECT_EQ(third[1].content, "who are you");
    EXPECT_EQ(third[2].content, "I have sat on this street for years. Go away");
    EXPECT_EQ(third[3].content, "/quit ");
    EXPECT_EQ(third[4].content, "No.");
    EXPECT_EQ(third[5].content, "sit down");
}

TEST(TerminalConversation, AFailedReplyIsReportedAndForgotten) {
    TerminalLlm llm;
    // The first sentence is out before the error, so it stays printed, and the error text follows
    // in a "no reply" line.
    llm.turns = {{{"This one is long enough to go out. And then"}, {}, "the prompt is 5000 tokens"},
                 {{"Still here."}, {}}};
    Args args;
    args.buffer = 10;
    std::string got = turns_of(converse(llm, "first\nsecond\n", args));
    std::regex shape(
        "you> Adam> This one is long enough to go out\\.\n"
        "    \\[no reply: the prompt is 5000 tokens\\]\n"
        "you> Adam> Still here\\.\n    \\[first sentence [^\n]*\\]\n"
        "you> ");
    EXPECT_TRUE(std::regex_match(got, shape)) << got;
    ASSERT_EQ(llm.asked.size(), 2u);
    // Only the first message and "second" remain: neither the failed line nor its partial reply is
    // kept.
    ASSERT_EQ(llm.asked[1].size(), 2u);  // the failed line is not in the history
    EXPECT_EQ(llm.asked[1][1].content, "second");
}

// A line over the bound is never asked about: it is said and skipped, and
// the next line is talked about as usual.
TEST(TerminalConversation, ALineOverTheBoundIsSkipped) {
    TerminalLlm llm;
    llm.turns = {{{"Yes."}, {}}, {{"Again."}, {}}};
    // kMaxLineBytes + 1 is 1048577 bytes. The line is reported with its number and skipped, and
    // only "short" reaches the model.
    std::string got = turns_of(converse(llm, std::string(kMaxLineBytes + 1, 'x') + "\nshort\n"));
    EXPECT_EQ(got.rfind("you> -- typed line 1 is 1048577 bytes long, more than the 1048576 a line may hold; it was "
                        "skipped\nyou> Adam> Yes.\n",
                        0),
              0u)
        << got.substr(0, 400);
    ASSERT_EQ(llm.asked.size(), 1u);
    EXPECT_EQ(llm.asked[0].back().content, "short");
}

}  // namespace
}  // namespace wexhollow
