#pragma once
// The engine's command line and environment as the launcher builds them from
// the settings. The API key reaches the engine only through its environment.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/paths.hpp"
#include "gui/settings.hpp"
#include "platform/command.hpp"

namespace wexhollow::gui {

inline constexpr const char* api_key_variable = "WEXHOLLOW_API_KEY";
inline constexpr const char* api_extra_variable = "WEXHOLLOW_API_EXTRA";

// The supervised game run.
platform::Command engine_command(const Paths& paths, const Settings& settings, const std::string& api_key);
// The installation check (--where --json).
platform::Command check_command(const Paths& paths, const Settings& settings, const std::string& api_key);
// The engine with the leading arguments, then common_arguments; working
// folder the installation root. With the API model the key and the extra
// JSON are set in the environment; without it both names are removed, so a
// key in the launcher's own environment never reaches a local-model engine.
platform::Command command_for(const Paths& paths, const Settings& settings, const std::string& api_key,
                    std::vector<std::string> leading);

// The byte-wise first *.gguf file in models/llm, the chat model the engine
// is given; empty when none is there.
std::string local_chat_model(const Paths& paths);

std::vector<std::string> common_arguments(const Paths& paths, const Settings& settings);

// Words split at white space; quotes group and vanish, \" is a quote.
std::vector<std::string> split_arguments(std::string_view line);

// The byte-wise first name in the folder that passes the test; empty when none.
std::string first_matching_name(const std::filesystem::path& folder,
                                const std::function<bool(const std::filesystem::directory_entry&)>& test);

// The sentence that refuses extra arguments naming an option that writes
// files or changes the run, or one the launcher builds from the settings;
// empty when the arguments may be passed.
std::string extra_arguments_problem(std::string_view args);

}  // namespace wexhollow::gui
