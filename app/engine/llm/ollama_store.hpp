#pragma once
// The weights a local Ollama installation has already pulled, read from its
// model store on disk (no Ollama server is asked), so a player who pulled the
// model needs no second copy.
#include <filesystem>
#include <string>

namespace wexhollow {

// The profile folder the store lies under: USERPROFILE when set and not
// empty, else HOME when set and not empty, else empty.
std::filesystem::path ollama_profile_root();

// The weights blob of "name" or "name:tag" (tag "latest" when none), or an
// empty path when there is none; never throws for a missing or unreadable file.
std::filesystem::path find_ollama_blob(const std::string& model);

}  // namespace wexhollow
