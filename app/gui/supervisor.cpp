/*
 * Runs one engine supervision on its own thread and lets other threads start, stop and query it.
 * start resets the shared EngineState and launches Impl::loop, which checks the arguments, ends
 * strays, asks for the game, then spawns the engine, polls it and lets restart_decision choose
 * between a restart after a pause, idle and failed. Anything both sides read or write sits under
 * state_mutex, control_mutex keeps start and stop from overlapping, and log_mutex keeps launcher
 * log lines whole. The changed hook is called only after state_mutex has been released.
 */
#include "gui/supervisor.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <tuple>

#include "gui/engine_command.hpp"
#include "gui/engine_files.hpp"

namespace wexhollow::gui {
namespace fs = std::filesystem;

namespace {

// Byte sizes used only by trim_launcher_log, which runs once, from the constructor.
constexpr uintmax_t log_limit = 524288;
constexpr uintmax_t log_kept = 262144;
// Seconds after asking Steam during which a game not yet seen shows as "starting" rather than
// "down".
constexpr double game_start_wait = 90;
// restart_decision restarts after up to four runs in a row shorter than 20 s and gives up at the
// fifth.
constexpr int32_t quick_exit_limit = 5;
constexpr int64_t quick_run_seconds = 20;

// Errors, a missing file among them, are dropped.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Phases in which the engine counts as listening, so stop_engine gives it the longer time to quit.
bool settled(const EngineState& status) { return status.phase == "ready" || status.phase == "talking"; }

}  // namespace

struct Supervisor::Impl {
    Paths paths;
    Hooks hooks;
    std::mutex control_mutex;
    mutable std::mutex state_mutex;
    std::condition_variable wake;
    EngineState engine;
    bool stop_asked = false;
    // True from start until the loop ends through set_state; while it is true start refuses a
    // second supervision.
    bool active = false;
    // Monotonic seconds of the last request to Steam, or -1 when none is pending.
    double game_asked_at = -1.0;
    std::thread thread;
    std::mutex log_mutex;

    void changed() {
        if (hooks.changed) hooks.changed();
    }

    // Applies a change under state_mutex, then reports it; the hook runs after the lock is
    // released, so it may call engine_state, which takes the same non-recursive mutex.
    template <typename F>
    void update(F&& apply) {
        {
            std::lock_guard lock(state_mutex);
            apply(engine);
        }
        changed();
    }

    // The EngineState is rebuilt with only the restart count kept, and active goes false, so
    // running() reports false and start may begin a new supervision.
    void set_state(const std::string& word, const std::string& message) {
        {
            std::lock_guard lock(state_mutex);
            const int32_t restarts = engine.restarts;
            engine = EngineState{};
            engine.state = word;
            engine.message = message;
            engine.restarts = restarts;
            active = false;
            game_asked_at = -1.0;
        }
        changed();
    }

    bool stop_is_asked() {
        std::lock_guard lock(state_mutex);
        return stop_asked;
    }

    // Each call opens the file in append mode and writes one stamped line; a file that cannot be
    // opened loses the line. hooks.now is used when set, else the system clock.
    void log(const std::string& line) {
        std::lock_guard lock(log_mutex);
        std::ofstream out(paths.launcher_log, std::ios::binary | std::ios::app);
        if (!out) return;
        std::time_t t = static_cast<std::time_t>(hooks.now ? hooks.now() : std::time(nullptr));
        std::tm local = {};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        out << stamp << "  " << line << '\n';
    }

    // Example: asked at 10 s and not seen at 50 s gives "starting", at 100 s "down". Any word
    // other than "starting" clears game_asked_at, so a later miss never shows "starting" again.
    // changed runs only when the word differs.
    void watch_game() {
        if (!hooks.game_running) return;
        const bool up = hooks.game_running();
        const double now = hooks.seconds();
        bool differs = false;
        {
            std::lock_guard lock(state_mutex);
            std::string word = up ? "up"
                               : game_asked_at >= 0 && now - game_asked_at < game_start_wait ? "starting"
                                                                                            : "down";
            if (word != "starting") game_asked_at = -1.0;
            differs = engine.game != word;
            engine.game = std::move(word);
        }
        if (differs) changed();
    }

    // Returns false when a stop was asked. With the sleep hook the stop is seen only after the
    // full pause; otherwise the notify_all in stop() ends the wait early, and the predicate
    // ignores spurious wakes.
    bool wait_to_restart(int32_t seconds) {
        if (hooks.sleep) {
            hooks.sleep(seconds);
            return !stop_is_asked();
        }
        std::unique_lock lock(state_mutex);
        wake.wait_for(lock, std::chrono::seconds(seconds), [&] { return stop_asked; });
        return !stop_asked;
    }

    // "/quit", then the end of its input; killed when it does not go.
    int32_t stop_engine(platform::Child& child) {
        EngineState status;
        // The status is read before "/quit" is sent: a settled engine gets 8 s to quit, any other
        // 1.5 s.
        const bool ready = read_status(paths.status, status) && settled(status);
        child.write("/quit");
        child.close_input();
        if (auto code = child.wait(ready ? 8000 : 1500)) return *code;
        log("the app did not stop when asked; ending it");
        child.kill();
        // A child that still gives no code 1 s after the kill is reported as exit code 1.
        return child.wait(1000).value_or(1);
    }

    // The exit code, and whether the stop was asked.
    std::pair<int32_t, bool> watch(platform::Child& child) {
        // Starting two seconds back makes the first pass look at the game at once; after that the
        // game is looked at every 2 s while the child is polled every 200 ms.
        double last_look = hooks.seconds() - 2;
        auto code = child.wait(200);
        while (!code) {
            // The stop counts as asked, so restart_decision does not restart after it.
            if (stop_is_asked()) return {stop_engine(child), true};
            const double now = hooks.seconds();
            if (now - last_look >= 2) {
                last_look = now;
                watch_game();
            }
            code = child.wait(200);
        }
        return {*code, false};
    }

    // Records when Steam was asked, so watch_game can show "starting" for up to game_start_wait
    // seconds.
    void ask_for_game(const Settings& settings) {
        if (!settings.launch_game) {
            log("not starting the game; the app follows its log when it appears");
            return;
        }
        if (hooks.game_running && hooks.game_running()) {
            log("the game is already running; joining it");
            return;
        }
        log("asking Steam to start Kingdom Come: Deliverance 2");
        if (hooks.start_game) hooks.start_game();
        std::lock_guard lock(state_mutex);
        game_asked_at = hooks.seconds();
        if (hooks.game_running) engine.game = "starting";
    }

    // settings and key are taken by value, so the thread keeps its own copies for the whole
    // supervision.
    void loop(const Settings settings, const std::string key) {
        std::error_code ec;
        fs::create_directories(paths.logs, ec);
        // Arguments edited into the file by hand are refused here too.
        if (std::string problem = extra_arguments_problem(settings.args); !problem.empty()) {
            log(problem);
            set_state("failed", problem);
            return;
        }
        if (hooks.stop_strays && !hooks.stop_strays()) {
            log("an app already running would not stop. Not starting another beside it.");
            set_state("failed",
                      "A Wexhollow app that was already running would not stop. Restart the PC, then press Play.");
            return;
        }
        // A stop marker left from before is cleared so that it is not taken as a stop of this
        // supervision's first run.
        remove_quietly(paths.stop);
        ask_for_game(settings);

        int32_t quick_exits = 0;
        const platform::Command command = engine_command(paths, settings, key);
        for (;;) {
            // The status file is removed before each run, so the status read after the run comes
            // from that run only.
            rotate_log(paths.app_log, hooks.now(), 5);
            remove_quietly(paths.status);
            const double started = hooks.seconds();
            std::string error;
            // A failed spawn leaves exit_code 1 and asked false, so it counts as a quick exit and
            // is retried like a crash.
            std::unique_ptr<platform::Child> child = hooks.spawn(command, &error);
            int32_t exit_code = 1;
            bool asked = false;
            if (child) {
                update([](EngineState& e) {
                    // A stop asked before the spawn finished keeps its "stopping" state.
                    if (e.state != "stopping") e.state = "running";
                    e.message.clear();
                });
                std::tie(exit_code, asked) = watch(*child);
            } else {
                log("could not start the app: " + error);
            }
            EngineState after;
            read_status(paths.status, after);
            child.reset();
            std::error_code marker_ec;
            // A stop marker found here, such as one written by end_running_engines, means the
            // engine was ended on purpose; it is removed and the run counts as asked.
            if (!asked && fs::exists(paths.stop, marker_ec)) {
                remove_quietly(paths.stop);
                asked = true;
            }
            const auto length = static_cast<int64_t>(hooks.seconds() - started);
            if (!asked) asked = stop_is_asked();
            RestartDecision decision;
            // quick_exits lives across the runs of this loop, so restart_decision can count quick
            // exits in a row.
            restart_decision(quick_exits, decision, static_cast<uint32_t>(exit_code), length, asked);
            log(decision.message);
            // When the engine's final status was "failed", its own error replaces the generic
            // messages below.
            const std::string failure = after.phase == "failed" ? after.error : std::string();
            if (decision.give_up) {
                set_state("failed", failure.empty() ? "Wexhollow keeps stopping as soon as it starts." : failure);
                return;
            }
            if (!decision.restart) {
                set_state("idle", "");
                return;
            }
            update([&](EngineState& e) {
                e.state = "restarting";
                ++e.restarts;
                e.message = failure.empty() ? "Wexhollow stopped unexpectedly and is starting again." : failure;
            });
            if (!wait_to_restart(decision.delay)) {
                log("stopped while waiting to start the app again.");
                set_state("idle", "");
                return;
            }
        }
    }
};

// Only a file over log_limit is read. Example: 600000 bytes keeps from byte 337856, moved past the
// next line feed so that the first kept line is whole; with no line feed there the last 262144
// bytes are kept as they are. A read error leaves the file untouched.
void trim_launcher_log(const fs::path& log) {
    std::error_code ec;
    const auto size = fs::file_size(log, ec);
    if (ec || size <= log_limit) return;
    std::string text;
    {
        std::ifstream in(log, std::ios::binary);
        if (!in) return;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return;
    }
    if (text.size() <= log_limit) return;
    size_t from = text.size() - log_kept;
    size_t feed = text.find('\n', from);
    if (feed != std::string::npos) from = feed + 1;
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    out.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
}

// Exit 0, the Ctrl+C code and an asked stop all end without a restart and leave quick_exits as it
// was. Otherwise a run of 20 s or more resets the count to 0 and a shorter one adds 1. Counts 1 to
// 4 restart after 2, 4, 8 and 16 s; a count of 5 gives up.
void restart_decision(int32_t& quick_exits, RestartDecision& decision, uint32_t exit_code, int64_t run_seconds,
                      bool stop_asked) {
    decision = RestartDecision{};
    if (exit_code == 0 || exit_code == static_cast<uint32_t>(platform::ctrl_c_exit_code)) {
        decision.message = "app stopped (exit " + std::to_string(static_cast<int32_t>(exit_code)) + ").";
        return;
    }
    if (stop_asked) {
        decision.message = "app stopped (asked to).";
        return;
    }
    quick_exits = run_seconds >= quick_run_seconds ? 0 : quick_exits + 1;
    char code[16];
    // The exit code is printed unsigned as eight hex digits.
    std::snprintf(code, sizeof code, "0x%08X", exit_code);
    const std::string base = std::string("the app exited (") + code + ") after " + std::to_string(run_seconds) + "s";
    if (quick_exits < quick_exit_limit) {
        decision.restart = true;
        decision.delay = quick_exits <= 1 ? 2 : std::min(1 << quick_exits, 16);
        decision.message = base + ". Starting it again in " + std::to_string(decision.delay) +
                           "s. Wait until it is listening, then say again anything that was cut off.";
    } else {
        decision.give_up = true;
        decision.message = base + ", " + std::to_string(quick_exits) +
                           " times within 20s of starting. Not starting it again; press Send bug report on the "
                           "Home screen, which sends these logs.";
    }
}

Supervisor::Supervisor(Paths paths, Hooks hooks) : impl_(std::make_unique<Impl>()) {
    impl_->paths = std::move(paths);
    impl_->hooks = std::move(hooks);
    std::error_code ec;
    fs::create_directories(impl_->paths.logs, ec);
    trim_launcher_log(impl_->paths.launcher_log);
}

// Stopping here joins the loop thread, so the thread never outlives Impl.
Supervisor::~Supervisor() { stop(); }

// control_mutex keeps this from running alongside stop. The thread of an earlier supervision that
// ended through set_state is still joinable, so it is joined before the new thread replaces it.
void Supervisor::start(const Settings& settings, const std::string& api_key) {
    Impl& s = *impl_;
    std::lock_guard control(s.control_mutex);
    {
        std::lock_guard lock(s.state_mutex);
        if (s.active) return;
    }
    if (s.thread.joinable()) s.thread.join();
    {
        std::lock_guard lock(s.state_mutex);
        s.stop_asked = false;
        s.active = true;
        s.game_asked_at = -1.0;
        s.engine = EngineState{};
        s.engine.state = "starting";
    }
    s.changed();
    // std::thread throws std::system_error when no thread can be made; the state is put back
    // before the exception goes on.
    try {
        s.thread = std::thread(&Impl::loop, &s, settings, api_key);
    } catch (...) {
        // No supervision runs, so nothing must say one does.
        {
            std::lock_guard lock(s.state_mutex);
            s.active = false;
            s.engine.state = "idle";
        }
        s.changed();
        throw;
    }
}

// With no active supervision the state is left as it is, but a finished thread is still joined.
// stop_asked is cleared only after the join, once the loop can no longer read it.
void Supervisor::stop() {
    Impl& s = *impl_;
    std::lock_guard control(s.control_mutex);
    {
        std::lock_guard lock(s.state_mutex);
        if (s.active) {
            s.stop_asked = true;
            if (s.engine.state == "running" || s.engine.state == "starting") s.engine.state = "stopping";
        }
    }
    s.wake.notify_all();
    s.changed();
    if (s.thread.joinable()) s.thread.join();
    std::lock_guard lock(s.state_mutex);
    s.stop_asked = false;
}

bool Supervisor::running() const {
    std::lock_guard lock(impl_->state_mutex);
    return impl_->active;
}

// The state is checked under the lock, but the hooks are called outside it; when the game already
// runs, only its shown state is refreshed.
void Supervisor::start_game() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.state_mutex);
        if (!s.active || s.stop_asked || !s.hooks.start_game) return;
    }
    if (s.hooks.game_running && s.hooks.game_running()) {
        s.watch_game();
        return;
    }
    s.log("asking Steam to start Kingdom Come: Deliverance 2 again; the app is still running");
    s.hooks.start_game();
    {
        std::lock_guard lock(s.state_mutex);
        s.game_asked_at = s.hooks.seconds();
        if (s.hooks.game_running) s.engine.game = "starting";
    }
    s.changed();
}

EngineState Supervisor::engine_state() const {
    EngineState copy;
    {
        std::lock_guard lock(impl_->state_mutex);
        copy = impl_->engine;
    }
    // The status file is read after the lock is released, so the read never holds up the loop
    // thread.
    if (copy.state == "running" || copy.state == "stopping") read_status(impl_->paths.status, copy);
    return copy;
}

void Supervisor::log(const std::string& line) { impl_->log(line); }

}  // namespace wexhollow::gui
