/*
 * Derives every shared path from one root; only the engine program may sit elsewhere. system
 * chooses the root, then where the engine is found.
 */
#include "gui/paths.hpp"

#include "gui/text.hpp"
#include "platform/system_text.hpp"

namespace wexhollow::gui {

Paths Paths::at(const std::filesystem::path& root, const std::filesystem::path& program_folder) {
    Paths p;
    p.root = root;
    p.app = (program_folder.empty() ? root : program_folder) / engine_program_name;
    p.config = root / "wexhollow.cfg";
    p.logs = root / "logs";
    p.app_log = p.logs / "wexhollow_app.log";
    p.launcher_log = p.logs / "wexhollow.log";
    p.status = p.logs / "status.json";
    p.stop = p.logs / "stop";
    return p;
}

Paths Paths::system() {
    const std::filesystem::path launcher_folder = platform::module_path().parent_path();
    const std::string home = environment_value("WEXHOLLOW_HOME");
    const std::filesystem::path root = home.empty() ? launcher_folder : widen_view(home);
    Paths paths = at(root, {});
    std::error_code ec;
    // An error from exists counts as no engine. The launcher's folder wins only when its engine is
    // confirmed; otherwise the root's paths are returned even without one.
    if (!std::filesystem::exists(paths.app, ec) || ec) {
        Paths beside = at(root, launcher_folder);
        std::error_code beside_ec;
        if (std::filesystem::exists(beside.app, beside_ec) && !beside_ec) return beside;
    }
    return paths;
}

}  // namespace wexhollow::gui
