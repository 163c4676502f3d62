#include "gui/engine_leftovers.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "engine/bridge/mod_file_names.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

Cleared clear_engine_files(const fs::path& folder) {
    Cleared out;
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return out;
    std::vector<fs::path> doomed;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->symlink_status(entry_ec).type() == fs::file_type::regular &&
            engine_mod_file_name(it->path().filename().string()))
            doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) {
        std::error_code remove_ec;
        if (fs::remove(p, remove_ec)) ++out.files;
    }
    if (folder.filename() == "wexhollow" && fs::is_empty(folder, ec) && !ec) out.folder_removed = fs::remove(folder, ec);
    return out;
}

}  // namespace wexhollow::gui
