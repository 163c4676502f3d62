#include "gui/supervisor.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/processes.hpp"
#include "platform/shell.hpp"

namespace wexhollow::gui {

Supervisor::Hooks Supervisor::Hooks::system(const Paths& paths) {
    Hooks hooks;
    hooks.spawn = [](const platform::Command& command, std::string* error) { return platform::spawn_child(command, error); };
    hooks.game_running = [] { return platform::process_running(game_program_name); };
    hooks.start_game = [] { platform::open_with_shell(game_start_link); };
    hooks.stop_strays = [paths] { return end_running_engines(paths); };
    hooks.seconds = [] {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<double>(ns.count()) / 1e9;
    };
    hooks.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    return hooks;
}

bool end_running_engines(const Paths& paths) {
    auto engines = platform::processes_with_image(paths.app);
    if (engines.empty()) return true;
    // The supervision that ran these engines sees the marker when they exit
    // and does not start them again; without it they would come back, so a
    // lost marker is said and the result is false, though they are ended.
    std::error_code ec;
    std::filesystem::create_directories(paths.logs, ec);
    std::ofstream marker(paths.stop, std::ios::binary | std::ios::trunc);
    marker << "stopped by the Wexhollow window\n";
    marker.close();
    const bool marked = static_cast<bool>(marker);
    if (!marked)
        std::cerr << ("launcher: cannot write the stop marker " + paths.stop.string() +
                      "; the engines may be started again\n");
    for (uint32_t pid : engines) platform::end_process(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (platform::processes_with_image(paths.app).empty()) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return marked;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace wexhollow::gui
