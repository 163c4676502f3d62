// Saving the page's settings form: checks, the key, the file, then a restart
// of the running engine or a new installation check.
#include "gui/controller.hpp"
#include "gui/controller_impl.hpp"
#include "gui/engine_command.hpp"
#include "gui/launcher_text.hpp"
#include "gui/settings_file.hpp"
#include "gui/text.hpp"

namespace wexhollow::gui {

nlohmann::json Controller::save_settings(const nlohmann::json& args) {
    Impl& c = *impl_;
    Settings old_settings;
    {
        std::lock_guard lock(c.state_mutex);
        old_settings = c.settings;
    }
    Settings fresh = settings_from_json(args, old_settings);
    if (!valid_voice_name(fresh.henry_voice)) return error_answer("The voice name is not valid.");
    if (std::string problem = api_settings_problem(fresh); !problem.empty()) return error_answer(problem);
    // Arguments that write files or change the run are never stored.
    if (std::string problem = extra_arguments_problem(fresh.args); !problem.empty()) return error_answer(problem);

    bool key_changed = false;
    if (args.is_object()) {
        auto given = args.find("key");
        if (given != args.end() && given->is_string()) {
            const std::string key = trim_in_place(given->get<std::string>());
            if (key != c.parts.secrets->read()) {
                std::string error;
                if (!c.parts.secrets->write(key, &error)) return error_answer("The key was not saved: " + error);
                key_changed = true;
            }
        }
    }
    std::string error;
    if (!write_settings(c.parts.paths.config, fresh, &error))
        return error_answer("The settings were not saved: " + error);

    Settings compared = fresh;
    compared.autostart = old_settings.autostart;
    const bool affected = key_changed || !(compared == old_settings);
    // Read before the lock: a keyring call may take long, and the state
    // pusher must not wait behind it.
    const bool key_stored = !c.parts.secrets->read().empty();
    {
        std::lock_guard lock(c.state_mutex);
        c.settings = fresh;
        c.has_key = key_stored;
    }
    bool restarted = false;
    if (affected && c.supervisor.running()) {
        run_in_background([this] {
            impl_->supervisor.log("settings changed; starting the app again with them");
            impl_->supervisor.stop();
            run_check(true);
        });
        restarted = true;
    } else if (affected) {
        run_check(false);
    }
    notify();
    return {{"ok", true}, {"restarted", restarted}};
}

}  // namespace wexhollow::gui
