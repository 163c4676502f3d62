#pragma once
// The installed Kavrel voices the player character's lines may use, named
// from the engine's catalogue where it describes them.
#include <nlohmann/json.hpp>

#include <filesystem>

namespace wexhollow::gui {

// A JSON array of {"id", "name", "locale", "gender", "age", "description"},
// one per models/kavrel/voices/<id>.safetensors, sorted by lower-cased name
// then id. Reads files only; never fails.
nlohmann::json installed_voices(const std::filesystem::path& root);

}  // namespace wexhollow::gui
