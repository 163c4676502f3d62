// The catalogue and model dependency exports: the documents they write, the
// options they read and the lines of a refusal.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/wexhollow-c-api/export_documents.hpp"
#include "wexhollow-c-api/dependency_json.hpp"
#include "support/model_downloads.hpp"

namespace wexhollow {
namespace {

using test::Document;
using test::document_of;
using ::testing::HasSubstr;
using Json = nlohmann::json;
using Names = std::vector<std::string>;

using test::model_downloads::kBase;

// Passes the vector's own array and count to the export. document_of gathers the result code, the
// written text, standard error and whether a buffer was handed out.
Document stt(const char* language, std::vector<option_t> options = {}) {
    return document_of([&](char** out) {
        return wexhollow_get_stt_dependencies(language, options.data(), options.size(), out);
    });
}

Document embedding(const char* name, std::vector<option_t> options = {}) {
    return document_of([&](char** out) {
        return wexhollow_get_embedding_dependencies(name, options.data(), options.size(), out);
    });
}

// Names of one group's files, in manifest order. at() throws on an absent key, which fails the
// test.
Names file_names(const Json& group) {
    Names names;
    for (const auto& file : group.at("files")) names.push_back(file.at("name"));
    return names;
}

// The file set of a streaming model group, in the order the manifest lists it (alphabetical here).
const Names kStreaming = {"adapter.ort",          "cross_kv.ort",          "decoder_kv.ort", "encoder.ort",
                          "frontend.model.ort",   "frontend.weights.ort",  "streaming_config.json",
                          "tokenizer.bin"};

TEST(CatalogExports, SpeechToTextCatalogue) {
    // The catalogue export takes only the output pointer, so document_of is given the function
    // itself.
    const Document doc = document_of(wexhollow_get_stt_catalog);
    ASSERT_EQ(doc.code, 0);
    EXPECT_TRUE(doc.err.empty());
    const Json json = Json::parse(doc.text);
    const Json& languages = json.at("languages");
    // Ten languages ordered by code, with English the fourth.
    ASSERT_EQ(languages.size(), 10u);
    EXPECT_EQ(languages[0].at("code"), "ar");
    EXPECT_EQ(languages[0].at("english_name"), "Arabic");
    EXPECT_EQ(languages[0].at("models")[0].at("model_arch"), 2);
    const Json& en = languages[3];
    EXPECT_EQ(en.at("code"), "en");
    std::vector<int> archs;
    std::vector<bool> defaults;
    for (const auto& model : en.at("models")) {
        archs.push_back(model.at("model_arch"));
        defaults.push_back(model.at("is_default"));
    }
    // English lists its architectures in the same order the unknown-architecture refusal uses
    // below, and only the first is marked as the default.
    EXPECT_EQ(archs, (std::vector<int>{5, 4, 1, 2, 0}));
    EXPECT_EQ(defaults, (std::vector<bool>{true, false, false, false, false}));
    // Keys in their fixed order, no blanks.
    EXPECT_THAT(doc.text, HasSubstr("{\"languages\":[{\"code\":\"ar\",\"english_name\":\"Arabic\",\"models\":[{"
                                    "\"model_arch\":2,\"download_url\":\"" +
                                    kBase + "/tiny-streaming-ar/quantized_26_08_24\",\"is_default\":true},"));
}

TEST(CatalogExports, EmbeddingCatalogueWrittenWhole) {
    const Document doc = document_of(wexhollow_get_embedding_catalog);
    ASSERT_EQ(doc.code, 0);
    // The whole text is compared, so key order and the lack of spaces are fixed, not only the
    // parsed content.
    EXPECT_EQ(doc.text, "{\"models\":[{\"name\":\"embeddinggemma-300m\",\"english_name\":\"Embedding Gemma 300M\","
                        "\"download_url\":\"" +
                            kBase + "/embeddinggemma-300m\",\"variants\":[\"q4\",\"q8\"],\"default_variant\":\"q4\"}]}");
}

TEST(CatalogExports, DiarizationManifestWrittenWhole) {
    const Document doc = document_of(wexhollow_get_diarization_dependencies);
    ASSERT_EQ(doc.code, 0);
    const std::string base = kBase + "/diarization-community1";
    // Sizes and checksums are literals here, so any change to the hosted files must change this
    // text too.
    EXPECT_EQ(doc.text, "{\"groups\":[{\"base_url\":\"" + base + "\",\"files\":[{\"name\":\"segmentation.ort\",\"url\":\"" +
                            base + "/segmentation.ort\",\"size\":1594080,\"checksum\":\"hcqhEA==\",\"checksum_type\":"
                                   "\"crc32c\"},{\"name\":\"embedding.ort\",\"url\":\"" +
                            base + "/embedding.ort\",\"size\":6975920,\"checksum\":\"r5LVbQ==\",\"checksum_type\":"
                                   "\"crc32c\"}]}]}");
}

TEST(CatalogExports, ManifestAndVoiceWritersKeepTheirShapes) {
    DependencyGroup unknown{"https://h/tts/", {{"a\"b", "https://h/tts/a", -1, "", ""}}, "clone_asr"};
    DependencyGroup empty{"https://h/x", {}, ""};
    // A size of -1 is written as null, and the quote in the name is escaped. role appears only
    // when it is nonempty, and sits between base_url and files. A group with no files keeps an
    // empty array.
    EXPECT_EQ(dependency_manifest_json({unknown, empty}),
              "{\"groups\":[{\"base_url\":\"https://h/tts/\",\"role\":\"clone_asr\",\"files\":[{\"name\":\"a\\\"b\","
              "\"url\":\"https://h/tts/a\",\"size\":null,\"checksum\":\"\",\"checksum_type\":\"\"}]},"
              "{\"base_url\":\"https://h/x\",\"files\":[]}]}");
    EXPECT_EQ(dependency_manifest_json({}), "{\"groups\":[]}");
    EXPECT_EQ(tts_voices_json({}), "{}");
    // Keys come out in the order given, and duplicates stay as separate members. Each voice's bool
    // picks the state found or missing.
    EXPECT_EQ(tts_voices_json({{"en-us", {{"kokoro_af", true}, {"zipvoice_x", false}}}, {"en-us", {}}}),
              "{\"en-us\":[{\"id\":\"kokoro_af\",\"state\":\"found\"},{\"id\":\"zipvoice_x\",\"state\":\"missing\"}],"
              "\"en-us\":[]}");
    // An ill-formed language key still gives readable JSON.
    EXPECT_TRUE(Json::accept(tts_voices_json({{"\xff", {}}})));
}

TEST(CatalogExports, SpeechToTextDependencies) {
    // The language is trimmed before lookup. The plain request gives one group that has no role
    // key.
    const Document plain = stt(" en ");
    ASSERT_EQ(plain.code, 0) << plain.err;
    const Json json = Json::parse(plain.text);
    ASSERT_EQ(json.at("groups").size(), 1u);
    const Json& group = json.at("groups")[0];
    EXPECT_EQ(group.at("base_url"), kBase + "/medium-streaming-en/quantized_26_11_02");
    EXPECT_FALSE(group.contains("role"));
    EXPECT_EQ(file_names(group), kStreaming);

    // Full language names and capitalised, hyphenated keys are accepted. With both options, the
    // first group ends with the attention decoder, and a spelling group follows as the second.
    const Document spelled = stt("English", {{"Include-Spelling", "TRUE"}, {"word_timestamps", "1"}});
    ASSERT_EQ(spelled.code, 0) << spelled.err;
    const Json both = Json::parse(spelled.text).at("groups");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(file_names(both[0]).back(), "decoder_kv_with_attention.ort");
    EXPECT_EQ(both[0].at("files").back().at("size"), 146971752);
    EXPECT_EQ(both[1].at("base_url"), kBase + "/spelling-en");

    // The three spelling options set one flag; the last decides.
    const Document off = stt("en", {{"spelling", "true"}, {"spelling_model_path", " \t"}});
    ASSERT_EQ(off.code, 0);
    EXPECT_EQ(Json::parse(off.text).at("groups").size(), 1u);
    // model_arch " 0 " is trimmed to 0 and selects the tiny model. A nonempty spelling path turns
    // spelling on, and the all-null pair causes no refusal.
    const Document path = stt("en", {{"spelling_model_path", "x.ort"}, {"model_arch", " 0 "}, {nullptr, nullptr}});
    ASSERT_EQ(path.code, 0);
    EXPECT_EQ(Json::parse(path.text).at("groups")[0].at("base_url"), kBase + "/tiny-en/quantized/tiny-en");
    EXPECT_EQ(Json::parse(path.text).at("groups").size(), 2u);

    // For Japanese the spelling flag adds no group.
    const Document ja = stt("ja", {{"spelling", "1"}});
    ASSERT_EQ(ja.code, 0);
    EXPECT_EQ(Json::parse(ja.text).at("groups").size(), 1u);
}

TEST(CatalogExports, SpeechToTextRefusals) {
    const struct {
        const char* language;
        std::vector<option_t> options;
        int32_t code;
        std::string line;
    } cases[] = {
        {"en", {{"model_arch", "abc"}}, -3, "wexhollow_get_stt_dependencies: invalid model_arch \"abc\""},
        {"en", {{"model_arch", ""}}, -3, "wexhollow_get_stt_dependencies: invalid model_arch \"\""},
        {"en", {{"model_arch", "2147483648"}}, -3, "invalid model_arch \"2147483648\""},
        {"en", {{"model_arch", "99"}}, -3,
         "wexhollow_get_stt_dependencies: language \"en\" has no model_arch 99; supported architectures: 5 "
         "(MEDIUM_STREAMING), 4 (SMALL_STREAMING), 1 (BASE), 2 (TINY_STREAMING), 0 (TINY)"},
        {"en", {{"spelling", "yes"}}, -1,
         "wexhollow_get_stt_dependencies failed: Invalid boolean string: 'yes'"},
        {"fr", {}, -3, "wexhollow_get_stt_dependencies: unknown language \"fr\""},
        {" \t", {{"model_arch", "abc"}}, -3, "wexhollow_get_stt_dependencies: language must not be empty"},
        {nullptr, {}, -3, "wexhollow_get_stt_dependencies: language must not be empty"},
    };
    // Refusals return -3 for bad arguments, and -1 when an exception, here the bad boolean,
    // reaches the guard. The blank-language case also carries a bad model_arch, which shows that
    // the language is checked first. No case hands out a buffer.
    for (const auto& c : cases) {
        // Labels each failure with the case's expected line.
        SCOPED_TRACE(c.line);
        const Document doc = stt(c.language, c.options);
        EXPECT_EQ(doc.code, c.code);
        EXPECT_FALSE(doc.handed_out);
        EXPECT_THAT(doc.err, HasSubstr(c.line + "\n"));
    }
}

TEST(CatalogExports, EmbeddingDependencies) {
    const struct {
        const char* name;
        std::vector<option_t> options;
        Names files;
    } served[] = {
        {nullptr, {}, {"model_q4.ort", "tokenizer.bin"}},
        {" embeddinggemma-300m ", {{"model_variant", " q8 "}}, {"model_quantized.ort", "tokenizer.bin"}},
        {"", {{"Variant", "q8"}, {"model-variant", ""}}, {"model_q4.ort", "tokenizer.bin"}},
    };
    // A null or empty name means the default model, and the name is trimmed. Variant q8 selects
    // model_quantized.ort; the third case ends with q4 files even though Variant says q8.
    for (const auto& c : served) {
        const Document doc = embedding(c.name, c.options);
        ASSERT_EQ(doc.code, 0) << doc.err;
        EXPECT_EQ(file_names(Json::parse(doc.text).at("groups")[0]), c.files);
    }
    const struct {
        const char* name;
        std::vector<option_t> options;
        std::string line;
    } refused[] = {
        {nullptr, {{"variant", "Q8"}},
         "wexhollow_get_embedding_dependencies: unknown model \"embeddinggemma-300m\" or variant \"Q8\""},
        {"EMBEDDINGGEMMA-300M", {},
         "wexhollow_get_embedding_dependencies: unknown model \"EMBEDDINGGEMMA-300M\" or variant \"\""},
        // The removed variant is explained before the name is looked at.
        {"nobody", {{"variant", "fp32"}},
         "The \"fp32\" embedding model variant is no longer supported. Use \"q4\" (the default) or \"q8\"."},
    };
    // Names and variants are matched case-sensitively. A null name is reported as the default
    // model's name. An fp32 variant is refused with its own message even when the name is unknown.
    for (const auto& c : refused) {
        const Document doc = embedding(c.name, c.options);
        EXPECT_EQ(doc.code, -3) << c.line;
        EXPECT_FALSE(doc.handed_out);
        EXPECT_THAT(doc.err, HasSubstr(c.line + "\n"));
    }
}

TEST(CatalogExports, MissingOutputOrOptionsAreRefusedUntouched) {
    // A null output pointer, or null options with a nonzero count, gives -3 before anything is
    // written. out still points at the sentinel, and nothing reaches standard error.
    std::string err = test::stderr_of([] {
        EXPECT_EQ(wexhollow_get_stt_catalog(nullptr), -3);
        EXPECT_EQ(wexhollow_get_embedding_catalog(nullptr), -3);
        EXPECT_EQ(wexhollow_get_diarization_dependencies(nullptr), -3);
        EXPECT_EQ(wexhollow_get_stt_dependencies("en", nullptr, 0, nullptr), -3);
        EXPECT_EQ(wexhollow_get_embedding_dependencies(nullptr, nullptr, 0, nullptr), -3);
        char sentinel = 's';
        char* out = &sentinel;
        EXPECT_EQ(wexhollow_get_stt_dependencies("en", nullptr, 2, &out), -3);
        EXPECT_EQ(wexhollow_get_embedding_dependencies(nullptr, nullptr, 2, &out), -3);
        EXPECT_EQ(out, &sentinel);
    });
    EXPECT_TRUE(err.empty()) << err;
}

}  // namespace
}  // namespace wexhollow
