// The built-in download manifest and the dependency groups built over it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/download_manifest.hpp"
#include "catalog/model_catalog.hpp"
#include "support/model_downloads.hpp"

namespace wexhollow {
namespace {

using Names = std::vector<std::string>;

using test::model_downloads::kBase;

Names names_of(const DependencyGroup& group) {
    Names names;
    for (const auto& file : group.files) names.push_back(file.name);
    return names;
}

// Checks the whole table at once: the row count, the shared prefix, a strict order and the form of
// each row's size and checksum.
TEST(DownloadManifest, RowsAreSortedByteForByteUnderTheModelBase) {
    const auto rows = download_manifest();
    // The count has to change with the table, and the last test ties it to the number of distinct
    // addresses the group builders can name.
    ASSERT_EQ(rows.size(), 146u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].url));
        // Compares the first kBase.size() + 1 characters with the base plus a slash, so a row must
        // sit in a folder under the base, not just start with its text.
        EXPECT_EQ(rows[i].url.substr(0, kBase.size() + 1), kBase + "/");
        if (i) {
            // Strictly less than the row before, so the rows are in character order and no address
            // appears twice.
            EXPECT_LT(rows[i - 1].url, rows[i].url);
        }
        // A known row has a size and a CRC-32C in Base64; an unknown one neither.
        if (rows[i].size >= 0) {
            // A 4-byte CRC-32C in Base64 takes 8 characters, and the last group holds one byte, so
            // it ends in two padding characters.
            EXPECT_EQ(rows[i].checksum_type, "crc32c");
            EXPECT_EQ(rows[i].checksum.size(), 8u);
            EXPECT_EQ(rows[i].checksum.substr(6), "==");
        } else {
            // An unmeasured row is marked by exactly -1, with both checksum fields empty; any
            // other negative size fails here.
            EXPECT_EQ(rows[i].size, -1);
            EXPECT_TRUE(rows[i].checksum.empty());
            EXPECT_TRUE(rows[i].checksum_type.empty());
        }
    }
    // These two rows pin both ends of the sorted table; the lookup test builds misses just outside
    // them.
    EXPECT_EQ(rows.front().url, kBase + "/base-ar/quantized/base-ar/decoder_model_merged.ort");
    EXPECT_EQ(rows.back().url, kBase + "/tiny-streaming-zh/quantized_26_08_24/tokenizer.bin");
}

// A lookup matches only the exact text, with no case folding or slash cleanup, and a prefix or a
// longer address never counts.
TEST(DownloadManifest, LookupTakesTheAddressExactlyAsGiven) {
    const std::string meta = kBase + "/spelling-en/spelling_cnn_meta.json";
    const DownloadFileInfo found = manifest_lookup(meta);
    EXPECT_EQ(found.size, 622);
    EXPECT_EQ(found.checksum, "/G7lyg==");
    EXPECT_EQ(found.checksum_type, "crc32c");

    // The short first-row name sorts just before the first row, and "tokenizer.binx" sorts just
    // after the last row, so both ends of the search get a miss.
    const std::string misses[] = {
        kBase + "/spelling-en/Spelling_cnn_meta.json",
        kBase + "/spelling-en//spelling_cnn_meta.json",
        meta + "/",
        "/spelling-en/spelling_cnn_meta.json",
        meta.substr(0, meta.size() - 1),  // a prefix of a row
        "",
        kBase + "/base-ar/quantized/base-ar/decoder_model_merged.or",   // before the first row
        kBase + "/tiny-streaming-zh/quantized_26_08_24/tokenizer.binx",  // after the last
        kBase + "/zzz",
    };
    for (const std::string& address : misses) {
        SCOPED_TRACE(address);
        const DownloadFileInfo info = manifest_lookup(address);
        // A miss gives the same empty form as an unmeasured row, so manifest_lookup cannot tell
        // them apart; find_manifest_row can, because it returns nullptr only when there is no row.
        EXPECT_EQ(info.size, -1);
        EXPECT_TRUE(info.checksum.empty());
        EXPECT_TRUE(info.checksum_type.empty());
        EXPECT_EQ(find_manifest_row(address), nullptr);
    }
}

TEST(DownloadManifest, SearchFindsTheFirstAndLastRows) {
    // The first and last rows are the edges of the search range, which are the easiest places to
    // lose a row.
    for (const auto& row : {download_manifest().front(), download_manifest().back()}) {
        const DownloadManifestEntry* found = find_manifest_row(row.url);
        ASSERT_NE(found, nullptr) << row.url;
        EXPECT_EQ(found->url, row.url);
    }
    // Every row is found by its own address.
    for (const auto& row : download_manifest()) EXPECT_EQ(find_manifest_row(row.url), &row) << row.url;
}

TEST(DownloadManifest, RepeatedFilesShareTheirValues) {
    const char* tokenizers[] = {"/medium-streaming-en/quantized_26_11_02", "/small-streaming-en/quantized_26_11_02",
                                "/base-en/quantized/base-en",              "/tiny-streaming-en/quantized_26_11_02",
                                "/tiny-en/quantized/tiny-en",              "/base-ar/quantized/base-ar",
                                "/base-ja/quantized/base-ja",              "/tiny-ja/quantized/tiny-ja",
                                "/tiny-ko/quantized/tiny-ko",              "/base-uk/quantized/base-uk",
                                "/base-vi/quantized/base-vi",              "/base-zh/quantized/base-zh"};
    for (const char* folder : tokenizers) {
        const DownloadFileInfo info = manifest_lookup(kBase + folder + "/tokenizer.bin");
        EXPECT_EQ(info.size, 249974) << folder;
        EXPECT_EQ(info.checksum, "B7s10Q==") << folder;
    }
    for (const char* language : {"ar", "de", "es", "tl", "vi", "zh"}) {
        const DownloadFileInfo info =
            manifest_lookup(kBase + "/tiny-streaming-" + language + "/quantized_26_08_24/streaming_config.json");
        EXPECT_EQ(info.size, 509) << language;
        EXPECT_EQ(info.checksum, "wH/VeA==") << language;
    }
    // The ja config sits in a folder with a different date but shares the checksum, while the en
    // config differs, so the rows are not all copies of one value.
    EXPECT_EQ(manifest_lookup(kBase + "/tiny-streaming-ja/quantized_26_08_23/streaming_config.json").checksum,
              "wH/VeA==");
    EXPECT_EQ(manifest_lookup(kBase + "/tiny-streaming-en/quantized_26_11_02/streaming_config.json").checksum,
              "HGL0Ug==");
}

// dependency_group joins the base, one "/" and each name without cleaning them up, then fills each
// file from manifest_lookup.
TEST(DependencyGroups, FileAddressesJoinBaseAndNameWithOneSlash) {
    // A name with no row still yields a file, with size -1, rather than being dropped.
    const DependencyGroup group = dependency_group(kBase + "/spelling-en", {"spelling_cnn_meta.json", "nope.bin"});
    EXPECT_EQ(group.base_url, kBase + "/spelling-en");
    EXPECT_TRUE(group.role.empty());
    ASSERT_EQ(group.files.size(), 2u);
    EXPECT_EQ(group.files[0].url, kBase + "/spelling-en/spelling_cnn_meta.json");
    EXPECT_EQ(group.files[0].size, 622);
    EXPECT_EQ(group.files[1].size, -1);

    // A base that ends in a slash gives a doubled slash, which misses the manifest, so the file
    // has no size or checksum.
    const DependencyGroup slashed = dependency_group(kBase + "/spelling-en/", {"spelling_cnn_meta.json"});
    EXPECT_EQ(slashed.files[0].url, kBase + "/spelling-en//spelling_cnn_meta.json");
    EXPECT_EQ(slashed.files[0].size, -1);
    EXPECT_TRUE(slashed.files[0].checksum.empty());
}

TEST(DependencyGroups, SpeechToTextModelsAndTheSpellingModel) {
    // "EN" with no arch resolves the language without regard to case and takes its default model,
    // which is the medium streaming folder.
    const auto en = stt_dependency_groups("EN", std::nullopt, true, true);
    ASSERT_TRUE(en);
    ASSERT_EQ(en->size(), 2u);
    EXPECT_EQ((*en)[0].base_url, kBase + "/medium-streaming-en/quantized_26_11_02");
    EXPECT_EQ(names_of((*en)[0]),
              (Names{"adapter.ort", "cross_kv.ort", "decoder_kv.ort", "encoder.ort", "frontend.model.ort",
                     "frontend.weights.ort", "streaming_config.json", "tokenizer.bin",
                     "decoder_kv_with_attention.ort"}));
    // The file that word times add comes last, and its size is read from its manifest row.
    EXPECT_EQ((*en)[0].files.back().size, 146971752);
    EXPECT_EQ((*en)[1].base_url, kBase + "/spelling-en");
    EXPECT_EQ(names_of((*en)[1]), (Names{"spelling_cnn.ort", "spelling_cnn_meta.json"}));
    EXPECT_EQ((*en)[1].files[0].size, 1664920);

    // For ja only the model group comes back: the spelling model exists only for English, and word
    // times add no file for this language.
    const auto ja = stt_dependency_groups("ja", 0, true, true);
    ASSERT_TRUE(ja);
    ASSERT_EQ(ja->size(), 1u);
    EXPECT_EQ((*ja)[0].base_url, kBase + "/tiny-ja/quantized/tiny-ja");
    EXPECT_EQ(names_of((*ja)[0]), (Names{"encoder_model.ort", "decoder_model_merged.ort", "tokenizer.bin"}));

    // By English name; a model chosen by architecture; word times add nothing
    // to a non-English model.
    const auto tiny_en = stt_dependency_groups("english", 0, false, true);
    ASSERT_TRUE(tiny_en);
    EXPECT_EQ(names_of((*tiny_en)[0]).back(), "decoder_with_attention.ort");
    EXPECT_EQ((*tiny_en)[0].files.back().size, 30092072);

    // Each of these must come back as an empty optional rather than a throw: an arch the language
    // lacks, an unknown or empty language, and a leading space, which is not trimmed.
    const struct {
        const char* language;
        std::optional<int32_t> arch;
    } absent[] = {{"en", 3}, {"xx", std::nullopt}, {"", std::nullopt}, {"ko", 2}, {" en", std::nullopt}};
    for (const auto& c : absent)
        EXPECT_FALSE(stt_dependency_groups(c.language, c.arch, false, false)) << "'" << c.language << "'";
}

// An empty variant picks the default "q4". Variants and model names match only exactly and
// case-sensitively, and removed variants such as "fp16" are refused.
TEST(DependencyGroups, EmbeddingVariantsAndDiarization) {
    const auto q4 = embedding_dependency_groups("embeddinggemma-300m", "");
    ASSERT_TRUE(q4);
    ASSERT_EQ(q4->size(), 1u);
    EXPECT_EQ((*q4)[0].base_url, kBase + "/embeddinggemma-300m");
    EXPECT_EQ(names_of((*q4)[0]), (Names{"model_q4.ort", "tokenizer.bin"}));
    EXPECT_EQ((*q4)[0].files[0].size, 197683216);
    EXPECT_EQ((*q4)[0].files[1].size, 2578500);
    const auto q8 = embedding_dependency_groups("embeddinggemma-300m", "q8");
    ASSERT_TRUE(q8);
    EXPECT_EQ(names_of((*q8)[0]), (Names{"model_quantized.ort", "tokenizer.bin"}));
    EXPECT_EQ((*q8)[0].files[0].size, 309797160);
    for (const auto& [name, variant] : std::vector<std::pair<std::string, std::string>>{
             {"embeddinggemma-300m", "fp16"}, {"embeddinggemma-300m", "Q8"}, {"embeddinggema-300m", ""},
             {"EmbeddingGemma-300m", ""}}) {
        EXPECT_FALSE(embedding_dependency_groups(name, variant)) << name << " " << variant;
    }

    // The diarization builder takes no arguments and lists its files in a fixed order,
    // segmentation first.
    const auto diarization = diarization_dependency_groups();
    ASSERT_EQ(diarization.size(), 1u);
    EXPECT_EQ(diarization[0].base_url, kBase + "/diarization-community1");
    EXPECT_EQ(names_of(diarization[0]), (Names{"segmentation.ort", "embedding.ort"}));
    EXPECT_EQ(diarization[0].files[0].size, 1594080);
    EXPECT_EQ(diarization[0].files[1].size, 6975920);
}

// Gathers every group any builder can produce: each catalog language and model, with and without
// word times and with spelling on, plus both embedding variants and diarization.
TEST(DependencyGroups, EveryKnownFileCarriesItsChecksum) {
    std::vector<DependencyGroup> all = diarization_dependency_groups();
    for (const auto& language : stt_catalog())
        for (const auto& model : language.models)
            for (bool words : {false, true})
                if (auto groups = stt_dependency_groups(language.code, model.model_arch, true, words))
                    all.insert(all.end(), groups->begin(), groups->end());
    for (const char* variant : {"q4", "q8"}) {
        // Both variants are in the embedding catalog, so each optional here holds a value.
        const auto groups = embedding_dependency_groups("embeddinggemma-300m", variant);
        all.insert(all.end(), groups->begin(), groups->end());
    }
    // known counts only measured files, and it must end above zero so the checksum checks did run.
    size_t known = 0;
    // A set, so an address named by several groups, such as the same tokenizer with and without
    // word times, counts once.
    std::set<std::string> named;
    for (const auto& group : all) {
        for (const auto& file : group.files) {
            SCOPED_TRACE(file.url);
            named.insert(file.url);
            // Every file a builder names has its row, known or not yet measured.
            EXPECT_NE(find_manifest_row(file.url), nullptr);
            if (file.size < 0) continue;
            ++known;
            EXPECT_EQ(file.checksum_type, "crc32c");
            EXPECT_EQ(file.checksum.size(), 8u);
        }
    }
    // Every named address has a row, the rows have no duplicates, and the counts match, so the
    // rows and the nameable files correspond one to one.
    EXPECT_GT(known, 0u);
    // The rows are exactly the files the builders can name.
    EXPECT_EQ(named.size(), download_manifest().size());
}

}  // namespace
}  // namespace wexhollow
