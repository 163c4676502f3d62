#pragma once
// The records the Controller keeps for the page: the installation check, the
// one background Task and the update check.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // The folders the engine writes for the game's mod, as the report names
    // them: each an absolute path.
    std::vector<std::string> mod_folders;
    // The engine's own cache folders, as the report names them: absolute.
    std::vector<std::string> cache_folders;
    // manifest.json gives an address to a file, so Repair can fetch one.
    bool repair_fetches = false;

    // True when an item of this name is "missing".
    bool is_missing(std::string_view name) const;
    // The state of the first item of this name; empty when there is none.
    std::string state_of(std::string_view name) const;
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
    // The files an ended repair named as missing or damaged; never shown.
    std::vector<std::string> named_files;
};

struct UpdateInfo {
    std::string state = "unknown";  // unknown, checking, available, current or failed
    std::string latest;
    std::string error;
};

}  // namespace wexhollow::gui
