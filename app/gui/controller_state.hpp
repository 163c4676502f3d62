#pragma once
// The records the Controller keeps for the page: the installation check, the
// one background Task and the update check.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace wexhollow::gui {

struct Check {
    std::string state = "checking";  // checking, done or failed
    bool ready = false;
    std::string game_root;
    std::string error;
    // The engine answered once the extra options of the settings were left
    // out: they are the fault, not the installation.
    bool options_refused = false;
    nlohmann::json items = nlohmann::json::array();  // {"name", "text", "state"}

    // True when an item of this name is "missing".
    bool is_missing(std::string_view name) const;
};

struct Task {
    std::string kind;
    bool running = false;
    std::string title;
    std::string detail;
    uint64_t done = 0;
    uint64_t total = 0;
    std::string error;
    std::string result;
    std::string path;  // a file the task produced, which the page can open
};

struct UpdateInfo {
    std::string state = "unknown";  // unknown, checking, available, current or failed
    std::string latest;
    std::string error;
};

}  // namespace wexhollow::gui
