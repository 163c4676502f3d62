#pragma once
// The user's choices. The API key is never part of them.
#include <string>

namespace wexhollow::gui {

struct Settings {
    std::string root;         // the game's folder; empty lets the engine find it
    std::string args;         // extra engine arguments, split by split_arguments
    bool mic = true;
    std::string henry_voice;  // empty: the engine's default voice
    bool launch_game = true;
    bool autostart = true;
    bool api = false;         // an OpenAI-compatible API instead of the local model
    std::string api_url;
    std::string api_model;
    std::string api_extra;    // a JSON object merged into every API request
    bool api_guessing = false;
    bool experimental_quests = false;
    std::string report_name;
    std::string report_email;

    bool operator==(const Settings&) const = default;
};

}  // namespace wexhollow::gui
