/*
 * Turns string key/value pairs into WexhollowG2POptions and implements the asset access the
 * converters use. Two static tables drive parsing: one maps switch names to bool member pointers,
 * the other maps path option names to the files entry each value sets. is_known_g2p_option unions
 * these with the fixed keys. The constructor registers every packaged key first, so path options
 * overwrite or erase those defaults. On reading, a caller's buffer wins; otherwise the entry's
 * path, joined to g2p_root, is read.
 */
#include "wexhollow-tts/src/g2p/g2p_options.hpp"

#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "ort-utils/ort_utils.hpp"
#include "wexhollow-tts/src/g2p/g2p_assets.hpp"
#include "wexhollow-utils/string_utils.hpp"

namespace wexhollow_tts {
namespace {

using Switch = bool WexhollowG2POptions::*;

// parse_options assigns through each member pointer with this->*. Adding a switch needs the member
// in the struct and a row here; the name then becomes a known option automatically.
const std::vector<std::pair<const char*, Switch>>& switch_table() {
    static const std::vector<std::pair<const char*, Switch>> table{
        {"spanish_with_stress", &WexhollowG2POptions::spanish_with_stress},
        {"spanish_narrow_obstruents", &WexhollowG2POptions::spanish_narrow_obstruents},
        {"german_with_stress", &WexhollowG2POptions::german_with_stress},
        {"german_vocoder_stress", &WexhollowG2POptions::german_vocoder_stress},
        {"french_with_stress", &WexhollowG2POptions::french_with_stress},
        {"french_liaison", &WexhollowG2POptions::french_liaison},
        {"french_liaison_optional", &WexhollowG2POptions::french_liaison_optional},
        {"french_oov_rules", &WexhollowG2POptions::french_oov_rules},
        {"french_expand_cardinal_digits", &WexhollowG2POptions::french_expand_cardinal_digits},
        {"dutch_with_stress", &WexhollowG2POptions::dutch_with_stress},
        {"dutch_vocoder_stress", &WexhollowG2POptions::dutch_vocoder_stress},
        {"dutch_expand_cardinal_digits", &WexhollowG2POptions::dutch_expand_cardinal_digits},
        {"italian_with_stress", &WexhollowG2POptions::italian_with_stress},
        {"italian_vocoder_stress", &WexhollowG2POptions::italian_vocoder_stress},
        {"italian_expand_cardinal_digits", &WexhollowG2POptions::italian_expand_cardinal_digits},
        {"russian_with_stress", &WexhollowG2POptions::russian_with_stress},
        {"russian_vocoder_stress", &WexhollowG2POptions::russian_vocoder_stress},
        {"korean_expand_cardinal_digits", &WexhollowG2POptions::korean_expand_cardinal_digits},
        {"portuguese_with_stress", &WexhollowG2POptions::portuguese_with_stress},
        {"portuguese_vocoder_stress", &WexhollowG2POptions::portuguese_vocoder_stress},
        {"portuguese_keep_syllable_dots", &WexhollowG2POptions::portuguese_keep_syllable_dots},
        {"portuguese_expand_cardinal_digits", &WexhollowG2POptions::portuguese_expand_cardinal_digits},
        {"portuguese_apply_pt_pt_final_esh", &WexhollowG2POptions::portuguese_apply_pt_pt_final_esh},
        {"turkish_with_stress", &WexhollowG2POptions::turkish_with_stress},
        {"turkish_expand_cardinal_digits", &WexhollowG2POptions::turkish_expand_cardinal_digits},
        {"ukrainian_with_stress", &WexhollowG2POptions::ukrainian_with_stress},
        {"ukrainian_expand_cardinal_digits", &WexhollowG2POptions::ukrainian_expand_cardinal_digits},
        {"hindi_with_stress", &WexhollowG2POptions::hindi_with_stress},
        {"hindi_expand_cardinal_digits", &WexhollowG2POptions::hindi_expand_cardinal_digits},
    };
    return table;
}

// Option key -> the files entry it sets.
const std::vector<std::pair<const char*, const char*>>& path_table() {
    // Most options target a packaged key and so replace its default self-mapping. "french_csv_dir"
    // sets the folder entry "fr". "oov_onnx_override", "oov_onnx_config" and
    // "portuguese_dict_path" set entries of their own name.
    static const std::vector<std::pair<const char*, const char*>> table{
        {"english_dict_path", "en_us/dict_filtered_heteronyms.tsv"},
        {"oov_onnx_override", "oov_onnx_override"},
        {"oov_onnx_config", "oov_onnx_config"},
        {"german_dict_path", "de/dict.tsv"},
        {"french_dict_path", "fr/dict.tsv"},
        {"french_csv_dir", "fr"},
        {"dutch_dict_path", "nl/dict.tsv"},
        {"italian_dict_path", "it/dict.tsv"},
        {"russian_dict_path", "ru/dict.tsv"},
        {"chinese_dict_path", "zh_hans/dict.tsv"},
        {"chinese_onnx_model_dir", "zh_hans/roberta_chinese_base_upos_onnx"},
        {"korean_dict_path", "ko/dict.tsv"},
        {"vietnamese_dict_path", "vi/dict.tsv"},
        {"japanese_dict_path", "ja/dict.tsv"},
        {"japanese_onnx_model_dir", "ja/roberta_japanese_char_luw_upos_onnx"},
        {"arabic_dict_path", "ar_msa/dict.tsv"},
        {"arabic_onnx_model_dir", "ar_msa/arabertv02_tashkeel_fadel_onnx"},
        {"portuguese_dict_path", "portuguese_dict_path"},
        {"hindi_dict_path", "hi/dict.tsv"},
    };
    return table;
}

// Three synonyms that all set g2p_root; when several appear, the last pair applied wins.
const char* const kRootKeys[] = {"g2p_root", "path_root", "model_root"};

// The entry of a key: a copy of its files entry, or the key as a relative path.
wexhollow::FileInformation entry_of(const WexhollowG2POptions& options, const std::string& key) {
    // Returns a copy, so callers can rewrite its path without touching the map.
    const auto found = options.files.find(key);
    if (found != options.files.end()) return found->second;
    // A missing entry falls back to the key as a relative path. After a path option erases
    // "de/dict.tsv", the file is still looked for at "de/dict.tsv" under g2p_root.
    return wexhollow::FileInformation(std::filesystem::path(key));
}

bool has_buffer(const wexhollow::FileInformation& entry) {
    // A zero-size buffer counts as no buffer, so the entry's path is used instead.
    return entry.memory_data != nullptr && entry.memory_size > 0;
}

void set_path_option(WexhollowG2POptions& options, const std::string& key, const std::string& value) {
    // Only spaces and tabs are trimmed; a value of only those counts as empty.
    const std::string trimmed = wexhollow::trim_chars(value, " \t");
    if (trimmed.empty()) {
        // Erasing rather than storing an empty path sends later lookups back to the key-as-path
        // default.
        options.files.erase(key);
    } else {
        wexhollow::add_path_file(options.files, key, std::filesystem::path(trimmed));
    }
}

}  // namespace

bool is_known_g2p_option(const std::string& lower_key) {
    // Built once by an immediately invoked lambda; it holds the six fixed keys, the three root
    // synonyms and every name from both tables.
    static const std::unordered_set<std::string> keys = [] {
        std::unordered_set<std::string> set{"use_cuda",          "ort_providers", "ort_provider",
                                            "coreml_cache_dir",  "log_profiling", "allow_builtin_g2p_data"};
        for (const char* k : kRootKeys) set.insert(k);
        for (const auto& [name, member] : switch_table()) set.insert(name);
        for (const auto& [name, entry] : path_table()) set.insert(name);
        return set;
    }();
    return keys.count(lower_key) > 0;
}

WexhollowG2POptions::WexhollowG2POptions() { register_builtin_g2p_assets(files); }

void WexhollowG2POptions::parse_options(const G2pOptionPairs& pairs) {
    // Every key is checked before any is applied, so an unknown key throws with the options
    // untouched.
    for (const auto& [key, value] : pairs) {
        if (!is_known_g2p_option(wexhollow::to_lower(key)))
            throw std::runtime_error("Unknown G2P option: '" + key + "'");
    }
    // Static maps built once from the tables for lookup by the lowered key.
    static const std::unordered_map<std::string, Switch> switches(switch_table().begin(), switch_table().end());
    static const std::unordered_map<std::string, std::string> paths(path_table().begin(), path_table().end());
    for (const auto& [raw_key, value] : pairs) {
        const std::string key = wexhollow::to_lower(raw_key);
        if (key == "g2p_root" || key == "path_root" || key == "model_root") {
            // The value is trimmed; an empty root makes join_g2p_root leave every path as
            // registered.
            g2p_root = std::filesystem::path(wexhollow::trim_chars(value, " \t"));
        } else if (key == "use_cuda") {
            use_cuda = wexhollow::to_bool(value);
        } else if (key == "ort_providers" || key == "ort_provider") {
            // Each providers pair replaces the whole list set by an earlier one.
            ort_providers = wexhollow::parse_ort_providers(value);
        } else if (key == "coreml_cache_dir") {
            coreml_cache_dir = wexhollow::trim_chars(value, " \t");
        } else if (key == "log_profiling") {
            log_profiling = wexhollow::to_bool(value);
        } else if (key == "allow_builtin_g2p_data") {
            // Accepted for older callers; the assets always come from files.
        } else if (const auto s = switches.find(key); s != switches.end()) {
            // Values are applied in pair order, so a later duplicate key overrides an earlier one.
            this->*(s->second) = wexhollow::to_bool(value);
        } else if (const auto p = paths.find(key); p != paths.end()) {
            // p->second is the files key, not the option name; for example "german_dict_path" sets
            // the "de/dict.tsv" entry.
            set_path_option(*this, p->second, value);
        }
    }
}

std::filesystem::path join_g2p_root(const WexhollowG2POptions& options, const std::filesystem::path& p) {
    // For example, root "/data" with "de/dict.tsv" gives "/data/de/dict.tsv", while "/abs/x.tsv"
    // is kept as is.
    if (p.empty() || p.is_absolute() || options.g2p_root.empty()) return p;
    return options.g2p_root / p;
}

bool WexhollowG2POptions::asset_exists(const std::string& key) const {
    const wexhollow::FileInformation entry = entry_of(*this, key);
    if (has_buffer(entry)) return true;
    // The throwing status overload is used; a missing path or a directory yields false.
    return std::filesystem::is_regular_file(std::filesystem::status(join_g2p_root(*this, entry.path)));
}

std::vector<uint8_t> WexhollowG2POptions::read_asset_bytes(const std::string& key) const {
    wexhollow::FileInformation entry = entry_of(*this, key);
    // The root is joined only for path reads; when a buffer exists the path is left alone.
    if (!has_buffer(entry)) entry.path = join_g2p_root(*this, entry.path);
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    entry.load(&data, &size);
    // The loaded bytes are copied into a vector the caller owns.
    return std::vector<uint8_t>(data, data + size);
}

std::string WexhollowG2POptions::read_asset_text(const std::string& key) const {
    const std::vector<uint8_t> bytes = read_asset_bytes(key);
    return std::string(bytes.begin(), bytes.end());
}

std::filesystem::path WexhollowG2POptions::asset_path(const std::string& key) const {
    const auto found = files.find(key);
    // Unlike entry_of, this does not join the root; a missing key gives the key itself.
    return found != files.end() ? found->second.path : std::filesystem::path(key);
}

std::optional<std::filesystem::path> WexhollowG2POptions::registered_asset_path(const std::string& key) const {
    const auto found = files.find(key);
    // An entry with an empty path, such as one that holds only a buffer, is reported as
    // unregistered.
    if (found == files.end() || found->second.path.empty()) return std::nullopt;
    return found->second.path;
}

}  // namespace wexhollow_tts
