#pragma once
// The launcher's window over WebKitGTK (GTK 3).
#include <filesystem>
#include <memory>
#include <string>

#include "platform/webview.hpp"

namespace wexhollow::gui {

// Opens GTK's display once; false when there is none (no X11 or Wayland
// session). Safe to call again.
bool open_display();

// The window with its web view, WebKit's data and cache in data_folder.
// Throws std::runtime_error with the reason when the window cannot be made.
// In debug mode the context menu and the developer extras are on.
std::unique_ptr<platform::Webview> make_webkit_webview(bool debug, const std::filesystem::path& data_folder);

// GTK's folder chooser, modal to the webview's window; empty when cancelled.
std::string choose_folder(platform::Webview& owner, const std::string& start);

}  // namespace wexhollow::gui
