/*
 * Finds the game folder and its user folder under the Steam libraries on Linux. Each Steam root
 * under HOME has its libraryfolders.vdf tokenized and walked for library paths. The libraries are
 * deduplicated by a resolved identity and then searched for the game folder. The user folder is
 * placed in the Proton prefix of the library holding the game, or else of the first library that
 * has one. Command-line options then override the searched folders, after the mod id is checked.
 */
#include "engine/bridge/game_folders.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "wexhollow-utils/small_file.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameFolderName = "KingdomComeDeliverance2";

// The tokens of Steam's KeyValues text: quoted strings (with \\, \" and the
// like undone), bare words, braces; "//" comments are skipped.
struct VdfToken {
    enum Type { text, open, close } type;
    std::string value;
};

std::vector<VdfToken> vdf_tokens(const std::string& in) {
    std::vector<VdfToken> out;
    size_t i = 0;
    while (i < in.size()) {
        char c = in[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
            while (i < in.size() && in[i] != '\n') ++i;
        } else if (c == '{' || c == '}') {
            out.push_back({c == '{' ? VdfToken::open : VdfToken::close, {}});
            ++i;
        } else if (c == '"') {
            std::string value;
            for (++i; i < in.size() && in[i] != '"'; ++i) {
                if (in[i] == '\\' && i + 1 < in.size()) {
                    char e = in[++i];
                    // Only \n and \t are translated; any other escaped byte stands for itself,
                    // which undoes an escaped quote or backslash.
                    value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    value += in[i];
                }
            }
            // An unclosed quote runs to the end of the text, and the step past it ends the outer
            // loop.
            ++i;  // the closing quote
            out.push_back({VdfToken::text, std::move(value)});
        } else {
            // A bare word stops at white space, a brace or a quote. A single "/" not followed by
            // another "/" lands here as part of a word.
            std::string value;
            while (i < in.size() && !std::isspace(static_cast<unsigned char>(in[i])) && in[i] != '{' && in[i] != '}' &&
                   in[i] != '"')
                value += in[i++];
            out.push_back({VdfToken::text, std::move(value)});
        }
    }
    return out;
}

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The library paths of libraryfolders.vdf in file order: each numbered entry's
// "path" (or, in the older layout, the numbered entry's own value).
std::vector<fs::path> vdf_library_paths(const fs::path& file) {
    // Steam's file: a few lines for each library.
    const SmallFile text = read_small_file(file, 16 << 20);
    // A file that read_small_file cannot read within its 16 MiB limit yields no libraries.
    if (!text.ok()) return {};
    std::vector<VdfToken> tokens = vdf_tokens(text.bytes);
    std::vector<fs::path> out;
    int depth = 0;
    std::string key;  // the text token waiting for its value, at this depth
    bool have_key = false;
    std::vector<std::string> block_keys;  // the key of each open block
    for (const VdfToken& t : tokens) {
        if (t.type == VdfToken::open) {
            // A block opened right after a key is named by that key; a block with no key gets an
            // empty name.
            block_keys.push_back(have_key ? key : std::string());
            have_key = false;
            ++depth;
        } else if (t.type == VdfToken::close) {
            // A stray closing brace at depth 0 is ignored, so depth and block_keys never go below
            // the root.
            if (depth > 0) {
                --depth;
                block_keys.pop_back();
            }
            have_key = false;
        } else if (!have_key) {
            key = t.value;
            have_key = true;
        } else {
            // The older layout puts "1" "/mnt/games" straight in the root block, at depth 1. The
            // newer one nests "1" { "path" "/mnt/games" } at depth 2, where block_keys[1] holds
            // the "1".
            if (depth == 1 && all_digits(key) && !t.value.empty()) out.emplace_back(t.value);
            if (depth == 2 && all_digits(block_keys[1]) && equal_ignoring_case(key, "path") && !t.value.empty())
                out.emplace_back(t.value);
            have_key = false;
        }
    }
    return out;
}

// One spelling per folder, for telling two names of the same folder apart.
fs::path identity(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    // When resolving fails, the absolute and lexically normal spelling is used instead.
    if (ec) out = fs::absolute(p, ec).lexically_normal();
    // A trailing separator leaves an empty filename; dropping it makes "lib/" and "lib" compare
    // equal.
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
    return out;
}

fs::path proton_prefix(const fs::path& library) {
    return library / "steamapps" / "compatdata" / kGameSteamAppId / "pfx";
}

// The library whose steamapps/common holds the folder; empty when the folder
// lies in no library.
fs::path library_holding(const fs::path& game_root) {
    // Both the spelling as given and the resolved one are tried, so a game root reached through a
    // link can still match its library.
    for (const fs::path& p : {fs::absolute(game_root).lexically_normal(), identity(game_root)}) {
        fs::path q = p;
        if (!q.has_filename() && q.has_relative_path()) q = q.parent_path();
        fs::path common = q.parent_path();
        // For example, /mnt/lib/steamapps/common/Game gives /mnt/lib.
        if (common.filename() == "common" && common.parent_path().filename() == "steamapps")
            return common.parent_path().parent_path();
    }
    return {};
}

}  // namespace

GameFolders::GameFolders() : root(find_game_root()), user(find_user_dir(root)) {}

GameFolders::GameFolders(GameFolders&& other) noexcept
    : root(std::move(other.root)), user(std::move(other.user)), mod_id(std::move(other.mod_id)), alive_bucket(-1) {}

GameFolders& GameFolders::operator=(GameFolders&& other) noexcept {
    root = std::move(other.root);
    user = std::move(other.user);
    mod_id = std::move(other.mod_id);
    alive_bucket = -1;
    return *this;
}

std::string getenv_string(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::vector<fs::path> steam_library_roots() {
    std::vector<fs::path> candidates;
    std::string home = getenv_string("HOME");
    // Without HOME there is no Steam root to search, so the list is empty.
    if (home.empty()) return candidates;
    const fs::path steam_dirs[] = {fs::path(home) / ".steam" / "steam", fs::path(home) / ".local" / "share" / "Steam"};
    candidates.assign(std::begin(steam_dirs), std::end(steam_dirs));
    for (const fs::path& steam : steam_dirs)
        for (fs::path& lib : vdf_library_paths(steam / "steamapps" / "libraryfolders.vdf"))
            candidates.push_back(std::move(lib));
    std::vector<fs::path> out;
    std::vector<fs::path> seen;
    for (fs::path& c : candidates) {
        fs::path id = identity(c);
        // Candidates are compared by identity, but the first spelling met is the one kept.
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(std::move(id));
        out.push_back(std::move(c));
    }
    return out;
}

fs::path find_game_root() {
    for (const fs::path& lib : steam_library_roots()) {
        fs::path game = lib / "steamapps" / "common" / kGameFolderName;
        std::error_code ec;
        // Either a folder or a kcd.log beneath it counts. The error_code overloads report a failed
        // check instead of throwing.
        if (fs::is_directory(game, ec) || fs::exists(game / "kcd.log", ec)) return game;
    }
    return {};
}

fs::path find_user_dir(const fs::path& game_root) {
    if (getenv_string("HOME").empty()) return {};
    fs::path prefix;
    if (!game_root.empty()) {
        fs::path lib = library_holding(game_root);
        if (!lib.empty()) prefix = proton_prefix(lib);
    }
    if (prefix.empty()) {
        for (const fs::path& lib : steam_library_roots()) {
            std::error_code ec;
            // This fallback runs when the game root is empty or lies in no library.
            if (fs::is_directory(proton_prefix(lib), ec)) {
                prefix = proton_prefix(lib);
                break;
            }
        }
    }
    if (prefix.empty()) return {};
    fs::path user = prefix / "drive_c" / "users" / "steamuser" / "Saved Games" / "kingdomcome2";
    std::error_code ec;
    fs::file_status st = fs::status(user, ec);
    // A missing path, or one whose status cannot be read, is still returned, so a folder the game
    // has not made yet is kept. Only a non-folder standing at the path gives empty.
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::directory) return user;
    return {};
}

fs::path find_user_dir() { return find_user_dir(find_game_root()); }

fs::path game_log_path(const GameFolders& folders) { return folders.root / "kcd.log"; }

void check_mod_id(std::string_view mod_id) {
    // An empty id is accepted, and apply_folder_options then keeps the default.
    if (mod_id.empty()) return;
    if (mod_id.find('/') != std::string_view::npos || mod_id.find('\\') != std::string_view::npos ||
        mod_id == "." || mod_id == "..")
        throw std::runtime_error("--modid takes the mod's folder name, one plain name without \"/\" or \"\\\" "
                                 "and not \".\" or \"..\"; got \"" +
                                 std::string(mod_id) + "\"");
}

void apply_folder_options(GameFolders& folders, const std::string& root, const std::string& user,
                          const std::string& mod_id) {
    check_mod_id(mod_id);
    if (!root.empty()) {
        folders.root = root;
        // The search runs only without --user, because an explicit --user on the next line would
        // replace its result.
        if (user.empty()) folders.user = find_user_dir(folders.root);
    }
    if (!user.empty()) folders.user = user;
    if (!mod_id.empty()) folders.mod_id = mod_id;
}

}  // namespace wexhollow
