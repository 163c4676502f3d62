/*
 * Answers which packaged asset keys each language reads, looked up by any of its spellings. A
 * table from each alias to its language's key list is built once on first use. Every lookup first
 * folds the caller's alias with fold_dialect_alias, so "EN-US" and " en us " find the same row.
 * The full key set, the default file registrations and the lookups are all derived from that one
 * table, but the canonical tag list is written out separately.
 */
#include "wexhollow-tts/src/g2p/g2p_assets.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "wexhollow-tts/src/g2p/utf8_text.hpp"

namespace wexhollow_tts {
namespace {

using KeyList = std::vector<std::string>;
using AliasTable = std::unordered_map<std::string, KeyList>;

// Appends folder + "/" + name for each name to a by-value copy of keys; for example
// in_folder({"ja/dict.tsv"}, "ja/x", {"meta.json"}) gives {"ja/dict.tsv", "ja/x/meta.json"}.
KeyList in_folder(KeyList keys, const std::string& folder, std::initializer_list<const char*> names) {
    for (const char* name : names) keys.push_back(folder + "/" + name);
    return keys;
}

AliasTable build_g2p_dialect_asset_table() {
    const KeyList english{"en_us/dict_filtered_heteronyms.tsv", "en_us/g2p-config.json", "en_us/oov/model.ort",
                          "en_us/oov/onnx-config.json"};
    const KeyList french{"fr/dict.tsv", "fr/adj.csv",  "fr/adv.csv",  "fr/conj.csv", "fr/det.csv",
                         "fr/noun.csv", "fr/prep.csv", "fr/pron.csv", "fr/verb.csv"};
    const KeyList chinese = in_folder({"zh_hans/dict.tsv"}, "zh_hans/roberta_chinese_base_upos_onnx",
                                      {"meta.json", "vocab.txt", "tokenizer_config.json", "model.model.ort",
                                       "model.weights.ort"});
    const KeyList japanese = in_folder({"ja/dict.tsv"}, "ja/roberta_japanese_char_luw_upos_onnx",
                                       {"meta.json", "vocab.txt", "tokenizer_config.json", "model.ort"});
    const KeyList arabic = in_folder({"ar_msa/dict.tsv"}, "ar_msa/arabertv02_tashkeel_fadel_onnx",
                                     {"meta.json", "vocab.txt", "tokenizer_config.json", "model.model.ort",
                                      "model.weights.ort"});
    // Aliases are stored already folded (lower case, '_' for blanks and '-') because lookups fold
    // their input; an alias written with upper case or '-' here could never match. The last row's
    // empty key list makes Turkish, Ukrainian and Spanish aliases return an engaged, empty vector
    // rather than no value.
    const std::vector<std::pair<KeyList, std::vector<const char*>>> rows{
        {english, {"en_us", "en", "english", "en_gb"}},
        {{"de/dict.tsv"}, {"de", "de_de", "german"}},
        {french, {"fr", "fr_fr", "french"}},
        {{"nl/dict.tsv"}, {"nl", "nl_nl", "dutch"}},
        {{"it/dict.tsv"}, {"it", "it_it", "italian"}},
        {{"ru/dict.tsv"}, {"ru", "ru_ru", "russian"}},
        {chinese, {"zh", "zh_hans", "zh_cn", "zt", "chinese"}},
        {japanese, {"ja", "ja_jp", "jp", "japanese"}},
        {{"ko/dict.tsv"}, {"ko", "ko_kr", "korean"}},
        {{"vi/dict.tsv"}, {"vi", "vi_vn", "vietnamese"}},
        {arabic, {"ar_msa", "ar", "arabic"}},
        {{"hi/dict.tsv"}, {"hi", "hi_in", "hindi"}},
        {{"pt_br/dict.tsv"},
         {"pt_br", "pt", "brazil", "brazilian_portuguese", "brazilianportuguese", "portuguese_brazil"}},
        {{"pt_pt/dict.tsv"}, {"pt_pt", "portugal", "european_portuguese", "europeanportuguese"}},
        {{}, {"tr", "tr_tr", "turkish", "uk", "uk_ua", "ukrainian", "es", "es_mx", "es_es", "es_ar", "spanish"}},
    };
    AliasTable table;
    // Each alias gets its own copy of its row's keys; an alias listed in two rows would silently
    // take the later row's keys.
    for (const auto& [keys, aliases] : rows)
        for (const char* alias : aliases) table[alias] = keys;
    return table;
}

const AliasTable& g2p_dialect_asset_table() {
    // A function-local static, so the table is built once on first call and C++11 makes that first
    // initialisation thread-safe.
    static const AliasTable table = build_g2p_dialect_asset_table();
    return table;
}

}  // namespace

std::string fold_dialect_alias(std::string_view alias) {
    // Only ASCII A-Z are lower-cased, so UTF-8 bytes pass through unchanged; for example "  Pt-BR
    // " becomes "pt_br".
    std::string s = trim_ascii_whitespace(alias);
    for (char& c : s) {
        if (c == ' ' || c == '-') c = '_';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::optional<std::vector<std::string>> g2p_assets_for_dialect(std::string_view alias) {
    const AliasTable& table = g2p_dialect_asset_table();
    const auto found = table.find(fold_dialect_alias(alias));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

std::optional<std::vector<std::string>> g2p_assets_for_dialect(const std::string& alias) {
    return g2p_assets_for_dialect(std::string_view(alias));
}

std::vector<std::string> all_g2p_asset_keys() {
    std::set<std::string> keys;
    // Many aliases share one key list, so the std::set removes those repeats and yields the keys
    // in byte order.
    for (const auto& [alias, list] : g2p_dialect_asset_table()) keys.insert(list.begin(), list.end());
    return std::vector<std::string>(keys.begin(), keys.end());
}

std::vector<std::string> supported_g2p_language_tags() {
    // Hyphenated tags kept by hand, not derived from the alias table; a new language needs an
    // entry here as well.
    return {"ar-msa", "de-de", "en-gb", "en-us", "es-ar", "es-es", "es-mx", "fr-fr", "hi-in", "it-it",
            "ja-jp",  "ko-kr", "nl-nl", "pt-br", "pt-pt", "ru-ru", "tr-tr", "uk-ua", "vi-vn", "zh-hans"};
}

void register_builtin_g2p_assets(wexhollow::FileInformationMap& files) {
    // Each key becomes a relative path equal to itself, resolved later against g2p_root.
    for (const std::string& key : all_g2p_asset_keys()) wexhollow::add_path_file(files, key, key);
}

}  // namespace wexhollow_tts
