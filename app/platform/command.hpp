#pragma once
// A program to run and what a run to its end gives, plus the command line as
// the launcher shows and logs it. The child itself gets its arguments as a
// vector, so command_line is for display only.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow::platform {

struct Command {
    std::filesystem::path program;  // run as given, never searched on PATH
    std::vector<std::string> args;  // one element per argument
    std::filesystem::path folder;   // empty: the launcher's working folder
    // Set over the launcher's own environment; names are case-sensitive.
    std::vector<std::pair<std::string, std::string>> env;
    // Removed from the launcher's environment before env is applied.
    std::vector<std::string> unset_env;
};

struct Ran {
    bool started = false;
    bool finished = false;  // ended by itself before the limit and any cancel
    int32_t exit = -1;
    std::string output;  // standard output and standard error, in the order written
    std::string error;   // empty, the start error, "it did not finish in time" or "stopped"
};

// The program and every argument, each through quote_argument, joined by spaces.
std::string command_line(const Command& command);

// The argument in the form the Windows command-line parser reads back unchanged.
std::string quote_argument(std::string_view argument);

// The child's environment: the launcher's own, minus unset_env, with env set
// over it (a later entry of the same name wins), sorted by name.
std::vector<std::string> environment_block(const std::vector<std::pair<std::string, std::string>>& env,
                                           const std::vector<std::string>& unset_env = {});

}  // namespace wexhollow::platform
