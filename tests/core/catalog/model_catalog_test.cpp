// The built-in catalogue: its rows, the lookups over it and the refusal texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/model_catalog.hpp"
#include "support/model_downloads.hpp"

namespace wexhollow {
namespace {

using Names = std::vector<std::string>;

using test::model_downloads::kBase;

// Walks the speech catalog: codes in table order, not alphabetical, 23 models in all, and every
// language with at least one model.
TEST(ModelCatalog, SpeechToTextRows) {
    EXPECT_EQ(model_base_url(), kBase);
    const auto catalog = stt_catalog();
    Names codes;
    size_t models = 0;
    for (const auto& language : catalog) {
        codes.push_back(language.code);
        models += language.models.size();
        ASSERT_FALSE(language.models.empty()) << language.code;
        for (size_t i = 0; i < language.models.size(); ++i) {
            // Exactly the first model of each language is its default, which is the model chosen
            // when no arch is given.
            EXPECT_EQ(language.models[i].is_default, i == 0) << language.code << " " << i;
        }
    }
    // The order matters: the tests below reach languages by index (0 ar, 3 en, 4 ja, 5 ko, 8 zh).
    EXPECT_EQ(codes, (Names{"ar", "es", "de", "en", "ja", "ko", "vi", "uk", "zh", "tl"}));
    EXPECT_EQ(models, 23u);

    const auto& en = catalog[3];
    EXPECT_EQ(en.english_name, "English");
    std::vector<int32_t> archs;
    for (const auto& m : en.models) archs.push_back(m.model_arch);
    // English models are listed by preference, not by arch number, and the refusal texts list
    // supported archs in this same order.
    EXPECT_EQ(archs, (std::vector<int32_t>{5, 4, 1, 2, 0}));
    EXPECT_EQ(en.models[0].download_url, kBase + "/medium-streaming-en/quantized_26_11_02");
    EXPECT_EQ(en.models[4].download_url, kBase + "/tiny-en/quantized/tiny-en");
    EXPECT_EQ(catalog[4].models[0].download_url, kBase + "/small-streaming-ja/quantized_26_08_23");
    EXPECT_EQ(catalog[0].models[1].download_url, kBase + "/base-ar/quantized/base-ar");
    ASSERT_EQ(catalog[5].models.size(), 1u);
    EXPECT_EQ(catalog[5].models[0].model_arch, 0);  // Korean: tiny only
}

// A query matches a code or an English name without regard to case; spaces are not trimmed, and
// region tags, underscores and three-letter codes match nothing.
TEST(ModelCatalog, FindSttLanguage) {
    struct Case {
        std::string query;
        const char* code;  // nullptr: not found
    };
    const Case cases[] = {{"zh", "zh"},      {"Chinese", "zh"},  {"CHINESE", "zh"}, {"EN", "en"},
                          {"english", "en"}, {"Tagalog", "tl"},  {"zh-CN", nullptr}, {"cn", nullptr},
                          {"", nullptr},     {" en", nullptr},   {"en-US", nullptr}, {"en_us", nullptr},
                          {"eng", nullptr}};
    for (const auto& c : cases) {
        const SttLanguageEntry* found = find_stt_language(c.query);
        if (c.code) {
            ASSERT_NE(found, nullptr) << c.query;
            EXPECT_EQ(found->code, c.code);
        } else {
            EXPECT_EQ(found, nullptr) << c.query;
        }
    }
    // The result is a pointer into the one table, with index 8 being Chinese, so callers may
    // compare addresses.
    EXPECT_EQ(find_stt_language("Chinese"), &stt_catalog_table()[8]);  // a reference into the one table
}

// Archs 0 to 5 get their name in parentheses, and any other value, negative ones included, prints
// as the bare number.
TEST(ModelCatalog, ModelArchNames) {
    struct Case {
        int32_t arch;
        std::string name;
    };
    const Case cases[] = {{0, "0 (TINY)"},           {1, "1 (BASE)"},           {2, "2 (TINY_STREAMING)"},
                          {3, "3 (BASE_STREAMING)"}, {4, "4 (SMALL_STREAMING)"}, {5, "5 (MEDIUM_STREAMING)"},
                          {6, "6"},                  {9, "9"},                  {-1, "-1"}};
    for (const auto& c : cases) EXPECT_EQ(model_arch_name(c.arch), c.name);
}

// stt_dependencies returns an empty string on success, or a reason otherwise. An unknown language
// is quoted as it was given ("FR"), and an unknown arch is followed by the language's supported
// archs in catalog order.
TEST(ModelCatalog, SttDependencyReasons) {
    struct Case {
        std::string language;
        std::optional<int32_t> arch;
        std::string reason;
    };
    // A language with no arch takes its default model and succeeds; "uk" with 7 prints the arch
    // bare because 7 has no name.
    const Case cases[] = {
        {"En", std::nullopt, ""},
        {"English", 5, ""},
        {"uk", 7, "language \"uk\" has no model_arch 7; supported architectures: 1 (BASE)"},
        {"fr", std::nullopt, "unknown language \"fr\""},
        {"FR", 1, "unknown language \"FR\""},
        {"ko", 2, "language \"ko\" has no model_arch 2 (TINY_STREAMING); supported architectures: 0 (TINY)"},
        {"en", 3,
         "language \"en\" has no model_arch 3 (BASE_STREAMING); supported architectures: 5 (MEDIUM_STREAMING), "
         "4 (SMALL_STREAMING), 1 (BASE), 2 (TINY_STREAMING), 0 (TINY)"},
    };
    for (const auto& c : cases) EXPECT_EQ(stt_dependencies(c.language, c.arch), c.reason) << c.language;
}

TEST(ModelCatalog, SttModelFiles) {
    const Names plain = {"encoder_model.ort", "decoder_model_merged.ort", "tokenizer.bin"};
    const Names streaming = {"adapter.ort",          "cross_kv.ort",          "decoder_kv.ort", "encoder.ort",
                             "frontend.model.ort",   "frontend.weights.ort", "streaming_config.json",
                             "tokenizer.bin"};
    // Copies the list and appends one name, for the cases that add a word-time decoder.
    const auto with = [](Names names, const char* extra) {
        names.push_back(extra);
        return names;
    };
    struct Case {
        const char* query;
        int32_t arch;
        bool word_timestamps;
        Names files;
    };
    // Archs 2 and 4 here, and 5 in the manifest test, take the streaming list, while 0, 1, 6 and
    // -1 take the plain one. Word times add a decoder only for English: the attention decoder for
    // plain models and the kv-attention decoder for streaming ones.
    const Case cases[] = {
        {"en", 1, true, with(plain, "decoder_with_attention.ort")},
        {"English", 0, true, with(plain, "decoder_with_attention.ort")},  // the entry's code counts
        {"ja", 1, true, plain},
        {"en", 4, false, streaming},
        {"en", 2, true, with(streaming, "decoder_kv_with_attention.ort")},
        {"de", 4, true, streaming},
        {"en", 6, false, plain},
        {"en", -1, false, plain},
    };
    for (const auto& c : cases) {
        const SttLanguageEntry* language = find_stt_language(c.query);
        ASSERT_NE(language, nullptr);
        EXPECT_EQ(stt_model_files(*language, c.arch, c.word_timestamps), c.files) << c.query << " " << c.arch;
    }
}

// One embedding model, found only by its exact, case-sensitive name, with a pointer into
// embedding_models() returned.
TEST(ModelCatalog, EmbeddingModels) {
    const auto catalog = embedding_catalog();
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog[0].name, "embeddinggemma-300m");
    EXPECT_EQ(catalog[0].english_name, "Embedding Gemma 300M");
    EXPECT_EQ(catalog[0].download_url, kBase + "/embeddinggemma-300m");
    EXPECT_EQ(catalog[0].variants, (Names{"q4", "q8"}));
    EXPECT_EQ(catalog[0].default_variant, "q4");
    EXPECT_EQ(find_embedding_catalog_entry("embeddinggemma-300m"), &embedding_models()[0]);
    EXPECT_EQ(find_embedding_catalog_entry("EmbeddingGemma-300m"), nullptr);
    EXPECT_EQ(find_embedding_catalog_entry(""), nullptr);

    struct Case {
        std::string variant;
        Names files;
        bool removed;
    };
    // Only lowercase "q4" and "q8" give files. Removed variants get a message, while other unknown
    // text, including "FP16" in capitals and the empty string, gets neither files nor a message.
    const Case cases[] = {{"q4", {"model_q4.ort", "tokenizer.bin"}, false},
                          {"q8", {"model_quantized.ort", "tokenizer.bin"}, false},
                          {"Q4", {}, false},
                          {"fp16", {}, true},
                          {"fp32", {}, true},
                          {"q4f16", {}, true},
                          {"FP16", {}, false},
                          {"", {}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(embedding_variant_files(c.variant), c.files) << c.variant;
        // The message quotes the variant exactly as given.
        const std::string expected = c.removed ? "The \"" + c.variant +
                                                     "\" embedding model variant is no longer supported. Use \"q4\" "
                                                     "(the default) or \"q8\"."
                                               : "";
        EXPECT_EQ(removed_embedding_variant_message(c.variant), expected) << c.variant;
    }
}

// The spelling model exists only for English, and the diarization files come in a fixed order.
TEST(ModelCatalog, SpellingAndDiarizationModels) {
    const auto& spelling = spelling_model_files();
    ASSERT_EQ(spelling.size(), 1u);
    EXPECT_EQ(spelling[0].language, "en");
    EXPECT_EQ(spelling[0].base_url, kBase + "/spelling-en");
    EXPECT_EQ(spelling[0].files, (Names{"spelling_cnn.ort", "spelling_cnn_meta.json"}));
    EXPECT_EQ(diarization_model_url(), kBase + "/diarization-community1");
    EXPECT_EQ(diarization_model_files(), (Names{"segmentation.ort", "embedding.ort"}));
}

}  // namespace
}  // namespace wexhollow
