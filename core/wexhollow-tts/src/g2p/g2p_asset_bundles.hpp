#pragma once
// How the languages that read more than one lexicon find and vet their assets
// before a converter is built: the English dictionary, configuration and
// out-of-vocabulary model, the French word lists, the Portuguese lexicon and
// the ONNX model bundles.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "ort-utils/model_asset_source.hpp"
#include "wexhollow-tts/src/g2p/g2p_options.hpp"
#include "wexhollow-tts/src/lang-specific/english_rule_g2p.hpp"

namespace wexhollow_tts {

using wexhollow::join_asset_key;

// Every byte of the file; throws "Failed to read file: <path>".
std::string read_whole_file(const std::filesystem::path& path);
// Whether the file's first line begins with the Git LFS pointer version line.
bool is_git_lfs_pointer(const std::filesystem::path& path);
// meta.json and the model it names, among the assets or in the folder.
bool onnx_bundle_complete(const WexhollowG2POptions& options, std::string_view bundle_key,
                          const std::filesystem::path& bundle_folder);
// Upper-cased file stem of each existing "fr/<name>.csv" asset -> its text.
std::unordered_map<std::string, std::string> load_french_pos_csvs(const WexhollowG2POptions& options);
// The model and configuration as buffers when both are assets (the path is
// then cleared); nothing changes otherwise.
void find_english_oov_buffers(const WexhollowG2POptions& options, std::optional<EnglishOovBuffers>& buffers,
                              std::optional<std::filesystem::path>& model_path);

// A lexicon as text, or the path the converter reads itself.
using LexiconSource = std::variant<std::string, std::filesystem::path>;

struct EnglishAssets {
    LexiconSource lexicon;
    std::optional<std::filesystem::path> model_path;
    std::optional<EnglishOovBuffers> buffers;
};
// The English asset rule; throws its messages in the rule's order.
EnglishAssets resolve_english_assets(const WexhollowG2POptions& options);

struct FrenchAssets {
    LexiconSource lexicon;
    std::unordered_map<std::string, std::string> word_lists;  // empty: read from word_list_folder
    std::filesystem::path word_list_folder;
};
FrenchAssets resolve_french_assets(const WexhollowG2POptions& options);

LexiconSource resolve_portuguese_lexicon(const WexhollowG2POptions& options, bool european);

}  // namespace wexhollow_tts
