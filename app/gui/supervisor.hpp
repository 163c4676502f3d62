#pragma once
// The Supervisor runs the engine for play. It reaches processes, the game,
// the clocks and its owner only through Hooks, so that tests can run its
// logic against stand-ins.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/paths.hpp"
#include "platform/child.hpp"

namespace wexhollow::gui {

class Supervisor {
public:
    struct Hooks {
        // Starts the engine; none with the reason in the text on failure. Must be set.
        std::function<std::unique_ptr<Child>(const Command&, std::string*)> spawn;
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
};

inline constexpr const char* game_program_name = "KingdomCome.exe";
inline constexpr const char* game_start_link = "steam://rungameid/1771300";

// Ends the engines started from this installation's engine program, after
// writing the stop marker; false when some still run 15 s later, or when the
// marker could not be written (said on standard error).
bool end_running_engines(const Paths& paths);

}  // namespace wexhollow::gui
