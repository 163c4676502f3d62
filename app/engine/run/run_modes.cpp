/*
 * Turns one command line into one run. run_engine parses the arguments and sets environment
 * defaults. It then optionally tees the log to a file, installs a status file and hands the
 * arguments to run_mode, which picks the mode. An exception from any of these steps becomes one
 * stderr line and a "failed" status, and the status gets a final flush on every path that reaches
 * the end.
 */
#include "engine/run/run_modes.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "engine/console.hpp"
#include "engine/run/status.hpp"

namespace wexhollow {

void set_env_default(const char* name, const char* value) {
    const char* current = std::getenv(name);
    if (current == nullptr || *current == '\0') ::setenv(name, value, 1);
}

void apply_environment_defaults() {
    const char* shapes = std::getenv("WEXHOLLOW_MOUTH_SHAPES");
    // Any non-empty value other than "0" turns the shapes on; only when they are off does
    // QWEN_GGUF_WORDS default to "0".
    bool shapes_on = shapes != nullptr && *shapes != '\0' && std::string(shapes) != "0";
    if (!shapes_on) set_env_default("QWEN_GGUF_WORDS", "0");
    unsigned threads = std::thread::hardware_concurrency();
    // Half the hardware threads, rounded up: 8 gives 4, 7 gives 4, 1 gives 1; a count of 0 means
    // unknown and leaves QWEN_THREADS as it is.
    if (threads != 0) set_env_default("QWEN_THREADS", std::to_string((threads + 1) / 2).c_str());
}

// The order settles conflicts: with both --voices and --speak given, only voices runs;
// conversation is the fallback when no other test holds.
int run_mode(const Args& a, const RunModes& m) {
    if (a.voices) return m.voices(a);
    if (!a.speak.empty()) return m.speak(a);
    if (a.hear >= 1) return m.hear(a);
    if (!a.render.empty()) return m.render(a);
    if (!a.bake_phrases.empty()) return m.bake_phrases(a);
    if (!a.soul.empty()) return m.soul(a);
    if (a.where) return m.where(a);
    if (a.api_test) return m.api_test(a);
    return m.conversation(a);
}

int run_engine(int argc, const char* const* argv, const RunModes& modes) {
    int code = 1;
    try {
        bool help_shown = false;
        Args args = parse_args(argc, argv, help_shown);
        apply_environment_defaults();
        if (help_shown) return 0;
        // Power throttling is a Windows matter; nothing to opt out of here.
        if (!args.log.empty() && !install_log_tee(args.log)) return 1;
        if (!args.status.empty()) install_status_file(std::make_unique<StatusFile>(args.status));
        code = run_mode(args, modes);
    } catch (const std::exception& e) {
        std::string message = e.what();
        std::cerr << ("wexhollow_app: " + message + "\n");
        apply_status([&](Status& s) {
            s.phase = "failed";
            s.error = message;
        });
        code = 1;
    }
    // A last write that did not reach the disk gets one more try.
    process_status().flush();
    return code;
}

}  // namespace wexhollow
