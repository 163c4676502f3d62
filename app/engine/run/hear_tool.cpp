/*
 * Runs the --hear tool. It checks that the build can hear and that a speech model exists, then
 * loads an Ear and times the load. It starts the ear and polls the heard text every 100 ms for
 * args.hear seconds, printing each change with the seconds since listening began. It then stops
 * the ear and prints the final text. Any exception from loading or listening becomes an "ear:"
 * line on stderr and exit code 1.
 */
#include "engine/run/hear_tool.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include "engine/voice/ear.hpp"
#include "engine/voice/stt_models.hpp"

namespace wexhollow {

int run_hear_tool(const Args& args) {
    if (!ear_available()) {
        std::cerr << "wexhollow_app: this build cannot hear\n";
        return 1;
    }
    // An empty path from find_stt_model counts as no model, so the run ends with exit code 1
    // before anything loads.
    const std::filesystem::path model = find_stt_model(args.stt_model);
    if (model.empty()) {
        std::cerr << "ear: no Wexhollow speech model found; pass --stt-model\n";
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    try {
        const auto load_start = Clock::now();
        Ear ear(model);
        const double load_seconds = std::chrono::duration<double>(Clock::now() - load_start).count();
        std::ostringstream line;
        line << "ear: " << model.string() << " loaded in " << load_seconds << "s; listening for " << args.hear
             << "s\n";
        std::cout << line.str() << std::flush;

        ear.start();
        const auto listen_start = Clock::now();
        const auto length = std::chrono::seconds(args.hear);
        HeardText shown;
        while (Clock::now() - listen_start < length) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const HeardText now = ear.heard();
            // Only a change of text or of the complete flag is printed, so a transcript that holds
            // steady across polls appears once.
            if (now.text == shown.text && now.complete == shown.complete) continue;
            shown = now;
            const double at = std::chrono::duration<double>(Clock::now() - listen_start).count();
            // Example: a change seen 2.34 s after listening began, with complete set, prints
            // "[2.3s] (done) " followed by the text.
            std::printf("[%.1fs]%s %s\n", at, now.complete ? " (done)" : "", now.text.c_str());
            std::fflush(stdout);
        }
        // What the stop heard: the audio still on its way when listening ended included.
        const HeardText last = ear.stop();
        std::cout << "heard: " << last.text << "\n" << std::flush;
    } catch (const std::exception& e) {
        std::cerr << "ear: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace wexhollow
