#pragma once
// Where the speech library's downloads land for this user, for the lookups
// of its model folders. A variable that is unset or empty adds nothing.
#include <filesystem>
#include <vector>

namespace wexhollow {

// HOME's Library/Caches and .cache, then LOCALAPPDATA, each with
// wexhollow_voice, the download host and tail below it.
std::vector<std::filesystem::path> download_caches(const std::filesystem::path& tail);

// The variable's value, or null when it is unset or empty.
const char* env_value(const char* name);

}  // namespace wexhollow
