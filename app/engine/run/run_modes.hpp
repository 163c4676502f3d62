#pragma once
// The engine's entry: the command line, the process set-up and the one run mode.
#include <functional>

#include "engine/run/args.hpp"

namespace wexhollow {

// One entry per run mode; each returns the process exit code.
struct RunModes {
    using Mode = std::function<int(const Args&)>;
    Mode voices;
    Mode speak;
    Mode hear;
    Mode render;
    Mode bake_phrases;
    Mode soul;
    Mode where;
    Mode api_test;
    Mode conversation;  // --serve, --game or the terminal
};

// The modes of this build.
RunModes engine_run_modes();

// Sets an environment variable only when it is unset or empty.
void set_env_default(const char* name, const char* value);
// QWEN_GGUF_WORDS and QWEN_THREADS, as the engine sets them for itself.
void apply_environment_defaults();

// Runs the first mode whose test holds, in the fixed order.
int run_mode(const Args& args, const RunModes& modes);

// All of main: parse, prepare the process, run one mode; every exception ends
// in one line on standard error, the phase "failed" and exit code 1.
int run_engine(int argc, const char* const* argv, const RunModes& modes);

}  // namespace wexhollow
