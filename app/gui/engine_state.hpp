#pragma once
// The engine as the page sees it: the supervision's own fields, the fields
// of the engine's status file and the game's state.
#include <cstdint>
#include <string>

namespace wexhollow::gui {

struct EngineState {
    std::string state = "idle";  // idle, starting, running, stopping, restarting, failed
    std::string message;
    int32_t restarts = 0;
    // From the status file.
    std::string phase;
    std::string talking_to;
    std::string model;
    bool remote_model = false;
    bool voice = false;
    bool ear = false;
    bool game_log = false;
    std::string error;
    std::string game;  // empty, "starting", "up" or "down"

    bool operator==(const EngineState&) const = default;
};

}  // namespace wexhollow::gui
