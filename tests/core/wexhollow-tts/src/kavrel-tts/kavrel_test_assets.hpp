#pragma once
// The Kavrel fixture root and ways to swap in its variants. See
// tools/fixtures/kavrel_assets.py for what each graph shows.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "wexhollow-tts/src/kavrel-tts/kavrel_tts.hpp"
#include "wexhollow-tts/src/kavrel-tts/kavrel_tts_impl.hpp"
#include "support/build_folders.h"

namespace wexhollow_tts::kavrel_test {

inline std::filesystem::path root() { return std::filesystem::path(build_fixtures_dir()) / "kavrel-root"; }

inline constexpr float kColumn = 1.0f / 4096.0f;  // a seanet sample per column index
// 47 tokens and 9 words: the failing backbone's cache reaches 50 in the step of frame 3.
inline constexpr const char* kFortySevenTokens = "The cart rolls over the old stone bridge slow";
// 80 tokens: 359 frames.
inline constexpr const char* kLongPrompt =
    "The miller carried sacks of grain down to the river boats every single morning.";

// The fixture with the voice kessa, temperature 0 and the given variants
// (asset key to a file under kavrel/variants/).
inline KavrelTTSOptions options(const std::map<std::string, std::string>& variants = {}) {
    KavrelTTSOptions o;
    o.g2p.g2p_root = root().string();
    o.voice = "kessa";
    o.temperature = 0.0f;
    for (const auto& [key, file] : variants) wexhollow::add_path_file(o.files, key, "kavrel/variants/" + file);
    return o;
}

// The fixture's model.json with some values changed, kept alive by the caller
// while the engine is built from it.
inline std::string model_json(const nlohmann::json& changes = nlohmann::json::object()) {
    std::ifstream in(root() / "kavrel/model.json");
    nlohmann::json model = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    model.update(changes);
    return model.dump();
}

inline void use_memory(KavrelTTSOptions& o, const std::string& key, const std::string& bytes) {
    wexhollow::add_memory_file(o.files, key, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::vector<std::vector<float>> all_frames(KavrelTTS::Generation& generation) {
    std::vector<std::vector<float>> frames;
    while (!generation.done()) frames.push_back(generation.state().raw_next_frame());
    return frames;
}

}  // namespace wexhollow_tts::kavrel_test
