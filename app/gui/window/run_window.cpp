/*
 * Runs one launcher from start to exit. It takes the single-instance lock, then builds the WebKit
 * view or falls back to the console offer. It wires the Controller and LauncherWindow to the view
 * and runs the GTK loop while a pusher thread sends state to the page. The page is the built-in
 * HTML, CSS and script inlined into one text, unless environment variables point at development
 * files. After the loop the order of teardown matters: the pusher stops, the Controller shuts down
 * and pending posted jobs drain, and only then are the Controller and the view destroyed.
 */
#include "gui/window/run_window.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "gui/launcher_text.hpp"
#include "gui/page_assembly.hpp"
#include "gui/private_temp_folder.hpp"
#include "gui/text.hpp"
#include "gui/window/launcher_window.hpp"
#include "gui/window/webkit_webview.hpp"
#include "platform/instance_lock.hpp"
#include "platform/shell.hpp"

namespace wexhollow::gui {

extern const unsigned char page_index_html_data[];
extern const std::size_t page_index_html_size;
extern const unsigned char page_app_css_data[];
extern const std::size_t page_app_css_size;
extern const unsigned char page_app_js_data[];
extern const std::size_t page_app_js_size;

namespace {

// Views the embedded bytes as text without copying them.
std::string_view embedded(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::filesystem::path runtime_folder() {
    const std::string runtime = environment_value("XDG_RUNTIME_DIR");
    // Lock files go to XDG_RUNTIME_DIR when it is set, else to a private temporary folder.
    if (!runtime.empty()) return runtime;
    return private_temp_folder();
}

int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Controller::Start start_mode(std::string_view command_line) {
    // "--no-play" is tested first, so "--play --no-play" gives no_play.
    if (command_line.find("--no-play") != std::string_view::npos) return Controller::Start::no_play;
    if (command_line.find("--play") != std::string_view::npos) return Controller::Start::play;
    return Controller::Start::automatic;
}

std::string page_html() {
    const std::string folder = environment_value("WEXHOLLOW_UI_DIR");
    if (!folder.empty()) return page_for_folder(folder);
    return inline_assets(embedded(page_index_html_data, page_index_html_size),
                         embedded(page_app_css_data, page_app_css_size),
                         embedded(page_app_js_data, page_app_js_size));
}

std::string development_script() {
    const std::string file = environment_value("WEXHOLLOW_UI_SCRIPT");
    if (file.empty()) return {};
    // 64 << 20 caps the script file at 64 MiB.
    return "window.addEventListener('load', function () {\n" + whole_file(file, 64 << 20) + "\n});";
}

std::string console_offer_text(const std::string& reason, bool can_offer) {
    std::string text = "Wexhollow's window could not be opened (" + reason +
                       ").\n\nIt needs a graphical desktop (X11 or Wayland) and WebKitGTK (libwebkit2gtk-4.1), which "
                       "the Wexhollow package brings along. Installing the package again will put WebKitGTK back.";
    if (can_offer) text += "\n\nStart Wexhollow in a console window instead?";
    return text;
}

int offer_console(const std::filesystem::path& root, const std::string& reason, bool display) {
    const std::filesystem::path script = root / "Wexhollow.sh";
    std::error_code ec;
    // The console is offered only when the script exists; the error code keeps exists from
    // throwing.
    const bool can_offer = std::filesystem::exists(script, ec);
    const std::string text = console_offer_text(reason, can_offer);
    if (!display) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    }
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                            can_offer ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Wexhollow");
    const int answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    // If no x-terminal-emulator is found on the path, nothing starts, and a start error is
    // ignored.
    if (can_offer && answer == GTK_RESPONSE_YES) {
        platform::Command terminal;
        terminal.program = platform::find_on_path("x-terminal-emulator");
        terminal.args = {"-e", "/bin/sh", script.string()};
        terminal.folder = root;
        std::string ignored;
        if (!terminal.program.empty()) platform::start_detached(terminal, &ignored);
    }
    return 1;
}

int run_window(Controller::Start mode) {
    const Paths paths = Paths::system();
    const bool debug = !environment_value("WEXHOLLOW_UI_DEBUG").empty();

    // The second launcher's request is served on the lock's thread: it posts
    // to the window, which exists once `presenter` is set.
    std::mutex presenter_mutex;
    platform::Webview* presenter = nullptr;
    const std::filesystem::path locks = runtime_folder();
    // The callback runs on the lock's thread when a second launcher starts. It posts a restore
    // only while presenter is set, so it does nothing before the page is loaded or after teardown
    // clears it.
    platform::InstanceLock instance(locks, "Wexhollow.KCD2.Window", [&] {
        std::lock_guard lock(presenter_mutex);
        if (platform::Webview* view = presenter) view->post([view] { view->restore(); });
    });
    // A second launcher exits with 0 here.
    if (instance.second()) return 0;
    platform::hold_process_lock(locks, "Wexhollow.KCD2.Process");

    const std::filesystem::path data = paths.root / "webview";
    std::error_code ec;
    std::filesystem::create_directories(data, ec);

    std::unique_ptr<platform::Webview> view;
    try {
        view = make_webkit_webview(debug, data);
    } catch (const std::exception& e) {
        return offer_console(paths.root, e.what(), open_display());
    }
    view->set_title("Wexhollow");
    view->set_size(900, 640, platform::Webview::SizeHint::none);
    view->set_size(720, 540, platform::Webview::SizeHint::minimum);

    LauncherWindow* window_ref = nullptr;
    Controller::Parts parts = Controller::Parts::system(paths);
    // window_ref is null until the window exists and again during teardown, so a quit from the
    // Controller at those times does nothing.
    parts.quit = [&window_ref] {
        if (window_ref) window_ref->quit();
    };
    // Lets the update job release the single-instance lock before it starts the installer.
    parts.release_instance = [&instance] { instance.release(); };
    auto controller = std::make_unique<Controller>(std::move(parts));

    platform::Webview& v = *view;
    LauncherWindow window(v, *controller, steady_now, [&v](const std::string& start) { return choose_folder(v, start); });
    window_ref = &window;
    // The bridge script must be added before the page loads, because user scripts only take effect
    // at the start of a document.
    window.attach();
    const std::string script = development_script();
    if (!script.empty()) view->add_script(script);
    view->load_html(page_html());
    {
        std::lock_guard lock(presenter_mutex);
        presenter = view.get();
    }

    controller->start(mode);
    std::atomic<bool> stop{false};
    std::thread pusher([&] { window.push_states(stop); });

    view->run();

    // The pusher is stopped first, since it reads the Controller and posts to the view.
    stop = true;
    pusher.join();
    view->hide();
    // The Controller shuts down while the view still exists, and drain then runs the jobs it
    // posted, such as answers to the page.
    controller->shutdown();
    view->drain();
    {
        std::lock_guard lock(presenter_mutex);
        // Cleared before the view is destroyed, so the lock's thread can no longer post to it.
        presenter = nullptr;
    }
    window.detach_controller();
    window_ref = nullptr;
    // The Controller goes before the view it may still reach through the window.
    controller.reset();
    view.reset();
    return 0;
}

}  // namespace wexhollow::gui
