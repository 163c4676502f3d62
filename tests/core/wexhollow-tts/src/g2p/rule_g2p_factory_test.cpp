// The converter factory: which language takes an id, its canonical id, the
// asset checks of every language, and the languages not built yet.
#include <gtest/gtest.h>

#include "g2p_test_roots.hpp"
#include "support/build_folders.h"
#include "support/stderr_capture.hpp"
#include "wexhollow-tts/src/g2p/rule_g2p_factory.hpp"

namespace wexhollow_tts {
namespace {

namespace fs = std::filesystem;
using testing_roots::put;

// Captures the three results of a factory call: built (id set), thrown (error set) or no language
// for the id (both empty).
struct Outcome {
    std::string id;     // canonical id when built
    std::string error;  // the message when a factory refused; both empty: no language
};

// Turns a null backend into an empty id and a thrown exception into its message, so table rows can
// compare both fields.
Outcome create(const std::string& dialect, const WexhollowG2POptions& options) {
    try {
        const auto backend = create_rule_based_g2p(dialect, options);
        return {backend ? backend->dialect_id : "", ""};
    } catch (const std::exception& e) {
        return {"", e.what()};
    }
}

// Returns the path to a named token-classifier fixture bundle as a string, the form parse_options
// takes.
std::string fixture_bundle(const char* name) {
    return (fs::path(build_fixtures_dir()) / "token-classifier" / name).string();
}

TEST(RuleG2pFactory, Languages) {
    wexhollow::test::TempDir root;
    // The small root holds the English dictionary and model plus placeholder German, Brazilian,
    // Chinese and French lexicons. Every other lexicon is missing, so those languages throw
    // "lexicon not found" with the root-joined path and the option to set.
    testing_roots::make_small_english_root(root.path(), "hello\thəlˈoʊ\n");
    for (const char* lexicon : {"de/dict.tsv", "pt_br/dict.tsv", "zh_hans/dict.tsv", "fr/dict.tsv"})
        put(root / lexicon, "x\ty\n");
    WexhollowG2POptions options;
    options.g2p_root = root.path();
    const std::string r = root.path().string();
    const std::string zh_bundle = r + "/zh_hans/roberta_chinese_base_upos_onnx";
    struct Case {
        const char* id;
        Outcome expected;
    };
    // Results visible in the table: English variants canonicalise with an underscore ("en_gb")
    // while the others use hyphens. Unknown regions, bare "es", "spanish" and bare "pt" give no
    // backend at all rather than an error. Turkish and Ukrainian build with no lexicon on disk,
    // and blank ids throw "empty dialect id".
    const Case cases[] = {
        {"EN_us", {"en_us", ""}},
        {"en", {"en_us", ""}},
        {"en-GB", {"en_gb", ""}},
        {"British", {"en_gb", ""}},
        {"en-au", {"", ""}},
        {"klingon", {"", ""}},
        {"es_mx", {"es-MX", ""}},
        {"ES-es-Distincion", {"es-ES-distincion", ""}},
        {"es", {"", ""}},  // the resolver knows full tags only
        {"spanish", {"", ""}},
        {"es-XX", {"", ""}},
        {"de", {"de-DE", ""}},
        {"fr-FR", {"fr-FR", ""}},
        {" French ", {"fr-FR", ""}},
        {"DE_de", {"de-DE", ""}},
        {"nl", {"", {"Dutch G2P: lexicon not found at " + r + "/nl/dict.tsv (set WexhollowG2POptions::files / dutch_dict_path)"}}},
        {"it", {"", {"Italian G2P: lexicon not found at " + r + "/it/dict.tsv (set WexhollowG2POptions::files / italian_dict_path)"}}},
        {"russian", {"", {"Russian G2P: lexicon not found at " + r + "/ru/dict.tsv (set WexhollowG2POptions::files / russian_dict_path)"}}},
        {"ko-KR", {"", {"Korean G2P: lexicon not found at " + r + "/ko/dict.tsv (set WexhollowG2POptions::files / korean_dict_path)"}}},
        {"vie", {"", {"Vietnamese G2P: lexicon not found at " + r + "/vi/dict.tsv (set WexhollowG2POptions::files / vietnamese_dict_path)"}}},
        {"hindi", {"", {"Hindi G2P: lexicon not found at " + r + "/hi/dict.tsv (set WexhollowG2POptions::files / hindi_dict_path)"}}},
        {"pt", {"", ""}},
        {"pt_BR", {"pt-BR", ""}},
        {" PT_br ", {"pt-BR", ""}},
        {"Brazil", {"pt-BR", ""}},
        {"Portugal", {"", {"Portuguese G2P: lexicon not found at " + r + "/pt_pt/dict.tsv (set WexhollowG2POptions::files / portuguese_dict_path)"}}},
        {"tr", {"tr-TR", ""}},
        {"TR-tr", {"tr-TR", ""}},
        {"uk_UA", {"uk-UA", ""}},
        {"uk", {"uk-UA", ""}},
        // The bundle is checked before the lexicon, which is present here.
        {"zh_CN", {"", {"Chinese G2P: ONNX tokenizer bundle incomplete (need meta.json, tokenizer files, and the "
                        "onnx_model_file named in meta.json under " + zh_bundle + ", or register matching memory "
                        "buffers under keys like zh_hans/roberta_chinese_base_upos_onnx/meta.json; set "
                        "WexhollowG2POptions::files / chinese_onnx_model_dir or export "
                        "KoichiYasuoka/chinese-roberta-base-upos to data/zh_hans/roberta_chinese_base_upos_onnx/)"}}},
        {"ja", {"", {"Japanese G2P: ONNX tokenizer bundle incomplete under " + r + "/ja/roberta_japanese_char_luw_upos_onnx "
                     "(need meta.json, tokenizer files, and onnx_model_file; or in-memory keys under "
                     "ja/roberta_japanese_char_luw_upos_onnx/\u2026); set WexhollowG2POptions::files / "
                     "japanese_onnx_model_dir or export the char-LUW model to data/ja/roberta_japanese_char_luw_upos_onnx/)"}}},
        {"ar_msa", {"", {"Arabic G2P: ONNX tokenizer bundle incomplete under " + r + "/ar_msa/arabertv02_tashkeel_fadel_onnx "
                         "(need meta.json, tokenizer files, and onnx_model_file; or in-memory keys under "
                         "ar_msa/arabertv02_tashkeel_fadel_onnx/\u2026); set WexhollowG2POptions::files / "
                         "arabic_onnx_model_dir to a folder that holds meta.json, the tokenizer files and the "
                         "ORT-format diacritizer graph that its onnx_model_file names, model.ort when it names none)"}}},
        {"  \t", {"", "empty dialect id"}},
        {"", {"", "empty dialect id"}},
    };
    // All cases share one options object, so each outcome depends only on the id and the root
    // prepared above.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Outcome got = create(c.id, options);
        EXPECT_EQ(got.id, c.expected.id);
        EXPECT_EQ(got.error, c.expected.error);
    }
    // A complete bundle moves the Chinese check on to its lexicon, here a
    // line of the form but of no Han word.
    options.parse_options({{"chinese_onnx_model_dir", fixture_bundle("zh")}});
    // The placeholder "x\ty" lexicon is enough once the bundle is complete.
    EXPECT_EQ(create("zh", options).id, "zh-Hans");
}

TEST(RuleG2pFactory, LexiconPlaces) {
    WexhollowG2POptions options;
    // Turkish and Ukrainian read nothing, even without a root.
    EXPECT_EQ(create("tr", options).id, "tr-TR");
    EXPECT_EQ(create("uk", options).id, "uk-UA");
    // Without a root, the message names the bare relative key "de/dict.tsv".
    EXPECT_EQ(create("de", options).error,
              "German G2P: lexicon not found at de/dict.tsv (set WexhollowG2POptions::files / german_dict_path)");
    options.g2p_root = "/data";
    // With a root set, the same key is reported joined with it, as "/data/de/dict.tsv".
    EXPECT_EQ(create("de", options).error,
              "German G2P: lexicon not found at /data/de/dict.tsv (set WexhollowG2POptions::files / german_dict_path)");
    static const std::string lexicon = "haus\thaʊs\n";
    wexhollow::add_memory_file(options.files, "de/dict.tsv", reinterpret_cast<const uint8_t*>(lexicon.data()),
                               lexicon.size());
    // The buffer is the lexicon: no file under /data is needed.
    const auto german = create_rule_based_g2p("de", options);
    ASSERT_TRUE(german);
    EXPECT_EQ(german->dialect_id, "de-DE");
    EXPECT_EQ(german->language, G2pLanguage::German);
    // The capitalised input still finds the lowercase "haus" entry and returns its reading
    // unchanged.
    EXPECT_EQ(german->g2p->text_to_ipa("Haus", nullptr), "haʊs");
    // The buffer covers only the German key, so Russian and French still look under /data and
    // fail.
    EXPECT_EQ(create("ru", options).error,
              "Russian G2P: lexicon not found at /data/ru/dict.tsv (set WexhollowG2POptions::files / russian_dict_path)");
    EXPECT_EQ(create("fr", options).error,
              "French G2P: lexicon not found at /data/fr/dict.tsv (set WexhollowG2POptions::files / french_dict_path)");
}

// A French lexicon file and a list folder under the root: the path
// constructor; lists among the assets: the loaded-lists one.
TEST(RuleG2pFactory, FrenchFromFilesAndLists) {
    wexhollow::test::TempDir root;
    put(root / "fr/dict.tsv", "ami\tami\nles\tle\n");
    WexhollowG2POptions options;
    options.g2p_root = root.path();
    auto backend = create_rule_based_g2p("fr", options);
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->dialect_id, "fr-FR");
    EXPECT_EQ(backend->language, G2pLanguage::French);
    // Built from the lexicon file alone.
    EXPECT_EQ(backend->g2p->text_to_ipa("les ami", nullptr), "lˈe amˈi");  // no lists: no tags, no liaison
    // A noun list whose header is "form" marks "ami" as a noun. A fresh backend is built after
    // writing it, and "les" before that noun now carries the liaison "z".
    put(root / "fr/noun.csv", "form\nami\n");
    backend = create_rule_based_g2p("fr", options);
    EXPECT_EQ(backend->g2p->text_to_ipa("les ami", nullptr), "lˈez amˈi");
    options.french_liaison = false;
    options.french_with_stress = false;
    backend = create_rule_based_g2p("fr", options);
    // With liaison and stress both off, the readings are plain lexicon forms with no ˈ marks.
    EXPECT_EQ(backend->g2p->text_to_ipa("les ami", nullptr), "le ami");
}

TEST(RuleG2pFactory, SpanishTagsAndCatalog) {
    const std::pair<const char*, const char*> tags[] = {{"es_mx", "es-MX"},   {"ES-es-Distincion", "es-ES-distincion"},
                                                        {"es-419", "es-419"}, {"es", "es"},
                                                        {"es-", "es-"},       {"fr-fr", "fr-fr"}};
    // Underscores become hyphens, the region is uppercased and the variant lowercased ("es_mx"
    // gives "es-MX"). Tags already in form, incomplete ones like "es-", and non-Spanish ones like
    // "fr-fr" come back as given.
    for (const auto& [in, out] : tags) EXPECT_EQ(canonical_spanish_tag(in), out) << in;
    const auto catalog = rule_based_g2p_dialect_catalog();
    ASSERT_EQ(catalog.size(), 16u);
    // Entry i carries the language whose enum value is i, which is what lets the fixed indices
    // below pick a language.
    for (size_t i = 0; i < catalog.size(); ++i) EXPECT_EQ(static_cast<size_t>(catalog[i].first), i);
    EXPECT_EQ(catalog.front().second.front(), "en_us");
    // Catalog index 1 holds the full Spanish tags, from "es-419" to "es-VE", and never bare "es",
    // matching the null results above.
    EXPECT_EQ(catalog[1].second.size(), 17u);  // the Spanish tags
    EXPECT_EQ(catalog[1].second.front(), "es-419");
    EXPECT_EQ(catalog[1].second.back(), "es-VE");
    EXPECT_EQ(catalog[3].second, (std::vector<std::string>{"fr", "fr-FR", "french"}));
    EXPECT_EQ(catalog[5].second, (std::vector<std::string>{"it", "it-IT", "italian"}));
    EXPECT_EQ(catalog[12].second,
              (std::vector<std::string>{"pt-PT", "portugal", "european-portuguese", "europeanportuguese", "pt-BR",
                                        "brazil", "brazilian-portuguese", "brazilianportuguese", "portuguese-brazil"}));
    EXPECT_EQ(catalog[2].second, (std::vector<std::string>{"de", "de-DE", "german"}));
    EXPECT_EQ(catalog[4].second, (std::vector<std::string>{"nl", "nl-NL", "dutch"}));
    EXPECT_EQ(catalog[6].second, (std::vector<std::string>{"ru", "ru-RU", "russian"}));
    // The Turkish converter's own list, which holds "tr" too.
    EXPECT_EQ(catalog[13].second, (std::vector<std::string>{"tr", "tr-TR", "turkish"}));
    EXPECT_EQ(catalog[14].second, (std::vector<std::string>{"uk", "uk-UA", "ukrainian"}));
    EXPECT_EQ(catalog[9].second, (std::vector<std::string>{"vi", "vi-VN", "vie", "vietnamese"}));
    EXPECT_EQ(catalog[11].second, (std::vector<std::string>{"ar", "ar-MSA", "arabic", "msa"}));
    EXPECT_EQ(catalog[15].second, (std::vector<std::string>{"hi", "hi-IN", "hindi"}));
}

// The tagged languages: a bundle whose model name leaves its folder counts as
// incomplete; the fixture bundles, on disk or in memory, build both.
TEST(RuleG2pFactory, TaggerBundles) {
    wexhollow::test::TempDir root;
    put(root / "zh_hans/dict.tsv", "世\tʂɨ˥˩\n");
    put(root / "ja/dict.tsv", "東\tçigaɕi\n");
    WexhollowG2POptions options;
    options.g2p_root = root.path();
    // The zh-escape bundle's model name points outside its folder. Naming it for both languages
    // makes both factories report an incomplete bundle.
    options.parse_options({{"chinese_onnx_model_dir", fixture_bundle("zh-escape")},
                           {"japanese_onnx_model_dir", fixture_bundle("zh-escape")}});
    // rfind with position 0 returns 0 only when the message starts with the given text, so this is
    // a prefix check.
    EXPECT_EQ(create("zh", options).error.rfind("Chinese G2P: ONNX tokenizer bundle incomplete (need meta.json", 0), 0u);
    EXPECT_EQ(create("ja", options).error.rfind(
                  "Japanese G2P: ONNX tokenizer bundle incomplete under " + fixture_bundle("zh-escape") + " (", 0),
              0u);

    options.parse_options({{"chinese_onnx_model_dir", fixture_bundle("zh")},
                           {"japanese_onnx_model_dir", fixture_bundle("ja")}});
    // "zh_CN" and "cmn" both land on the canonical "zh-Hans" once complete bundles are named.
    const std::pair<const char*, const char*> built[] = {{"zh_CN", "zh-Hans"}, {"cmn", "zh-Hans"}, {"ja", "ja-JP"}};
    for (const auto& [id, canonical] : built) EXPECT_EQ(create(id, options).id, canonical) << id;
    EXPECT_EQ(create_rule_based_g2p("zh", options)->g2p->text_to_ipa("世", nullptr), "ʂɨ˥˩");
    EXPECT_EQ(create_rule_based_g2p("ja", options)->g2p->text_to_ipa("東", nullptr), "çigaɕi");
    EXPECT_EQ(create_rule_based_g2p("ja", options)->language, G2pLanguage::Japanese);

    // The Japanese bundle only as buffers under its key.
    std::vector<std::string> texts;
    WexhollowG2POptions in_memory;
    in_memory.g2p_root = root.path();
    const char* names[] = {"meta.json", "vocab.txt", "tokenizer_config.json", "model.ort"};
    for (const char* name : names) texts.push_back(wexhollow::test::read_file(fs::path(fixture_bundle("ja")) / name));
    // The data() pointers are taken only after texts has stopped growing, so no push_back can move
    // the strings they point into.
    for (size_t i = 0; i < texts.size(); ++i) {
        wexhollow::add_memory_file(in_memory.files, std::string("ja/roberta_japanese_char_luw_upos_onnx/") + names[i],
                                   reinterpret_cast<const uint8_t*>(texts[i].data()), texts[i].size());
    }
    // Only buffers under the bundle's key prefix exist, with the lexicon read from the root, and
    // the Japanese backend still builds.
    EXPECT_EQ(create("ja", in_memory).id, "ja-JP");

    // The build's root as installed holds no tagger bundle; with the fixture
    // bundles named, its lexicons serve.
    WexhollowG2POptions installed;
    // The build's installed root has lexicons but no tagger bundle, so both languages first fail
    // at the bundle check.
    installed.g2p_root = testing_roots::real_root();
    EXPECT_EQ(create("zh-Hans", installed).error.rfind("Chinese G2P: ONNX tokenizer bundle incomplete", 0), 0u);
    EXPECT_EQ(create("ja-JP", installed).error.rfind("Japanese G2P: ONNX tokenizer bundle incomplete", 0), 0u);
    installed.parse_options({{"chinese_onnx_model_dir", fixture_bundle("zh")},
                             {"japanese_onnx_model_dir", fixture_bundle("ja")}});
    const auto chinese = create_rule_based_g2p("zh_CN", installed);
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->dialect_id, "zh-Hans");
    // With the fixture bundles named, the build's Chinese lexicon supplies this reading.
    EXPECT_EQ(chinese->g2p->text_to_ipa("银行", nullptr), "in˧˥ xɑŋ˧˥");
    EXPECT_EQ(create("ja", installed).id, "ja-JP");

    const auto catalog = rule_based_g2p_dialect_catalog();
    EXPECT_EQ(catalog[7].second, (std::vector<std::string>{"zh", "zh-Hans", "zh_CN", "zt", "cmn", "Chinese"}));
    EXPECT_EQ(catalog[10].second, (std::vector<std::string>{"ja", "ja-JP", "japanese"}));
}

// Korean from the build's root (a lexicon of one comment line) and from a
// lexicon in memory, with digits read or dropped.
TEST(RuleG2pFactory, Korean) {
    WexhollowG2POptions options;
    // The build's Korean lexicon holds only a comment line, so the readings below come from the
    // rules.
    options.g2p_root = testing_roots::real_root();
    for (const char* id : {"ko", "ko_KR", " Korean "}) {
        SCOPED_TRACE(id);
        const auto backend = create_rule_based_g2p(id, options);
        ASSERT_TRUE(backend);
        EXPECT_EQ(backend->dialect_id, "ko-KR");
        EXPECT_EQ(backend->language, G2pLanguage::Korean);
    }
    const auto built = create_rule_based_g2p("ko", options);
    std::string ipa;
    // stderr_of swallows whatever the conversion prints to the error stream, and only the returned
    // IPA is checked.
    wexhollow::test::stderr_of([&] { ipa = built->g2p->text_to_ipa("안녕하세요 3개", nullptr); });
    // With digit expansion on by default, "3" is read as the Korean numeral and joined to the
    // counter: "sˈɐmqɛ".
    EXPECT_EQ(ipa, "ˈɐnnjʌŋhˌɐsejˌo sˈɐmqɛ");

    static const std::string lexicon = "사과\tsaɡwa\n";
    wexhollow::add_memory_file(options.files, "ko/dict.tsv", reinterpret_cast<const uint8_t*>(lexicon.data()),
                               lexicon.size());
    options.korean_expand_cardinal_digits = false;
    const auto from_memory = create_rule_based_g2p("ko", options);
    wexhollow::test::stderr_of([&] { ipa = from_memory->g2p->text_to_ipa("사과 3개", nullptr); });
    // The lexicon's "saɡwa" comes back with stress and ɐ for a, so lexicon readings are still
    // post-processed. With expansion off, the digit is dropped and only the counter remains.
    EXPECT_EQ(ipa, "sˈɐɡwɐ ɡˈɛ");
    EXPECT_EQ(rule_based_g2p_dialect_catalog()[8].second, (std::vector<std::string>{"ko", "ko-KR", "korean"}));
}

// The build's own lexicons: each language is built under its canonical id.
TEST(RuleG2pFactory, RomanceLanguagesFromTheBuildsRoot) {
    WexhollowG2POptions options;
    options.g2p_root = testing_roots::real_root();
    const std::pair<const char*, const char*> cases[] = {{"it_IT", "it-IT"},
                                                         {"es_mx", "es-MX"},
                                                         {"ES-es-Distincion", "es-ES-distincion"},
                                                         {"pt_BR", "pt-BR"},
                                                         {"Portugal", "pt-PT"},
                                                         {"fr", "fr-FR"}};
    for (const auto& [id, canonical] : cases) {
        SCOPED_TRACE(id);
        const auto backend = create_rule_based_g2p(id, options);
        ASSERT_TRUE(backend);
        EXPECT_EQ(backend->dialect_id, canonical);
        // Only a non-empty reading is required, since the exact IPA depends on the build's
        // lexicons.
        EXPECT_FALSE(backend->g2p->text_to_ipa("casa", nullptr).empty());
    }
    // The same partial ids that give no backend on the small root give none here either, so the
    // refusal does not depend on which lexicons are present.
    for (const char* id : {"es", "spanish", "pt"}) EXPECT_FALSE(create_rule_based_g2p(id, options)) << id;
}

// The German, Dutch and Russian lexicons of the build, and the two languages that
// read none, under their canonical ids.
TEST(RuleG2pFactory, GermanicSlavicLanguagesFromTheBuildsRoot) {
    WexhollowG2POptions options;
    options.g2p_root = testing_roots::real_root();
    struct Case {
        const char* id;
        const char* canonical;
        G2pLanguage language;
        const char* text;
    };
    const Case cases[] = {{"de", "de-DE", G2pLanguage::German, "Vater"},
                          {"nl_NL", "nl-NL", G2pLanguage::Dutch, "fiets"},
                          {"russian", "ru-RU", G2pLanguage::Russian, "молоко"},
                          {"uk", "uk-UA", G2pLanguage::Ukrainian, "мама"},
                          {"TR-tr", "tr-TR", G2pLanguage::Turkish, "kale"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto backend = create_rule_based_g2p(c.id, options);
        ASSERT_TRUE(backend);
        EXPECT_EQ(backend->dialect_id, c.canonical);
        EXPECT_EQ(backend->language, c.language);
        // Ukrainian and Turkish succeed here without any lexicon, as in the small-root test.
        EXPECT_FALSE(backend->g2p->text_to_ipa(c.text, nullptr).empty());
    }
    // The lexicon's own reading, not the rules': the rules give "fˈatɛɾ".
    EXPECT_EQ(create_rule_based_g2p("de", options)->g2p->text_to_ipa("Vater", nullptr), "fˈɑːtɜ");
}

// Hindi and Vietnamese from the build's root and from lexicons in memory;
// without a diacritizer bundle Arabic stops at the bundle, before its lexicon.
TEST(RuleG2pFactory, HindiVietnameseAndArabicFromTheBuildsRoot) {
    WexhollowG2POptions options;
    options.g2p_root = testing_roots::real_root();
    struct Case {
        const char* id;
        const char* canonical;
        G2pLanguage language;
        const char* text;
        const char* ipa;
    };
    const Case cases[] = {
        {"hi_IN", "hi-IN", G2pLanguage::Hindi, "नमस्ते", "nə.mə.ˈsteː"},
        {"vie", "vi-VN", G2pLanguage::Vietnamese, "Xin anh gìn", "sin˧˧ ɛŋ˧˧ zin˧˨"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto backend = create_rule_based_g2p(c.id, options);
        ASSERT_TRUE(backend);
        EXPECT_EQ(backend->dialect_id, c.canonical);
        EXPECT_EQ(backend->language, c.language);
        EXPECT_EQ(backend->g2p->text_to_ipa(c.text, nullptr), c.ipa);
    }
    // The build's root has no Arabic diacritizer bundle, so creation stops there.
    EXPECT_EQ(create("ar_msa", options).error.rfind("Arabic G2P: ONNX tokenizer bundle incomplete under ", 0), 0u);
    {
        // A copy of the options gets the bundle key mapped to the fixture folder by path, leaving
        // the outer options unchanged for the cases below.
        WexhollowG2POptions arabic = options;
        wexhollow::add_path_file(arabic.files, "ar_msa/arabertv02_tashkeel_fadel_onnx",
                                 std::filesystem::path(build_fixtures_dir()) / "token-classifier/ar");
        auto backend = create_rule_based_g2p("ar_msa", arabic);
        ASSERT_TRUE(backend);
        EXPECT_EQ(backend->dialect_id, "ar-MSA");
        EXPECT_EQ(backend->language, G2pLanguage::Arabic);
        EXPECT_EQ(backend->g2p->text_to_ipa("كتب", nullptr), "kataba");
    }

    // With stress and digit expansion off, the in-memory lexicons override the build's. "नमस्ते"
    // takes the lexicon's "NAMASTE", "कमल" falls to the rules without stress, and "12" is dropped.
    options.hindi_with_stress = false;
    options.hindi_expand_cardinal_digits = false;
    static const std::string hindi = "नमस्ते\tNAMASTE\n", vietnamese = "anh\tANH\n";
    wexhollow::add_memory_file(options.files, "hi/dict.tsv", reinterpret_cast<const uint8_t*>(hindi.data()),
                               hindi.size());
    wexhollow::add_memory_file(options.files, "vi/dict.tsv", reinterpret_cast<const uint8_t*>(vietnamese.data()),
                               vietnamese.size());
    EXPECT_EQ(create_rule_based_g2p("hindi", options)->g2p->text_to_ipa("नमस्ते कमल 12", nullptr), "NAMASTE kə.mə.l");
    // "anh" comes from the in-memory lexicon, while "em", which it lacks, is passed through as
    // "em".
    EXPECT_EQ(create_rule_based_g2p("vi", options)->g2p->text_to_ipa("anh em", nullptr), "ANH em");
}

}  // namespace
}  // namespace wexhollow_tts
