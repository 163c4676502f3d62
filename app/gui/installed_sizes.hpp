#pragma once
// The check's quick look at the installation's own files: each file that
// manifest.json lists is there with the size it gives. Nothing is hashed,
// so a file changed in place at its size passes; Repair hashes.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "gui/manifest.hpp"

namespace wexhollow::gui {

// The item "files" of the check: "ok", or "missing" with the files that are
// not there or are of another size named in its text.
nlohmann::json installed_sizes_item(const std::filesystem::path& root, const Manifest& manifest);

}  // namespace wexhollow::gui
