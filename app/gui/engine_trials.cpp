// The API test and the voice preview: one-shot runs of the engine with what
// the Settings form holds, answered when the run ends.
#include "gui/controller_impl.hpp"
#include "gui/launcher_text.hpp"
#include "gui/settings_file.hpp"
#include "gui/text.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

namespace {

// True for anything at the path, including a dangling link. False when the path is absent or its
// status cannot be read.
bool something_at(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

nlohmann::json Controller::test_api(const nlohmann::json& args) {
    Impl& c = *impl_;
    Settings settings;
    {
        // The settings are copied under the lock, so the run below, which can be long, does not
        // hold state_mutex.
        std::lock_guard lock(c.state_mutex);
        settings = c.settings;
    }
    // The settings to test are built from args together with the stored copy, and the stored
    // settings themselves are left unchanged.
    settings = settings_from_json(args, settings);
    // The API is forced on, so the API checks apply even when the saved settings use the local
    // model.
    settings.api = true;
    if (std::string problem = api_settings_problem(settings); !problem.empty()) return error_answer(problem);
    if (!something_at(c.parts.paths.app)) return error_answer("The Wexhollow app is missing, so nothing can be asked.");
    std::string key = c.parts.secrets->read();
    // A string "key" in args replaces the stored key after trimming; "key": "  " therefore tests
    // with an empty key.
    if (args.is_object())
        if (auto it = args.find("key"); it != args.end() && it->is_string()) key = trim_in_place(it->get<std::string>());

    platform::Command command;
    command.program = c.parts.paths.app;
    command.folder = c.parts.paths.root;
    command.args = {"--api-test", "--json", "--api-url", settings.api_url, "--api-model", settings.api_model};
    // The key travels only in the child's environment and never among the arguments.
    command.env = {{"WEXHOLLOW_API_KEY", key}, {"WEXHOLLOW_API_EXTRA", settings.api_extra}};
    // The stop predicate hands the controller's shutdown flag to run, so a run still in progress
    // can be ended when the controller stops.
    const platform::Ran ran = c.parts.run(command, 150000, [&c] { return c.stopping.load(); });
    if (!ran.started) return error_answer("The Wexhollow app could not be started: " + ran.error);
    const nlohmann::json report = json_from_output(ran.output);
    // Any JSON object carrying "ok" is passed back unchanged, even from a run that did not finish,
    // so the engine's own verdict beats the timeout message.
    if (report.is_object() && report.contains("ok")) return report;
    // A run that ended without a report gets its last line of output added to the message.
    if (ran.finished) return error_answer("The test gave no answer. " + last_line(ran.output));
    // Reached when the run neither finished nor reported; a stop through the controller's flag
    // also ends up here.
    return error_answer("The API did not answer in time.");
}

nlohmann::json Controller::preview_voice(const nlohmann::json& args) {
    Impl& c = *impl_;
    const std::string voice = trim_in_place(string_at(args, "voice"));
    if (!valid_voice_name(voice)) return error_answer("The voice name is not valid.");
    if (!something_at(c.parts.paths.app))
        return error_answer("The Wexhollow app is missing, so the voice cannot be played.");
    platform::Command command;
    command.program = c.parts.paths.app;
    command.folder = c.parts.paths.root;
    // When the trimmed name is empty, the actor "orwick" is used, provided valid_voice_name
    // accepts an empty name.
    command.args = {"--no-phrase-cache", "--speak", "God be with you. Have you heard any news from the road?",
                    "--actor", voice.empty() ? "orwick" : voice};
    const platform::Ran ran = c.parts.run(command, 30000, [&c] { return c.stopping.load(); });
    if (!ran.started) return error_answer("The Wexhollow app could not be started: " + ran.error);
    // This is checked before the exit code, since an unfinished run has no exit code to rely on.
    if (!ran.finished) return error_answer("The voice took too long to play.");
    // Only exit code 0 counts as played, and the output is then ignored.
    if (ran.exit == 0) return {{"ok", true}};
    const std::string reason = last_line(ran.output);
    return error_answer(reason.empty() ? "The voice could not be played." : "The voice could not be played. " + reason);
}

}  // namespace wexhollow::gui
