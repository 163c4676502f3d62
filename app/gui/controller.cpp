/*
 * Routes calls from the page to the launcher's actions and serves the launcher's shared state as
 * JSON. Controller holds an Impl whose settings, check, single Task and change count are guarded
 * by state_mutex, and every change bumps the count and wakes wait_for_change. Long work runs on
 * worker threads through run_in_background, and begin_task and end_task bracket the one task that
 * may run at a time. A serial ties each task to the worker that owns it, so a job that throws
 * still ends its own task. shutdown sets stopping and cancel, stops the supervisor and joins every
 * worker.
 */
#include "gui/controller.hpp"

#include <chrono>
#include <exception>

#include "gui/controller_impl.hpp"
#include "gui/engine_command.hpp"
#include "gui/fetch_files.hpp"
#include "gui/fetch_text.hpp"
#include "gui/home_view.hpp"
#include "gui/launcher_text.hpp"
#include "gui/private_temp_folder.hpp"
#include "gui/readiness_words.hpp"
#include "gui/settings_file.hpp"
#include "gui/text.hpp"
#include "gui/voice_list.hpp"
#include "platform/shell.hpp"

namespace wexhollow::gui {
namespace {

namespace fs = std::filesystem;

// The Task number a job on this worker thread owns (0: none).
thread_local uint64_t* worker_task = nullptr;

// The shared reply for calls that start work and report their progress through the state instead
// of the answer.
const nlohmann::json ok_answer = {{"ok", true}};

nlohmann::json task_json(const Task& t) {
    return {{"kind", t.kind},   {"running", t.running}, {"title", t.title},   {"detail", t.detail},
            {"done", t.done},   {"total", t.total},     {"error", t.error},   {"result", t.result},
            {"path", t.path}};
}

nlohmann::json engine_json(const EngineState& e) {
    return {{"state", e.state},     {"message", e.message},       {"restarts", e.restarts},
            {"phase", e.phase},     {"talking_to", e.talking_to}, {"model", e.model},
            {"remote_model", e.remote_model}, {"voice", e.voice}, {"ear", e.ear},
            {"game_log", e.game_log}, {"game", e.game},           {"error", e.error}};
}

nlohmann::json home_json(const HomeView& h) {
    return {{"tone", h.tone},     {"title", h.title},         {"detail", h.detail}, {"button", h.button},
            {"action", h.action}, {"fix_label", h.fix_label}, {"fix", h.fix}};
}

}  // namespace

// Every failure answer carries ok false and the text under error.
nlohmann::json error_answer(const std::string& text) { return {{"error", text}, {"ok", false}}; }

// Each function part forwards to the platform or network function of the same purpose; temp is the
// launcher's private temporary folder.
Controller::Parts Controller::Parts::system(const Paths& paths) {
    Parts parts;
    parts.paths = paths;
    parts.hooks = Supervisor::Hooks::system(paths);
    parts.secrets = keyring_secret_store();
    parts.run = [](const platform::Command& command, int64_t limit, const std::function<bool()>& cancel) {
        return platform::run_command(command, limit, cancel);
    };
    parts.start = [](const platform::Command& command, std::string* error) { return platform::start_detached(command, error); };
    parts.open = [](const std::string& target) { return platform::open_with_shell(target); };
    parts.fetch_text = [](const std::string& url, std::string* error) { return gui::fetch_text(url, error, {}); };
    parts.fetch_files = [](const Manifest& manifest, const FetchOptions& options) {
        return gui::fetch_files(manifest, options);
    };
    // The root is captured by value, so the lambda does not depend on paths outliving it.
    parts.find_uninstaller = [root = paths.root] { return platform::find_uninstaller(root); };
    parts.upload = [](const std::string& url, const fs::path& file,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::function<void(uint64_t, uint64_t)>& progress, const std::function<bool()>& cancel) {
        return upload_file(url, file, headers, progress, cancel);
    };
    parts.temp = private_temp_folder();
    return parts;
}

// These initialisers read parts, so they rely on parts being declared before version and
// supervisor in Impl.
Controller::Impl::Impl(Controller& owner, Parts moved)
    : owner(owner),
      parts(std::move(moved)),
      version(installed_version(parts.paths.root)),
      supervisor(parts.paths, hooks_with_notify()) {}

Supervisor::Hooks Controller::Impl::hooks_with_notify() {
    Supervisor::Hooks hooks = parts.hooks;
    // The supervisor's original change hook runs first and the page's waiters are woken after it;
    // former is a copy, so parts is not read again later.
    hooks.changed = [this, former = parts.hooks.changed] {
        if (former) former();
        owner.notify();
    };
    return hooks;
}

void Controller::Impl::worker_main(const std::function<void()>& job, uint64_t owned_task, std::atomic<bool>& done) {
    // worker_task points at this frame's owned_task, so a begin_task called inside the job stores
    // its serial here.
    worker_task = &owned_task;
    try {
        job();
    } catch (const std::exception& e) {
        supervisor.log(std::string("a background job failed: ") + e.what());
        // The task is ended only if this job owns it, it is still the current task and it is still
        // running. An exception therefore never ends another job's task or ends one twice.
        bool unended = false;
        {
            std::lock_guard lock(state_mutex);
            unended = owned_task != 0 && task_serial == owned_task && task.running;
        }
        if (unended) owner.end_task(std::string("The launcher could not do that: ") + e.what(), "");
    }
    worker_task = nullptr;
    // done is set last, so run_in_background joins this thread only once the job is fully
    // finished.
    done = true;
}

Controller::Controller(Parts parts) : impl_(std::make_unique<Impl>(*this, std::move(parts))) {
    Impl& c = *impl_;
    Settings loaded = load_settings(c.parts.paths.config);
    // Only the key's presence is recorded here; play() reads it again when it starts the
    // supervisor.
    const bool key = !c.parts.secrets->read().empty();
    nlohmann::json list = installed_voices(c.parts.paths.root);
    std::string model = local_chat_model(c.parts.paths);
    const auto manifest = load_manifest(c.parts.paths.root / "manifest.json");
    // The slow loading happens before the lock is taken, and only the assignments hold it.
    std::lock_guard lock(c.state_mutex);
    c.updates_published = manifest && !manifest->latest.empty();
    c.settings = std::move(loaded);
    c.has_key = key;
    c.voice_list = std::move(list);
    c.chat_model = std::move(model);
}

Controller::~Controller() { shutdown(); }

// Each method name maps to one action, and any exception an action throws becomes an error answer
// rather than escaping to the page.
nlohmann::json Controller::call(const std::string& method, const nlohmann::json& args) {
    Impl& c = *impl_;
    try {
        if (method == "getState") return state_json();
        if (method == "play") {
            run_check(true);
            return ok_answer;
        }
        if (method == "stop") {
            // Stopping may take a while, so it runs on a worker and notifies the page when it has
            // finished.
            run_in_background([this] {
                impl_->supervisor.stop();
                notify();
            });
            return ok_answer;
        }
        if (method == "startGame") {
            c.supervisor.start_game();
            notify();
            return ok_answer;
        }
        if (method == "recheck") {
            {
                // Overtaking a check that is to start play would lose the
                // play; that check stores a fresh result itself.
                std::lock_guard lock(c.state_mutex);
                if (c.check.state == "checking" && c.check_plays) return ok_answer;
            }
            run_check(false);
            return ok_answer;
        }
        if (method == "saveSettings") return save_settings(args);
        if (method == "cancelTask") {
            // cancel is only a flag; the running job checks it and ends its own task.
            c.cancel = true;
            return ok_answer;
        }
        if (method == "dismissTask") {
            {
                std::lock_guard lock(c.state_mutex);
                // A running task cannot be dismissed; a finished one is reset to an empty Task.
                if (!c.task.running) c.task = Task{};
            }
            notify();
            return ok_answer;
        }
        if (method == "readLog") return read_log(args);
        if (method == "testApi") return test_api(args);
        if (method == "previewVoice") return preview_voice(args);
        if (method == "open") return open(args);
        if (method == "checkUpdate") {
            check_update();
            return ok_answer;
        }
        if (method == "applyUpdate") {
            bool reinstall = false;
            // Missing args, or args that are not an object, mean no reinstall. A reinstall value
            // that is present but not a boolean is refused.
            if (args.is_object())
                if (auto it = args.find("reinstall"); it != args.end()) {
                    if (!it->is_boolean()) return error_answer("The page sent a bad value for reinstall.");
                    reinstall = it->get<bool>();
                }
            apply_update(reinstall);
            return ok_answer;
        }
        if (method == "repair") {
            repair();
            return ok_answer;
        }
        if (method == "collectLogs") {
            collect_logs();
            return ok_answer;
        }
        if (method == "sendReport") return send_report(args);
        if (method == "uninstall") return uninstall(args);
        return error_answer("unknown call: " + method);
    } catch (const std::exception& e) {
        return error_answer(std::string("The launcher could not do that: ") + e.what());
    }
}

void Controller::start(Start mode) {
    Impl& c = *impl_;
    // Installers of an earlier update; a folder that is missing lists nothing.
    std::error_code ec;
    // Errors go into ec instead of being thrown. Installers are listed first and removed
    // afterwards, so the directory is not changed while it is being iterated.
    fs::directory_iterator it(c.parts.temp / "wexhollow-update", ec), end;
    std::vector<fs::path> installers;
    for (; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".run") installers.push_back(it->path());
    for (const auto& installer : installers) {
        std::error_code remove_ec;
        fs::remove(installer, remove_ec);
    }
    // Start::automatic follows the saved autostart setting, Start::play forces play, and any other
    // mode only checks.
    bool play = mode == Start::play;
    if (mode == Start::automatic) {
        std::lock_guard lock(c.state_mutex);
        play = c.settings.autostart;
    }
    run_check(play);
    check_update();
}

void Controller::play() {
    Impl& c = *impl_;
    Settings copy;
    {
        std::lock_guard lock(c.state_mutex);
        copy = c.settings;
    }
    // The API key is read from the secret store only when the api setting is on; otherwise an
    // empty key is passed.
    const std::string key = copy.api ? c.parts.secrets->read() : std::string();
    c.supervisor.start(copy, key);
}

void Controller::notify() {
    {
        std::lock_guard lock(impl_->state_mutex);
        // The count is bumped under the lock, so a waiter that noted the old count cannot miss
        // this change.
        ++impl_->change_count;
    }
    impl_->state_changed.notify_all();
}

bool Controller::begin_task(const std::string& kind, const std::string& title) {
    Impl& c = *impl_;
    {
        std::lock_guard lock(c.state_mutex);
        if (c.task.running) return false;
        c.task = Task{};
        c.task.kind = kind;
        c.task.title = title;
        c.task.running = true;
        c.cancel = false;
        // Each task gets a new serial. On a worker thread it goes straight to that worker's
        // owned_task; on any other thread it is parked with the thread's id until that thread's
        // next run_in_background claims it.
        const uint64_t serial = ++c.task_serial;
        if (worker_task) {
            *worker_task = serial;
        } else {
            c.unclaimed_task = serial;
            c.unclaimed_by = std::this_thread::get_id();
        }
    }
    notify();
    return true;
}

// Only running, error, result and detail change, so the kind, title, progress and path of the
// finished task stay visible.
void Controller::end_task(const std::string& error, const std::string& result) {
    {
        std::lock_guard lock(impl_->state_mutex);
        Task& t = impl_->task;
        t.running = false;
        t.error = error;
        t.result = result;
        t.detail.clear();
    }
    notify();
}

void Controller::run_in_background(std::function<void()> job) {
    Impl& c = *impl_;
    uint64_t owned = 0;
    {
        std::lock_guard lock(c.state_mutex);
        // Only a task begun by this same thread is handed to the new worker, as in send_report's
        // begin_task followed by run_in_background.
        if (c.unclaimed_task != 0 && c.unclaimed_by == std::this_thread::get_id()) {
            owned = c.unclaimed_task;
            c.unclaimed_task = 0;
        }
    }
    std::lock_guard lock(c.workers_mutex);
    // Once shutdown has begun, new jobs are not started.
    if (c.stopping) return;
    // Finished workers are joined and removed on each new start, so the list holds only live
    // threads and finished ones not yet joined.
    for (auto it = c.workers.begin(); it != c.workers.end();) {
        if (*it->done) {
            it->thread.join();
            it = c.workers.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([&c, job = std::move(job), owned, done] { c.worker_main(job, owned, *done); });
    c.workers.push_back({std::move(thread), std::move(done)});
}

std::string Controller::game_root() {
    std::lock_guard lock(impl_->state_mutex);
    // The game root found by the check wins; the saved setting is used until a check has found
    // one.
    return impl_->check.game_root.empty() ? impl_->settings.root : impl_->check.game_root;
}

nlohmann::json Controller::state_json() {
    Impl& c = *impl_;
    // The engine state is read before state_mutex is taken, so the supervisor is never called
    // while that lock is held.
    const EngineState engine = c.supervisor.engine_state();
    std::lock_guard lock(c.state_mutex);
    const HomeView home = home_view(c.check, engine, c.task, c.settings);
    // The report limits sent to the page match the cuts send_report makes.
    return {{"version", c.version},
            {"folder", narrow_path(c.parts.paths.root)},
            {"windows", true},
            {"home", home_json(home)},
            {"engine", engine_json(engine)},
            {"check",
             {{"state", c.check.state},
              {"ready", c.check.ready},
              {"game_root", c.check.game_root},
              {"error", c.check.error},
              {"items", items_for_page(c.check.items)}}},
            {"settings", settings_json(c.settings)},
            {"has_key", c.has_key},
            {"voices", c.voice_list},
            {"chat_model", c.chat_model},
            {"default_henry_voice", "orwick"},
            {"task", task_json(c.task)},
            {"update",
             {{"state", c.update.state},
              {"latest", c.update.latest},
              {"error", c.update.error},
              {"published", c.updates_published}}},
            {"report",
             {{"name", c.settings.report_name},
              {"email", c.settings.report_email},
              {"name_limit", 200u},
              {"email_limit", 254u},
              {"description_limit", 4000u}}}};
}

void Controller::shutdown() {
    Impl& c = *impl_;
    // stopping refuses new workers and ends any wait; cancel asks the running jobs to stop.
    c.stopping.exchange(true);
    c.cancel.exchange(true);
    {
        // Taken so that a waiter between its test and its wait is not missed.
        std::lock_guard lock(c.state_mutex);
    }
    c.state_changed.notify_all();
    c.supervisor.stop();
    // Workers are swapped out under workers_mutex and joined outside it, so a finishing job that
    // calls run_in_background does not block on that mutex while it is being joined.
    std::list<Impl::Worker> taken;
    {
        std::lock_guard lock(c.workers_mutex);
        taken.swap(c.workers);
    }
    for (auto& worker : taken)
        if (worker.thread.joinable()) worker.thread.join();
}

void Controller::wait_for_change(int64_t milliseconds) {
    Impl& c = *impl_;
    std::unique_lock lock(c.state_mutex);
    // The count is noted under the lock, so only changes made after this call end the wait;
    // otherwise it returns at the deadline or once stopping is set.
    const uint64_t noted = c.change_count;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    c.state_changed.wait_until(lock, deadline, [&] { return c.change_count != noted || c.stopping; });
}

bool Controller::running() { return impl_->supervisor.running(); }

}  // namespace wexhollow::gui
