/*
 * Reads the engine's JSON status file into the fields of an EngineState, and rotates an engine log
 * by renaming it with a local-time stamp before pruning older stamped copies. read_status
 * overwrites only the status-file fields and never touches the supervision's own fields or the
 * game field. rotate_log renames first and then counts, so the copy it has just made is among the
 * entries kept.
 */
#include "gui/engine_files.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "gui/launcher_text.hpp"

namespace wexhollow::gui {
namespace {

// 1 << 20, that is 1,048,576 bytes, handed to whole_file along with the status path.
constexpr uint64_t status_file_bytes = 1 << 20;

// Gives the member's text only when it exists and is a JSON string; "phase": 3 or a missing
// "phase" both give an empty string.
std::string text_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True only when the member exists, is a boolean and is true; "voice": "yes" or "voice": 1 both
// give false.
bool flag_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

bool read_status(const std::filesystem::path& path, EngineState& state) {
    // A folder or a FIFO in the file's place reads as nothing, neither an
    // exception nor a wait on the supervision's thread; the engine's own
    // file is a few hundred bytes.
    const std::string text = whole_file(path, status_file_bytes);
    // With no callback and exceptions turned off, malformed or empty text gives a discarded value
    // instead of throwing, and the object test below rejects it.
    auto value = nlohmann::json::parse(text, nullptr, false);
    // A valid array or scalar such as [] or 42 is refused just like broken text, and the state
    // keeps its earlier values.
    if (!value.is_object()) return false;
    // Every status field is assigned on each call, so a member the engine has dropped clears a
    // value left by an earlier read.
    state.phase = text_member(value, "phase");
    state.talking_to = text_member(value, "talking_to");
    state.model = text_member(value, "model");
    state.remote_model = flag_member(value, "remote_model");
    state.voice = flag_member(value, "voice");
    state.ear = flag_member(value, "ear");
    state.game_log = flag_member(value, "game_log");
    state.error = text_member(value, "error");
    return true;
}

void rotate_log(const std::filesystem::path& log, int64_t now, int32_t keep) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link under the log's name is still found
    // and renamed.
    if (fs::exists(fs::symlink_status(log, ec))) {
        std::time_t t = static_cast<std::time_t>(now);
        std::tm local = {};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        fs::path stamped = log;
        stamped += std::string(".") + stamp;
        // Any file already holding this stamp is removed first, so a second rotation within the
        // same second replaces the earlier copy.
        fs::remove(stamped, ec);
        fs::rename(log, stamped, ec);
    }

    const std::string prefix = log.filename().string() + ".";
    struct Entry {
        fs::file_time_type written;
        fs::path path;
    };
    std::vector<Entry> entries;
    // A log given as a bare file name has an empty parent, so the current folder is searched.
    fs::directory_iterator it(log.parent_path().empty() ? fs::path(".") : log.parent_path(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(prefix)) continue;
        std::error_code time_ec;
        auto written = fs::last_write_time(it->path(), time_ec);
        // A file whose time cannot be read is given the earliest possible time, which sorts it
        // last and removes it first.
        entries.push_back({time_ec ? fs::file_time_type::min() : written, it->path()});
    }
    // Newest first. On equal times the name decides in descending byte order, so "a.log.2" is kept
    // ahead of "a.log.1".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.written != b.written) return a.written > b.written;
        return a.path.filename().string() > b.path.filename().string();
    });
    // keep is clamped at zero, so a negative keep removes every stamped copy. With keep 3 and five
    // entries, indexes 3 and 4 are removed.
    for (size_t i = static_cast<size_t>(std::max(keep, 0)); i < entries.size(); ++i) {
        std::error_code remove_ec;
        fs::remove(entries[i].path, remove_ec);
    }
}

}  // namespace wexhollow::gui
