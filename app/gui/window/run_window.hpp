#pragma once
// The launcher from its command line to its exit code.
#include <filesystem>
#include <string>
#include <string_view>

#include "gui/controller.hpp"

namespace wexhollow::gui {

// The arguments joined by spaces: "--no-play" anywhere wins, then "--play".
Controller::Start start_mode(std::string_view command_line);

// The built-in page, or the page of the WEXHOLLOW_UI_DIR folder when set.
std::string page_html();

// The script of WEXHOLLOW_UI_SCRIPT, run on the page's load event; empty
// when the variable is unset or the file cannot be read.
std::string development_script();

// The text shown when the window cannot be opened.
std::string console_offer_text(const std::string& reason, bool can_offer);

// Tells why the window could not be opened (standard error without a display,
// else a message box) and, when <root>/Wexhollow.sh exists, offers to start
// it in a terminal. Always 1.
int offer_console(const std::filesystem::path& root, const std::string& reason, bool display);

// One launcher run; 0 after a normal run and for a second launcher.
int run_window(Controller::Start mode);

}  // namespace wexhollow::gui
