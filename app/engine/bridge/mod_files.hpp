#pragma once
// The files the engine leaves for the game's mod: turn files, hook files, the
// heartbeat and any named file, each written into all five folders the mod
// may look in. A copy is written whole as "<name>.part" and renamed over the
// final name, so the mod sees the old file or the whole new one.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bridge/game_folders.hpp"

namespace wexhollow {

using ModPaths = std::array<std::filesystem::path, 5>;

// Whether a file was written, and when not, the system's reason ("No space
// left on device"). Of several copies: written when any was, with the reason
// of the first that failed.
struct WriteOutcome {
    bool written = false;
    int error = 0;  // errno
    explicit operator bool() const { return written; }
    std::string reason() const;
};

// One copy; when it could not be written the old file stands.
WriteOutcome write_file_atomically(const std::filesystem::path& path, std::string_view text);


// The five folders, in the order they are written.
ModPaths mod_folders(const GameFolders& folders);

ModPaths turn_paths(const GameFolders& folders, int64_t n);
WriteOutcome write_turn_file(const GameFolders& folders, int64_t n, std::string_view text);
void remove_turn_file(const GameFolders& folders, int64_t n);

ModPaths hook_paths(const GameFolders& folders, int64_t n);
WriteOutcome write_hook_file(const GameFolders& folders, int64_t n, std::string_view chunk);
void remove_hook(const GameFolders& folders, int64_t n);

ModPaths alive_paths(const GameFolders& folders, int64_t bucket);
// Writes alive_<seconds/300>.txt once per five-minute bucket and removes the
// files of two to four buckets back; a bucket of which no copy was written is
// tried again at the next call. Written when nothing was due.
WriteOutcome heartbeat(GameFolders& folders, int64_t seconds);
void clear_heartbeat(GameFolders& folders, int64_t seconds);

WriteOutcome write_mod_file(const GameFolders& folders, std::string_view name, std::string_view text);
void remove_mod_file(const GameFolders& folders, const std::vector<std::string>& names);

// Removes every turn file with its companions and every alive_, hook_ and
// lip_ file ending in ".txt", each also as a ".part" left behind; nothing else.
void clear_mod_files(GameFolders& folders);

}  // namespace wexhollow
