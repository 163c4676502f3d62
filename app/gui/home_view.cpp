/*
 * Turns the installation check, the engine's state, the current task and the settings into the
 * Home screen's tone, texts and two buttons. home_view takes the first case that applies: a
 * running update or repair, a failed engine, an idle engine handled by idle_view, and otherwise a
 * live run handled by live_view. The check's items are a JSON array of name, state and text
 * objects, read through Check::is_missing and Check::state_of.
 */
#include "gui/home_view.hpp"

#include "gui/engine_command.hpp"
#include "gui/launcher_text.hpp"
#include "gui/readiness_words.hpp"

namespace wexhollow::gui {
namespace {

// Handles, in this order: a check in progress, a check that failed outright, a ready installation,
// and a list of what is missing. The ready case keeps the default idle tone.
void idle_view(HomeView& v, const Check& check, const Settings& settings) {
    if (check.state == "checking") {
        v.tone = "busy";
        v.title = "Checking the installation";
        return;
    }
    if (check.state == "failed") {
        v.tone = "problem";
        // options_refused means the engine answered once the extra arguments were dropped, so the
        // fix opens the advanced settings page.
        if (check.options_refused) {
            v.title = "The extra options were not accepted";
            v.detail = check.error;
            v.fix_label = "Open Settings";
            v.fix = "advanced";
            return;
        }
        v.title = "Wexhollow is not fully installed";
        v.detail = check.error;
        // Arguments refused by the check are mended in Settings, not by a reinstall.
        if (!extra_arguments_problem(settings.args).empty()) {
            v.fix_label = "Open Settings";
            v.fix = "settings";
        } else {
            v.fix_label = "Reinstall";
            v.fix = "reinstall";
        }
        return;
    }
    if (check.ready) {
        v.title = "Ready to play";
        if (!settings.launch_game)
            v.detail = "Start the game yourself; Wexhollow joins it.";
        else if (check.state_of("ear") == "ok")
            v.detail = "Starts Kingdom Come: Deliverance 2 with the people of Bohemia listening.";
        else
            v.detail = "Starts Kingdom Come: Deliverance 2. You type what Henry says to the people of Bohemia.";
        v.button = "Play";
        v.action = "play";
        return;
    }
    v.tone = "problem";
    // The game folder comes first: while it is missing, no other missing item is described.
    if (check.is_missing("game root")) {
        v.title = "Kingdom Come: Deliverance 2 was not found";
        v.detail = "Choose the folder the game is installed in.";
        v.fix_label = "Choose game folder";
        v.fix = "folder";
    } else if (settings.api && check.is_missing("model")) {
        v.title = "The custom model API is not set up";
        v.detail = "Its address or model name is missing.";
        v.fix_label = "Open Settings";
        v.fix = "settings";
    } else {
        // Each missing item in a player's words; Repair is offered only when
        // it can bring one of them back, which takes an address to fetch from.
        std::string said;
        bool installed = false;  // a file the installation should hold is missing
        bool in_settings = false;  // a missing item Settings can mend
        int missing = 0;
        // A non-array items list leaves missing at 0 and said empty, which ends in the general
        // title with an empty detail and a Check again button.
        if (check.items.is_array())
            for (const auto& item : check.items) {
                if (string_at(item, "state") != "missing") continue;
                ++missing;
                if (!said.empty()) said += " ";
                said += item_words(item).words;
                installed = installed || repair_restores(string_at(item, "name"));
                in_settings = in_settings || settings_mends(string_at(item, "name"));
            }
        // The voice is treated as a settings matter only when it is the sole missing item; with
        // any other item beside it, the general list below is shown.
        if (missing == 1 && check.is_missing("voice")) {
            v.title = "The characters cannot speak their replies until a voice model is in place";
            v.detail = said;
            v.fix_label = "Open Settings";
            v.fix = "advanced";
            return;
        }
        v.title = "Some of Wexhollow's files are missing";
        v.detail = said;
        // Repair is offered only when some missing item is one repair_restores names and at least
        // one manifest file gives an address to fetch from.
        if (installed && check.repair_fetches) {
            v.fix_label = "Repair files";
            v.fix = "repair";
            return;
        }
        // With no fetch address, the reinstall hint is appended, after a space only when some item
        // words came first.
        if (installed)
            v.detail += std::string(said.empty() ? "" : " ") +
                        "Run scripts/install again from the source folder to put back what is missing.";
        if (in_settings) {
            v.fix_label = "Open Settings";
            v.fix = "advanced";
        } else {
            v.fix_label = "Check again";
            v.fix = "recheck";
        }
    }
}

// False when the view is complete without the engine's error.
bool live_view(HomeView& v, const EngineState& engine, const Check& check, const Settings& settings) {
    const bool voice_speaks = check.state_of("voice") == "ok";
    // Stopping clears the Stop button that home_view set, so no main button shows while the run
    // winds down.
    if (engine.state == "stopping") {
        v.tone = "busy";
        v.title = "Stopping";
        v.button.clear();
        v.action.clear();
        return false;
    }
    if (engine.state == "restarting") {
        v.tone = "problem";
        v.title = "Starting again";
        v.detail = engine.message + " Anything that was cut off will need saying again.";
        v.fix_label = "View logs";
        v.fix = "logs";
        return false;
    }
    // Every phase before ready or talking shows as Starting. Only loading-model, warming and
    // failed get a detail; any other phase leaves it empty.
    if (engine.phase != "ready" && engine.phase != "talking") {
        v.tone = "busy";
        v.title = "Starting";
        if (engine.phase == "loading-model")
            v.detail = settings.api ? "Reaching the model API" : "Loading the language model";
        else if (engine.phase == "warming")
            // The run writes its voice later; until then the check says whether one will speak.
            v.detail = voice_speaks ? "Getting the voices ready" : "Getting the characters ready";
        else if (engine.phase == "failed")
            v.detail = engine.error;
        return false;
    }
    // From here the run has written whether its ear listens.
    const char* type_words = "Type what Henry says when the dialogue menu is up.";
    v.tone = "live";
    // Returning true lets a pending engine error take over the detail while the title still names
    // who Henry is talking with.
    if (engine.phase == "talking") {
        v.title = engine.talking_to.empty() ? "In conversation" : "Talking with " + engine.talking_to;
        v.detail = engine.ear ? "Hold V on the keyboard (or RT / R2 on a controller) when the dialogue menu is up to speak."
                              : type_words;
        return true;
    }
    if (engine.game == "starting") {
        v.tone = "busy";
        v.title = "Starting the game";
        v.detail = "Wexhollow is ready and joins in when Kingdom Come: Deliverance 2 is up.";
        return false;
    }
    // With the game down the tone stays live. When the launcher starts the game, Play takes the
    // main button and Stop moves to the second button.
    if (engine.game == "down") {
        v.title = "Waiting for the game";
        if (settings.launch_game) {
            v.detail = "Kingdom Come: Deliverance 2 is not running. Press Play to start it; Wexhollow is ready and "
                       "joins in.";
            v.button = "Play";
            v.action = "startGame";
            v.fix_label = "Stop";
            v.fix = "stop";
        } else {
            v.detail = "Kingdom Come: Deliverance 2 is not running. Start it yourself; Wexhollow is ready and joins in.";
        }
        return false;
    }
    // game_log chooses between the following texts and the waiting texts; both paths return true,
    // so an engine error can still replace the detail.
    if (engine.game_log) {
        // With no ear nothing listens; the title must not read as the microphone.
        v.title = engine.ear ? "Listening" : "Following the game";
        v.detail = std::string("Walk up to someone in the game and talk to them. ") +
                   (engine.ear ? "Hold V (or RT / R2 on a controller) when the dialogue menu is up to speak."
                               : type_words);
    } else {
        v.title = "Waiting for the game";
        v.detail = "Wexhollow is ready and joins in when the game is up.";
    }
    return true;
}

}  // namespace

// True only when an item of that name has state missing. A non-array items list or an absent name
// gives false.
bool Check::is_missing(std::string_view name) const {
    if (!items.is_array()) return false;
    for (const auto& item : items)
        if (string_at(item, "name") == name && string_at(item, "state") == "missing") return true;
    return false;
}

// Returns the state of the first item with that name, or an empty string when there is none, so a
// comparison with ok fails for absent items.
std::string Check::state_of(std::string_view name) const {
    if (!items.is_array()) return {};
    for (const auto& item : items)
        if (string_at(item, "name") == name) return string_at(item, "state");
    return {};
}

HomeView home_view(const Check& check, const EngineState& engine, const Task& task, const Settings& settings) {
    HomeView v;
    // A running update or repair outranks everything, even a failed engine; any other task kind
    // falls through to the engine's view.
    if (task.running && (task.kind == "update" || task.kind == "repair")) {
        v.tone = "busy";
        v.title = task.title;
        v.detail = task.detail;
        v.button = "Cancel";
        v.action = "cancelTask";
        return v;
    }
    if (engine.state == "failed") {
        v.tone = "problem";
        v.title = "Wexhollow could not start";
        v.detail = engine.message;
        v.button = "Try again";
        v.action = "play";
        v.fix_label = "View logs";
        v.fix = "logs";
        return v;
    }
    if (engine.state == "idle") {
        idle_view(v, check, settings);
        return v;
    }
    v.button = "Stop";
    v.action = "stop";
    // A non-empty engine error replaces the detail and turns the tone to problem, keeping the
    // title and main button. A remote model points the fix at Settings, a local one at the logs.
    if (live_view(v, engine, check, settings) && !engine.error.empty()) {
        v.tone = "problem";
        v.detail = engine.error;
        if (engine.remote_model) {
            v.fix_label = "Open Settings";
            v.fix = "settings";
        } else {
            v.fix_label = "View logs";
            v.fix = "logs";
        }
    }
    return v;
}

}  // namespace wexhollow::gui
