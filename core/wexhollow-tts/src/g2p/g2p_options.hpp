#pragma once
// The one record that configures grapheme-to-phoneme conversion: the asset
// root and map, the runtime providers, the per-language switches and the
// profiling log; and the asset access every converter and model loader shares.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ort-utils/model_asset_source.hpp"
#include "wexhollow-utils/file_information.hpp"

namespace wexhollow_tts {

using G2pOptionPairs = std::vector<std::pair<std::string, std::string>>;

struct WexhollowG2POptions : public wexhollow::ModelAssetSource {
    std::filesystem::path g2p_root;
    bool use_cuda = false;
    std::vector<std::string> ort_providers;
    std::string coreml_cache_dir;
    bool spanish_with_stress = true;
    bool spanish_narrow_obstruents = true;
    bool german_with_stress = true;
    bool german_vocoder_stress = true;
    bool french_with_stress = true;
    bool french_liaison = true;
    bool french_liaison_optional = true;
    bool french_oov_rules = true;
    bool french_expand_cardinal_digits = true;
    bool dutch_with_stress = true;
    bool dutch_vocoder_stress = true;
    bool dutch_expand_cardinal_digits = true;
    bool italian_with_stress = true;
    bool italian_vocoder_stress = true;
    bool italian_expand_cardinal_digits = true;
    bool russian_with_stress = true;
    bool russian_vocoder_stress = true;
    bool korean_expand_cardinal_digits = true;
    bool portuguese_with_stress = true;
    bool portuguese_vocoder_stress = true;
    bool portuguese_keep_syllable_dots = false;
    bool portuguese_expand_cardinal_digits = true;
    bool portuguese_apply_pt_pt_final_esh = true;
    bool turkish_with_stress = true;
    bool turkish_expand_cardinal_digits = true;
    bool ukrainian_with_stress = true;
    bool ukrainian_expand_cardinal_digits = true;
    bool hindi_with_stress = true;
    bool hindi_expand_cardinal_digits = true;
    wexhollow::FileInformationMap files;
    bool log_profiling = false;

    // The defaults, with every packaged asset key mapped to itself.
    WexhollowG2POptions();

    // Keys are matched lower-cased; an unknown key is refused before any pair
    // is applied, a bad value after the pairs before it were.
    void parse_options(const G2pOptionPairs& pairs);

    // A buffer of the caller, else the entry's path (joined to the root) as a
    // regular file. Throws the file system's error for a failing status query.
    bool asset_exists(const std::string& key) const override;
    std::vector<uint8_t> read_asset_bytes(const std::string& key) const override;
    std::string read_asset_text(const std::string& key) const;
    // The entry's path as registered (not joined), or the key itself.
    std::filesystem::path asset_path(const std::string& key) const;
    // The entry's path when the key has an entry with a non-empty path.
    std::optional<std::filesystem::path> registered_asset_path(const std::string& key) const;
};

// p unchanged when it is empty or absolute or the root is empty; else root / p.
std::filesystem::path join_g2p_root(const WexhollowG2POptions& options, const std::filesystem::path& p);

// Whether the key is one of the 57 that parse_options accepts (lower case).
bool is_known_g2p_option(const std::string& lower_key);

}  // namespace wexhollow_tts
