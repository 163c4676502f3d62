/*
 * Implements platform::Webview with GTK 3 and WebKitGTK: one top-level window holding one web
 * view, whose page talks to C++ through a script message handler named "wexhollow". The bridge
 * script installed by bind gives the page a function that posts [id, JSON args] messages.
 * on_message checks those messages and forwards them to the binding, and resolve sends each answer
 * back as JSON text through __wexhollowAnswer. GTK and WebKit calls run on the loop's thread, so
 * other threads go through post, which queues a job on the GLib main loop. Navigation is limited
 * to the HTML given to load_html, and zoom is pinned to 1.0. Close and minimize reports go to the
 * handlers set by LauncherWindow.
 */
#include "gui/window/webkit_webview.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "gui/window/launcher_window.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow::gui {
namespace {

// Before any page script: wexhollowCall(method, args) posts its id and the
// JSON array of its arguments; the answer comes back as a JSON text that is
// parsed here, never run.
constexpr const char* bridge_script = R"JS((function () {
  var handler = window.webkit.messageHandlers.wexhollow;
  var waiting = new Map();
  var last = 0;
  Object.defineProperty(window, "__wexhollowAnswer", {
    value: function (id, status, text) {
      var call = waiting.get(id);
      if (!call) return;
      waiting.delete(id);
      var value;
      try { value = JSON.parse(text); } catch (e) { call.reject(new Error("the answer could not be read")); return; }
      if (status === 0) call.resolve(value); else call.reject(value);
    }
  });
  Object.defineProperty(window, "%NAME%", {
    value: function () {
      var id = String(++last);
      var args = JSON.stringify(Array.prototype.slice.call(arguments));
      return new Promise(function (resolve, reject) {
        waiting.set(id, {resolve: resolve, reject: reject});
        handler.postMessage(JSON.stringify([id, args]));
      });
    }
  });
})();)JS";

// The window's icon: an amber disc with a dark ring and a light centre, drawn
// rather than shipped as a file.
GdkPixbuf* make_icon() {
    const int size = 128;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // The dark disc has radius 60 (64 - 4) and the amber one drawn over it has radius 50 (64 -
    // 14), leaving a 10-pixel dark ring; the light centre has radius 128 / 7, about 18.3.
    cairo_arc(cr, size / 2.0, size / 2.0, size / 2.0 - 4, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0x1d / 255.0, 0x1c / 255.0, 0x1a / 255.0);
    cairo_fill(cr);
    cairo_arc(cr, size / 2.0, size / 2.0, size / 2.0 - 14, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0xdc / 255.0, 0x95 / 255.0, 0x30 / 255.0);
    cairo_fill(cr);
    cairo_arc(cr, size / 2.0, size / 2.0, size / 7.0, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0xf6 / 255.0, 0xf5 / 255.0, 0xf2 / 255.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The pixbuf is a new copy of the surface's pixels, so the surface is destroyed right after.
    GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return icon;
}

class WebkitWebview final : public platform::Webview {
public:
    WebkitWebview(bool debug, const std::filesystem::path& data_folder) : debug_(debug) {
        std::error_code ec;
        std::filesystem::create_directories(data_folder / "data", ec);
        std::filesystem::create_directories(data_folder / "cache", ec);
        // Page storage goes under data_folder/data and the cache under data_folder/cache; both
        // folders are created first, with errors ignored.
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", (data_folder / "data").c_str(), "base-cache-directory",
            (data_folder / "cache").c_str(), nullptr);
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
        // The context keeps its own reference to the data manager, so this one is dropped; the
        // context's own reference is dropped in the same way once the view holds it.
        g_object_unref(data);
        content_ = webkit_user_content_manager_new();
        // On failure, the context and content manager are released and the exception reaches
        // make_webkit_webview's caller.
        if (!webkit_user_content_manager_register_script_message_handler(content_, "wexhollow")) {
            g_object_unref(context);
            g_object_unref(content_);
            throw std::runtime_error("the page's message handler could not be registered");
        }
        g_signal_connect(content_, "script-message-received::wexhollow", G_CALLBACK(on_message), this);
        view_ = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
        g_object_unref(context);
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        // Developer tools are enabled only in debug mode, and on_context_menu likewise shows the
        // menu only then.
        webkit_settings_set_enable_developer_extras(settings, debug);
        g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
        g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom), this);

        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        if (GdkPixbuf* icon = make_icon()) {
            gtk_window_set_icon(window_, icon);
            g_object_unref(icon);
        }
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
        // Only the view is shown here; the window itself appears in run.
        gtk_widget_show(GTK_WIDGET(view_));
    }

    // window_ is cleared before the widget is destroyed, so on_destroy returns without calling
    // end_loop. drain then runs pending events and posted jobs before the content manager is
    // released.
    ~WebkitWebview() override {
        if (window_) {
            GtkWidget* w = GTK_WIDGET(window_);
            window_ = nullptr;
            gtk_widget_destroy(w);
        }
        drain();
        g_object_unref(content_);
    }

    void set_title(const std::string& title) override {
        if (window_) gtk_window_set_title(window_, title.c_str());
    }

    void set_size(int width, int height, SizeHint hint) override {
        if (!window_) return;
        // A minimum size becomes a geometry hint; any other hint sets both the default size and
        // the current size.
        if (hint == SizeHint::minimum) {
            GdkGeometry g{};
            g.min_width = width;
            g.min_height = height;
            gtk_window_set_geometry_hints(window_, nullptr, &g, GDK_HINT_MIN_SIZE);
        } else {
            gtk_window_set_default_size(window_, width, height);
            gtk_window_resize(window_, width, height);
        }
    }

    // Only one handler is kept. The script takes effect from the next document load, since user
    // scripts run at document start.
    void bind(const std::string& name, Binding handler) override {
        binding_ = std::move(handler);
        add_user_script(replace_all(bridge_script, "%NAME%", name));
    }

    void add_script(const std::string& script) override { add_user_script(script); }

    void load_html(const std::string& html) override {
        // Allows exactly one navigation for this load. on_decide_policy spends it, and later
        // navigations, such as a link on the page, are ignored.
        own_loads_ = 1;
        webkit_web_view_load_html(view_, html.c_str(), nullptr);
    }

    // The window appears once its title and size are set.
    void run() override {
        if (!window_) return;
        gtk_widget_show(GTK_WIDGET(window_));
        // gtk_main blocks until end_loop, or the window's destruction, ends it.
        gtk_main();
    }

    void end_loop() override {
        // Before run, or after the loop has ended, this does nothing.
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    void drain() override {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }

    // Callable from any thread: the job is moved to the heap and run once on the loop's thread,
    // and the destroy function frees it whether or not it ran.
    void post(std::function<void()> job) override {
        auto* heap = new std::function<void()>(std::move(job));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    void eval(const std::string& script) override {
        // Once the window has been destroyed, scripts are dropped.
        if (window_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    void resolve(const std::string& id, int status, const std::string& result) override {
        // The id and the answer travel as JSON strings: data, not code.
        std::string script = "window.__wexhollowAnswer(" + compact_json(id) + "," + std::to_string(status) + "," +
                             compact_json(result) + ")";
        // Posted because resolve is also called from background jobs.
        post([this, script = std::move(script)] { eval(script); });
    }

    void restore() override {
        if (!window_) return;
        gtk_window_deiconify(window_);
        gtk_window_present(window_);
    }

    void hide() override {
        if (window_) gtk_widget_hide(GTK_WIDGET(window_));
    }

    void set_background(bool background) override {
        // While the window is minimized the web view is hidden, and it is shown again on restore.
        if (background) gtk_widget_hide(GTK_WIDGET(view_));
        else gtk_widget_show(GTK_WIDGET(view_));
    }

    void on_close_request(std::function<bool()> handler) override { close_ = std::move(handler); }
    void on_minimized(std::function<void(bool)> handler) override { minimized_ = std::move(handler); }

    GtkWindow* window() const { return window_; }

private:
    void add_user_script(const std::string& script) {
        // Injected into the top frame only, at document start, so it runs before the page's own
        // scripts.
        WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, s);
        webkit_user_script_unref(s);
    }

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_) {
        auto* self = static_cast<WebkitWebview*>(self_);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Messages that are not strings, or that arrive before bind, are dropped, as are texts
        // that do not parse into an array of two strings.
        if (!jsc_value_is_string(value) || !self->binding_) return;
        char* text = jsc_value_to_string(value);
        nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
        if (!message.is_array() || message.size() != 2 || !message[0].is_string() || !message[1].is_string()) return;
        self->binding_(message[0].get<std::string>(), message[1].get<std::string>());
    }

    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer self) {
        // Returning TRUE suppresses the menu, so it appears only in debug mode.
        return !static_cast<WebkitWebview*>(self)->debug_;  // TRUE: no menu
    }

    // The page is loaded as a text; no other document may get the bound call.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self_) {
        auto* self = static_cast<WebkitWebview*>(self_);
        // Each navigation spends one of own_loads_. After load_html sets it to 1, the first
        // navigation loads, and a second is refused.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            if (self->own_loads_ > 0) {
                --self->own_loads_;
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        // New windows are refused; on_create also returns no view.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Other decisions, such as responses, get WebKit's default handling.
        return FALSE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static void on_zoom(WebKitWebView* view, GParamSpec*, gpointer) {
        // Setting 1.0 notifies again, but the level is then 1.0 and nothing more happens.
        if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_) {
        auto* self = static_cast<WebkitWebview*>(self_);
        // Without a close handler the window closes; with one, a false answer keeps it open.
        return self->close_ && !self->close_();  // TRUE keeps the window
    }

    static void on_destroy(GtkWidget*, gpointer self_) {
        auto* self = static_cast<WebkitWebview*>(self_);
        // Set to null before the loop is ended, so later calls that touch the window skip it and a
        // second destroy report does nothing.
        if (!self->window_) return;
        self->window_ = nullptr;
        self->end_loop();
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_) {
        auto* self = static_cast<WebkitWebview*>(self_);
        // Only changes of the iconified bit are reported; returning FALSE lets GTK go on handling
        // the event.
        if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && self->minimized_)
            self->minimized_((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
        return FALSE;
    }

    bool debug_;
    int own_loads_ = 0;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    Binding binding_;
    std::function<bool()> close_;
    std::function<void(bool)> minimized_;
};

}  // namespace

bool open_display() {
    // gtk_init_check runs once per process, and later calls return its first result.
    static std::once_flag once;
    static bool open = false;
    std::call_once(once, [] { open = gtk_init_check(nullptr, nullptr); });
    return open;
}

std::unique_ptr<platform::Webview> make_webkit_webview(bool debug, const std::filesystem::path& data_folder) {
    if (!open_display()) throw std::runtime_error("no display could be opened: neither X11 nor Wayland answers");
    return std::make_unique<WebkitWebview>(debug, data_folder);
}

std::string choose_folder(platform::Webview& owner, const std::string& start) {
    // owner must be a WebkitWebview; static_cast does not check this.
    GtkWindow* parent = static_cast<WebkitWebview&>(owner).window();
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose the folder Kingdom Come: Deliverance 2 is installed in",
                                                    parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    std::error_code ec;
    // The start folder is used only if it names an existing directory.
    if (!start.empty() && std::filesystem::is_directory(start, ec))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    std::string picked;
    // gtk_dialog_run runs a nested loop until the dialog answers; cancelling or closing it leaves
    // picked empty.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The returned name belongs to the caller and is freed after it is copied.
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            picked = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return picked;
}

}  // namespace wexhollow::gui
