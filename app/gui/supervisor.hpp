#pragma once
// The Supervisor runs the engine for play: one supervision is one loop thread
// that ends strays, asks Steam for the game, starts the engine, watches it
// every 200 ms, stops it with "/quit" and starts it again after an unasked
// exit with growing pauses. It reaches processes, the game, the clocks and
// its owner only through Hooks, so tests can run its logic on stand-ins. It
// also owns the launcher log.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/engine_state.hpp"
#include "gui/paths.hpp"
#include "gui/settings.hpp"
#include "platform/child.hpp"

namespace wexhollow::gui {

class Supervisor {
public:
    struct Hooks {
        // Starts the engine; none with the reason in the text on failure. Must be set.
        std::function<std::unique_ptr<platform::Child>(const platform::Command&, std::string*)> spawn;
        std::function<bool()> game_running;  // empty: the game is never looked at
        std::function<void()> start_game;    // empty: the game is never started
        std::function<bool()> stop_strays;   // true when no engine of this installation is left
        std::function<double()> seconds;     // a monotonic clock. Must be set.
        std::function<int64_t()> now;        // wall-clock seconds since 1970. Must be set.
        std::function<void(double)> sleep;  // empty: the Supervisor waits on its own
        std::function<void()> changed;       // empty: no one is told of changes

        // The real hooks for this installation; sleep and changed stay empty.
        static Hooks system(const Paths& paths);
    };

    // Makes the logs folder and trims the launcher log; starts nothing.
    Supervisor(Paths paths, Hooks hooks);
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    // Begins a supervision unless one is active. The settings and the key
    // count for the whole supervision.
    void start(const Settings& settings, const std::string& api_key);
    // Ends the supervision and returns once its thread has ended. Never from
    // the loop thread (the changed hook).
    void stop();
    bool running() const;
    // Asks Steam again while supervising and the game does not run.
    void start_game();
    // The engine as the page sees it, completed from the status file while
    // the engine runs or stops.
    EngineState engine_state() const;
    // One line appended to the launcher log with the local time.
    void log(const std::string& line);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct RestartDecision {
    bool restart = false;
    bool give_up = false;
    int32_t delay = 0;
    std::string message;
};

// What follows the end of one run; quick_exits counts the runs in a row
// that ended within 20 s of their start.
void restart_decision(int32_t& quick_exits, RestartDecision& decision, uint32_t exit_code, int64_t run_seconds,
                      bool stop_asked);

// Cuts a launcher log above 512 KiB to what follows the first line feed of
// its last 256 KiB.
void trim_launcher_log(const std::filesystem::path& log);

inline constexpr const char* game_program_name = "KingdomCome.exe";
inline constexpr const char* game_start_link = "steam://rungameid/1771300";

// Ends the engines started from this installation's engine program, after
// writing the stop marker; false when some still run 15 s later, or when the
// marker could not be written (said on standard error).
bool end_running_engines(const Paths& paths);

}  // namespace wexhollow::gui
