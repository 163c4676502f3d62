#pragma once
// The launcher's page is three files; the window is handed one document,
// with the style sheet and the script inside the HTML.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wexhollow::gui {

// Walks the HTML line by line: drops the line marked data-dev, puts the
// style sheet in place of the app.css line and the script (each "</script"
// written "<\/script") in place of each app.js line.
std::string inline_assets(std::string_view html, std::string_view css, std::string_view js);

// Reads index.html, app.css and app.js from the folder, in that order; at the
// first that is missing, nothing, with "no <file> in <folder>" in *error; at
// the first that is no regular file (never waited on) or cannot be read,
// "<file> in <folder> cannot be read: <why>".
std::optional<std::string> page_from_folder(const std::filesystem::path& folder, std::string* error = nullptr);

// The page for a development folder, or the short error page that names what
// is missing (the text escaped: the folder name is outside input).
std::string page_for_folder(const std::filesystem::path& folder);

}  // namespace wexhollow::gui
