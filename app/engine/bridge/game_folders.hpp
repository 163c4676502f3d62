#pragma once
// Where the game, its user folder and the mod are. On Linux the game runs
// under Steam's Proton: the game lies in a Steam library and its user folder
// in the game's Proton prefix of that library.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wexhollow {

inline constexpr const char* kDefaultModId = "wexhollow_names";
inline constexpr const char* kGameSteamAppId = "1771300";

struct GameFolders {
    std::filesystem::path root;  // holds kcd.log
    std::filesystem::path user;  // the game's "Saved Games/kingdomcome2"; may be empty
    std::string mod_id = kDefaultModId;
    int64_t alive_bucket = -1;  // last heartbeat bucket written; -1 none

    // Runs both searches.
    GameFolders();
    // Moves the folders; the target has written no heartbeat yet.
    GameFolders(GameFolders&& other) noexcept;
    GameFolders& operator=(GameFolders&& other) noexcept;
    GameFolders(const GameFolders&) = delete;
    GameFolders& operator=(const GameFolders&) = delete;
};

// The variable's value; empty when unset.
std::string getenv_string(const char* name);

// ~/.steam/steam, ~/.local/share/Steam, then the libraries each of them lists
// in steamapps/libraryfolders.vdf, in file order; the same folder reached by
// two names is kept once, at its first place.
std::vector<std::filesystem::path> steam_library_roots();

// The first library's steamapps/common/KingdomComeDeliverance2 that exists as
// a folder (with or without kcd.log); empty when none.
std::filesystem::path find_game_root();

// The user folder inside the Proton prefix of the library that holds the game
// root, or else of the first library that has a prefix for the game; empty
// without HOME, without a prefix, or when a file stands at that path.
std::filesystem::path find_user_dir(const std::filesystem::path& game_root);
std::filesystem::path find_user_dir();

std::filesystem::path game_log_path(const GameFolders& folders);

// Throws when a non-empty --modid is not one plain folder name ("/", "\",
// "." and ".." are refused): the mod files are written and cleared under it.
void check_mod_id(std::string_view mod_id);

// --root, --user and --modid over the searched folders, each only when given
// non-empty. A --root without --user moves the user folder to that root's
// library. Throws for a bad --modid before changing anything.
void apply_folder_options(GameFolders& folders, const std::string& root, const std::string& user,
                          const std::string& mod_id);

}  // namespace wexhollow
