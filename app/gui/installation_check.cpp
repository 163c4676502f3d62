// The installation check: the engine run once with --where --json; its
// report gates play.
#include "gui/controller.hpp"
#include "gui/controller_impl.hpp"
#include "gui/engine_command.hpp"
#include "gui/fetch_files.hpp"
#include "gui/install_paths.hpp"
#include "gui/installed_sizes.hpp"
#include "gui/launcher_text.hpp"
#include "gui/text.hpp"
#include "gui/voice_list.hpp"

namespace wexhollow::gui {

void Controller::run_check(bool play) {
    Impl& c = *impl_;
    if (c.stopping) return;
    uint64_t generation = 0;
    Settings copy;
    {
        std::lock_guard lock(c.state_mutex);
        generation = ++c.check_generation;
        c.check_plays = play;
        c.check.state = "checking";
        copy = c.settings;
    }
    notify();
    run_in_background([&c, generation, copy, play] { c.check_job(generation, copy, play); });
}

namespace {

namespace fs = std::filesystem;

bool has_report(const nlohmann::json& report) { return report.is_object() && report.contains("items"); }

// Only absolute paths: files are removed in them at uninstall.
std::vector<std::string> folders_of(const nlohmann::json& report, const char* key) {
    std::vector<std::string> out;
    auto list = report.find(key);
    if (list == report.end() || !list->is_array()) return out;
    for (const auto& folder : *list)
        if (folder.is_string() && std::filesystem::path(folder.get<std::string>()).is_absolute())
            out.push_back(folder.get<std::string>());
    return out;
}

// True when each file is in the installation as the manifest lists it; a
// hash that cancel stops counts as wrong.
bool files_right(const fs::path& root, const Manifest& manifest, const std::vector<std::string>& names,
                 const std::function<bool()>& cancel) {
    for (const auto& name : names) {
        const ManifestFile* listed = nullptr;
        for (const auto& file : manifest.files)
            if (file.path == name) listed = &file;
        if (!listed) return false;
        const fs::path path = installed_path(root, listed->path);
        std::error_code ec;
        const auto bytes = fs::file_size(path, ec);
        if (ec || !fs::is_regular_file(path, ec) || bytes != static_cast<uintmax_t>(listed->bytes) ||
            sha256_of_file(path, cancel, {}) != listed->sha256)
            return false;
    }
    return true;
}

// The launcher's log keeps what the engine said, in its own words: the
// page says it for a player.
std::vector<std::string> check_log_lines(const Check& check) {
    if (check.state == "failed") return {"check failed: " + check.error};
    std::vector<std::string> lines = {check.ready ? "check: ready" : "check: not ready"};
    for (const auto& item : check.items) {
        const std::string state = string_at(item, "state");
        if (state == "ok") continue;
        lines.push_back("check: " + string_at(item, "name") + ": " + string_at(item, "text") +
                        (state == "missing" ? " -- MISSING" : " (" + state + ")"));
    }
    return lines;
}

}  // namespace

void Controller::Impl::check_job(uint64_t generation, Settings checked, bool play) {
    Check result;
    result.state = "failed";
    std::error_code ec;
    const bool present = std::filesystem::exists(std::filesystem::symlink_status(parts.paths.app, ec));
    if (!present) {
        result.error = "The Wexhollow app itself (" + narrow_path(parts.paths.app.filename()) + ") is missing from " +
                       narrow_path(parts.paths.root) + ".";
    } else if (std::string problem = extra_arguments_problem(checked.args); !problem.empty()) {
        // A settings file edited by hand; nothing is run with such arguments.
        result.error = problem;
    } else {
        const std::string key = checked.api ? parts.secrets->read() : std::string();
        auto run_where = [&](const Settings& settings) {
            return parts.run(check_command(parts.paths, settings, key), 60000, [this] { return stopping.load(); });
        };
        const platform::Ran ran = run_where(checked);
        const nlohmann::json report = json_from_output(ran.output);
        if (!ran.started) {
            result.error = "The Wexhollow app could not be started: " + ran.error;
        } else if (has_report(report)) {
            result.state = "done";
            auto ready = report.find("ready");
            result.ready = ready != report.end() && ready->is_boolean() && ready->get<bool>();
            result.game_root = string_at(report, "game_root");
            result.items = report["items"].is_array() ? report["items"] : nlohmann::json::array();
            result.mod_folders = folders_of(report, "mod_folders");
            result.cache_folders = folders_of(report, "cache_folders");
            if (checked.api && (checked.api_url.empty() || checked.api_model.empty())) {
                result.ready = false;
                for (auto& item : result.items)
                    if (item.is_object() && string_at(item, "name") == "model") {
                        item["state"] = "missing";
                        item["text"] = "a custom API is chosen in Settings, but its address or model name is empty";
                    }
            }
        } else {
            result.error = "The Wexhollow app could not say what it finds. " + last_line(ran.output);
            // When the engine answers without the extra options, they are
            // what it refused, and the player mends them in Settings.
            Settings plain = checked;
            plain.args.clear();
            if (!split_arguments(checked.args).empty() && !stopping &&
                has_report(json_from_output(run_where(plain).output))) {
                result.options_refused = true;
                result.error =
                    "The app did not accept the extra options in Settings \u203a Advanced: " + last_line(ran.output);
            }
        }
    }
    const auto manifest = load_manifest(parts.paths.root / "manifest.json");
    if (manifest) {
        for (const auto& file : manifest->files) result.repair_fetches = result.repair_fetches || !file.url.empty();
        // The launcher's own look, beside the engine's: a damaged file shows
        // without a Repair, even when the engine could not answer. It names
        // what is wrong and leaves play to the engine's verdict.
        result.items.push_back(installed_sizes_item(parts.paths.root, *manifest));
    }
    // The files an ended repair named: right again (scripts/install was run
    // again), its notice is no longer true.
    std::vector<std::string> named;
    uint64_t repair_task = 0;
    {
        std::lock_guard lock(state_mutex);
        if (task.kind == "repair" && !task.running) {
            named = task.named_files;
            repair_task = task_serial;
        }
    }
    const bool repaired = result.state == "done" && result.ready && !named.empty() && manifest &&
                          files_right(parts.paths.root, *manifest, named, [this] { return stopping.load(); });
    nlohmann::json list = installed_voices(parts.paths.root);
    std::string model = local_chat_model(parts.paths);
    bool start_play = false;
    std::vector<std::string> log_lines;
    {
        std::lock_guard lock(state_mutex);
        if (check_generation != generation) return;
        check = std::move(result);
        updates_published = manifest && !manifest->latest.empty();
        if (repaired && task_serial == repair_task && !task.running) task = Task{};
        voice_list = std::move(list);
        chat_model = std::move(model);
        start_play = play && check.state == "done" && check.ready;
        std::vector<std::string> lines = check_log_lines(check);
        if (lines != logged_check) log_lines = logged_check = std::move(lines);
    }
    for (const auto& line : log_lines) supervisor.log(line);
    if (start_play) owner.play();
    owner.notify();
}

}  // namespace wexhollow::gui
