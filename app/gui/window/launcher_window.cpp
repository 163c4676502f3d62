/*
 * Connects the page to the Controller through the webview. call_bridge decodes each page call and
 * answers it through view_.resolve. push_states runs on its own thread and posts the state JSON to
 * the page whenever that text changes. close_request and minimized_changed react to the window's
 * reports. Work that opens a dialog or touches the page from elsewhere is posted to the window's
 * thread, while slow calls go to the Controller's background runner.
 */
#include "gui/window/launcher_window.hpp"

#include <cstdio>

#include "gui/text.hpp"

namespace wexhollow::gui {
namespace {

constexpr int64_t close_question_window_ns = 5'000'000'000;
// Bounds each wait, so a set stop is noticed within about 400 ms even when nothing changes.
constexpr int64_t push_wait_ms = 400;

// Each line goes to standard error and, when WEXHOLLOW_UI_TRACE names a file, is also appended to
// it; the file is opened and closed for each line.
void append_trace(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    const std::string file = environment_value("WEXHOLLOW_UI_TRACE");
    if (file.empty()) return;
    if (FILE* f = std::fopen(file.c_str(), "ab")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

}  // namespace

bool is_background_call(const std::string& method) { return method == "testApi" || method == "previewVoice"; }

std::string compact_json(const nlohmann::json& value) {
    // An indent of -1 gives a single line, and ensure_ascii false keeps UTF-8 as it is.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

LauncherWindow::LauncherWindow(platform::Webview& view, Controller& controller, Clock clock, FolderChooser choose_folder)
    : view_(view), controller_(&controller), clock_(std::move(clock)), choose_folder_(std::move(choose_folder)) {}

void LauncherWindow::attach() {
    view_.on_close_request([this] { return close_request(); });
    view_.on_minimized([this](bool m) { minimized_changed(m); });
    view_.bind("wexhollowCall", [this](const std::string& id, const std::string& request) { call_bridge(id, request); });
}

void LauncherWindow::call_bridge(const std::string& id, const std::string& request) {
    const nlohmann::json parsed = nlohmann::json::parse(request, nullptr, false);
    std::string method;
    nlohmann::json args = nlohmann::json::object();
    // A request that is not an array, or has no string method, leaves method empty and args an
    // empty object; it then goes to the Controller like any other call.
    if (parsed.is_array()) {
        if (!parsed.empty() && parsed[0].is_string()) method = parsed[0].get<std::string>();
        if (parsed.size() >= 2 && parsed[1].is_object()) args = parsed[1];
    }
    Controller& controller = *controller_;
    if (method == "trace") {
        append_trace(compact_json(args));
        view_.resolve(id, 0, R"({"ok":true})");
    } else if (method == "quit") {
        view_.resolve(id, 0, R"({"ok":true})");
        quitting_ = true;
        view_.end_loop();
    } else if (method == "chooseFolder") {
        // The picker is modal: it opens from a job, never inside the call.
        view_.post([this, id, &controller] {
            const std::string picked = choose_folder_(controller.game_root());
            view_.resolve(id, 0, compact_json({{"ok", !picked.empty()}, {"path", picked}}));
        });
    } else if (is_background_call(method)) {
        // method and args are copied into the job, since the bridge call returns before the job
        // runs.
        controller.run_in_background([this, id, method, args, &controller] {
            view_.resolve(id, 0, compact_json(controller.call(method, args)));
        });
    } else {
        view_.resolve(id, 0, compact_json(controller.call(method, args)));
    }
}

bool LauncherWindow::close_request() {
    if (!quitting_ && controller_ && controller_->running()) {
        const int64_t now = clock_();
        // Example: a request at 0 asks the page and returns false. A second request at 3 s
        // (3'000'000'000 ns) is inside the window and closes. A request at 6 s would ask again.
        if (!asked_ || now - last_close_question_ > close_question_window_ns) {
            asked_ = true;
            last_close_question_ = now;
            if (minimized_) view_.restore();
            view_.eval("window.wexhollow && window.wexhollow.confirmClose()");
            return false;
        }
    }
    return true;
}

void LauncherWindow::minimized_changed(bool minimized) {
    // exchange returns the previous state, so the view is hidden or shown only on a real change.
    if (minimized_.exchange(minimized) != minimized) view_.set_background(minimized);
}

void LauncherWindow::quit() {
    view_.post([this] { quit_on_ui(); });
}

void LauncherWindow::quit_on_ui() {
    quitting_ = true;
    view_.end_loop();
}

void LauncherWindow::push_states(const std::atomic<bool>& stop) {
    Controller& controller = *controller_;
    std::string last;
    while (!stop) {
        controller.wait_for_change(push_wait_ms);
        if (stop) return;
        if (minimized_) {
            // Forgetting the last text makes the first state after a restore be pushed even if it
            // has not changed.
            last.clear();
            continue;
        }
        std::string text = compact_json(controller.state_json());
        if (text == last) continue;
        last = text;
        view_.post([this, text = std::move(text)] {
            view_.eval("window.wexhollow && window.wexhollow.push(" + text + ")");
        });
    }
}

}  // namespace wexhollow::gui
