// The engine's command line and environment as built from the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "gui/engine_command.hpp"
#include "platform/child.hpp"
#include "support/build_folders.h"
#include "support/fake_installation.hpp"
#include "support/process.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using test::TempDir;
using test::write_file;

// Any whitespace character separates words. A double quote groups text, spaces included, and is
// itself dropped. Quoted pieces join the text around them into one word, so a"b c"d gives "ab cd".
// An empty "" pair gives one empty word. A backslash turns a following quote into a literal quote,
// but stays as it is elsewhere, even at the end of a word. An unclosed quote runs to the end of
// the line.
TEST(SplitArguments, QuotesGroupAndVanish) {
    struct Case {
        std::string line;
        Words words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\r\n\v\f ", {}},
        {"--a  b\tc", {"--a", "b", "c"}},
        {"--actor \"Old Man\" x", {"--actor", "Old Man", "x"}},
        {"\"\"", {""}},
        {"ab\"\"cd", {"abcd"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"C:\\path\\ x", {"C:\\path\\", "x"}},
        {"\"unclosed quote  runs", {"unclosed quote  runs"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
    };
    // The input is streamed after the check so that a failure names the line that split wrongly.
    for (const auto& c : cases) EXPECT_EQ(split_arguments(c.line), c.words) << c.line;
}

// Names compare by raw byte value, not by case or by number. Uppercase B (0x42) sorts before a
// (0x61), digit 0 (0x30) sorts before both, and b10 sorts before b9 because '1' < '9'.
TEST(FirstMatchingName, SortsByByteValue) {
    TempDir dir;
    for (const char* name : {"b9", "b10", "a", "B"}) write_file(dir / name, "");
    // A folder whose name sorts lowest of all, so it wins only when the predicate accepts folders.
    fs::create_directory(dir / "0folder");
    auto files = [](const fs::directory_entry& e) { return e.is_regular_file(); };
    // Among the regular files only, B beats a, b10 and b9.
    EXPECT_EQ(first_matching_name(dir.path(), files), "B");
    EXPECT_EQ(first_matching_name(dir.path(), [](const fs::directory_entry&) { return true; }), "0folder");
    EXPECT_EQ(first_matching_name(dir.path(), [](const fs::directory_entry& e) {
                  return e.path().filename().string()[0] == 'b';
              }),
              "b10");
    // A folder that does not exist gives the empty string, as a predicate that accepts nothing
    // does.
    EXPECT_EQ(first_matching_name(dir / "missing", files), "");
    EXPECT_EQ(first_matching_name(dir.path(), [](const fs::directory_entry&) { return false; }), "");
}

// An installation root with models/llm/{B.gguf,a.gguf,X.GGUF} and models/stt/m1/.
class CommandFixture : public ::testing::Test {
protected:
    // The tree puts B.gguf first by byte order. The other LLM files and the m1 folder cover the
    // kinds that later tests remove or mix with non-matching entries.
    void SetUp() override {
        fs::create_directories(dir_ / "models" / "llm");
        fs::create_directories(dir_ / "models" / "stt" / "m1");
        for (const char* name : {"B.gguf", "a.gguf", "X.GGUF"}) write_file(dir_ / "models" / "llm" / name, "");
        // The expected model arguments are relative to this root, such as models/llm/B.gguf.
        paths_ = Paths::at(dir_.path(), "");
    }
    TempDir dir_;
    Paths paths_;
};

// The model pair always leads. Then come, in this order: --root, the API pair with --guessing,
// --no-mic, --henry-voice, --all-quests, and last the extra arguments split like split_arguments.
// The API pair is emitted whenever api is on, even with empty values. Guessing and the address are
// dropped when api is off. Launch, autostart and report_name never show up.
TEST_F(CommandFixture, CommonArgumentsInTheirOrder) {
    const Words models = {"--gguf", "models/llm/B.gguf", "--stt-model", "models/stt/m1"};
    // Appends one case's expected tail after the model pair, which every case here shares.
    auto with = [&](Words tail) {
        Words all = models;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        Words args;
    };
    const Case cases[] = {
        {"defaults", [](Settings&) {}, models},
        {"game root", [](Settings& s) { s.root = "/games/KCD2"; }, with({"--root", "/games/KCD2"})},
        {"API with an empty address", [](Settings& s) { s.api = true; },
         with({"--api-url", "", "--api-model", ""})},
        {"API with guessing",
         [](Settings& s) {
             s.api = true;
             s.api_url = "https://x/v1";
             s.api_model = "m";
             s.api_guessing = true;
         },
         with({"--api-url", "https://x/v1", "--api-model", "m", "--guessing"})},
        {"guessing without the API is ignored",
         [](Settings& s) {
             s.api_guessing = true;
             s.api_url = "https://x/v1";
         },
         models},
        {"everything, extras last",
         [](Settings& s) {
             s.root = "r";
             s.api = true;
             s.api_url = "u";
             s.api_model = "m";
             s.mic = false;
             s.henry_voice = "orwick";
             s.experimental_quests = true;
             // The quoted name must arrive as the single word Old Man, after every argument built
             // from the settings.
             s.args = "--actor \"Old Man\" --no-voice";
         },
         with({"--root", "r", "--api-url", "u", "--api-model", "m", "--no-mic", "--henry-voice", "orwick",
               "--all-quests", "--actor", "Old Man", "--no-voice"})},
        {"launch and autostart play no part",
         [](Settings& s) {
             s.launch_game = false;
             s.autostart = false;
             s.report_name = "n";
         },
         models},
    };
    for (const auto& c : cases) {
        // Each case starts from default settings, so only its own change shows.
        Settings s;
        c.change(s);
        EXPECT_EQ(common_arguments(paths_, s), c.args) << c.name;
    }
}

// Only regular files whose extension is exactly .gguf count. X.GGUF, the folder A.gguf and the
// file named .gguf are all passed over, so no --gguf is sent. The speech model must be a folder,
// so 0plain-file loses to m1 even though it sorts first.
TEST_F(CommandFixture, ModelsOnlyOfTheRightKind) {
    const fs::path llm = dir_ / "models" / "llm";
    const fs::path stt = dir_ / "models" / "stt";
    fs::remove(llm / "B.gguf");
    fs::remove(llm / "a.gguf");
    fs::create_directory(llm / "A.gguf");  // a folder with the extension
    write_file(llm / ".gguf", "");         // a name with no extension
    write_file(stt / "0plain-file", "");
    // Without a usable LLM file the --gguf pair is left out entirely rather than sent empty.
    EXPECT_EQ(common_arguments(paths_, {}), (Words{"--stt-model", "models/stt/m1"}));
    fs::remove_all(dir_ / "models");
    // With no models folder at all there are no model arguments.
    EXPECT_EQ(common_arguments(paths_, {}), Words{});
}

// The supervised run starts the engine from the root with a fixed prefix before the common
// arguments. Log and status are passed as absolute paths under logs/, while the model paths stay
// relative to the working folder. The check instead runs --where --json ahead of the same common
// arguments.
TEST_F(CommandFixture, TheSupervisedRunAndTheCheck) {
    platform::Command run = engine_command(paths_, {}, "");
    EXPECT_EQ(run.program, dir_ / "wexhollow_app");
    EXPECT_EQ(run.folder, dir_.path());
    EXPECT_EQ(run.args, (Words{"--game", "--world", "setting.txt", "--log", (dir_ / "logs/wexhollow_app.log").string(),
                               "--status", (dir_ / "logs/status.json").string(), "--quit-on-eof", "--gguf",
                               "models/llm/B.gguf", "--stt-model", "models/stt/m1"}));
    platform::Command check = check_command(paths_, {}, "");
    EXPECT_EQ(check.args, (Words{"--where", "--json", "--gguf", "models/llm/B.gguf", "--stt-model", "models/stt/m1"}));
}

// The launcher's own WEXHOLLOW_API_ values are set first, to show they never leak into a child.
// For local settings the stored key goes nowhere, neither the environment nor the arguments. For
// API settings both variables are set from the settings and the key. When those are empty they are
// still set, to empty strings, which replaces the inherited values.
TEST_F(CommandFixture, TheKeyReachesOnlyAnEngineThatUsesTheApi) {
    ::setenv("WEXHOLLOW_API_KEY", "launcher's own key", 1);
    ::setenv("WEXHOLLOW_API_EXTRA", "{\"own\": 1}", 1);
    // Builds the environment the child would get from the inherited one plus env and unset_env,
    // and keeps only the WEXHOLLOW_API_ entries.
    auto env_of = [](const platform::Command& c) {
        auto block = platform::environment_block(c.env, c.unset_env);
        Words ours;
        for (const auto& e : block)
            if (e.starts_with("WEXHOLLOW_API_")) ours.push_back(e);
        return ours;
    };
    Settings local;
    for (const platform::Command& c : {engine_command(paths_, local, "stored key"), check_command(paths_, local, "stored key")}) {
        // env is empty, yet the inherited variables are gone from the block, so their removal has
        // to come from unset_env.
        EXPECT_TRUE(c.env.empty());
        EXPECT_EQ(env_of(c), Words{});
        // The key must not appear inside any argument either.
        for (const auto& a : c.args) EXPECT_EQ(a.find("stored key"), std::string::npos);
    }
    Settings api;
    api.api = true;
    api.api_extra = "{\"reasoning_effort\": \"low\"}";
    for (const platform::Command& c : {engine_command(paths_, api, "k1"), check_command(paths_, api, "k1")})
        EXPECT_EQ(env_of(c), (Words{"WEXHOLLOW_API_EXTRA={\"reasoning_effort\": \"low\"}", "WEXHOLLOW_API_KEY=k1"}));
    api.api_extra.clear();
    EXPECT_EQ(env_of(engine_command(paths_, api, "")), (Words{"WEXHOLLOW_API_EXTRA=", "WEXHOLLOW_API_KEY="}));
    ::unsetenv("WEXHOLLOW_API_KEY");
    ::unsetenv("WEXHOLLOW_API_EXTRA");
}

// The check as the launcher runs it, with the real engine over an
// installation root laid out as shipped and a HOME whose Steam holds the game.
TEST(InstallationCheckRun, TheEngineFindsWhatTheRootHolds) {
    // The engine binary is looked up in the build's bin folder; without it there is nothing to
    // run.
    const fs::path engine = fs::path(build_bin_dir()) / engine_program_name;
    if (!fs::exists(engine)) GTEST_SKIP() << "a sanitizer build has no engine";
    TempDir dir;
    const fs::path root = dir / "root";
    fs::create_directories(root / "models/llm");
    // The shipped layout, plus a small real GGUF so that the model check can pass.
    test::lay_out_installation(root);
    fs::copy_file(fs::path(build_fixtures_dir()) / "tiny-llama.gguf", root / "models/llm/tiny.gguf");
    const test::FakeGame game = test::fake_steam_game(dir / "home");
    // HOME points at the folder where fake_steam_game placed the game. The listed variables are
    // unset, so the engine sees none of the test process's values for them.
    auto check = [&] {
        platform::Command c = check_command(Paths::at(root, build_bin_dir()), {}, "");
        c.env.emplace_back("HOME", (dir / "home").string());
        for (const char* name : {"KAVREL_MODEL_DIR", "WEXHOLLOW_STT_ROOT", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            c.unset_env.emplace_back(name);
        // The last argument always returns false. finished and error report whether the run
        // completed.
        platform::Ran ran = platform::run_command(c, 60000, [] { return false; });
        EXPECT_TRUE(ran.finished) << ran.error;
        // The output must be JSON; anything else makes parse throw and the test fail.
        return std::make_pair(ran.exit, nlohmann::json::parse(ran.output));
    };
    // Finds the report item with this name. A name with no item reads as "absent", so a dropped
    // item fails the comparison instead of throwing.
    auto state_of = [](const nlohmann::json& report, const std::string& name) {
        for (const auto& item : report["items"])
            if (item["name"] == name) return item["state"].get<std::string>();
        return std::string("absent");
    };
    auto [code, report] = check();
    EXPECT_EQ(code, 0) << report.dump(2);
    EXPECT_EQ(report["ready"], true);
    EXPECT_EQ(report["game_root"], game.root.string());
    EXPECT_EQ(state_of(report, "model"), "ok");
    EXPECT_EQ(state_of(report, "ear"), "ok");

    // An existing but empty voices folder still counts as missing, and that alone makes the check
    // exit 1 and report not ready.
    fs::remove_all(root / "models/kavrel/voices");
    fs::create_directory(root / "models/kavrel/voices");
    std::tie(code, report) = check();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(report["ready"], false);
    EXPECT_EQ(state_of(report, "voices"), "missing");
}

// The result is empty for acceptable extras. Otherwise it names the first offending word in order,
// which is why --gguf, not --log, is reported in the last case. Matching is on whole split words,
// so --logs passes and a quoted "--log" is still caught. Each option gets one of two message
// tails, depending on whether it writes files or is built from the settings.
TEST(ExtraArguments, RefusesOptionsThatWriteFilesOrThatTheSettingsBuild) {
    const std::string writes = ", because it writes files or changes how the app runs.";
    const std::string settings = ", because Wexhollow sets it from the settings.";
    struct Case {
        std::string args;
        std::string problem;
    };
    std::vector<Case> cases = {
        {"", ""},
        {"--no-voice --actor \"Old Man\" --voice bm_p286", ""},
        {"--logs", ""},  // only whole words count
        {"--no-voice \"--log\" /home/me/.bashrc", "The extra arguments cannot include --log" + writes},
        {"--gguf other.gguf --log x", "The extra arguments cannot include --gguf" + settings},
    };
    for (const char* option : {"--log", "--status", "--out", "--render", "--bake-phrases", "--phrase-cache",
                               "--serve", "--world", "--game", "--quit-on-eof", "--where", "--voices", "--speak",
                               "--soul", "--api-test", "--hear", "--state-cache"})
        cases.push_back({std::string("--no-voice ") + option + " x",
                         std::string("The extra arguments cannot include ") + option + writes});
    for (const char* option : {"--gguf", "--stt-model", "--root", "--api-url", "--api-model", "--guessing",
                               "--no-mic", "--henry-voice", "--all-quests"})
        cases.push_back({option, std::string("The extra arguments cannot include ") + option + settings});
    for (const auto& c : cases) EXPECT_EQ(extra_arguments_problem(c.args), c.problem) << c.args;
}

}  // namespace
}  // namespace wexhollow::gui
