// The asset catalogue: aliases in any spelling, the 39 keys, the 20 tags.
#include <gtest/gtest.h>

#include "wexhollow-tts/src/g2p/g2p_assets.hpp"

namespace wexhollow_tts {
namespace {

// Each row groups the aliases that must share one key list, with its size and first key. The
// per-row counts 4+1+9+1+1+1+6+5+1+1+6+1+1+1 add to 39, the size that all_g2p_asset_keys reports.
// The last row resolves to an empty list, not to nullopt.
TEST(G2pAssets, EveryAliasFindsItsList) {
    struct Row {
        std::vector<const char*> aliases;
        size_t keys;
        const char* first_key;
    };
    const Row rows[] = {
        {{"en_us", "en", "english", "en_gb"}, 4, "en_us/dict_filtered_heteronyms.tsv"},
        {{"de", "de_de", "german"}, 1, "de/dict.tsv"},
        {{"fr", "fr_fr", "french"}, 9, "fr/dict.tsv"},
        {{"nl", "nl_nl", "dutch"}, 1, "nl/dict.tsv"},
        {{"it", "it_it", "italian"}, 1, "it/dict.tsv"},
        {{"ru", "ru_ru", "russian"}, 1, "ru/dict.tsv"},
        {{"zh", "zh_hans", "zh_cn", "zt", "chinese"}, 6, "zh_hans/dict.tsv"},
        {{"ja", "ja_jp", "jp", "japanese"}, 5, "ja/dict.tsv"},
        {{"ko", "ko_kr", "korean"}, 1, "ko/dict.tsv"},
        {{"vi", "vi_vn", "vietnamese"}, 1, "vi/dict.tsv"},
        {{"ar_msa", "ar", "arabic"}, 6, "ar_msa/dict.tsv"},
        {{"hi", "hi_in", "hindi"}, 1, "hi/dict.tsv"},
        {{"pt_br", "pt", "brazil", "brazilian_portuguese", "brazilianportuguese", "portuguese_brazil"}, 1,
         "pt_br/dict.tsv"},
        {{"pt_pt", "portugal", "european_portuguese", "europeanportuguese"}, 1, "pt_pt/dict.tsv"},
        {{"tr", "tr_tr", "turkish", "uk", "uk_ua", "ukrainian", "es", "es_mx", "es_es", "es_ar", "spanish"}, 0,
         nullptr},
    };
    size_t aliases = 0;
    for (const Row& row : rows) {
        for (const char* alias : row.aliases) {
            ++aliases;
            // Tags every failure inside this iteration with the alias being checked, so a mismatch
            // names its spelling.
            SCOPED_TRACE(alias);
            const auto keys = g2p_assets_for_dialect(std::string(alias));
            // ASSERT rather than EXPECT: a nullopt here would make the size check and front()
            // below dereference an empty optional.
            ASSERT_TRUE(keys.has_value());
            ASSERT_EQ(keys->size(), row.keys);
            // The keyless row has a null first_key and an empty list, where front() would be
            // undefined, so it is skipped.
            if (row.first_key) {
                EXPECT_EQ(keys->front(), row.first_key);
            }
        }
    }
    // The row sizes add up as 4+3+3+3+3+3+5+4+3+3+3+3+6+4+11 = 61. Adding or removing an alias in
    // the table means changing this total.
    EXPECT_EQ(aliases, 61u);
}

// Case, outer blanks, hyphens and inner spaces are all folded away, so "EN US" and "en-GB" land on
// table entries. Regions absent from the table, such as "es-419" or "de-AT", and blank input stay
// unresolved.
TEST(G2pAssets, SpellingsAreFolded) {
    for (const char* alias : {"en_US", " en-us ", "EN US", "en-GB", "Brazilian Portuguese", "brazilian-portuguese",
                              "zh-Hans", "ja-JP", "es-MX"}) {
        EXPECT_TRUE(g2p_assets_for_dialect(std::string_view(alias)).has_value()) << alias;
    }
    for (const char* alias : {"es-419", "de-AT", "xx", "", "   "})
        EXPECT_FALSE(g2p_assets_for_dialect(std::string_view(alias)).has_value()) << alias;
    // Worked fold: the tab and outer spaces are dropped, letters are lowered, and the hyphen and
    // inner space become underscores, giving "pt_br_x".
    EXPECT_EQ(fold_dialect_alias("\t Pt-BR x "), "pt_br_x");
}

// The 39 keys come back sorted, and each of the 20 hyphenated tags such as "ar-msa" resolves
// through the same folding.
TEST(G2pAssets, KeysTagsAndRegistration) {
    const std::vector<std::string> keys = all_g2p_asset_keys();
    ASSERT_EQ(keys.size(), 39u);
    EXPECT_EQ(keys.front(), "ar_msa/arabertv02_tashkeel_fadel_onnx/meta.json");
    EXPECT_EQ(keys.back(), "zh_hans/roberta_chinese_base_upos_onnx/vocab.txt");
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    const std::vector<std::string> tags = supported_g2p_language_tags();
    ASSERT_EQ(tags.size(), 20u);
    EXPECT_EQ(tags.front(), "ar-msa");
    EXPECT_EQ(tags.back(), "zh-hans");
    for (const std::string& tag : tags) EXPECT_TRUE(g2p_assets_for_dialect(tag).has_value()) << tag;

    // The map starts with a one-byte buffer under a built-in key and an unrelated entry.
    // Registration replaces the first, keeps the second and adds the other 38 keys, so 39 + 1 =
    // 40.
    wexhollow::FileInformationMap files;
    static const uint8_t byte = 1;
    wexhollow::add_memory_file(files, "de/dict.tsv", &byte, 1);
    files["mine"] = wexhollow::FileInformation("elsewhere");
    register_builtin_g2p_assets(files);
    EXPECT_EQ(files.size(), 40u);
    for (const std::string& key : keys) {
        // Each built-in key is registered with its own relative key as its path.
        EXPECT_EQ(files.at(key).path, key);
        EXPECT_EQ(files.at(key).memory_data, nullptr);  // the buffer entry was replaced
    }
}

}  // namespace
}  // namespace wexhollow_tts
