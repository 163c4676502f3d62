// --where: the report's items over a fake player's machine (a Steam tree
// holding the game and an installation in the working folder), its text and
// JSON forms, and the two file helpers it counts and sizes with.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "engine/run/readiness.hpp"
#include "support/fake_installation.hpp"
#include "support/process.hpp"
#include "support/engine_files.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::TempDir;
using Words = std::vector<std::string>;
using Json = nlohmann::json;

using test::engine_files::kApp;
using test::engine_files::kTinyLlama;
// The base command line of every Machine run: the --where report with the tiny test GGUF and a
// streaming transcriber folder. Cases append their words after it, so a flag given again (--gguf,
// --stt-model) appears twice, and the expected lines show the later one taking effect.
const Words kUsual = {"--where", "--gguf", kTinyLlama, "--stt-model", "models/stt/small-streaming-en"};

// The size note the report appends after a file's path. It comes from the same size_note helper,
// so the expected lines follow whatever sizes the fake installation wrote.
std::string mb(const fs::path& file) { return size_note(file); }

// The text form's line of one named item, or "" when there is none.
std::string line_of(const std::string& out, const std::string& name) {
    // Matches on name plus ':' at the very start of a line. So "voice" never matches the "voices:"
    // line, and the indented turn-file notes never match any item.
    for (const std::string& line : test::lines_of(out))
        if (line.starts_with(name + ":")) return line;
    return "";
}

// Builds one line of the text form: the name and its colon padded with blanks to 11 columns, then
// the text. "cwd:" gets 7 blanks and "game root:" gets 1. A label of 11 or more characters, such
// as "an overlong name:", is kept whole and runs straight into the text.
std::string line(std::string name, const std::string& text) {
    name += ":";
    if (name.size() < 11) name.resize(11, ' ');
    return name + text;
}

// HOME with the game in Steam, and the installation as the working folder.
struct Machine {
    // The working folder is made first, then the Steam tree with the game under HOME, then the
    // installation in the working folder that the engine runs in.
    Machine() {
        fs::create_directories(work);
        game = test::fake_steam_game(home);
        test::lay_out_installation(work);
    }
    // Runs the app with HOME pointed at the fake home and the working folder as its current
    // directory. Every listed variable is removed from the child's environment unless the case
    // supplies it, so the host's model folders, API key and cache or data folders cannot change
    // the report.
    ProcessResult run(const Words& words, const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> env = {{"HOME", home.string()}};
        Words unset;
        // A name given in extra is left out of the unset list, because a variable that is both set
        // and unset would be ambiguous.
        for (const char* name : {"KAVREL_MODEL_DIR", "WEXHOLLOW_STT_ROOT", "LOCALAPPDATA", "USERPROFILE",
                                 "WEXHOLLOW_API_KEY", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            if (!extra.contains(name)) unset.push_back(name);
        // Applied after HOME, so a case could also replace HOME itself.
        for (const auto& [k, v] : extra) env[k] = v;
        return test::run_program(kApp, words, "", work, env, unset);
    }

    // Members are initialised in declaration order, so dir exists before home, work and kavrel are
    // derived from it. kavrel canonicalises only dir, because work/models/kavrel does not exist
    // yet at that point.
    TempDir dir;
    fs::path home = dir / "home";
    fs::path work = dir / "work";
    // The game root and user folder that fake_steam_game laid out; the expected lines are built
    // from them.
    test::FakeGame game;
    // As the engine finds it: models/kavrel under the working folder.
    fs::path kavrel = fs::canonical(dir.path()) / "work/models/kavrel";
};

// On an untouched machine every item is present. The test checks the whole text form byte for
// byte, then the JSON form against the text form.
TEST(Where, EverythingInPlaceIsReadyInBothForms) {
    Machine m;
    ProcessResult r = m.run(kUsual);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string root = m.game.root.string(), user = m.game.user.string();
    const std::string found_kavrel = m.kavrel.string();
    // Every item the default command line reports, in order. The five turn-file notes come after
    // %USER%, indented two blanks and quoted. The embedder is absent but only optional, and 1073
    // MB is the default bound as the report prints it.
    const std::string expected =
        line("cwd", fs::canonical(m.work).string()) + "\n" + line("game root", root) + "\n" +
        line("log", root + "/kcd.log (present)") + "\n" + line("%USER%", user + " (present)") + "\n" +
        "turns will be written to:\n"
        "  \"" + user + "/wexhollow/turn_1.txt\"\n"
        "  \"" + root + "/wexhollow/turn_1.txt\"\n"
        "  \"" + root + "/Data/wexhollow/turn_1.txt\"\n"
        "  \"" + root + "/mods/wexhollow_names/Data/wexhollow/turn_1.txt\"\n"
        "  \"" + root + "/mods/wexhollow_names/wexhollow/turn_1.txt\"\n" +
        line("world", "setting.txt" + mb(m.work / "setting.txt")) + "\n" +
        line("personas", "data/kcd2/npcs.sqlite" + mb(m.work / "data/kcd2/npcs.sqlite")) + "\n" +
        line("model", kTinyLlama + mb(kTinyLlama)) + "\n" +
        line("embedder", "none found (models/embeddinggemma-*.gguf); souls answer from the sheet alone") + "\n" +
        line("states", fs::canonical(m.work).string() + "/state-cache: 0 state(s) kept, 0 of at most 1073 MB") +
        "\n" + line("voice", found_kavrel + ", Kavrel through Wexhollow Voice on the CPU") + "\n" +
        line("voices", found_kavrel + ": 3 voice(s), 1 imported") + "\n" +
        line("facials", "data/kcd2/voices/facials.txt" + mb(m.work / "data/kcd2/voices/facials.txt")) + "\n" +
        line("lexicon", "data/kcd2/voices/lexicon.tsv" + mb(m.work / "data/kcd2/voices/lexicon.tsv")) + "\n" +
        line("phrases", "data/kcd2/voices/phrases: 0 line(s) spoken ahead; every line is spoken live") + "\n" +
        line("ear", "models/stt/small-streaming-en") + "\n" + "ready\n";
    // Exact equality, so any change in item order, padding or wording fails here.
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");

    Words json_words = kUsual;
    json_words.push_back("--json");
    ProcessResult j = m.run(json_words);
    EXPECT_EQ(j.exit_code, 0) << j.out << j.err;
    // These are checked on the raw text before parsing: cache_folders is the alphabetically first
    // key, so a sorted dump must open with it.
    ASSERT_TRUE(j.out.starts_with("{\n  \"cache_folders\": ")) << j.out;
    ASSERT_TRUE(j.out.ends_with("}\n")) << j.out;
    Json report = Json::parse(j.out);
    // Exactly five top-level keys: cache_folders, game_root, items, mod_folders and ready.
    EXPECT_EQ(report.size(), 5u);
    EXPECT_EQ(report["game_root"], root);
    EXPECT_EQ(report["cache_folders"], Json::array({fs::canonical(m.work).string() + "/state-cache"}));
    // The five folders of the mod, where the turn notes put turn_1.txt.
    EXPECT_EQ(report["mod_folders"],
              Json::array({user + "/wexhollow", root + "/wexhollow", root + "/Data/wexhollow",
                    root + "/mods/wexhollow_names/Data/wexhollow", root + "/mods/wexhollow_names/wexhollow"}));
    EXPECT_EQ(report["ready"], true);
    // Re-dumping the parsed report with an indent of 2 must give the program's output back
    // exactly. This fixes the program's JSON formatting to nlohmann's sorted-key layout plus one
    // trailing line feed.
    EXPECT_EQ(report.dump(2) + "\n", j.out);  // sorted keys, two blanks, one line feed
    // The same verdicts as the text form, without its notes.
    Words names;
    // Each item carries exactly name, state and text. Padding the JSON text with line() must give
    // the text form's own line, so both forms share one wording. Only the embedder is optional on
    // this machine.
    for (const Json& item : report["items"]) {
        ASSERT_EQ(item.size(), 3u);
        const std::string name = item["name"].get<std::string>();
        names.push_back(name);
        EXPECT_EQ(item["state"], name == "embedder" ? "optional" : "ok");
        EXPECT_EQ(line_of(r.out, name), line(name, item["text"].get<std::string>()));
    }
    // The turn-file notes are not items, so they are absent from this list of names.
    EXPECT_EQ(names, (Words{"cwd", "game root", "log", "%USER%", "world", "personas", "model", "embedder", "states",
                            "voice", "voices", "facials", "lexicon", "phrases", "ear"}));
}

// Each case starts from a fresh Machine, optionally alters it, and adds words and environment. It
// then checks the named lines and the exit code, and for failing runs it also checks the JSON
// verdict.
TEST(Where, EachItemAsTheMachineHasIt) {
    // In lines, an empty expected string means the item must not appear at all, because line_of
    // returns "" when no line carries that name. An exit_code of 1 means the report ends NOT
    // READY.
    struct Case {
        const char* name;
        Words words;  // after kUsual
        std::function<void(Machine&)> change;
        std::map<std::string, std::string> env;
        std::map<std::string, std::string> lines;  // item -> whole line; "" for none
        int exit_code;
    };
    const std::string key = "WEXHOLLOW_API_KEY";
    const Case cases[] = {
        {"no Steam in HOME and no --root", {}, [](Machine& w) { fs::remove_all(w.home / ".local"); }, {},
         {{"game root", "game root: not found under Steam's library folders; pass --root -- MISSING"},
          {"log", "log:       kcd.log (not there yet)"},
          {"%USER%", "%USER%:    NOT FOUND (not there yet)"}},
         1},
        {"a --root without kcd.log", {"--root", "elsewhere"}, [](Machine& w) { fs::create_directory(w.work / "elsewhere"); },
         {}, {{"game root", "game root: elsewhere"}, {"log", "log:       elsewhere/kcd.log (not there yet)"}}, 0},
        {"--canned over an API", {"--canned", "--api-url", "http://127.0.0.1:9/v1"}, nullptr, {},
         {{"model", "model:     canned placeholder turns; no weights needed"}}, 0},
        {"a local API without a key", {"--api-url", "http://127.0.0.1:9/v1", "--api-model", "m"}, nullptr, {},
         {{"model", "model:     the API at 127.0.0.1, model m, no key, NOT ENCRYPTED (not asked)"}}, 0},
        {"a local API with a key", {"--api-url", "http://127.0.0.1:9/v1", "--api-model", "m"}, nullptr,
         {{key, "sk-test"}},
         {{"model", "model:     the API at 127.0.0.1, model m, with a key, NOT ENCRYPTED (not asked)"}}, 0},
        {"a key to another machine over http", {"--api-url", "http://api.example.com/v1", "--api-model", "m"},
         nullptr, {{key, "sk-test"}},
         {{"model", "model:     The API key would travel unencrypted to api.example.com. Use an https:// address "
                    "for it, or no key. -- MISSING"}},
         1},
        {"a key over https", {"--api-url", "https://api.example.com/v1", "--api-model", "m"}, nullptr,
         {{key, "sk-test"}}, {{"model", "model:     the API at api.example.com, model m, with a key (not asked)"}}, 0},
        {"an API without a model", {"--api-url", "http://127.0.0.1:9/v1"}, nullptr, {},
         {{"model", "model:     the API at 127.0.0.1, and no model named for it (--api-model) -- MISSING"}}, 1},
        {"an address the client cannot use", {"--api-url", "ftp://x", "--api-model", "m"}, nullptr, {},
         {{"model", "model:     The API address is not one this can use: ftp://x -- MISSING"}}, 1},
        {"Ollama", {"--ollama", "--model", "qwen3:4b"}, nullptr, {},
         {{"model", "model:     Ollama at http://127.0.0.1:11434, model qwen3:4b (not probed)"}}, 0},
        {"a --gguf that is not there", {"--gguf", "nope.gguf"}, nullptr, {},
         {{"model", "model:     nope.gguf -- MISSING"}}, 1},
        {"an embedder beside the models", {}, [](Machine& w) { test::write_file(w.work / "models/embeddinggemma-300m-q8_0.gguf", "x"); },
         {}, {{"embedder", "embedder:  models/embeddinggemma-300m-q8_0.gguf (1 byte)"}}, 0},
        {"an --embed-gguf that is not there", {"--embed-gguf", "e.gguf"}, nullptr, {},
         {{"embedder", "embedder:  e.gguf -- MISSING"}}, 1},
        {"no voice and no microphone", {"--no-voice", "--no-mic"}, nullptr, {},
         {{"voice", "voice:     off (--no-voice)"}, {"voices", ""}, {"facials", ""}, {"lexicon", ""}, {"phrases", ""},
          {"ear", "ear:       off (--no-mic); the say row is typed into"}},
         0},
        {"phrases in two letter cases", {},
         [](Machine& w) {
             // Only a.opus, b.opus and c.opus count, giving the expected 3. D.OPUS differs in
             // letter case, e.ogg has another extension, and inner/f.opus sits in a subfolder,
             // which is not searched.
             fs::path p = w.work / "data/kcd2/voices/phrases";
             fs::create_directories(p / "inner");
             for (const char* f : {"a.opus", "b.opus", "c.opus", "D.OPUS", "e.ogg", "inner/f.opus"})
                 test::write_file(p / f, "");
         },
         {}, {{"phrases", "phrases:   data/kcd2/voices/phrases: 3 line(s) spoken ahead"}}, 0},
        {"a phrase cache named and none", {"--phrase-cache", "cache"}, nullptr, {},
         {{"phrases", "phrases:   cache: 0 line(s) spoken ahead; every line is spoken live"}}, 0},
        {"the phrase cache off", {"--no-phrase-cache"}, nullptr, {},
         {{"phrases", "phrases:   off (--no-phrase-cache); every line is spoken live"}}, 0},
        {"the Kavrel voices emptied", {},
         [](Machine& w) {
             // The voices folder still exists but is emptied of its .safetensors files. Its path
             // is substituted for <kavrel> in the expected line.
             fs::remove_all(w.kavrel / "voices");
             fs::create_directory(w.kavrel / "voices");
         },
         {}, {{"voices", "voices:    <kavrel> holds no voices/*.safetensors -- MISSING"}}, 1},
        {"no Kavrel model", {}, [](Machine& w) { fs::remove_all(w.kavrel); }, {},
         {{"voice", "voice:     no Kavrel model (models/kavrel, or KAVREL_MODEL_DIR; scripts/fetch_models --only "
                    "kavrel) -- MISSING"},
          {"voices", "voices:    : 0 voice(s), 1 imported"}},
         1},
        {"no voices folder", {},
         [](Machine& w) { fs::remove_all(w.work / "data/kcd2/voices"); }, {},
         {{"voices", "voices:    data/kcd2/voices -- MISSING"},
          {"facials", "facials:   no facials.txt beside the voices; the mod's own jaw beats stand in for the mouth"},
          {"lexicon", "lexicon:   no lexicon.tsv beside the voices; the mouth's shapes are read from the words' "
                      "letters"}},
         1},
        {"a world and personas that are not there", {"--world", "w.txt", "--personas", "p.sqlite"}, nullptr, {},
         {{"world", "world:     w.txt -- MISSING"}, {"personas", "personas:  p.sqlite -- MISSING"}}, 1},
        {"states kept in a folder of its own", {"--state-cache", "kept", "--state-cache-bytes", "5000000"},
         [](Machine& w) {
             // One file named like a state, of 2,000,000 bytes, and a 3,000,000-byte notes.txt
             // beside it. The report counts 1 state and 2 MB, so only .state files enter both
             // figures. The bound of 5,000,000 bytes prints as 5 MB.
             fs::create_directory(w.work / "kept");
             test::write_file(w.work / "kept" / ("480-" + std::string(64, 'a') + ".state"), std::string(2000000, 'x'));
             test::write_file(w.work / "kept/notes.txt", std::string(3000000, 'x'));
         },
         {}, {{"states", "states:    <work>/kept: 1 state(s) kept, 2 of at most 5 MB"}}, 0},
        // No model is opened: a kept state larger than the bound stands for the next.
        {"a bound smaller than a kept state", {"--state-cache", "kept", "--state-cache-bytes", "1500000"},
         [](Machine& w) {
             // A 3,000,000-byte ".part" file lies beside a 2,000,000-byte state, yet the count
             // stays 1 state and 2 MB. The bound of 1,500,000 bytes prints rounded down to 1 MB,
             // and the extra note gives both exact byte counts.
             fs::create_directory(w.work / "kept");
             const std::string state = "480-" + std::string(64, 'a') + "-" + std::string(16, 'b') + ".state";
             test::write_file(w.work / "kept" / state, std::string(2000000, 'x'));
             test::write_file(w.work / "kept" / (state + ".4242.part"), std::string(3000000, 'x'));
         },
         {},
         {{"states", "states:    <work>/kept: 1 state(s) kept, 2 of at most 1 MB; the state cache's bound of 1500000 "
                     "bytes is smaller than this state of 2000000 bytes, so nothing is kept; --state-cache-bytes "
                     "sets it"}},
         0},
        {"the state cache off", {"--state-cache-bytes", "0"}, nullptr, {},
         {{"states", "states:    off (--state-cache-bytes 0); the world prefix is computed at every start"}}, 0},
        {"a transcriber that is not there", {"--stt-model", "models/stt/nothing"}, nullptr, {},
         {{"ear", "ear:       models/stt/nothing -- MISSING"}}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Machine w;
        // The text put in place of <kavrel> in expected lines.
        const std::string kavrel_before = w.kavrel.string();
        if (k.change) k.change(w);
        Words words = kUsual;
        words.insert(words.end(), k.words.begin(), k.words.end());
        // For the API cases the key arrives through extra, so WEXHOLLOW_API_KEY is not removed
        // from the child's environment.
        ProcessResult r = w.run(words, k.env);
        EXPECT_EQ(r.exit_code, k.exit_code) << r.out << r.err;
        for (auto [name, expected] : k.lines) {
            // Only the first occurrence is replaced: 8 is the length of "<kavrel>", and 6 is the
            // length of "<work>".
            if (auto at = expected.find("<kavrel>"); at != std::string::npos) expected.replace(at, 8, kavrel_before);
            if (auto at = expected.find("<work>"); at != std::string::npos)
                expected.replace(at, 6, fs::canonical(w.work).string());
            EXPECT_EQ(line_of(r.out, name), expected);
        }
        // The last line is the verdict and must agree with the exit code.
        EXPECT_TRUE(r.out.ends_with(k.exit_code == 0 ? "\nready\n"
                                                     : "\nNOT READY: something required is missing, see above\n"))
            << r.out;
        // The JSON form is checked only for failing cases. game_root is "" when the game root line
        // ends in "-- MISSING". Otherwise it is that line's text after the 11-column label, so
        // "game root: elsewhere" would give "elsewhere".
        if (k.exit_code == 1) {
            Words json_words = words;
            json_words.push_back("--json");
            ProcessResult j = w.run(json_words, k.env);
            EXPECT_EQ(j.exit_code, 1);
            Json report = Json::parse(j.out);
            EXPECT_EQ(report["ready"], false);
            EXPECT_EQ(report["game_root"], line_of(r.out, "game root").ends_with("-- MISSING")
                                               ? ""
                                               : line_of(r.out, "game root").substr(11));
        }
    }
}

// Turn-file paths are built from the root, the user folder and the mod id. The no-voice, no-mic,
// canned words keep the voice, ear and model items from affecting the outcome.
TEST(Where, AnotherModIdAndUserFolderMoveTheTurnFiles) {
    struct Case {
        const char* name;
        Words words;
        bool steam;  // the game in HOME's Steam library
        std::string notes;  // from the user folder's line to the world's
    };
    const Case cases[] = {
        {"another root, user folder and mod id",
         {"--root", "g", "--user", "u", "--modid", "other"},
         true,
         "%USER%:    u (not there yet)\n"
         "turns will be written to:\n"
         "  \"u/wexhollow/turn_1.txt\"\n"
         "  \"g/wexhollow/turn_1.txt\"\n"
         "  \"g/Data/wexhollow/turn_1.txt\"\n"
         "  \"g/mods/other/Data/wexhollow/turn_1.txt\"\n"
         "  \"g/mods/other/wexhollow/turn_1.txt\"\n"},
        {"no root and no user folder: their two folders are one, named once",
         {},
         false,
         "%USER%:    NOT FOUND (not there yet)\n"
         "turns will be written to:\n"
         "  \"wexhollow/turn_1.txt\"\n"
         "  \"Data/wexhollow/turn_1.txt\"\n"
         "  \"mods/wexhollow_names/Data/wexhollow/turn_1.txt\"\n"
         "  \"mods/wexhollow_names/wexhollow/turn_1.txt\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        // Removing HOME's .local takes the Steam library away, as in the table's first case, so no
        // game root is found.
        if (!c.steam) fs::remove_all(m.home / ".local");
        Words words = {"--where", "--no-voice", "--no-mic", "--canned"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        ProcessResult r = m.run(words);
        // The whole run of notes must sit contiguously between the %USER% line and the world line.
        // In the second case the root and user are both empty, so their two folders give the same
        // "wexhollow/turn_1.txt", and it is listed once: four lines, not five.
        EXPECT_NE(r.out.find(c.notes + "world:"), std::string::npos) << r.out;
    }
}

TEST(ReadinessForms, NamesAlignNotesStandAloneAndJsonLeavesNotesOut) {
    Readiness r;
    r.ok("cwd", "/w");
    // A note is printed verbatim, with no label and no padding, and it does not appear among the
    // JSON items.
    r.note("  \"a\\\\b\"");
    r.optional("an overlong name", "kept whole");
    r.missing("model", "m.gguf");
    // A lone 0xFF byte is not valid UTF-8. The text form prints it raw, while the JSON form
    // replaces it with U+FFFD and keeps the valid é as it is.
    r.ok("bad", std::string("caf\xC3\xA9 \xFF"));
    EXPECT_EQ(r.print(),
              "cwd:       /w\n"
              "  \"a\\\\b\"\n"
              "an overlong name:kept whole\n"
              "model:     m.gguf -- MISSING\n"
              "bad:       caf\xC3\xA9 \xFF\n"
              "NOT READY: something required is missing, see above\n");
    // A report with no root or folders set still writes all five keys, with empty arrays and an
    // empty game_root.
    EXPECT_EQ(r.to_json(),
              "{\n  \"cache_folders\": [],\n  \"game_root\": \"\",\n  \"items\": [\n"
              "    {\n      \"name\": \"cwd\",\n      \"state\": \"ok\",\n      \"text\": \"/w\"\n    },\n"
              "    {\n      \"name\": \"an overlong name\",\n      \"state\": \"optional\",\n"
              "      \"text\": \"kept whole\"\n    },\n"
              "    {\n      \"name\": \"model\",\n      \"state\": \"missing\",\n      \"text\": \"m.gguf\"\n    },\n"
              "    {\n      \"name\": \"bad\",\n      \"state\": \"ok\",\n      \"text\": \"caf\xC3\xA9 \xEF\xBF\xBD\"\n"
              "    }\n  ],\n  \"mod_folders\": [],\n  \"ready\": false\n}\n");

    // Notes and optional items never make a report not ready; only a missing item does. An empty
    // report prints nothing but the verdict.
    Readiness only_optional;
    only_optional.note("a note");
    only_optional.optional("ear", "off");
    EXPECT_TRUE(only_optional.all_present());
    EXPECT_TRUE(only_optional.print().ends_with("\nready\n"));
    EXPECT_EQ(Readiness().print(), "ready\n");
}

// Sizes use decimal units rounded down. Below 1000 bytes the size is given in bytes, with the
// singular "byte" for 1. 999999 gives 999 kB and 2999999 gives 2 MB. A file that does not exist
// gets an empty note.
TEST(ReadinessFiles, SizesInWholeUnitsAndCountsByExactExtension) {
    TempDir dir;
    const std::pair<uintmax_t, std::string> sizes[] = {
        {0, " (0 bytes)"},     {1, " (1 byte)"},          {698, " (698 bytes)"},  {999, " (999 bytes)"},
        {1000, " (1 kB)"},     {184320, " (184 kB)"},     {999999, " (999 kB)"},  {1000000, " (1 MB)"},
        {2999999, " (2 MB)"},  {3000000, " (3 MB)"}};
    for (const auto& [bytes, note] : sizes) {
        fs::path f = dir / ("f" + std::to_string(bytes));
        test::write_file(f, "");
        // Each file is resized to the exact byte count, so no content has to be written.
        fs::resize_file(f, bytes);
        EXPECT_EQ(size_note(f), note) << bytes;
    }
    EXPECT_EQ(size_note(dir / "absent"), "");

    // A folder built to probe the extension match: a subfolder named folder.opus, mixed letter
    // cases, a double extension, a file named only ".opus", a nested file and a symlink.
    fs::path p = dir / "phrases";
    fs::create_directories(p / "inner");
    fs::create_directories(p / "folder.opus");
    for (const char* f : {"a.opus", "b.opus", "C.OPUS", "d.Opus", "e.opus.part", ".opus", "f.opus.opus", "inner/g.opus"})
        test::write_file(p / f, "");
    fs::create_symlink(p / "a.opus", p / "link.opus");
    // The counting matches the extension exactly and case-sensitively, and it does not look into
    // subfolders. Directories and links whose names end in the extension are counted. A file named
    // ".opus", C.OPUS, d.Opus, e.opus.part and inner/g.opus are not. An extension without its dot
    // matches nothing. A file or an absent path given as the folder yields 0.
    const std::tuple<fs::path, const char*, uint64_t> counts[] = {
        {p, ".opus", 5},  // a, b, f.opus.opus, the folder and the link
        {p, ".OPUS", 1},
        {p, "opus", 0},
        {p, ".part", 1},
        {p / "a.opus", ".opus", 0},
        {dir / "absent", ".opus", 0},
    };
    for (const auto& [folder, extension, n] : counts)
        EXPECT_EQ(count_files_with_extension(folder, extension), n) << folder << " " << extension;
}

}  // namespace
}  // namespace wexhollow
