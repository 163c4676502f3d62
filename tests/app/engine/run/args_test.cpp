// The command line: every value kind, the number prefix rules, the errors and
// the rules applied after parsing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/run/args.hpp"

namespace wexhollow {
namespace {

// Puts the program name in front of words and builds argv from pointers into that local copy,
// which outlives the call. Stdout is captured so the help text stays quiet. The capture is
// released on both the normal and the throwing path, because a capture left open would break the
// next one. help, when given, receives parse_args's shown flag.
Args parse(std::vector<std::string> words, bool* help = nullptr) {
    words.insert(words.begin(), "wexhollow_app");
    std::vector<const char*> argv;
    for (auto& w : words) argv.push_back(w.c_str());
    bool shown = false;
    testing::internal::CaptureStdout();
    Args a = [&] {
        try {
            return parse_args(static_cast<int>(argv.size()), argv.data(), shown);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
    }();
    testing::internal::GetCapturedStdout();
    if (help) *help = shown;
    return a;
}

// Returns the message of whatever exception parsing threw, or "(no error)" when parsing succeeded.
std::string parse_error(std::vector<std::string> words) {
    try {
        parse(std::move(words));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Clears both variables on entry and on exit. Values from the shell or from an earlier test cannot
// then reach parse_args, and a test that sets them cannot leak them.
class EnvGuard {
public:
    EnvGuard() {
        for (const char* name : {"WEXHOLLOW_API_KEY", "WEXHOLLOW_API_EXTRA"}) unsetenv(name);
    }
    ~EnvGuard() {
        for (const char* name : {"WEXHOLLOW_API_KEY", "WEXHOLLOW_API_EXTRA"}) unsetenv(name);
    }
};

// With only the program name, every field holds its default: a local Ollama host, no API, and
// guessing, knowledge, mic and menu all on.
TEST(Args, DefaultsWithNoWords) {
    EnvGuard env;
    Args a = parse({});
    EXPECT_EQ(a.world, "setting.txt");
    EXPECT_EQ(a.personas, "data/kcd2/npcs.sqlite");
    EXPECT_EQ(a.host, "http://127.0.0.1:11434");
    EXPECT_EQ(a.command_gate, "tools/command_bench/stage1_gate_weights.json");
    EXPECT_EQ(a.voice, "bm_p286");
    EXPECT_EQ(a.voices_dir, "data/kcd2/voices");
    EXPECT_EQ(a.standing, "stranger");
    EXPECT_EQ(a.buffer, 45u);
    EXPECT_EQ(a.prefix_warn_seconds, 2.0);
    EXPECT_EQ(a.rewarm, 0);
    EXPECT_TRUE(a.guessing);
    EXPECT_FALSE(a.guessing_asked.has_value());
    EXPECT_TRUE(a.knowledge);
    EXPECT_TRUE(a.mic);
    EXPECT_TRUE(a.menu);
    EXPECT_TRUE(a.written_greetings);
    EXPECT_EQ(a.options.model, "gemma4:12b");
    EXPECT_EQ(a.options.context_tokens, 4096);
    EXPECT_EQ(a.options.reply_tokens, 512);
    EXPECT_EQ(a.options.temperature, 1.0);
    EXPECT_EQ(a.options.top_p, 0.95);
    EXPECT_EQ(a.options.top_k, 20);
    EXPECT_TRUE(a.options.disable_thinking);
    EXPECT_TRUE(a.options.cpu_only);
    EXPECT_FALSE(a.options.repack);
    EXPECT_EQ(a.options.grammar, "");
    EXPECT_EQ(a.options.keep_alive, "60m");
    EXPECT_EQ(a.approach.charisma, -1.0);
    EXPECT_EQ(a.approach.have, -1);
}

// One command line, the check its result must pass, and a label printed when the check fails.
struct ValueCase {
    std::vector<std::string> words;
    std::function<bool(const Args&)> holds;
    const char* what;
};

TEST(Args, EveryValueKind) {
    EnvGuard env;
    // The number rules shown here: a value is read as far as it parses, with leading blanks
    // skipped and trailing text ignored. Integers stop at the point and read base 10 only, so
    // "0x10" gives 0. buffer is an unsigned 32-bit value, so -1 wraps to 4294967295. A negative
    // rewarm becomes 0, or 120 with --ollama. When a flag repeats, the last one wins.
    // --quest-state replaces the whole set and leaves approach.have alone.
    const ValueCase cases[] = {
        {{"--world", "--game"}, [](const Args& a) { return a.world == "--game" && !a.game; }, "a value may begin with --"},
        {{"--hour", "18.5"}, [](const Args& a) { return a.approach.hour == 18.5; }, "number"},
        {{"--hour", "18.5h"}, [](const Args& a) { return a.approach.hour == 18.5; }, "number prefix"},
        {{"--hour", "  7"}, [](const Args& a) { return a.approach.hour == 7.0; }, "leading blanks"},
        {{"--rain", "1e-1"}, [](const Args& a) { return a.approach.rain == 0.1; }, "exponent"},
        {{"--serve", "8080x"}, [](const Args& a) { return a.serve == 8080; }, "integer prefix"},
        {{"--have", "2.9"}, [](const Args& a) { return a.approach.have == 2; }, "integer stops at the point"},
        {{"--have", "-5"}, [](const Args& a) { return a.approach.have == -5; }, "--have stored as converted"},
        {{"--hear", "0x10"}, [](const Args& a) { return a.hear == 0; }, "base 10 only"},
        {{"--buffer", "-1"}, [](const Args& a) { return a.buffer == 4294967295u; }, "buffer wraps"},
        {{"--buffer", "4294967295"}, [](const Args& a) { return a.buffer == 4294967295u; }, "buffer at 32 bits"},
        {{"--buffer", " +12z"}, [](const Args& a) { return a.buffer == 12u; }, "buffer prefix"},
        {{"--rewarm", "300"}, [](const Args& a) { return a.rewarm == 300; }, "rewarm"},
        {{"--rewarm", "-5"}, [](const Args& a) { return a.rewarm == 0; }, "negative rewarm is none"},
        {{"--rewarm", "-5", "--ollama"}, [](const Args& a) { return a.rewarm == 120; }, "ollama rewarm"},
        {{"--voice", "bf_emma", "--voice", "bm_george"},
         [](const Args& a) { return a.voice == "bm_george" && a.voice_given; }, "last wins"},
        {{"--gpu", "--repack", "--keep-thinking", "--model", "m:1"},
         [](const Args& a) {
             // --gpu clears cpu_only, and --keep-thinking clears disable_thinking.
             return !a.options.cpu_only && a.options.repack && !a.options.disable_thinking && a.options.model == "m:1";
         },
         "options members"},
        {{"--guessing", "--no-guessing"}, [](const Args& a) { return !a.guessing; }, "guessing last wins"},
        {{"--generated-greetings", "--written-greetings"}, [](const Args& a) { return a.written_greetings; }, "greetings"},
        {{"--armed", "--met", "--asleep", "--chatting"},
         [](const Args& a) { return a.approach.armed && a.approach.met && a.approach.asleep && a.approach.chatting; },
         "scene flags"},
        {{"--stt-model", "m1", "--out", "x.wav", "--tts-root", "t"},
         [](const Args& a) { return a.stt_model == "m1" && a.out == "x.wav" && a.tts_root == "t"; }, "paths"},
        {{"--no-mic", "--no-menu", "--no-knowledge", "--no-voice", "--no-phrase-cache"},
         [](const Args& a) { return !a.mic && !a.menu && !a.knowledge && a.no_voice && a.no_phrase_cache; },
         "clearing flags"},
        {{"--standing", "known"}, [](const Args& a) { return a.standing == "known"; }, "standing"},
        {{"--quest-state", "done", "--quest-state", "handed"},
         [](const Args& a) { return a.quest_facts.handed && !a.quest_facts.done && !a.quest_facts.accepted; },
         "second quest-state replaces the first"},
        {{"--quest-state", "accepted,"}, [](const Args& a) { return a.quest_facts.accepted; }, "trailing comma"},
        {{"--quest-state", "seen", "--quest-state", ""},
         [](const Args& a) { return !a.quest_facts.seen && !a.quest_facts.accepted; }, "empty value resets"},
        {{"--have", "3", "--quest-state", "done"},
         [](const Args& a) { return a.approach.have == 3 && a.quest_facts.have == -1; }, "have is not reset"},
    };
    // Each case is parsed on its own from the defaults, so no case sees another's flags.
    for (const auto& c : cases) {
        Args a = parse(c.words);
        EXPECT_TRUE(c.holds(a)) << c.what;
    }
}

TEST(Args, Errors) {
    EnvGuard env;
    // The number errors carry the std::sto* exception messages. 2147483648 and -2147483649 lie one
    // past the int range; 4294967296 is one past buffer's 32-bit range. 1e999 and 1e-999 both fall
    // outside double's range. --state-cache-bytes rejects an exponent, and 18446744073709551616 is
    // one past its 64-bit limit. Only the first bad word is reported.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "unknown argument --bogus"},
        {{"--game=1"}, "unknown argument --game=1"},
        {{""}, "unknown argument "},
        {{"-help"}, "unknown argument -help"},
        {{"--HELP"}, "unknown argument --HELP"},
        {{"--world"}, "--world needs a value"},
        {{"--hour", "late"}, "invalid stod argument"},
        {{"--hour", "1e999"}, "stod argument out of range"},
        {{"--hour", "1e-999"}, "stod argument out of range"},
        {{"--serve", "x"}, "invalid stoi argument"},
        {{"--serve", "2147483648"}, "stoi argument out of range"},
        {{"--hear", "-2147483649"}, "stoi argument out of range"},
        {{"--buffer", "many"}, "invalid stoul argument"},
        {{"--buffer", "4294967296"}, "stoul argument out of range"},
        {{"--standing", "friend"}, "--standing takes stranger, vouched or known"},
        {{"--state-cache-bytes", "12e3"}, "--state-cache-bytes takes a whole number of bytes"},
        {{"--state-cache-bytes", "18446744073709551616"},
         "--state-cache-bytes takes at most 18446744073709551615 bytes"},
        {{"--bogus", "--also-bogus"}, "unknown argument --bogus"},
    };
    // The first word labels a failing case.
    for (const auto& [words, message] : cases) EXPECT_EQ(parse_error(words), message) << words.front();
    // Only the start of the --quest-state message is checked. The whole text is then reused to
    // show that a leading comma, an empty item between commas and a blank after a comma all give
    // that same message.
    const std::string quest = parse_error({"--quest-state", ",done"});
    EXPECT_EQ(quest.rfind("--quest-state takes none, accepted, handed, done,", 0), 0u) << quest;
    EXPECT_EQ(parse_error({"--quest-state", "done,,seen"}), quest);
    EXPECT_EQ(parse_error({"--quest-state", "done, seen"}), quest);
}

TEST(Args, HelpStopsParsing) {
    EnvGuard env;
    bool help = false;
    // Parsing stops at --help, so the unknown word after it raises nothing.
    parse({"--game", "--help", "--bogus"}, &help);
    EXPECT_TRUE(help);
    help = false;
    parse({"-h"}, &help);
    EXPECT_TRUE(help);
    // An error met before --help still wins over it.
    EXPECT_EQ(parse_error({"--bogus", "--help"}), "unknown argument --bogus");
}

// The lines of one option: its first line and those that go on from it.
std::string option_lines(const std::vector<std::string>& lines, const std::string& option) {
    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) {
        // An option's first line starts with two blanks, the option and a blank. The trailing
        // blank keeps "--serve" from matching a longer name that starts the same way.
        if (lines[k].rfind("  " + option + " ", 0) != 0) continue;
        out = lines[k] + "\n";
        while (++k < lines.size() && lines[k].rfind(std::string(18, ' '), 0) == 0) out += lines[k] + "\n";
        break;
    }
    return out;
}

TEST(Args, TheHelpText) {
    std::string text = usage_text();
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // ASSERT rather than EXPECT, so the lines[138] read below never runs past the end.
    ASSERT_EQ(lines.size(), 139u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(lines[0], "wexhollow_app -- hold a conversation with one NPC");
    // This line, in the middle of a long option, pins where the text wraps.
    EXPECT_EQ(lines[83], std::string(18, ' ') + "the address up to its version, https://openrouter.ai/api/v1. What");
    EXPECT_EQ(lines[138], "  --keep-thinking do not send think=false, for a model that has no switch");

    // What --serve offers, and every place the voice's assets are looked for, in the order they are.
    EXPECT_EQ(option_lines(lines, "--serve"),
              "  --serve PORT    offer the loaded model to a character playground at\n"
              "                  http://127.0.0.1:PORT, in the shape of Ollama's API, instead\n"
              "                  of following the game; one turn at a time, sharing the cache\n"
              "                  the game would use\n");
    // The download host comes from a macro the build defines, and the help text embeds it.
    const std::string host = WEXHOLLOW_DOWNLOAD_HOST;
    EXPECT_EQ(option_lines(lines, "--tts-root"),
              "  --tts-root DIR  Wexhollow Voice assets, the directory that holds kokoro/\n"
              "                  and en_gb/. The first of these that holds them: DIR, then\n"
              "                  WEXHOLLOW_TTS_ROOT, then the download caches\n"
              "                  ~/Library/Caches/wexhollow_voice/" + host + "/tts,\n"
              "                  ~/.cache/wexhollow_voice/" + host + "/tts and\n"
              "                  %LOCALAPPDATA%/wexhollow_voice/" + host + "/tts, then\n"
              "                  wexhollow/core/wexhollow-tts/data in the working folder or\n"
              "                  in one of up to four folders above it\n");
}

// Both variables are set, so the checks below show when each one is read.
TEST(Args, RulesAfterParsing) {
    EnvGuard env;
    setenv("WEXHOLLOW_API_KEY", "sk-1", 1);
    setenv("WEXHOLLOW_API_EXTRA", "{\"a\":1}", 1);

    // With --api-url, the key and the extra JSON come from the environment. rewarm is forced to 0
    // even when 300 was asked for, and guessing turns off.
    Args api = parse({"--api-url", "https://x/v1", "--rewarm", "300"});
    EXPECT_EQ(api.api_key, "sk-1");
    EXPECT_EQ(api.api_extra, "{\"a\":1}");
    EXPECT_EQ(api.rewarm, 0);
    EXPECT_FALSE(api.guessing);

    // An explicit --guessing still turns guessing on with an API.
    EXPECT_TRUE(parse({"--api-url", "https://x/v1", "--guessing"}).guessing);
    // A non-empty --api-extra overrides the environment; an empty one falls back to it.
    EXPECT_EQ(parse({"--api-url", "u", "--api-extra", "{}"}).api_extra, "{}");
    EXPECT_EQ(parse({"--api-url", "u", "--api-extra", ""}).api_extra, "{\"a\":1}");

    // --canned keeps guessing on and reads neither variable, though --api-url is given.
    Args canned = parse({"--api-url", "https://x/v1", "--canned"});
    EXPECT_TRUE(canned.guessing);
    EXPECT_EQ(canned.api_key, "");
    EXPECT_EQ(canned.api_extra, "");

    // Without --api-url the key is never read.
    Args local = parse({});
    EXPECT_EQ(local.api_key, "");

    // A key set but empty stays empty.
    setenv("WEXHOLLOW_API_KEY", "", 1);
    EXPECT_EQ(parse({"--api-url", "u"}).api_key, "");
}

}  // namespace
}  // namespace wexhollow
