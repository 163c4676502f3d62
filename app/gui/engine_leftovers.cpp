/*
 * Removes the files a game run leaves behind, chosen by name tests from the engine's headers, and
 * then any folders left empty. clear_files does the work for both the mod folder and the state
 * cache: it handles only regular files, never links, and removes the folder itself only when the
 * caller allows it. remove_empty_mod_folder is meant to run after the engine's files are gone and
 * takes away only the Data folder and the mod folder, and only when nothing else is in them.
 */
#include "gui/engine_leftovers.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "engine/bridge/mod_file_names.hpp"
#include "engine/llm/state_file_names.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

namespace {

// The regular files whose names pass, then the folder when it may go and is empty.
Cleared clear_files(const fs::path& folder, bool (*ours)(std::string_view), bool folder_may_go) {
    Cleared out;
    std::error_code ec;
    // Because symlink_status does not follow links, a link to a folder gives the same result as no
    // folder: nothing is removed.
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return out;
    // The paths are collected first and removed afterwards, so the folder is not changed while it
    // is being iterated.
    std::vector<fs::path> doomed;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        // An entry whose status cannot be read does not count as regular, so it stays.
        if (it->symlink_status(entry_ec).type() == fs::file_type::regular && ours(it->path().filename().string()))
            doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) {
        std::error_code remove_ec;
        // Only removals that succeed are counted, and a failed removal is passed over without a
        // word.
        if (fs::remove(p, remove_ec)) ++out.files;
    }
    // folder_removed is true only when the folder could be read as empty and its removal actually
    // took place.
    if (folder_may_go && fs::is_empty(folder, ec) && !ec) out.folder_removed = fs::remove(folder, ec);
    return out;
}

// Converts the view to std::string for engine_mod_file_name, so the test fits the function-pointer
// type clear_files expects.
bool mod_file(std::string_view name) { return engine_mod_file_name(std::string(name)); }

}  // namespace

Cleared clear_engine_files(const fs::path& folder) {
    // A folder under any name other than "wexhollow" stays even when it ends up empty.
    return clear_files(folder, mod_file, folder.filename() == "wexhollow");
}

std::vector<fs::path> remove_empty_mod_folder(const fs::path& mod) {
    auto real_folder = [](const fs::path& p) {
        std::error_code ec;
        return fs::symlink_status(p, ec).type() == fs::file_type::directory;
    };
    auto empty = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_empty(p, ec) && !ec;
    };
    std::vector<fs::path> removed;
    if (!real_folder(mod)) return removed;
    const fs::path data = mod / "Data";
    std::error_code ec;
    // Data/ goes only with the folder: in a mod that is installed it is the mod's.
    if (real_folder(data) && empty(data)) {
        // The count stops at 2, because it only needs to know whether Data/ is the single entry.
        int entries = 0;  // Data/ is one of them
        fs::directory_iterator it(mod, ec), end;
        for (; !ec && it != end && entries < 2; it.increment(ec)) ++entries;
        // Any listing error, any other entry or a failed removal returns with nothing removed,
        // which leaves the mod folder alone as well.
        if (ec || entries != 1 || !fs::remove(data, ec)) return removed;
        removed.push_back(data);
    }
    // Reached either after Data/ has gone or when there was no empty Data/. An unreadable or
    // non-empty folder stays.
    if (empty(mod) && fs::remove(mod, ec)) removed.push_back(mod);
    return removed;
}

// The state cache folder is always allowed to go once it is empty, whatever its name.
Cleared clear_state_cache(const fs::path& folder) { return clear_files(folder, state_cache_file_name, true); }

}  // namespace wexhollow::gui
