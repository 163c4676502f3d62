#pragma once
// Making a folder an exact mirror of another (the game's copy of the mod).
#include <filesystem>
#include <string>

namespace wexhollow::gui {

// Copies what is new or different and removes what the source lacks. Every
// target lies under the destination: relative paths come from the walk
// itself, a link to a file is copied as the file it leads to, a link to a
// folder is not walked into. False with the reason in *error (may be null).
bool copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination, std::string* error);

// True when second is a regular file with the size and bytes of first.
bool files_identical(const std::filesystem::path& first, const std::filesystem::path& second);

}  // namespace wexhollow::gui
