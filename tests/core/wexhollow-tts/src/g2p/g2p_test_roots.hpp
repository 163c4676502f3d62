#pragma once
// Asset roots for the converter tests: a small English one (a few words and
// the synthetic copy model) and the real one the build makes.
#include <filesystem>
#include <string>

#include "support/build_folders.h"
#include "support/process.hpp"

namespace wexhollow_tts::testing_roots {

inline void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    wexhollow::test::write_file(path, text);
}

inline void make_small_english_root(const std::filesystem::path& root, const std::string& dictionary) {
    namespace fs = std::filesystem;
    put(root / "en_us/dict_filtered_heteronyms.tsv", dictionary);
    fs::create_directories(root / "en_us/oov");
    for (const char* name : {"model.ort", "onnx-config.json"})
        fs::copy_file(fs::path(build_fixtures_dir()) / "oov/copy" / name, root / "en_us/oov" / name,
                      fs::copy_options::overwrite_existing);
}

inline std::filesystem::path real_root() { return build_g2p_root(); }

}  // namespace wexhollow_tts::testing_roots
