#pragma once
// The files a game run leaves in the mod's folders, removed at uninstall by
// the same names the engine clears at the start of a run, and the states
// the engine keeps between runs.
#include <filesystem>
#include <vector>

namespace wexhollow::gui {

struct Cleared {
    int files = 0;                // engine files removed
    bool folder_removed = false;  // the folder was left empty and removed
};

// Nothing is done when the folder is a link or no folder; entries that are
// links or folders stay whatever their names, as do files of other names.
// The folder goes only when it is named "wexhollow" and is empty after.
Cleared clear_engine_files(const std::filesystem::path& folder);

// The folders the engine makes on its way to the mod's folders inside the
// game's mods/wexhollow_names (given), once the engine's files and its
// wexhollow/ folders are gone: its Data/ and then the folder itself, only
// when it holds nothing else (no mod is installed there); never a link.
// The removed folders, deepest first.
std::vector<std::filesystem::path> remove_empty_mod_folder(const std::filesystem::path& mod);

// The state cache's own files (regular files by its names, no links) and
// then the folder, once it is empty; nothing when it is a link or no folder.
Cleared clear_state_cache(const std::filesystem::path& folder);

}  // namespace wexhollow::gui
