#pragma once
// A model folder named kavrel from the Kavrel fixture: voices benlow, kessa
// and orwick (copies of one fixture voice) and the backbone whose end score
// crosses at once, so a line is short.
#include <filesystem>
#include <string>

#include "support/build_folders.h"

namespace wexhollow::test {

inline std::filesystem::path real_kavrel(const std::filesystem::path& under) {
    namespace fs = std::filesystem;
    fs::path from = fs::path(build_fixtures_dir()) / "kavrel-root" / "kavrel";
    fs::path to = under / "kavrel";
    fs::create_directories(to / "voices");
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename());
    fs::copy_file(from / "variants" / "backbone_eos_1.ort", to / "backbone.ort", fs::copy_options::overwrite_existing);
    for (const char* v : {"benlow", "kessa", "orwick"})
        fs::copy_file(from / "voices" / "kessa.safetensors", to / "voices" / (std::string(v) + ".safetensors"));
    return to;
}

}  // namespace wexhollow::test
