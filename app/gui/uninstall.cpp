// Uninstall: the engine stopped, the key removed, the engine's files taken
// out of the mod's folders, the mod taken out of the game when asked, then
// the installer's uninstaller started and the window closed so that it can
// remove the program.
#include "gui/controller_impl.hpp"
#include "gui/engine_leftovers.hpp"
#include "gui/text.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

nlohmann::json Controller::uninstall(const nlohmann::json& args) {
    Impl& c = *impl_;
    // Without the find_uninstaller part, or when it finds nothing, the request is refused before
    // any work starts.
    const fs::path uninstaller = c.parts.find_uninstaller ? c.parts.find_uninstaller() : fs::path();
    if (uninstaller.empty())
        return error_answer(
            "This copy of Wexhollow was not put here by its installer, so there is no uninstaller to run. Delete its "
            "folder to remove it.");
    // remove_mod is optional and defaults to false; when present it must be a boolean.
    if (!args.is_object()) return error_answer("The page sent a bad value for remove_mod.");
    bool remove_mod = false;
    if (auto it = args.find("remove_mod"); it != args.end()) {
        if (!it->is_boolean()) return error_answer("The page sent a bad value for remove_mod.");
        remove_mod = it->get<bool>();
    }
    // The answer returns at once while the job runs in the background; c is captured by reference,
    // uninstaller and remove_mod by value.
    run_in_background([&c, uninstaller, remove_mod] { c.uninstall_job(uninstaller, remove_mod); });
    return {{"ok", true}};
}

void Controller::Impl::uninstall_job(const fs::path& uninstaller, bool remove_mod) {
    // stop waits for the loop thread, so no supervised engine runs while its files are cleared.
    supervisor.stop();
    std::string ignored;
    // The key is overwritten with an empty secret; a failure here is ignored.
    parts.secrets->write("", &ignored);
    std::vector<std::string> folders, caches;
    {
        // The folder lists are copied under state_mutex and used after it is released.
        std::lock_guard lock(state_mutex);
        folders = check.mod_folders;
        caches = check.cache_folders;
    }
    // A folder is logged only when something was removed there.
    auto say = [this](const Cleared& cleared, const std::string& what, const std::string& folder) {
        if (cleared.files > 0 || cleared.folder_removed)
            supervisor.log("removed " + std::to_string(cleared.files) + " file(s) of " + what + " from " + folder +
                           (cleared.folder_removed ? ", and the folder" : ""));
    };
    for (const auto& folder : folders) say(clear_engine_files(widen_view(folder)), "the engine", folder);
    for (const auto& folder : caches) say(clear_state_cache(widen_view(folder)), "the state cache", folder);
    const std::string game = owner.game_root();
    const fs::path mod = game.empty() ? fs::path() : widen_view(game) / "mods" / "wexhollow_names";
    // With remove_mod the whole mod folder is removed; otherwise only the empty folders the engine
    // made are.
    if (!mod.empty() && remove_mod) {
        std::error_code ec;
        if (fs::is_directory(mod, ec)) {
            // remove_all removes a link at the path itself and never
            // enters links below it.
            fs::remove_all(mod, ec);
            supervisor.log((ec ? "the mod could not be removed from " : "removed the mod from ") + narrow_path(mod));
        }
    } else if (!mod.empty()) {
        for (const fs::path& folder : remove_empty_mod_folder(mod))
            supervisor.log("removed the empty folder " + narrow_path(folder) + " that the engine made");
    }
    platform::Command command;
    command.program = uninstaller;
    command.args = {"/SILENT", "/LOG=" + narrow_path(parts.temp) + "wexhollow-uninstall.log"};
    if (parts.release_instance) parts.release_instance();
    std::string error;
    // The window quits only when the uninstaller started; otherwise it stays open and the failure
    // is shown as an ended uninstall task, when that task could be begun.
    if (parts.start && parts.start(command, &error)) {
        if (parts.quit) parts.quit();
        return;
    }
    supervisor.log("the uninstaller would not start: " + error);
    if (owner.begin_task("uninstall", "Removing Wexhollow"))
        owner.end_task("The uninstaller would not start: " + error, "");
}

}  // namespace wexhollow::gui
