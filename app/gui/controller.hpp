#pragma once
// The launcher's state and actions behind its page: the settings, the API
// key, the installation check, the one background Task, the workers that
// run every long job, and the Supervisor of the engine. The page reaches it
// only through call(); a state pusher waits for its changes and pushes
// state_json().
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/fetch_records.hpp"
#include "gui/manifest.hpp"
#include "gui/paths.hpp"
#include "gui/secret_store.hpp"
#include "gui/supervisor.hpp"
#include "gui/upload_file.hpp"
#include "platform/command.hpp"

namespace wexhollow::gui {

class Controller {
public:
    // Everything through which the Controller and its jobs reach other
    // processes, the shell, the network, the keyring and the window.
    struct Parts {
        Paths paths;
        Supervisor::Hooks hooks;
        std::unique_ptr<SecretStore> secrets;  // required
        std::function<platform::Ran(const platform::Command&, int64_t, const std::function<bool()>&)> run;
        std::function<bool(const platform::Command&, std::string*)> start;
        std::function<bool(const std::string&)> open;
        std::function<std::optional<std::string>(const std::string&, std::string*)> fetch_text;
        std::function<FetchResult(const Manifest&, const FetchOptions&)> fetch_files;
        std::function<std::filesystem::path()> find_uninstaller;
        std::function<Upload(const std::string&, const std::filesystem::path&,
                             const std::vector<std::pair<std::string, std::string>>&,
                             const std::function<void(uint64_t, uint64_t)>&, const std::function<bool()>&)>
            upload;
        std::filesystem::path temp;  // the user's private temporary folder, ending in "/"
        std::function<void()> quit;              // the window sets it
        std::function<void()> release_instance;  // the window sets it

        // The real parts; quit and release_instance stay empty.
        static Parts system(const Paths& paths);
    };

    enum class Start { automatic = 0, play = 1, no_play = 2 };

    // Reads the version, the settings and whether a key is stored, lists the
    // voices; starts no thread.
    explicit Controller(Parts parts);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // One page call; every answer is a JSON object.
    nlohmann::json call(const std::string& method, const nlohmann::json& args);
    // Once the page is loaded: tidies the update folder, runs the first check.
    void start(Start mode);
    // Starts the engine with the current settings (and the key with the API).
    void play();
    // Signals one change of what the page sees.
    void notify();
    // False when a Task is running already.
    bool begin_task(const std::string& kind, const std::string& title);
    void end_task(const std::string& error, const std::string& result);
    // Runs the job on a worker thread of its own; dropped once stopping.
    void run_in_background(std::function<void()> job);
    // The game folder the check found, else the root setting.
    std::string game_root();
    // A new installation check; with play the engine starts when it passes.
    void run_check(bool play);
    nlohmann::json state_json();
    nlohmann::json save_settings(const nlohmann::json& args);

    // The maintenance calls of the page.
    // A check of the published version, unless one runs.
    void check_update();
    // The published installer downloaded, checked and started; a repair
    // instead when the installation is current and no reinstall is asked.
    void apply_update(bool reinstall);
    // The published manifest through the local one's https "latest" address.
    std::optional<Manifest> published_manifest(std::string* error);
    void repair();
    void collect_logs();
    nlohmann::json open(const nlohmann::json& args);
    nlohmann::json read_log(const nlohmann::json& args);
    // One-shot runs of the engine; they block until it ends.
    nlohmann::json test_api(const nlohmann::json& args);
    nlohmann::json preview_voice(const nlohmann::json& args);
    nlohmann::json send_report(const nlohmann::json& args);
    nlohmann::json uninstall(const nlohmann::json& args);

    // Stops everything and joins every thread; safe to call again. Never on a worker.
    void shutdown();
    // Returns on a change, once stopping, or after the limit.
    void wait_for_change(int64_t milliseconds);
    // Whether a supervision of the engine is active.
    bool running();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace wexhollow::gui
