#pragma once
// The launcher's window around its page: the page's one call function, the
// state pushed to the page whenever its text changes, the question before
// closing while the engine plays, and quitting from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "gui/controller.hpp"
#include "platform/webview.hpp"

namespace wexhollow::gui {

class LauncherWindow {
public:
    using Clock = std::function<int64_t()>;  // steady time in nanoseconds
    using FolderChooser = std::function<std::string(const std::string& start)>;

    LauncherWindow(platform::Webview& view, Controller& controller, Clock clock, FolderChooser choose_folder);

    // Binds "wexhollowCall" and takes the window's close and minimize reports.
    void attach();

    // The bound call: answers "trace", "quit" and "chooseFolder" itself, runs
    // "testApi" and "previewVoice" on a worker, hands the rest to the Controller.
    void call_bridge(const std::string& id, const std::string& request);
    // Whether a close request may close the window; while the engine runs
    // the page asks first, and a second request within 5 s closes.
    bool close_request();
    void minimized_changed(bool minimized);

    // Any thread: ends the loop on the window's thread without asking.
    void quit();
    // Body of the push thread, until stop is set.
    void push_states(const std::atomic<bool>& stop);

    // Once the Controller is shut down, close requests no longer look at it.
    void detach_controller() { controller_ = nullptr; }
    bool minimized() const { return minimized_; }

private:
    void quit_on_ui();

    platform::Webview& view_;
    Controller* controller_;
    Clock clock_;
    FolderChooser choose_folder_;
    std::atomic<bool> minimized_{false};
    bool quitting_ = false;
    bool asked_ = false;  // kept apart from the time: a clock may start at 0
    int64_t last_close_question_ = 0;
};

// True for the calls that run a one-shot engine program.
bool is_background_call(const std::string& method);

// The page's answers, the pushed state and the trace lines: compact, members
// in name order, UTF-8 kept, invalid UTF-8 replaced.
std::string compact_json(const nlohmann::json& value);

}  // namespace wexhollow::gui
