#pragma once
// Where a manifest's files lie under the installation root, and the check
// that a write there cannot land outside it.
#include <filesystem>
#include <string_view>

namespace wexhollow::gui {

// root joined with a manifest path, whose parts "/" or "\" separate.
std::filesystem::path installed_path(const std::filesystem::path& root, std::string_view manifest_path);

// True when `path`, with every link on the way followed the way opening it
// would follow them (a link at its end too, even one to nothing yet), names
// a place under root.
bool stays_inside(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace wexhollow::gui
