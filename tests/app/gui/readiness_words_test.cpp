// The engine's readiness items in a player's words, on About and Home, for
// the real engine's check of a folder laid out as an installation.
#include <gtest/gtest.h>

#include <map>

#include "gui/controller.hpp"
#include "gui/readiness_words.hpp"
#include "support/build_folders.h"
#include "support/controller_parts.hpp"
#include "support/file_with_folders.hpp"
#include "support/sample_world.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::write_file;

// The expected words for a missing voice. They name the models folder and the --no-voice option,
// so a player can act without the engine's text.
const std::string voice_words =
    "The Kavrel voice, which speaks the characters' replies, is missing. No voice model ships with Wexhollow: put one "
    "in models/kavrel, or add --no-voice under Settings \u203a Advanced to play without spoken replies.";
// Shared by the item table and the real check below, so both hold the same wording.
const std::string model_words = "The chat model, which writes the characters' replies, is missing from models/llm.";

// Each case passes one engine item to item_words. Known names get a fixed label, and an unknown
// name such as mood is kept as its own label. A missing item whose engine text is recognised gets
// player words. An unrecognised text (the API address case) or an unknown state is kept as the
// engine wrote it. An ok item can still be reworded, as %USER% shows. An item that is not an
// object gives an empty label and empty words.
TEST(ItemWords, KnownNamesAreSaidForAPlayerAndUnknownOnesKeepTheEnginesText) {
    struct Case {
        Json item;
        std::string label, words;
    };
    const Case cases[] = {
        {{{"name", "game root"}, {"state", "missing"}, {"text", "not found under Steam's library folders; pass --root"}},
         "Game folder", "Kingdom Come: Deliverance 2 was not found. Choose the folder the game is installed in."},
        {{{"name", "game root"}, {"state", "ok"}, {"text", "/games/KCD2"}}, "Game folder", "/games/KCD2"},
        {{{"name", "model"}, {"state", "missing"}, {"text", "no --gguf, and Ollama holds no blob for gemma4:12b"}},
         "Chat model", model_words},
        {{{"name", "model"}, {"state", "missing"}, {"text", "No API address is set."}}, "Chat model",
         "No API address is set."},
        {{{"name", "voice"}, {"state", "missing"},
          {"text", "no Kavrel model (models/kavrel, or KAVREL_MODEL_DIR; scripts/fetch_models --only kavrel)"}},
         "Voice", voice_words},
        {{{"name", "world"}, {"state", "missing"}, {"text", "setting.txt"}}, "World",
         "The description of the world (setting.txt) is missing."},
        {{{"name", "%USER%"}, {"state", "ok"}, {"text", "NOT FOUND (not there yet)"}}, "Saved games",
         "Not found yet. The game makes it the first time it runs."},
        {{{"name", "cwd"}, {"state", "ok"}, {"text", "/opt/w"}}, "Installed in", "/opt/w"},
        {{{"name", "mood"}, {"state", "missing"}, {"text", "no --mood given"}}, "mood", "no --mood given"},
        {{{"name", "voice"}, {"state", "strange"}, {"text", "as the engine put it"}}, "Voice", "as the engine put it"},
        {Json::array({1}), "", ""},
    };
    for (const auto& c : cases) {
        // The item's JSON is traced so a failing row can be told apart.
        SCOPED_TRACE(c.item.dump());
        const ItemWords w = item_words(c.item);
        EXPECT_EQ(w.label, c.label);
        EXPECT_EQ(w.words, c.words);
    }
    // repair_restores is false for voice and true for model and for the unknown name mood.
    EXPECT_FALSE(repair_restores("voice"));
    EXPECT_TRUE(repair_restores("model"));
    EXPECT_TRUE(repair_restores("mood"));
}

// A folder laid out as an installation, the real engine's check run in it by
// the Controller with HOME in a scratch folder (no Steam, no Ollama, no
// download caches), and what About and Home say.
class RealCheck : public ::testing::Test, protected test::ControllerFixture {
protected:
    // The engine is a built program. Builds that lack it skip this test rather than fail.
    void SetUp() override {
        if (!fs::exists(fs::path(build_bin_dir()) / engine_program_name))
            GTEST_SKIP() << "a sanitizer build has no engine";
    }
    // Rebuilds the root from nothing for each case. setting.txt and the sample world database are
    // always present; the model and the voice files only when asked.
    void lay_out(bool model, bool voice) {
        fs::remove_all(paths.root);
        fs::create_directories(paths.root / "data/kcd2/voices");
        fs::copy_file(fs::path(build_source_dir()) / "data/sample-world/setting.txt", paths.root / "setting.txt");
        fs::copy_file(test::sample_world(), paths.root / "data/kcd2/npcs.sqlite");
        if (model) test::write_file_with_folders(paths.root / "models/llm/SmolLM2-135M-Instruct-Q4_1.gguf", "GGUF");
        // The check looks only for the model's files, not into them.
        if (voice)
            for (const char* file : {"backbone.ort", "model.json", "tokenizer.bin", "voices/orwick.safetensors"})
                test::write_file_with_folders(paths.root / "models/kavrel" / file, "x");
    }
    // Takes the fixture's parts with two changes. Paths point at the laid-out root, with the
    // engine taken from the build folder. Every command runs with HOME in the scratch folder and
    // three variables unset, so the check cannot find models or caches outside the root.
    Controller::Parts real_parts() {
        auto p = parts();
        p.paths = Paths::at(paths.root, build_bin_dir());
        const std::string home = (dir / "home").string();
        p.run = [home](platform::Command c, int64_t limit, const std::function<bool()>& cancel) {
            c.env.push_back({"HOME", home});
            c.unset_env.insert(c.unset_env.end(), {"KAVREL_MODEL_DIR", "LOCALAPPDATA", "XDG_CACHE_HOME"});
            return platform::run_command(c, limit, cancel);
        };
        return p;
    }
};

TEST_F(RealCheck, AboutAndHomeSayWhatIsMissingForAPlayer) {
    // The game folder exists and holds only an empty kcd.log.
    const fs::path game = dir / "game";
    fs::create_directories(game);
    write_file(game / "kcd.log", "");
    struct Case {
        const char* name;
        bool game, model, voice;
        std::string args;
        std::string title, detail, fix;
        std::map<std::string, std::string> missing;  // label -> words
    };
    const std::string game_title = "Kingdom Come: Deliverance 2 was not found";
    const std::string files_title = "Some of Wexhollow's files are missing";
    // No speech recognition model is installed: nobody listens, Henry's words are typed.
    const std::string ready_detail =
        "Starts Kingdom Come: Deliverance 2. You type what Henry says to the people of Bohemia.";
    const std::string voice_title = "The characters cannot speak their replies until a voice model is in place";
    // No address in a manifest brings a file back: only the install step does.
    const std::string again = " Run scripts/install again from the source folder to put back what is missing.";
    const std::string game_words = "Kingdom Come: Deliverance 2 was not found. Choose the folder the game is installed in.";
    // Each row gives what the layout holds, the args setting, what Home's title, detail and fix
    // say, and the labels About lists as missing. A missing game folder decides the title before
    // missing files do. The fix is advanced whenever the voice is missing, and recheck when only
    // the chat model is missing.
    const Case cases[] = {
        {"everything", true, true, true, "", "Ready to play", ready_detail, "", {}},
        {"no game folder", false, true, true, "", game_title, "Choose the folder the game is installed in.", "folder",
         {{"Game folder", game_words}}},
        // Settings cannot put a file back: the check is run again once it is.
        {"no chat model", true, false, true, "", files_title, model_words + again, "recheck",
         {{"Chat model", model_words}}},
        {"no voice: Repair cannot help", true, true, false, "", voice_title, voice_words, "advanced",
         {{"Voice", voice_words}}},
        {"no chat model, no voice", true, false, false, "", files_title, model_words + " " + voice_words + again,
         "advanced", {{"Chat model", model_words}, {"Voice", voice_words}}},
        {"no voice, played without", true, true, false, "--no-voice", "Ready to play", ready_detail, "", {}},
        {"nothing", false, false, false, "", game_title, "Choose the folder the game is installed in.", "folder",
         {{"Game folder", game_words}, {"Chat model", model_words}, {"Voice", voice_words}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        lay_out(k.model, k.voice);
        // args may be empty. The root is named only when the case has a game, so without it the
        // check has no game folder to find.
        write_file(paths.config, "args = " + k.args + "\n" +
                                     (k.game ? "root = " + game.string() + "\n" : ""));
        Controller c(real_parts());
        // false runs the check without starting play; checked then waits for the check to end.
        c.run_check(false);
        ASSERT_TRUE(checked(c));
        const Json state = c.state_json();
        ASSERT_EQ(state["check"]["state"], "done") << state["check"].dump();
        std::map<std::string, std::string> missing;
        for (const Json& item : state["check"]["items"]) {
            const std::string words = item["words"];
            // Only missing items are collected, but every item's words are still scanned for
            // terminal wording below.
            if (item["state"] == "missing") missing[item["label"]] = words;
            // Nothing of the engine's terminal words reaches the page.
            for (const char* terminal : {"pass --root", "--gguf", "fetch_models", "Ollama", "KAVREL_MODEL_DIR", "souls"})
                EXPECT_EQ(words.find(terminal), std::string::npos) << item.dump();
        }
        EXPECT_EQ(missing, k.missing);
        EXPECT_EQ(state["home"]["title"], k.title);
        // No speech recognition model is laid out, so the detail must never mention listening.
        EXPECT_EQ(state["home"]["detail"].get<std::string>().find("listening"), std::string::npos);
        EXPECT_EQ(state["home"]["detail"], k.detail);
        EXPECT_EQ(state["home"]["fix"], k.fix);
    }
}

}  // namespace
}  // namespace wexhollow::gui
