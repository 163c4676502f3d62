/*
 * Builds the language converter for a dialect string. create_rule_based_g2p normalises the id,
 * then tries 16 factories in the order of G2pLanguage. Each factory returns no value when the id
 * is not its language; otherwise it builds its converter or throws when an asset is missing.
 * Lexicon-reading factories get text or a path from find_lexicon and pick the matching constructor
 * overload. Chinese, Japanese and Arabic first demand a complete ONNX bundle. The backend pairs
 * the converter with a canonical id and its G2pLanguage.
 */
#include "wexhollow-tts/src/g2p/rule_g2p_factory.hpp"

#include <array>
#include <stdexcept>

#include "wexhollow-tts/src/g2p/g2p_asset_bundles.hpp"
#include "wexhollow-tts/src/g2p/utf8_text.hpp"
#include "wexhollow-tts/src/lang-specific/arabic_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/chinese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/dutch_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/english_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/french_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/german_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/hindi_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/italian_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/japanese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/korean_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/portuguese_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/rule_g2p_languages.hpp"
#include "wexhollow-tts/src/lang-specific/russian_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/spanish_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/turkish_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/ukrainian_rule_g2p.hpp"
#include "wexhollow-tts/src/lang-specific/vietnamese_rule_g2p.hpp"

namespace wexhollow_tts {

namespace {

namespace fs = std::filesystem;
using Result = std::optional<RuleG2pBackend>;
using Factory = Result (*)(std::string_view, const WexhollowG2POptions&);

// The lexicon rule: the asset's text, or the path of a regular file.
LexiconSource find_lexicon(const WexhollowG2POptions& options, const std::string& key, const std::string& option,
                           const std::string& language) {
    // A caller buffer or a regular file at the joined path is read whole as text.
    if (options.asset_exists(key)) return options.read_asset_text(key);
    // The message names the joined path checked and the option that overrides it, for example
    // "German G2P: lexicon not found at /data/de/dict.tsv (set WexhollowG2POptions::files /
    // german_dict_path)".
    const fs::path path = join_g2p_root(options, options.asset_path(key));
    if (!fs::is_regular_file(fs::status(path))) {
        throw std::runtime_error(language + " G2P: lexicon not found at " + path.string() +
                                 " (set WexhollowG2POptions::files / " + option + ")");
    }
    return path;
}

fs::path bundle_folder(const WexhollowG2POptions& options, const std::string& bundle_key) {
    // The registered path (or the key itself) joined to g2p_root; nothing here checks that it
    // exists.
    return join_g2p_root(options, options.asset_path(bundle_key));
}

Result make_english_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    // The dialect test comes before any asset work, so an id of another language moves on to the
    // next factory instead of throwing over a missing English dictionary.
    if (!dialect_is_english(id)) return std::nullopt;
    const bool british = is_british_english(id);
    // May throw; the rule's messages come from resolve_english_assets.
    EnglishAssets assets = resolve_english_assets(options);
    std::unique_ptr<RuleBasedG2p> g2p;
    // A text lexicon and a path lexicon use separate constructor overloads; the OOV buffers are
    // moved into the converter either way.
    if (auto* text = std::get_if<std::string>(&assets.lexicon)) {
        g2p = std::make_unique<EnglishRuleG2p>(*text, assets.model_path, options.use_cuda, std::move(assets.buffers),
                                               british, options.ort_providers, options.coreml_cache_dir);
    } else {
        g2p = std::make_unique<EnglishRuleG2p>(std::get<fs::path>(assets.lexicon), assets.model_path,
                                               options.use_cuda, std::move(assets.buffers), british,
                                               options.ort_providers, options.coreml_cache_dir);
    }
    // The id follows the british flag alone, so every alias is_british_english accepts becomes
    // "en_gb".
    return RuleG2pBackend(std::move(g2p), british ? "en_gb" : "en_us", G2pLanguage::English);
}

Result make_spanish_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    // Spanish has no dialect_is test: resolve_spanish_dialect throwing std::invalid_argument is
    // how an id is judged not Spanish. Other exceptions still propagate. Spanish reads no asset.
    const std::string tag = canonical_spanish_tag(id);
    std::optional<SpanishDialect> dialect;
    try {
        dialect = resolve_spanish_dialect(tag, options.spanish_narrow_obstruents);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    // The tag is copied before the dialect is moved into the converter. The backend's constructor
    // arguments are evaluated in unspecified order, so reading dialect->tag inside that call could
    // see a moved-from string.
    std::string canonical = dialect->tag;
    return RuleG2pBackend(std::make_unique<SpanishRuleG2p>(std::move(*dialect), options.spanish_with_stress, true),
                          std::move(canonical), G2pLanguage::Spanish);
}

// The folder of a complete model bundle; an incomplete one is reported with
// the language's message (the folder in place of {D}).
fs::path require_bundle(const WexhollowG2POptions& options, const char* bundle_key, const std::string& bundle_error) {
    // The bundle is checked before any lexicon is looked up.
    const fs::path folder = bundle_folder(options, bundle_key);
    if (!onnx_bundle_complete(options, bundle_key, folder)) {
        std::string message = bundle_error;
        const size_t at = message.find("{D}");
        // Only the first "{D}" is replaced; a message without it is thrown unchanged.
        if (at != std::string::npos) message.replace(at, 3, folder.string());
        throw std::runtime_error(message);
    }
    return folder;
}

Result make_german_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_german(id)) return std::nullopt;
    // The third flag is fixed to true, not taken from the options.
    const GermanRuleG2pFlags flags{options.german_with_stress, options.german_vocoder_stress, true};
    LexiconSource lexicon = find_lexicon(options, "de/dict.tsv", "german_dict_path", "German");
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&lexicon)) g2p = std::make_unique<GermanRuleG2p>(std::move(*text), flags);
    else g2p = std::make_unique<GermanRuleG2p>(std::get<fs::path>(lexicon), flags);
    return RuleG2pBackend(std::move(g2p), "de-DE", G2pLanguage::German);
}

Result make_french_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_french(id)) return std::nullopt;
    const FrenchRuleG2pFlags flags{options.french_with_stress, options.french_liaison, options.french_liaison_optional,
                                   options.french_oov_rules, options.french_expand_cardinal_digits};
    // Word lists come back as loaded texts, or empty to mean the converter reads them from
    // word_list_folder.
    FrenchAssets assets = resolve_french_assets(options);
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&assets.lexicon)) {
        // Only a text lexicon can take loaded word lists.
        if (!assets.word_lists.empty()) {
            g2p = std::make_unique<FrenchRuleG2p>(std::move(*text), std::move(assets.word_lists), flags);
        } else {
            g2p = std::make_unique<FrenchRuleG2p>(std::move(*text), assets.word_list_folder, flags);
        }
    } else {
        // A path lexicon always pairs with the folder, even if word lists were loaded.
        g2p = std::make_unique<FrenchRuleG2p>(std::get<fs::path>(assets.lexicon), assets.word_list_folder, flags);
    }
    return RuleG2pBackend(std::move(g2p), "fr-FR", G2pLanguage::French);
}

Result make_dutch_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_dutch(id)) return std::nullopt;
    const DutchRuleG2pFlags flags{options.dutch_with_stress, options.dutch_vocoder_stress,
                                  options.dutch_expand_cardinal_digits};
    LexiconSource lexicon = find_lexicon(options, "nl/dict.tsv", "dutch_dict_path", "Dutch");
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&lexicon)) g2p = std::make_unique<DutchRuleG2p>(std::move(*text), flags);
    else g2p = std::make_unique<DutchRuleG2p>(std::get<fs::path>(lexicon), flags);
    return RuleG2pBackend(std::move(g2p), "nl-NL", G2pLanguage::Dutch);
}

Result make_italian_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_italian(id)) return std::nullopt;
    const ItalianRuleG2pFlags flags{options.italian_with_stress, options.italian_vocoder_stress,
                                    options.italian_expand_cardinal_digits};
    LexiconSource lexicon = find_lexicon(options, "it/dict.tsv", "italian_dict_path", "Italian");
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&lexicon)) g2p = std::make_unique<ItalianRuleG2p>(std::move(*text), flags);
    else g2p = std::make_unique<ItalianRuleG2p>(std::get<fs::path>(lexicon), flags);
    return RuleG2pBackend(std::move(g2p), "it-IT", G2pLanguage::Italian);
}

Result make_russian_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_russian(id)) return std::nullopt;
    const RussianRuleG2pFlags flags{options.russian_with_stress, options.russian_vocoder_stress, true};
    LexiconSource lexicon = find_lexicon(options, "ru/dict.tsv", "russian_dict_path", "Russian");
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&lexicon)) g2p = std::make_unique<RussianRuleG2p>(std::move(*text), flags);
    else g2p = std::make_unique<RussianRuleG2p>(std::get<fs::path>(lexicon), flags);
    return RuleG2pBackend(std::move(g2p), "ru-RU", G2pLanguage::Russian);
}

Result make_chinese_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_chinese(id)) return std::nullopt;
    // An incomplete bundle is reported even when the dictionary is missing too, since this check
    // runs first.
    const fs::path folder = require_bundle(
        options, "zh_hans/roberta_chinese_base_upos_onnx",
        "Chinese G2P: ONNX tokenizer bundle incomplete (need meta.json, tokenizer files, and the onnx_model_file "
        "named in meta.json under {D}, or register matching memory buffers under keys like "
        "zh_hans/roberta_chinese_base_upos_onnx/meta.json; set WexhollowG2POptions::files / chinese_onnx_model_dir "
        "or export KoichiYasuoka/chinese-roberta-base-upos to data/zh_hans/roberta_chinese_base_upos_onnx/)");
    LexiconSource lexicon = find_lexicon(options, "zh_hans/dict.tsv", "chinese_dict_path", "Chinese");
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&lexicon)) {
        // The options themselves and the bundle folder go to the converter along with the lexicon.
        g2p = std::make_unique<ChineseOnnxRuleG2p>(options, folder, std::move(*text), options.use_cuda);
    } else {
        g2p = std::make_unique<ChineseOnnxRuleG2p>(options, folder, std::get<fs::path>(lexicon), options.use_cuda);
    }
    return RuleG2pBackend(std::move(g2p), "zh-Hans", G2pLanguage::Chinese);
}

Result make_korean_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_korean(id)) return std::nullopt;
    // The token log is a trace: only with the caller's profiling switch.
    KoreanRuleG2pOptions flags{std::string(), options.korean_expand_cardinal_digits, options.log_profiling};
    LexiconSource lexicon = find_lexicon(options, "ko/dict.tsv", "korean_dict_path", "Korean");
    std::unique_ptr<RuleBasedG2p> g2p;
    // The lexicon text is passed as an lvalue here, not moved as in the other factories.
    if (auto* text = std::get_if<std::string>(&lexicon)) g2p = std::make_unique<KoreanRuleG2p>(*text, std::move(flags));
    else g2p = std::make_unique<KoreanRuleG2p>(std::get<fs::path>(lexicon), std::move(flags));
    return RuleG2pBackend(std::move(g2p), "ko-KR", G2pLanguage::Korean);
}

Result make_vietnamese_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_vietnamese(id)) return std::nullopt;
    LexiconSource lexicon = find_lexicon(options, "vi/dict.tsv", "vietnamese_dict_path", "Vietnamese");
    std::unique_ptr<RuleBasedG2p> g2p;
    // Vietnamese takes no switches, only the lexicon.
    if (auto* text = std::get_if<std::string>(&lexicon)) g2p = std::make_unique<VietnameseRuleG2p>(std::move(*text));
    else g2p = std::make_unique<VietnameseRuleG2p>(std::get<fs::path>(lexicon));
    return RuleG2pBackend(std::move(g2p), "vi-VN", G2pLanguage::Vietnamese);
}

Result make_japanese_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_japanese(id)) return std::nullopt;
    const fs::path folder = require_bundle(
        options, "ja/roberta_japanese_char_luw_upos_onnx",
        "Japanese G2P: ONNX tokenizer bundle incomplete under {D} (need meta.json, tokenizer files, and "
        "onnx_model_file; or in-memory keys under ja/roberta_japanese_char_luw_upos_onnx/\u2026); set "
        "WexhollowG2POptions::files / japanese_onnx_model_dir or export the char-LUW model to "
        "data/ja/roberta_japanese_char_luw_upos_onnx/)");
    LexiconSource lexicon = find_lexicon(options, "ja/dict.tsv", "japanese_dict_path", "Japanese");
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&lexicon)) {
        g2p = std::make_unique<JapaneseRuleG2p>(options, folder, std::move(*text), options.use_cuda);
    } else {
        g2p = std::make_unique<JapaneseRuleG2p>(options, folder, std::get<fs::path>(lexicon), options.use_cuda);
    }
    return RuleG2pBackend(std::move(g2p), "ja-JP", G2pLanguage::Japanese);
}

Result make_arabic_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_arabic(id)) return std::nullopt;
    // Arabic builds its message inline with the folder appended, instead of using require_bundle's
    // placeholder.
    const fs::path folder = bundle_folder(options, kArabicBundleKey);
    if (!onnx_bundle_complete(options, kArabicBundleKey, folder)) {
        throw std::runtime_error(
            "Arabic G2P: ONNX tokenizer bundle incomplete under " + folder.string() +
            " (need meta.json, tokenizer files, and onnx_model_file; or in-memory keys under "
            "ar_msa/arabertv02_tashkeel_fadel_onnx/\u2026); set WexhollowG2POptions::files / arabic_onnx_model_dir "
            "to a folder that holds meta.json, the tokenizer files and the ORT-format diacritizer graph that its "
            "onnx_model_file names, model.ort when it names none)");
    }
    LexiconSource lexicon = find_lexicon(options, "ar_msa/dict.tsv", "arabic_dict_path", "Arabic");
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&lexicon))
        g2p = std::make_unique<ArabicRuleG2p>(options, folder, std::move(*text));
    else
        g2p = std::make_unique<ArabicRuleG2p>(options, folder, std::get<fs::path>(lexicon));
    return RuleG2pBackend(std::move(g2p), "ar-MSA", G2pLanguage::Arabic);
}

Result make_portuguese_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    // Brazilian is tested first; anything not Brazilian that passes the European test is treated
    // as European (!brazilian).
    const bool brazilian = dialect_is_brazilian_portuguese(id);
    if (!brazilian && !dialect_is_european_portuguese(id)) return std::nullopt;
    const PortugueseRuleG2pFlags flags{options.portuguese_with_stress, options.portuguese_vocoder_stress,
                                       options.portuguese_keep_syllable_dots,
                                       options.portuguese_apply_pt_pt_final_esh,
                                       options.portuguese_expand_cardinal_digits};
    // The european flag picks which lexicon resolve_portuguese_lexicon returns.
    LexiconSource lexicon = resolve_portuguese_lexicon(options, !brazilian);
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&lexicon))
        g2p = std::make_unique<PortugueseRuleG2p>(std::move(*text), !brazilian, flags);
    else
        g2p = std::make_unique<PortugueseRuleG2p>(std::get<fs::path>(lexicon), !brazilian, flags);
    return RuleG2pBackend(std::move(g2p), brazilian ? "pt-BR" : "pt-PT", G2pLanguage::Portuguese);
}

// The flag word of the lexicon-free converters: with_stress in the low byte,
// expand_cardinal_digits in the high byte.
uint16_t flag_word(bool with_stress, bool expand_cardinal_digits) {
    // For example, both true gives 0x0101 (257), stress alone 1 and digits alone 256.
    return static_cast<uint16_t>((expand_cardinal_digits ? 1u << 8 : 0u) | (with_stress ? 1u : 0u));
}

Result make_turkish_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_turkish(id)) return std::nullopt;
    // Turkish and Ukrainian read no lexicon, matching their empty asset lists.
    return RuleG2pBackend(std::make_unique<TurkishRuleG2p>(
                              flag_word(options.turkish_with_stress, options.turkish_expand_cardinal_digits)),
                          "tr-TR", G2pLanguage::Turkish);
}

Result make_ukrainian_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_ukrainian(id)) return std::nullopt;
    return RuleG2pBackend(std::make_unique<UkrainianRuleG2p>(
                              flag_word(options.ukrainian_with_stress, options.ukrainian_expand_cardinal_digits)),
                          "uk-UA", G2pLanguage::Ukrainian);
}

Result make_hindi_rule_g2p(std::string_view id, const WexhollowG2POptions& options) {
    if (!dialect_is_hindi(id)) return std::nullopt;
    // Hindi takes its two switches as separate bools, not as a flag word.
    const bool stress = options.hindi_with_stress;
    const bool digits = options.hindi_expand_cardinal_digits;
    LexiconSource lexicon = find_lexicon(options, "hi/dict.tsv", "hindi_dict_path", "Hindi");
    std::unique_ptr<RuleBasedG2p> g2p;
    if (auto* text = std::get_if<std::string>(&lexicon))
        g2p = std::make_unique<HindiRuleG2p>(std::move(*text), stress, digits);
    else
        g2p = std::make_unique<HindiRuleG2p>(std::get<fs::path>(lexicon), stress, digits);
    return RuleG2pBackend(std::move(g2p), "hi-IN", G2pLanguage::Hindi);
}

// The first factory that accepts an id wins, so the order decides overlaps between languages; it
// also matches the enum values 0 to 15.
constexpr std::array<Factory, 16> rule_g2p_factories{
    make_english_rule_g2p,  make_spanish_rule_g2p,    make_german_rule_g2p,   make_french_rule_g2p,
    make_dutch_rule_g2p,    make_italian_rule_g2p,    make_russian_rule_g2p,  make_chinese_rule_g2p,
    make_korean_rule_g2p,   make_vietnamese_rule_g2p, make_japanese_rule_g2p, make_arabic_rule_g2p,
    make_portuguese_rule_g2p, make_turkish_rule_g2p,  make_ukrainian_rule_g2p, make_hindi_rule_g2p};

}  // namespace

std::optional<RuleG2pBackend> create_rule_based_g2p(std::string_view dialect, const WexhollowG2POptions& options) {
    const std::string id = normalize_dialect_id(dialect);
    // An id that normalises to empty throws std::invalid_argument rather than returning no value.
    if (id.empty()) throw std::invalid_argument("empty dialect id");
    for (const Factory factory : rule_g2p_factories) {
        // An exception from a factory propagates at once, and the factories after it are not
        // tried.
        if (Result backend = factory(id, options)) return backend;
    }
    // No value means no factory recognised the id.
    return std::nullopt;
}

std::vector<std::pair<G2pLanguage, std::vector<std::string>>> rule_based_g2p_dialect_catalog() {
    // Listed in the same order as the factories and the enum; each language's ids come from its
    // own list.
    return {{G2pLanguage::English, english_dialect_ids()},       {G2pLanguage::Spanish, spanish_dialect_ids()},
            {G2pLanguage::German, german_dialect_ids()},         {G2pLanguage::French, french_dialect_ids()},
            {G2pLanguage::Dutch, dutch_dialect_ids()},           {G2pLanguage::Italian, italian_dialect_ids()},
            {G2pLanguage::Russian, russian_dialect_ids()},       {G2pLanguage::Chinese, chinese_dialect_ids()},
            {G2pLanguage::Korean, korean_dialect_ids()},         {G2pLanguage::Vietnamese, vietnamese_dialect_ids()},
            {G2pLanguage::Japanese, japanese_dialect_ids()},     {G2pLanguage::Arabic, arabic_dialect_ids()},
            {G2pLanguage::Portuguese, portuguese_dialect_ids()}, {G2pLanguage::Turkish, turkish_dialect_ids()},
            {G2pLanguage::Ukrainian, ukrainian_dialect_ids()},   {G2pLanguage::Hindi, hindi_dialect_ids()}};
}

}  // namespace wexhollow_tts
