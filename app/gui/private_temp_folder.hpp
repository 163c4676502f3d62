#pragma once
// The user's own temporary folder, private as Windows' per-user one is, for
// the update's installer, bug reports and the window's lock files.
#include <filesystem>

namespace wexhollow::gui {

// $XDG_CACHE_HOME/wexhollow/temp/ (default ~/.cache/wexhollow/temp/), made
// with mode 0700 when missing; the text ends in "/".
std::filesystem::path private_temp_folder();

}  // namespace wexhollow::gui
