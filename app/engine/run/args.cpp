/*
 * Parses the engine's command line by table lookup. Each known word maps to an Option that says
 * whether the next word is its value, and a setter that writes into Args. parse_args walks argv
 * once and stops early for help. apply_rules_after_parsing then fills settings that depend on
 * several options at once. An unknown word, a missing value or a setter that rejects its value
 * throws, so the caller never gets a half-applied Args.
 */
#include "engine/run/args.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "engine/run/number_text.hpp"

namespace wexhollow {

void print_usage() { std::cout << usage_text() << std::flush; }

namespace {

using Setter = std::function<void(Args&, const std::string&)>;

// When takes_value is set, parse_args consumes the following argv word; flags receive an empty
// string.
struct Option {
    bool takes_value;
    Setter set;
};

// Wraps a no-value setter so that every Option has the same two-argument setter.
Option flag(std::function<void(Args&)> f) {
    return {false, [f = std::move(f)](Args& a, const std::string&) { f(a); }};
}
Option value(Setter f) { return {true, std::move(f)}; }
// These builders take pointers to members, so one lambda shape serves every plain text, path or
// Approach number option.
Option text(std::string Args::*member) {
    return value([member](Args& a, const std::string& v) { a.*member = v; });
}
Option path(std::filesystem::path Args::*member) {
    return value([member](Args& a, const std::string& v) { a.*member = std::filesystem::path(v); });
}
// Writes into a.approach, not into Args itself; parse_double decides what counts as a bad number.
Option number(double Approach::*member) {
    return value([member](Args& a, const std::string& v) { a.approach.*member = parse_double(v); });
}

const std::unordered_map<std::string_view, Option>& option_table() {
    // Built once on first use. The string_view keys point at string literals, so they stay valid
    // for the program's life. Repeating a word on the command line runs its setter again, so the
    // last value given wins.
    static const std::unordered_map<std::string_view, Option> table = {
        {"--game", flag([](Args& a) { a.game = true; })},
        {"--where", flag([](Args& a) { a.where = true; })},
        {"--canned", flag([](Args& a) { a.canned = true; })},
        {"--no-menu", flag([](Args& a) { a.menu = false; })},
        {"--no-guessing", flag([](Args& a) { a.guessing_asked = false; })},
        {"--guessing", flag([](Args& a) { a.guessing_asked = true; })},
        {"--all-quests", flag([](Args& a) { a.all_quests = true; })},
        {"--root", text(&Args::root)},
        {"--user", text(&Args::user)},
        {"--modid", text(&Args::modid)},
        {"--world", text(&Args::world)},
        {"--personas", text(&Args::personas)},
        {"--soul", text(&Args::soul)},
        {"--charisma", number(&Approach::charisma)},
        {"--blood", number(&Approach::blood)},
        {"--dirt", number(&Approach::dirt)},
        {"--drink", number(&Approach::drink)},
        {"--health", number(&Approach::health)},
        {"--armed", flag([](Args& a) { a.approach.armed = true; })},
        {"--met", flag([](Args& a) { a.approach.met = true; })},
        {"--generated-greetings", flag([](Args& a) { a.written_greetings = false; })},
        {"--written-greetings", flag([](Args& a) { a.written_greetings = true; })},
        {"--asleep", flag([](Args& a) { a.approach.asleep = true; })},
        {"--chatting", flag([](Args& a) { a.approach.chatting = true; })},
        {"--hour", number(&Approach::hour)},
        {"--rain", number(&Approach::rain)},
        {"--doing", text(&Args::doing)},
        {"--quest-state", value([](Args& a, const std::string& v) {
             // Reset first, so that if parse_quest_state throws, the facts are left empty rather
             // than holding those of an earlier --quest-state.
             a.quest_facts = QuestFacts{};
             a.quest_facts = parse_quest_state(v);
         })},
        {"--have", value([](Args& a, const std::string& v) { a.approach.have = parse_int32(v); })},
        {"--quest", text(&Args::quest)},
        {"--before", text(&Args::before)},
        {"--memory", text(&Args::memory)},
        {"--json", flag([](Args& a) { a.json = true; })},
        {"--ask", text(&Args::ask)},
        {"--standing", value([](Args& a, const std::string& v) {
             // The value is stored before it is checked; a bad one throws, which ends the parse
             // anyway.
             a.standing = v;
             if (v != "stranger" && v != "vouched" && v != "known")
                 throw std::invalid_argument("--standing takes stranger, vouched or known");
         })},
        {"--sheet", text(&Args::sheet)},
        {"--serve", value([](Args& a, const std::string& v) { a.serve = parse_int32(v); })},
        {"--model", value([](Args& a, const std::string& v) { a.options.model = v; })},
        {"--gguf", text(&Args::gguf)},
        {"--state-cache", path(&Args::state_cache)},
        {"--state-cache-bytes", value([](Args& a, const std::string& v) {
             uint64_t bytes = 0;
             const char* end = v.data() + v.size();
             auto [stop, error] = std::from_chars(v.data(), end, bytes);
             // The digit check comes first, so an empty value, a sign or a space is reported as a
             // bad number. Only an all-digit value reaches the range check.
             if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
                 throw std::invalid_argument("--state-cache-bytes takes a whole number of bytes");
             // For an all-digit value, a from_chars failure can only mean overflow. Example:
             // 18446744073709551616 is one past the uint64 maximum, so from_chars reports out of
             // range and the message gives the limit.
             if (error != std::errc() || stop != end)
                 throw std::out_of_range("--state-cache-bytes takes at most " +
                                         std::to_string(std::numeric_limits<uint64_t>::max()) + " bytes");
             a.state_cache_bytes = bytes;
         })},
        {"--gpu", flag([](Args& a) { a.options.cpu_only = false; })},
        {"--repack", flag([](Args& a) { a.options.repack = true; })},
        {"--embed-gguf", text(&Args::embed_gguf)},
        {"--no-knowledge", flag([](Args& a) { a.knowledge = false; })},
        {"--ollama", flag([](Args& a) { a.ollama = true; })},
        {"--host", text(&Args::host)},
        {"--api-url", text(&Args::api_url)},
        {"--api-model", text(&Args::api_model)},
        {"--api-extra", text(&Args::api_extra)},
        {"--api-test", flag([](Args& a) { a.api_test = true; })},
        {"--buffer", value([](Args& a, const std::string& v) { a.buffer = parse_uint32(v); })},
        {"--voice", value([](Args& a, const std::string& v) {
             // voice_given records that the voice came from the command line, which the voice
             // string alone, with its default, cannot show.
             a.voice = v;
             a.voice_given = true;
         })},
        {"--voices", flag([](Args& a) { a.voices = true; })},
        {"--henry-voice", text(&Args::henry_voice)},
        {"--no-voice", flag([](Args& a) { a.no_voice = true; })},
        {"--tts-root", path(&Args::tts_root)},
        {"--no-mic", flag([](Args& a) { a.mic = false; })},
        {"--stt-model", path(&Args::stt_model)},
        {"--hear", value([](Args& a, const std::string& v) { a.hear = parse_int32(v); })},
        {"--speak", text(&Args::speak)},
        {"--actor", text(&Args::actor)},
        {"--out", path(&Args::out)},
        {"--render", path(&Args::render)},
        {"--phrase-cache", path(&Args::phrase_cache)},
        {"--no-phrase-cache", flag([](Args& a) { a.no_phrase_cache = true; })},
        {"--bake-phrases", path(&Args::bake_phrases)},
        {"--rewarm", value([](Args& a, const std::string& v) { a.rewarm = parse_int32(v); })},
        {"--log", path(&Args::log)},
        {"--status", path(&Args::status)},
        {"--quit-on-eof", flag([](Args& a) { a.quit_on_eof = true; })},
        {"--keep-thinking", flag([](Args& a) { a.options.disable_thinking = false; })},
        {"--command-gguf", text(&Args::command_gguf)},
        {"--command-gate", text(&Args::command_gate)},
    };
    return table;
}

void apply_rules_after_parsing(Args& a) {
    // A negative rewarm, the default being -1, becomes 120 with Ollama and 0 otherwise; a zero or
    // positive value given on the command line is kept.
    if (a.rewarm < 0) a.rewarm = a.ollama ? 120 : 0;
    // --canned overrides the API address, so these rules apply only without it; open_llm picks the
    // canned model in the same case.
    bool api = !a.api_url.empty() && !a.canned;
    if (api) {
        // The API key is read only from the environment. The extra JSON from the environment is
        // used only when --api-extra gave none.
        if (const char* key = std::getenv("WEXHOLLOW_API_KEY")) a.api_key = key;
        if (a.api_extra.empty())
            if (const char* extra = std::getenv("WEXHOLLOW_API_EXTRA")) a.api_extra = extra;
        // A remote API gets no rewarm, whatever --rewarm asked for.
        a.rewarm = 0;
    }
    // An explicit --guessing or --no-guessing wins; otherwise guessing is on for a local model and
    // off for an API. Example: --api-url alone gives false, and adding --guessing makes it true.
    a.guessing = a.guessing_asked ? *a.guessing_asked : !api;
}

}  // namespace

Args parse_args(int argc, const char* const* argv, bool& help_shown) {
    Args a;
    const auto& table = option_table();
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // Help ends the parse at once. Words after it are not read and apply_rules_after_parsing
        // does not run, so the returned Args holds only the defaults plus the words before it.
        if (word == "-h" || word == "--help") {
            print_usage();
            help_shown = true;
            return a;
        }
        auto it = table.find(word);
        if (it == table.end()) throw std::invalid_argument("unknown argument " + word);
        std::string v;
        if (it->second.takes_value) {
            // The last word cannot be an option that needs a value.
            if (i + 1 >= argc) throw std::invalid_argument(word + " needs a value");
            v = argv[++i];
        }
        it->second.set(a, v);
    }
    apply_rules_after_parsing(a);
    return a;
}

}  // namespace wexhollow
