// Every Home screen the launcher can choose.
#include <gtest/gtest.h>

#include <functional>

#include "gui/home_view.hpp"

namespace wexhollow::gui {
namespace {

// The four arguments home_view takes, gathered so that each case can build them in a single
// lambda.
struct Inputs {
    Check check;
    EngineState engine;
    Task task;
    Settings settings;
};

// Builds check items in the shape the check reports them: objects with a name, an empty text and a
// state. Cases fill in text where the screen quotes it.
nlohmann::json items(std::initializer_list<std::pair<const char*, const char*>> named) {
    auto out = nlohmann::json::array();
    for (auto [name, state] : named) out.push_back({{"name", name}, {"text", ""}, {"state", state}});
    return out;
}

// A running task of the given kind, with the title and detail a busy screen shows.
Task running(const char* kind, const char* title, const char* detail = "") {
    Task t;
    t.kind = kind;
    t.running = true;
    t.title = title;
    t.detail = detail;
    return t;
}

// A check with the given state, readiness and items. The engine, task and settings are left at
// their defaults.
Inputs idle_check(const char* state, bool ready, nlohmann::json list = nlohmann::json::array()) {
    Inputs in;
    in.check.state = state;
    in.check.ready = ready;
    in.check.items = std::move(list);
    return in;
}

// Starts from a finished, ready check with no items, so that only the engine's state, phase and
// game choose the screen.
Inputs engine_in(const char* state, const char* phase = "", const char* game = "") {
    Inputs in = idle_check("done", true);
    in.engine.state = state;
    in.engine.phase = phase;
    in.engine.game = game;
    return in;
}

TEST(HomeView, ChoosesTheScreenFromTaskEngineCheckAndSettings) {
    const std::string hold_v = "Hold V on the keyboard (or RT / R2 on a controller) when the dialogue menu is up to speak.";
    const std::string walk_up = "Walk up to someone in the game and talk to them.";
    const std::string type_it = "Type what Henry says when the dialogue menu is up.";
    const std::string listening = "Starts Kingdom Come: Deliverance 2 with the people of Bohemia listening.";
    const std::string typing = "Starts Kingdom Come: Deliverance 2. You type what Henry says to the people of Bohemia.";
    const std::string voice_words =
        "The Kavrel voice, which speaks the characters' replies, is missing. No voice model ships with Wexhollow: put "
        "one in models/kavrel, or add --no-voice under Settings \u203a Advanced to play without spoken replies.";
    // Each expected list reads as tone, title, detail, button, action, fix label and fix, the
    // seven fields the loop compares one by one.
    struct Case {
        const char* name;
        std::function<Inputs()> make;
        HomeView expected;
    };
    const Case cases[] = {
        {"an update runs",
         [] {
             // A running update outranks a running engine: the busy screen shows the task's title
             // and detail, with Cancel sending cancelTask.
             Inputs in = engine_in("running", "ready");
             in.task = running("update", "Updating Wexhollow", "12 of 80 MB");
             return in;
         },
         {"busy", "Updating Wexhollow", "12 of 80 MB", "Cancel", "cancelTask", "", ""}},
        {"a report runs: the engine's screen stays",
         [] {
             // A running report task does not take over. The idle Ready screen still comes from
             // the check.
             Inputs in = idle_check("done", true, items({{"ear", "ok"}}));
             in.task = running("report", "Collecting logs");
             return in;
         },
         {"idle", "Ready to play", listening, "Play", "play", "", ""}},
        {"the engine failed",
         [] {
             // The check has failed too, yet the engine's failure wins: its message is shown, with
             // Try again and View logs.
             Inputs in = idle_check("failed", false);
             in.engine.state = "failed";
             in.engine.message = "Wexhollow keeps stopping as soon as it starts.";
             return in;
         },
         {"problem", "Wexhollow could not start", "Wexhollow keeps stopping as soon as it starts.", "Try again", "play",
          "View logs", "logs"}},
        {"checking, though the last check was ready",
         [] { return idle_check("checking", true); },
         {"busy", "Checking the installation", "", "", "", "", ""}},
        {"the check failed",
         [] {
             Inputs in = idle_check("failed", false);
             // With no extra arguments in Settings, a failed check points to Reinstall.
             in.check.error = "The Wexhollow app itself (wexhollow_app) is missing from /opt/w.";
             return in;
         },
         {"problem", "Wexhollow is not fully installed", "The Wexhollow app itself (wexhollow_app) is missing from /opt/w.",
          "", "", "Reinstall", "reinstall"}},
        {"the check refused the extra arguments",
         [] {
             // The same kind of failure with extra arguments set sends the player to Settings
             // instead of Reinstall.
             Inputs in = idle_check("failed", false);
             in.settings.args = "--status /tmp/x";
             in.check.error = "refused";
             return in;
         },
         {"problem", "Wexhollow is not fully installed", "refused", "", "", "Open Settings", "settings"}},
        {"the check passed only without the extra options",
         [] {
             // options_refused changes the title and sends the player to the advanced settings
             // rather than the general ones.
             Inputs in = idle_check("failed", false);
             in.settings.args = "--bogus";
             in.check.options_refused = true;
             in.check.error = "The app did not accept the extra options in Settings \u203a Advanced: unknown --bogus";
             return in;
         },
         {"problem", "The extra options were not accepted",
          "The app did not accept the extra options in Settings \u203a Advanced: unknown --bogus", "", "",
          "Open Settings", "advanced"}},
        {"ready, the game started by Wexhollow, the ear in place",
         [] { return idle_check("done", true, items({{"voice", "optional"}, {"ear", "ok"}})); },
         {"idle", "Ready to play", listening, "Play", "play", "", ""}},
        {"ready, no speech recognition model",
         [] { return idle_check("done", true, items({{"voice", "ok"}, {"ear", "optional"}})); },
         {"idle", "Ready to play", typing, "Play", "play", "", ""}},
        {"ready, no ear item at all",
         [] { return idle_check("done", true); },
         {"idle", "Ready to play", typing, "Play", "play", "", ""}},
        {"ready, the game started by the player",
         [] {
             Inputs in = idle_check("done", true);
             in.settings.launch_game = false;
             return in;
         },
         {"idle", "Ready to play", "Start the game yourself; Wexhollow joins it.", "Play", "play", "", ""}},
        {"the game folder is missing, and more",
         [] { return idle_check("done", false, items({{"voice", "missing"}, {"game root", "missing"}})); },
         {"problem", "Kingdom Come: Deliverance 2 was not found", "Choose the folder the game is installed in.", "", "",
          "Choose game folder", "folder"}},
        {"the custom API lacks its address",
         [] {
             // With the custom API on, a missing model item means the API is not set up, not that
             // a file is missing.
             Inputs in = idle_check("done", false, items({{"model", "missing"}}));
             in.settings.api = true;
             return in;
         },
         {"problem", "The custom model API is not set up", "Its address or model name is missing.", "", "",
          "Open Settings", "settings"}},
        {"files are missing, each said for a player, an unknown one as the engine put it; the manifest has addresses",
         [] {
             // Only items in the "missing" state add a sentence. The ok ear and the note item add
             // nothing. The unknown "mood" name is shown with its own text as it stands, while
             // "world" gets a sentence with its text in parentheses. repair_fetches makes the fix
             // Repair.
             auto list = items({{"world", "missing"}, {"ear", "ok"}, {"mood", "missing"}, {"x", "note"}});
             list[0]["text"] = "setting.txt";
             list[2]["text"] = "no --mood given";
             Inputs in = idle_check("done", false, list);
             in.check.repair_fetches = true;
             return in;
         },
         {"problem", "Some of Wexhollow's files are missing",
          "The description of the world (setting.txt) is missing. no --mood given", "", "", "Repair files", "repair"}},
        {"a file is missing that no address brings back",
         [] {
             // Without repair_fetches the detail ends with the install sentence. The missing
             // voice's own words lead the fix to the advanced settings.
             auto list = items({{"world", "missing"}, {"voice", "missing"}});
             list[0]["text"] = "setting.txt";
             return idle_check("done", false, list);
         },
         {"problem", "Some of Wexhollow's files are missing",
          "The description of the world (setting.txt) is missing. " + voice_words +
              " Run scripts/install again from the source folder to put back what is missing.",
          "", "", "Open Settings", "advanced"}},
        {"a file is missing that neither Repair nor Settings brings back: the check is run again",
         [] {
             // The imported-voices item quotes its text in parentheses even when it is empty,
             // giving "()". With nothing Settings can fix, the fix is Check again.
             auto list = items({{"world", "missing"}, {"voices", "missing"}});
             list[0]["text"] = "setting.txt";
             return idle_check("done", false, list);
         },
         {"problem", "Some of Wexhollow's files are missing",
          "The description of the world (setting.txt) is missing. The folder for imported voices () is missing. Run "
          "scripts/install again from the source folder to make it. Run scripts/install again from the source folder "
          "to put back what is missing.",
          "", "", "Check again", "recheck"}},
        {"the memory model named in the extra options is missing, beside a file the installation lacks",
         [] {
             // The embedder item quotes its path after a colon, with no full stop. Because it is
             // named in the extra options, the fix is the advanced settings.
             auto list = items({{"world", "missing"}, {"embedder", "missing"}});
             list[0]["text"] = "setting.txt";
             list[1]["text"] = "/m/e.gguf";
             return idle_check("done", false, list);
         },
         {"problem", "Some of Wexhollow's files are missing",
          "The description of the world (setting.txt) is missing. The memory model named in the extra options is "
          "missing: /m/e.gguf Run scripts/install again from the source folder to put back what is missing.",
          "", "", "Open Settings", "advanced"}},
        {"only the voice is missing",
         [] { return idle_check("done", false, items({{"voice", "missing"}, {"ear", "optional"}})); },
         {"problem", "The characters cannot speak their replies until a voice model is in place", voice_words, "", "",
          "Open Settings", "advanced"}},
        {"only what Repair cannot bring back is missing",
         [] {
             // repair_fetches is set, yet neither missing item is one Repair brings back. So the
             // fix is the advanced settings, and the closing "put back" sentence is left off.
             Inputs in = idle_check("done", false, items({{"voice", "missing"}, {"voices", "missing"}}));
             in.check.repair_fetches = true;
             return in;
         },
         {"problem", "Some of Wexhollow's files are missing",
          "The Kavrel voice, which speaks the characters' replies, is missing. No voice model ships with Wexhollow: put "
          "one in models/kavrel, or add --no-voice under Settings \u203a Advanced to play without spoken replies. The "
          "folder for imported voices () is missing. Run scripts/install again from the source folder to make it.",
          "", "", "Open Settings", "advanced"}},
        {"stopping", [] { return engine_in("stopping", "ready"); }, {"busy", "Stopping", "", "", "", "", ""}},
        {"restarting",
         [] {
             // Restarting is shown as a problem: the engine's message plus a warning that cut-off
             // speech must be said again, with Stop and View logs.
             Inputs in = engine_in("restarting");
             in.engine.message = "Wexhollow stopped unexpectedly and is starting again.";
             return in;
         },
         {"problem", "Starting again",
          "Wexhollow stopped unexpectedly and is starting again. Anything that was cut off will need saying again.",
          "Stop", "stop", "View logs", "logs"}},
        {"starting, loading the model",
         [] { return engine_in("running", "loading-model"); },
         {"busy", "Starting", "Loading the language model", "Stop", "stop", "", ""}},
        {"starting, reaching the API",
         [] {
             // While loading the model, the detail names the model API when settings.api is set
             // and the language model when it is not.
             Inputs in = engine_in("running", "loading-model");
             in.settings.api = true;
             return in;
         },
         {"busy", "Starting", "Reaching the model API", "Stop", "stop", "", ""}},
        {"warming, a voice will speak",
         [] {
             // While warming, the detail depends on the check's voice item: "ok" means voices are
             // being readied, and "optional" means only the characters are.
             Inputs in = engine_in("starting", "warming");
             in.check.items = items({{"voice", "ok"}});
             return in;
         },
         {"busy", "Starting", "Getting the voices ready", "Stop", "stop", "", ""}},
        {"warming with the voice off",
         [] {
             Inputs in = engine_in("starting", "warming");
             in.check.items = items({{"voice", "optional"}});
             return in;
         },
         {"busy", "Starting", "Getting the characters ready", "Stop", "stop", "", ""}},
        {"starting, failed phase",
         [] {
             // The "failed" phase stays a busy Starting screen, with the engine's error as its
             // detail.
             Inputs in = engine_in("running", "failed");
             in.engine.error = "No model.";
             return in;
         },
         {"busy", "Starting", "No model.", "Stop", "stop", "", ""}},
        {"ready, the game is starting (no error shown)",
         [] {
             // While the game is starting, the engine's error is not shown.
             Inputs in = engine_in("running", "ready", "starting");
             in.engine.error = "hidden";
             return in;
         },
         {"busy", "Starting the game", "Wexhollow is ready and joins in when Kingdom Come: Deliverance 2 is up.", "Stop",
          "stop", "", ""}},
        {"the game is down, Play starts it",
         [] { return engine_in("running", "ready", "down"); },
         {"live", "Waiting for the game",
          "Kingdom Come: Deliverance 2 is not running. Press Play to start it; Wexhollow is ready and joins in.", "Play",
          "startGame", "Stop", "stop"}},
        {"the game is down, the player starts it",
         [] {
             Inputs in = engine_in("running", "ready", "down");
             in.settings.launch_game = false;
             return in;
         },
         {"live", "Waiting for the game",
          "Kingdom Come: Deliverance 2 is not running. Start it yourself; Wexhollow is ready and joins in.", "Stop",
          "stop", "", ""}},
        {"talking, the ear up (the check's item is not asked once the run has said)",
         [] {
             // Once the engine reports ear, that decides the talking detail and the check's
             // optional ear item is ignored. With no one named, the title becomes "In
             // conversation".
             Inputs in = engine_in("running", "talking", "up");
             in.engine.talking_to = "Kuno";
             in.engine.ear = true;
             in.check.items = items({{"ear", "optional"}});
             return in;
         },
         {"live", "Talking with Kuno", hold_v, "Stop", "stop", "", ""}},
        {"talking to no one named, no ear though the microphone is on",
         [] {
             // Here the engine has not reported ear, so the typing text is shown even though the
             // check's ear item is ok.
             Inputs in = engine_in("running", "talking", "up");
             in.check.items = items({{"ear", "ok"}});
             return in;
         },
         {"live", "In conversation", type_it, "Stop", "stop", "", ""}},
        {"listening, the ear up",
         [] {
             // Listening needs the game log. With the ear up the title is "Listening". With it
             // down (settings.mic is off here) the title is "Following the game" and the typing
             // text follows.
             Inputs in = engine_in("running", "ready", "up");
             in.engine.game_log = true;
             in.engine.ear = true;
             return in;
         },
         {"live", "Listening", walk_up + " Hold V (or RT / R2 on a controller) when the dialogue menu is up to speak.",
          "Stop", "stop", "", ""}},
        {"listening, no ear",
         [] {
             Inputs in = engine_in("running", "ready", "up");
             in.engine.game_log = true;
             in.settings.mic = false;
             return in;
         },
         {"live", "Following the game", walk_up + " " + type_it, "Stop", "stop", "", ""}},
        {"waiting for the game's log",
         [] { return engine_in("running", "ready", "up"); },
         {"live", "Waiting for the game", "Wexhollow is ready and joins in when the game is up.", "Stop", "stop", "",
          ""}},
        {"listening with an error",
         [] {
             // An error while live turns the tone to problem but keeps the live title, and adds
             // View logs as the fix.
             Inputs in = engine_in("running", "ready", "up");
             in.engine.game_log = true;
             in.engine.error = "The voice could not be opened.";
             return in;
         },
         {"problem", "Following the game", "The voice could not be opened.", "Stop", "stop", "View logs", "logs"}},
        {"listening with an error, the ear up",
         [] {
             Inputs in = engine_in("running", "ready", "up");
             in.engine.game_log = true;
             in.engine.ear = true;
             in.engine.error = "The voice could not be opened.";
             return in;
         },
         {"problem", "Listening", "The voice could not be opened.", "Stop", "stop", "View logs", "logs"}},
        {"talking with an error of the remote model",
         [] {
             // An error from the remote model points to Settings instead of the logs.
             Inputs in = engine_in("running", "talking", "up");
             in.engine.remote_model = true;
             in.engine.error = "The API refused the key.";
             return in;
         },
         {"problem", "In conversation", "The API refused the key.", "Stop", "stop", "Open Settings", "settings"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Inputs in = c.make();
        const HomeView v = home_view(in.check, in.engine, in.task, in.settings);
        EXPECT_EQ(v.tone, c.expected.tone);
        EXPECT_EQ(v.title, c.expected.title);
        EXPECT_EQ(v.detail, c.expected.detail);
        EXPECT_EQ(v.button, c.expected.button);
        EXPECT_EQ(v.action, c.expected.action);
        EXPECT_EQ(v.fix_label, c.expected.fix_label);
        EXPECT_EQ(v.fix, c.expected.fix);
    }
}

// None of these items is a usable named item: a string, a number, an object whose name is a
// number, and an object with no name. So is_missing and state_of find nothing, and the detail is
// empty, yet the fix still comes out as repair.
TEST(HomeView, ItemsOfAnotherShapeStillGiveAScreen) {
    Check check;
    check.state = "done";
    check.items = nlohmann::json::array({"text", 5, {{"name", 7}, {"state", "missing"}}, {{"state", "missing"}}});
    check.repair_fetches = true;
    EXPECT_FALSE(check.is_missing("game root"));
    EXPECT_EQ(check.state_of("ear"), "");
    const HomeView v = home_view(check, EngineState{}, Task{}, Settings{});
    EXPECT_EQ(v.detail, "");
    EXPECT_EQ(v.fix, "repair");
}

}  // namespace
}  // namespace wexhollow::gui
