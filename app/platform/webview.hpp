#pragma once
// A window holding one web page: the operations the launcher's window needs
// of its browser kit. The real one is WebKitGTK (gui/window); tests use one
// without a display. Everything but post() and resolve() runs on the
// window's thread.
#include <functional>
#include <string>

namespace wexhollow::platform {

class Webview {
public:
    enum class SizeHint { none, minimum };
    // Called on the window's thread with the call id and the JSON array of
    // the call's arguments.
    using Binding = std::function<void(const std::string& id, const std::string& request)>;

    virtual ~Webview() = default;

    virtual void set_title(const std::string& title) = 0;
    virtual void set_size(int width, int height, SizeHint hint) = 0;
    // The page function of this name returns a promise that resolve() fulfils.
    virtual void bind(const std::string& name, Binding handler) = 0;
    // Runs in every new document, after the bound function exists.
    virtual void add_script(const std::string& script) = 0;
    virtual void load_html(const std::string& html) = 0;
    // Runs the window's loop until the window is closed or end_loop().
    virtual void run() = 0;
    virtual void end_loop() = 0;
    // Runs the jobs still waiting for the window's thread.
    virtual void drain() = 0;
    // Any thread; jobs run on the window's thread in the order posted.
    virtual void post(std::function<void()> job) = 0;
    // Runs the script in the page without waiting for a result.
    virtual void eval(const std::string& script) = 0;
    // Any thread: fulfils the call's promise with the JSON value of result
    // (status 0), or rejects it (any other status).
    virtual void resolve(const std::string& id, int status, const std::string& result) = 0;

    // The window itself.
    virtual void restore() = 0;  // de-minimizes and brings it to the front
    virtual void hide() = 0;
    // Hides the page while the window is minimized (the page is then throttled).
    virtual void set_background(bool background) = 0;
    // What the window's close requests and minimizing report; close_request
    // answers whether the window may close.
    virtual void on_close_request(std::function<bool()> handler) = 0;
    virtual void on_minimized(std::function<void(bool)> handler) = 0;
};

}  // namespace wexhollow::platform
