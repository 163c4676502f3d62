// Repair: every file of the installation's manifest checked and fetched
// again where needed, then the game's copy of the mod refreshed; and the
// fetch wiring the update's installer download shares.
#include <cstdio>
#include <ctime>

#include "gui/controller_impl.hpp"
#include "gui/copy_tree.hpp"
#include "gui/maintenance_text.hpp"
#include "gui/text.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

// Appends one time-stamped line to logs/fetch.log, taking the clock from parts.hooks.now when that
// is set. The file is opened for each line, and the line is dropped without notice when the file
// cannot be opened.
void Controller::Impl::fetch_log_line(const std::string& line) {
    const std::time_t now = parts.hooks.now ? static_cast<std::time_t>(parts.hooks.now()) : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    FILE* f = std::fopen((parts.paths.logs / "fetch.log").c_str(), "ab");
    if (!f) return;
    const std::string text = std::string(stamp) + "  " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The checking and waiting phases name the file; any other phase shows done of total under the
// caller's label. Detail, done and total change together under state_mutex, and owner is notified
// after the lock is released.
void Controller::Impl::fetch_progress_text(const Progress& p, const std::string& label) {
    const std::string shown = base_name(p.name);
    std::string text;
    if (p.phase == "checking") {
        text = "Checking " + shown;
    } else if (p.phase == "waiting") {
        text = "Trying " + shown + " again shortly (" + p.note + ")";
    } else {
        text = label + ": " + grouped_megabytes(p.done) + " of " + grouped_megabytes(p.total) + " MB";
        // Dividing by 1048576 shows 3145728 as ", 3.0 MB/s"; a speed of zero adds nothing.
        if (p.speed > 0) {
            char speed[64];
            std::snprintf(speed, sizeof speed, ", %.1f MB/s", p.speed / 1048576.0);
            text += speed;
        }
    }
    {
        std::lock_guard lock(state_mutex);
        task.detail = std::move(text);
        task.done = p.done;
        task.total = p.total;
    }
    owner.notify();
}

// Routes progress, cancellation and log lines from the fetcher back into this Impl, with attempts
// set to 5 and stall_seconds to 60.
FetchResult Controller::Impl::fetch_with_progress(const Manifest& manifest, const fs::path& root,
                                                  const std::string& label) {
    FetchOptions options;
    options.root = root;
    options.progress = [this, label](const Progress& p) { fetch_progress_text(p, label); };
    options.cancel = [this] { return cancelled(); };
    options.log = [this](const std::string& line) { fetch_log_line(line); };
    options.attempts = 5;
    options.stall_seconds = 60;
    // Without a fetcher every manifest file is reported failed, so callers take the same failure
    // paths as a fetch in which every file failed.
    if (!parts.fetch_files) {
        FetchResult none;
        none.error = "no way to fetch files";
        for (const auto& f : manifest.files) none.failed.push_back(f.path);
        return none;
    }
    return parts.fetch_files(manifest, options);
}

namespace {

// Each file when there are at most four, else the first three and how many
// more: never "and 1 more file", which would be longer than its name.
std::string unpublished_files_text(const std::vector<std::string>& files) {
    // Two files give "a and b", four give "a, b, c and d", and five give "a, b, c and 2 more
    // files", so the tail always counts two or more.
    const size_t named = files.size() > 4 ? 3 : files.size();
    std::string list;
    for (size_t k = 0; k < named; ++k) {
        if (k > 0) list += k + 1 == named && files.size() == named ? " and " : ", ";
        list += files[k];
    }
    if (files.size() > named) list += " and " + std::to_string(files.size() - named) + " more files";
    if (files.size() == 1)
        return list + " is missing or damaged. Run scripts/install again from the source folder to put it back.";
    return list + " are missing or damaged. Run scripts/install again from the source folder to put them back.";
}

}  // namespace

// Nothing starts when begin_task refuses. Otherwise the job runs in the background, holding a
// reference to Impl.
void Controller::repair() {
    if (!begin_task("repair", "Repairing files")) return;
    Impl& c = *impl_;
    run_in_background([&c] { c.repair_job(); });
}

void Controller::Impl::repair_job() {
    const auto manifest = load_manifest(parts.paths.root / "manifest.json");
    // Without a manifest the task ends before the engine is stopped, and it skips the closing
    // check.
    if (!manifest)
        return owner.end_task(
            "This installation has no list of its files to check against. Install the newest version over it.", "");
    supervisor.stop();
    const FetchResult fetched = fetch_with_progress(*manifest, parts.paths.root, "Downloading");
    // The failed files that no address can bring back: only the install
    // step that made the installation can.
    std::vector<std::string> unpublished;
    // Only failed paths whose manifest entry has an empty url count here; a failed path absent
    // from the manifest does not.
    for (const auto& path : fetched.failed)
        for (const auto& file : manifest->files)
            if (file.path == path && file.url.empty()) {
                unpublished.push_back(path);
                break;
            }
    // A stop wins over everything, then unpublished files, then download failures. Failure texts
    // go in end_task's first argument, and other outcomes in its second.
    if (fetched.stopped) {
        owner.end_task("", "Stopped. What was downloaded is kept, and Repair carries on from there.");
    } else if (!unpublished.empty()) {
        {
            std::lock_guard lock(state_mutex);
            task.named_files = unpublished;
        }
        owner.end_task(unpublished_files_text(unpublished), "");
    } else if (fetched.failed.size() == 1) {
        owner.end_task("A file could not be downloaded (" + fetched.error + "). Try again; what was downloaded is kept.",
                       "");
    } else if (!fetched.failed.empty()) {
        owner.end_task(std::to_string(fetched.failed.size()) + " files could not be downloaded (the last, " +
                           fetched.error + "). Try again; what was downloaded is kept.",
                       "");
    } else {
        // The mod is copied only when a game folder is set, mod/wexhollow_names/mod.manifest is
        // present and the game's mods/wexhollow_names is already a folder. The result is only
        // logged and never changes the message.
        const std::string game = owner.game_root();
        const fs::path source = parts.paths.root / "mod" / "wexhollow_names";
        std::error_code ec;
        if (!game.empty() && fs::exists(source / "mod.manifest", ec)) {
            const fs::path destination = widen_view(game) / "mods" / "wexhollow_names";
            if (fs::is_directory(destination, ec)) {
                std::string error;
                if (copy_tree(source, destination, &error))
                    fetch_log_line("mod copied to " + narrow_path(destination));
                else
                    fetch_log_line("the mod was not copied: " + error);
            }
        }
        const int d = fetched.downloaded;
        // A count of 1 gives "1 file was downloaded again", 3 gives "3 files were ...", and 0
        // gives the all-correct text.
        owner.end_task("", d == 0 ? "Every file is in place and correct."
                                  : std::to_string(d) + (d == 1 ? " file was" : " files were") +
                                        " downloaded again. Everything is now in place.");
    }
    // Runs after every outcome that got past the manifest, a stop included.
    owner.run_check(false);
}

}  // namespace wexhollow::gui
