#pragma once
// The one file test of the asset lookups: a missing path is simply no file.
#include <filesystem>

namespace wexhollow {

// Whether the path names a regular file; any failing status query other than
// "not found" throws the file system's "status" error.
bool is_regular_file_checked(const std::filesystem::path& path);

}  // namespace wexhollow
