#include "wexhollow-tts/src/g2p/g2p_asset_bundles.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ort-utils/ort_model_pair.hpp"
#include "ort-utils/ort_model_paths.hpp"
#include "wexhollow-tts/src/g2p/token_classifier.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;

// This is the version line that opens a Git LFS pointer file.
constexpr std::string_view kLfsVersionLine = "version https://git-lfs.github.com/spec/v1";
static_assert(kLfsVersionLine.size() == 42);

bool is_regular(const fs::path& p) { return fs::is_regular_file(fs::status(p)); }

// Compares the prefix of the text before the first newline, or all of it when there is none, so a
// trailing carriage return still matches. Empty text never matches.
bool lfs_first_line(std::string_view text) {
    const std::string_view first = text.substr(0, text.find('\n'));
    return first.size() >= kLfsVersionLine.size() && first.substr(0, kLfsVersionLine.size()) == kLfsVersionLine;
}

// Absent means true; a non-object or a non-boolean is the JSON reader's type error.
bool uses_oov_model(const nlohmann::json& config) {
    if (config.is_object() && !config.contains("uses_oov_model")) return true;
    return config.at("uses_oov_model").get<bool>();
}

}  // namespace

// Reads in binary mode, so the bytes come back unchanged. A file that cannot be opened throws,
// naming its path.
std::string read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw std::runtime_error("Failed to read file: " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file that cannot be opened, or has no first line, is not a pointer.
bool is_git_lfs_pointer(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    std::string line;
    if (!std::getline(in, line)) return false;
    return lfs_first_line(line);
}

// Reports whether a bundle's meta.json and the model it names can be found. Reading meta.json sits
// outside the try, so a read failure propagates, while any parse or later error yields false.
bool onnx_bundle_complete(const WexhollowG2POptions& options, std::string_view bundle_key,
                          const fs::path& bundle_folder) {
    const std::string meta_key = join_asset_key(bundle_key, "meta.json");
    const bool meta_asset = options.asset_exists(meta_key);
    std::string meta_text;
    if (meta_asset) {
        meta_text = options.read_asset_text(meta_key);
    } else {
        if (!is_regular(bundle_folder / "meta.json")) return false;
        meta_text = read_whole_file(bundle_folder / "meta.json");
    }
    try {
        const nlohmann::json meta = nlohmann::json::parse(meta_text);
        // onnx_model_file defaults to model.ort. A name failing is_plain_file_name makes the
        // bundle incomplete.
        const std::string file = meta.contains("onnx_model_file") ? meta.at("onnx_model_file").get<std::string>()
                                                                  : std::string("model.ort");
        if (!is_plain_file_name(file)) return false;
        const std::string model_part = wexhollow::ort_model_part_name(file);
        const std::string weights_part = wexhollow::ort_weights_part_name(file);
        // The candidates are tried in this order: the model and weights parts as assets, the same
        // parts as files beside meta.json, the single file as an asset, then the path from
        // resolve_ort_model_path as a file.
        if (options.asset_exists(join_asset_key(bundle_key, model_part)) &&
            options.asset_exists(join_asset_key(bundle_key, weights_part)))
            return true;
        if (is_regular(bundle_folder / model_part) && is_regular(bundle_folder / weights_part)) return true;
        if (options.asset_exists(join_asset_key(bundle_key, file))) return true;
        return is_regular(wexhollow::resolve_ort_model_path(bundle_folder, file));
    } catch (const std::exception&) {
        return false;
    }
}

std::unordered_map<std::string, std::string> load_french_pos_csvs(const WexhollowG2POptions& options) {
    std::unordered_map<std::string, std::string> lists;
    for (const auto& [key, entry] : options.files) {
        // At least 8 characters fits fr/, a one-character stem and .csv. The tag is the
        // upper-cased stem, so fr/abc.csv is stored under ABC, and a later key with the same stem
        // replaces an earlier one.
        if (key.size() < 8 || key.compare(0, 3, "fr/") != 0 || key.compare(key.size() - 4, 4, ".csv") != 0) continue;
        if (!options.asset_exists(key)) continue;
        std::string tag = fs::path(key).stem().string();
        for (char& c : tag)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        lists[tag] = options.read_asset_text(key);
    }
    return lists;
}

void find_english_oov_buffers(const WexhollowG2POptions& options, std::optional<EnglishOovBuffers>& buffers,
                              std::optional<fs::path>& model_path) {
    // An oov_onnx_override entry switches both keys to the override pair. Unless both assets exist
    // nothing changes. Found buffers clear model_path, so the bytes take precedence over any file.
    const bool override_entry = options.files.count("oov_onnx_override") > 0;
    const std::string model_key = override_entry ? "oov_onnx_override" : "en_us/oov/model.ort";
    const std::string config_key = override_entry ? "oov_onnx_config" : "en_us/oov/onnx-config.json";
    if (!options.asset_exists(model_key) || !options.asset_exists(config_key)) return;
    buffers = EnglishOovBuffers{options.read_asset_bytes(model_key), options.read_asset_text(config_key)};
    model_path.reset();
}

EnglishAssets resolve_english_assets(const WexhollowG2POptions& options) {
    const std::string lexicon_key = "en_us/dict_filtered_heteronyms.tsv";
    const bool lexicon_asset = options.asset_exists(lexicon_key);
    const fs::path lexicon_path = join_g2p_root(options, options.asset_path(lexicon_key));
    const bool lexicon_file = is_regular(lexicon_path);
    if (!lexicon_asset && !lexicon_file) {
        throw std::runtime_error("English G2P: lexicon not found at " + lexicon_path.string() +
                                 " (set WexhollowG2POptions::files / english_dict_path)");
    }
    // The English folder follows the lexicon file when there is one, otherwise it is en_us under
    // the g2p root. The g2p-config.json and oov/ lookups below start from it.
    const fs::path english_folder = lexicon_file ? lexicon_path.parent_path() : join_g2p_root(options, "en_us");

    // An in-memory g2p-config.json is checked in place of the file. When there is neither, no
    // check is made.
    if (options.asset_exists("en_us/g2p-config.json")) {
        const std::string text = options.read_asset_text("en_us/g2p-config.json");
        if (lfs_first_line(text)) {
            throw std::runtime_error(
                "English G2P: in-memory g2p-config.json is a Git LFS pointer stub, not JSON. From the "
                "wexhollow-tts directory run: git lfs pull");
        }
        // Malformed JSON throws the JSON reader's parse error unchanged.
        if (!uses_oov_model(nlohmann::json::parse(text)))
            throw std::runtime_error("English G2P: bundled g2p-config.json must set uses_oov_model true");
    } else {
        const fs::path config_path = english_folder / "g2p-config.json";
        if (is_regular(config_path)) {
            if (is_git_lfs_pointer(config_path)) {
                throw std::runtime_error("English G2P: " + config_path.string() +
                                         " is a Git LFS pointer stub, not JSON. From the wexhollow-tts directory "
                                         "run: git lfs pull");
            }
            if (!uses_oov_model(nlohmann::json::parse(read_whole_file(config_path))))
                throw std::runtime_error("English G2P: " + config_path.string() + " must set uses_oov_model true");
        }
    }

    // A registered override path replaces the default model under oov/ and is passed to
    // reject_onnx_model_path.
    std::optional<fs::path> model_path = wexhollow::resolve_ort_model_path(english_folder / "oov", "model.ort");
    if (const auto override_path = options.registered_asset_path("oov_onnx_override")) {
        model_path = join_g2p_root(options, *override_path);
        wexhollow::reject_onnx_model_path(*model_path, "English OOV model override");
    }
    EnglishAssets assets{std::string(), std::nullopt, std::nullopt};
    find_english_oov_buffers(options, assets.buffers, model_path);
    // Either buffers or a regular model file is required. With buffers, model_path was already
    // reset, so assets.model_path ends empty.
    if (!assets.buffers && !(model_path && is_regular(*model_path))) {
        throw std::runtime_error(
            "English G2P: OOV ONNX missing (place model.onnx or model.ort and onnx-config.json under en_us/oov/ "
            "beneath g2p_root, or register buffers for keys en_us/oov/model.ort and en_us/oov/onnx-config.json)");
    }
    assets.model_path = model_path;
    // A lexicon asset is handed over as its text, a lexicon file as its path.
    if (lexicon_asset) assets.lexicon = options.read_asset_text(lexicon_key);
    else assets.lexicon = lexicon_path;
    return assets;
}

FrenchAssets resolve_french_assets(const WexhollowG2POptions& options) {
    FrenchAssets assets;
    assets.word_list_folder = join_g2p_root(options, options.asset_path("fr"));
    assets.word_lists = load_french_pos_csvs(options);
    const std::string key = "fr/dict.tsv";
    if (options.asset_exists(key)) {
        assets.lexicon = options.read_asset_text(key);
        return assets;
    }
    const fs::path path = join_g2p_root(options, options.asset_path(key));
    if (!is_regular(path)) {
        throw std::runtime_error("French G2P: lexicon not found at " + path.string() +
                                 " (set WexhollowG2POptions::files / french_dict_path)");
    }
    // An in-memory fr/dict.tsv was already returned above as text. If any word lists were loaded,
    // the dictionary file is read into text; otherwise only its path is passed on.
    if (!assets.word_lists.empty()) assets.lexicon = read_whole_file(path);
    else assets.lexicon = path;
    return assets;
}

LexiconSource resolve_portuguese_lexicon(const WexhollowG2POptions& options, bool european) {
    fs::path path;
    // Without a portuguese_dict_path entry, the flag picks pt_pt or pt_br, as an asset or a file
    // under the root. With the entry, a buffer under that key wins, then its registered path, and
    // an entry with neither throws.
    if (options.files.count("portuguese_dict_path") == 0) {
        const std::string key = european ? "pt_pt/dict.tsv" : "pt_br/dict.tsv";
        if (options.asset_exists(key)) return options.read_asset_text(key);
        path = join_g2p_root(options, fs::path(key));
    } else {
        if (options.asset_exists("portuguese_dict_path")) return options.read_asset_text("portuguese_dict_path");
        const auto registered = options.registered_asset_path("portuguese_dict_path");
        if (!registered) {
            throw std::runtime_error(
                "Portuguese G2P: portuguese_dict_path map entry has no path and no in-memory buffer (set a path or "
                "register bytes under that key)");
        }
        path = join_g2p_root(options, *registered);
    }
    // Every chosen path must name a regular file, and the path itself is returned, not its
    // contents.
    if (!is_regular(path)) {
        throw std::runtime_error("Portuguese G2P: lexicon not found at " + path.string() +
                                 " (set WexhollowG2POptions::files / portuguese_dict_path)");
    }
    return path;
}

}  // namespace wexhollow_tts
