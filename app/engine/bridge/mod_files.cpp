#include "engine/bridge/mod_files.hpp"
#include "engine/bridge/mod_file_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "engine/llm/collapse_spaces.hpp"

namespace wexhollow {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kBucketSeconds = 300;

ModPaths in_every_folder(const GameFolders& folders, const std::string& name) {
    ModPaths out = mod_folders(folders);
    for (fs::path& p : out) p /= name;
    return out;
}

bool write_everywhere(const ModPaths& paths, std::string_view text) {
    bool any = false;
    for (const fs::path& p : paths) any = write_file_atomically(p, text) || any;
    return any;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

void remove_everywhere(const ModPaths& paths) {
    for (const fs::path& p : paths) remove_quietly(p);
}

fs::path with_part(const fs::path& p) {
    fs::path out = p;
    out += ".part";
    return out;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool write_file_atomically(const fs::path& path, std::string_view text) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    fs::path part = with_part(path);
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = write_all(fd, text);
    if (::close(fd) != 0) written = false;
    // A half-written copy is of no use to anyone; the final file still stands.
    if (!written || std::rename(part.c_str(), path.c_str()) != 0) {
        remove_quietly(part);
        return false;
    }
    return true;
}

ModPaths mod_folders(const GameFolders& f) {
    return {f.user / "wexhollow", f.root / "wexhollow", f.root / "Data" / "wexhollow",
            f.root / "mods" / f.mod_id / "Data" / "wexhollow", f.root / "mods" / f.mod_id / "wexhollow"};
}

ModPaths turn_paths(const GameFolders& folders, int64_t n) {
    return in_every_folder(folders, "turn_" + std::to_string(n) + ".txt");
}

bool write_turn_file(const GameFolders& folders, int64_t n, std::string_view text) {
    return write_everywhere(turn_paths(folders, n), collapse_spaces(text) + "\n");
}

void remove_turn_file(const GameFolders& folders, int64_t n) {
    std::string stem = "turn_" + std::to_string(n);
    for (const fs::path& dir : mod_folders(folders))
        for (const char* suffix : {".txt", ".txt.part", ".xml", ".lua"}) remove_quietly(dir / (stem + suffix));
}

ModPaths hook_paths(const GameFolders& folders, int64_t n) {
    return in_every_folder(folders, "hook_" + std::to_string(n) + ".txt");
}

bool write_hook_file(const GameFolders& folders, int64_t n, std::string_view chunk) {
    std::string text(chunk);
    text += '\n';
    return write_everywhere(hook_paths(folders, n), text);
}

void remove_hook(const GameFolders& folders, int64_t n) {
    for (const fs::path& p : hook_paths(folders, n)) {
        remove_quietly(p);
        remove_quietly(with_part(p));
    }
}

ModPaths alive_paths(const GameFolders& folders, int64_t bucket) {
    return in_every_folder(folders, "alive_" + std::to_string(bucket) + ".txt");
}

void heartbeat(GameFolders& folders, int64_t seconds) {
    int64_t bucket = seconds / kBucketSeconds;
    if (bucket == folders.alive_bucket) return;
    write_everywhere(alive_paths(folders, bucket), "alive " + std::to_string(seconds) + "\n");
    for (int64_t back = 2; back <= 4; ++back) remove_everywhere(alive_paths(folders, bucket - back));
    folders.alive_bucket = bucket;
}

void clear_heartbeat(GameFolders& folders, int64_t seconds) {
    int64_t bucket = seconds / kBucketSeconds;
    for (int64_t k = bucket - 1; k <= bucket + 1; ++k) remove_everywhere(alive_paths(folders, k));
    folders.alive_bucket = -1;
}

bool write_mod_file(const GameFolders& folders, std::string_view name, std::string_view text) {
    return write_everywhere(in_every_folder(folders, std::string(name)), text);
}

void remove_mod_file(const GameFolders& folders, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        for (const fs::path& p : in_every_folder(folders, name)) {
            remove_quietly(p);
            remove_quietly(with_part(p));
        }
}

void clear_mod_files(GameFolders& folders) {
    for (const fs::path& dir : mod_folders(folders)) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        std::vector<fs::path> doomed;
        fs::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec))
            if (engine_mod_file_name(it->path().filename().string())) doomed.push_back(it->path());
        for (const fs::path& p : doomed) remove_quietly(p);
    }
    folders.alive_bucket = -1;
}

}  // namespace wexhollow
