// The update check and the update's apply: the published manifest read
// through the local one's address, its installer downloaded, checked by
// size and SHA-256, and only then started.
#include "gui/controller_impl.hpp"
#include "gui/http_client.hpp"
#include "gui/maintenance_text.hpp"
#include "gui/text.hpp"

namespace wexhollow::gui {

namespace fs = std::filesystem;

// Reads the local manifest under the install root and takes its latest field as the address of the
// published manifest. It fetches that text through parts.fetch_text and parses it. Every failure
// returns nullopt and, when error is non-null, also writes a sentence for the page, which callers
// pass on as it stands.
std::optional<Manifest> Controller::published_manifest(std::string* error) {
    Impl& c = *impl_;
    auto fail = [&](std::string text) -> std::optional<Manifest> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    const auto local = load_manifest(c.parts.paths.root / "manifest.json");
    if (!local)
        return fail("This installation has no manifest, so it cannot look for updates. Install the newest version over it.");
    if (local->latest.empty()) return fail("This installation does not say where updates are published.");
    // The installer is vouched for only by this manifest: it must come over
    // https (plain http only from this machine).
    if (!is_file_address(local->latest))
        return fail("Could not look for updates: the update address is not an https address: " + local->latest);
    std::string reason;
    // When the parts have no fetch_text, this counts as a failed fetch and reason stays empty.
    const auto text = c.parts.fetch_text ? c.parts.fetch_text(local->latest, &reason) : std::nullopt;
    if (!text) return fail("Could not look for updates: " + reason);
    auto published = parse_manifest(*text, &reason);
    if (!published) return fail("The published update could not be read: " + reason);
    return published;
}

// A call made while the state is already "checking" returns at once, so repeated clicks start no
// second check job from here.
void Controller::check_update() {
    Impl& c = *impl_;
    {
        std::lock_guard lock(c.state_mutex);
        if (c.update.state == "checking") return;
        // Resetting the whole UpdateInfo clears the latest version and error left by an earlier
        // check before the page is told.
        c.update = UpdateInfo{};
        c.update.state = "checking";
    }
    // Notifying before the job starts lets the page show "checking" at once; the job notifies
    // again with its result.
    notify();
    // The job holds c by reference, so the Impl must outlive the background work.
    run_in_background([&c] { c.update_check_job(); });
}

void Controller::Impl::update_check_job() {
    std::string error;
    auto manifest = owner.published_manifest(&error);
    {
        std::lock_guard lock(state_mutex);
        if (manifest) {
            update.latest = manifest->version;
            // A positive comparison means the published version is newer than the running one; an
            // equal or older one reads as "current". The manifest is kept in published so
            // apply_update_job can reuse it without fetching again.
            update.state = compare_versions(manifest->version, version) > 0 ? "available" : "current";
            published = std::move(manifest);
        } else {
            update.state = "failed";
            update.error = error;
        }
    }
    owner.notify();
}

void Controller::apply_update(bool reinstall) {
    Impl& c = *impl_;
    bool current = false;
    {
        std::lock_guard lock(c.state_mutex);
        current = c.update.state == "current";
    }
    // An update asked for while already current becomes a repair; a reinstall always goes on to
    // download.
    if (!reinstall && current) {
        repair();
        return;
    }
    // When begin_task refuses the task, nothing is started.
    if (!begin_task("update", reinstall ? "Reinstalling Wexhollow" : "Updating Wexhollow")) return;
    run_in_background([&c, reinstall] { c.apply_update_job(reinstall); });
}

void Controller::Impl::apply_update_job(bool reinstall) {
    std::optional<Manifest> manifest;
    {
        std::lock_guard lock(state_mutex);
        // The copy is taken under the lock, so a check finishing meanwhile cannot change it while
        // the job runs.
        manifest = published;
    }
    // The manifest is fetched here only when no check has succeeded yet.
    if (!manifest) {
        std::string error;
        manifest = owner.published_manifest(&error);
        if (!manifest) return owner.end_task(error, "");
    }
    // Without reinstall, a published version that is not newer ends the task with a notice and no
    // error.
    if (!reinstall && compare_versions(manifest->version, version) <= 0)
        return owner.end_task("", "This is the newest version.");

    const ManifestFile& setup = manifest->setup;
    const std::string name = installer_file_name(setup.url);
    // The installer needs an address, a 64-character SHA-256 digest and a file name of at least 5
    // characters ending in ".run". So "a.run" passes, while ".run" alone, at 4 characters, fails.
    if (setup.url.empty() || setup.sha256.size() != 64 || !well_formed_file_name(name) || name.size() < 5 ||
        !name.ends_with(".run"))
        return owner.end_task(
            "The published version does not come with an installer this can run. Download it from the Wexhollow "
            "page instead.",
            "");

    const fs::path folder = parts.temp / "wexhollow-update";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A one-file manifest reuses the download path: the installer's entry, with its path set to
    // the bare file name, lands as folder/name.
    Manifest installer;
    installer.version = manifest->version;
    ManifestFile file = setup;
    file.path = name;
    installer.files.push_back(file);
    const FetchResult fetched = fetch_with_progress(installer, folder, "Downloading Wexhollow " + manifest->version);
    if (fetched.stopped) return owner.end_task("", "Stopped. Nothing was changed.");
    if (!fetched.failed.empty())
        return owner.end_task("The installer did not download (" + fetched.error + "). Try again later.", "");

    {
        std::lock_guard lock(state_mutex);
        task.detail = "Starting the installer";
    }
    owner.notify();
    supervisor.stop();
    platform::Command command;
    command.program = folder / name;
    command.args = {"/SILENT", "/SP-", "/NORESTART", "/DIR=" + narrow_path(parts.paths.root), "/RELAUNCH=1"};
    // Downloaded bytes carry no mode; the verified installer runs as its owner's.
    fs::permissions(command.program, fs::perms::owner_all, fs::perm_options::replace, ec);
    // Releasing the single-instance lock before starting lets a launcher opened after the install
    // take the lock as the first instance instead of exiting at once.
    if (parts.release_instance) parts.release_instance();
    std::string error;
    const bool started = parts.start && parts.start(command, &error);
    if (!started) return owner.end_task("The installer would not start: " + error, "");
    supervisor.log("started the installer for Wexhollow " + manifest->version + "; closing");
    // The task ends with its message before quit, so the page gets the outcome before the window's
    // loop is asked to end.
    owner.end_task("", "The installer is running. Wexhollow opens again when it has finished.");
    if (parts.quit) parts.quit();
}

}  // namespace wexhollow::gui
