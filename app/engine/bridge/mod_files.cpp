/*
 * Writes and removes the engine's files in each of the five folders from mod_folders. Each copy
 * goes through write_file_atomically, and a set of copies counts as written when any one of them
 * is. Turn and hook text gets one trailing newline, and turn text is flattened by collapse_spaces
 * first. GameFolders::alive_bucket is state shared by the heartbeat calls: heartbeat records the
 * bucket it wrote, and clear_heartbeat and clear_mod_files set it to -1, so the next heartbeat
 * writes again. Removal ignores errors, so a missing file or folder is not a failure.
 */
#include "engine/bridge/mod_files.hpp"
#include "engine/bridge/mod_file_names.hpp"

#include <system_error>

#include "engine/llm/collapse_spaces.hpp"
#include "wexhollow-utils/part_file.hpp"

namespace wexhollow {

namespace fs = std::filesystem;

namespace {

// The width of a heartbeat bucket in seconds, so 650 seconds falls in bucket 2.
constexpr int64_t kBucketSeconds = 300;

ModPaths in_every_folder(const GameFolders& folders, const std::string& name) {
    ModPaths out = mod_folders(folders);
    for (fs::path& p : out) p /= name;
    return out;
}

WriteOutcome write_everywhere(const ModPaths& paths, std::string_view text) {
    bool any = false;
    // Holds the first failure whose error is set; a failure carrying error 0 leaves room for a
    // later one to take its place.
    WriteOutcome first_failure;
    for (const fs::path& p : paths) {
        WriteOutcome one = write_file_atomically(p, text);
        if (one) any = true;
        else if (first_failure.error == 0) first_failure = one;
    }
    // One written copy is enough for success, and the other failures are then dropped.
    if (any) return {true, 0};
    return first_failure;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    // The error_code overload throws nothing, so a file that is already gone or cannot be removed
    // is passed over.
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

}  // namespace

std::string WriteOutcome::reason() const { return written ? std::string() : std::generic_category().message(error); }

WriteOutcome write_file_atomically(const fs::path& path, std::string_view text) {
    std::error_code ec;
    // An error in creating the folder is not returned; only the outcome of the write below is.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // A half-written copy is removed: the final file still stands.
    PartFileWrite wrote = write_part_file(path, text.data(), text.size());
    if (!wrote.ok()) return {false, wrote.error};
    return {true, 0};
}

ModPaths mod_folders(const GameFolders& f) {
    // The order is fixed, and write_everywhere reports the first failure in this order.
    return {f.user / "wexhollow", f.root / "wexhollow", f.root / "Data" / "wexhollow",
            f.root / "mods" / f.mod_id / "Data" / "wexhollow", f.root / "mods" / f.mod_id / "wexhollow"};
}

ModPaths turn_paths(const GameFolders& folders, int64_t n) {
    return in_every_folder(folders, "turn_" + std::to_string(n) + ".txt");
}

WriteOutcome write_turn_file(const GameFolders& folders, int64_t n, std::string_view text) {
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

WriteOutcome write_hook_file(const GameFolders& folders, int64_t n, std::string_view chunk) {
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

WriteOutcome heartbeat(GameFolders& folders, int64_t seconds) {
    int64_t bucket = seconds / kBucketSeconds;
    // A bucket already written counts as success without touching the disk. After a clear, -1
    // matches no bucket, so the next call writes.
    if (bucket == folders.alive_bucket) return {true, 0};
    WriteOutcome wrote = write_everywhere(alive_paths(folders, bucket), "alive " + std::to_string(seconds) + "\n");
    // alive_bucket is left unchanged on failure, so the same bucket is tried again at the next
    // call.
    if (!wrote) return wrote;
    // For 3000 seconds (bucket 10) this removes buckets 8, 7 and 6. Bucket 9 stays next to the new
    // file.
    for (int64_t back = 2; back <= 4; ++back) remove_everywhere(alive_paths(folders, bucket - back));
    folders.alive_bucket = bucket;
    return wrote;
}

void clear_heartbeat(GameFolders& folders, int64_t seconds) {
    int64_t bucket = seconds / kBucketSeconds;
    // For 3000 seconds this removes buckets 9, 10 and 11 in every folder.
    for (int64_t k = bucket - 1; k <= bucket + 1; ++k) remove_everywhere(alive_paths(folders, k));
    folders.alive_bucket = -1;
}

WriteOutcome write_mod_file(const GameFolders& folders, std::string_view name, std::string_view text) {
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
        // Names are gathered first and removed afterwards, so the folder is not changed while it
        // is being iterated.
        std::vector<fs::path> doomed;
        fs::directory_iterator it(dir, ec), end;
        // An iteration error ends the scan of that folder, but the files found up to then are
        // still removed.
        for (; !ec && it != end; it.increment(ec))
            if (engine_mod_file_name(it->path().filename().string())) doomed.push_back(it->path());
        for (const fs::path& p : doomed) remove_quietly(p);
    }
    folders.alive_bucket = -1;
}

}  // namespace wexhollow
