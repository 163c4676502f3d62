/*
 * Holds the fixed tables of downloadable models: speech-to-text languages with their architectures
 * and folders, one embedding model, one spelling model and the diarization folder. Each table is a
 * function-local static built on first use from model_base_url(), so the base address is built
 * before any table that uses it. Lookups are linear scans that return null or an empty result when
 * nothing matches. stt_model_files, embedding_variant_files and diarization_model_files give the
 * file names that download_manifest.cpp joins onto these folders.
 */
#include "catalog/model_catalog.hpp"

#include "wexhollow-utils/string_utils.hpp"

#ifndef WEXHOLLOW_DOWNLOAD_HOST
#error "WEXHOLLOW_DOWNLOAD_HOST must name the model download host"
#endif

namespace wexhollow {
namespace {

// One language as written in the source table: each pair is an architecture number and a folder
// path relative to model_base_url().
struct SttRow {
    const char* code;
    const char* english_name;
    std::vector<std::pair<int32_t, const char*>> models;
};

std::vector<SttLanguageEntry> build_stt_catalog() {
    // The streaming folders end in a dated quantisation; Japanese's is a day older.
    const std::vector<SttRow> rows = {
        {"ar", "Arabic", {{2, "/tiny-streaming-ar/quantized_26_08_24"}, {1, "/base-ar/quantized/base-ar"}}},
        {"es", "Spanish",
         {{4, "/small-streaming-es/quantized_26_08_24"},
          {2, "/tiny-streaming-es/quantized_26_08_24"},
          {1, "/base-es/quantized/base-es"}}},
        {"de", "German", {{4, "/small-streaming-de/quantized_26_08_24"}, {2, "/tiny-streaming-de/quantized_26_08_24"}}},
        {"en", "English",
         {{5, "/medium-streaming-en/quantized_26_11_02"},
          {4, "/small-streaming-en/quantized_26_11_02"},
          {1, "/base-en/quantized/base-en"},
          {2, "/tiny-streaming-en/quantized_26_11_02"},
          {0, "/tiny-en/quantized/tiny-en"}}},
        {"ja", "Japanese",
         {{4, "/small-streaming-ja/quantized_26_08_23"},
          {2, "/tiny-streaming-ja/quantized_26_08_23"},
          {1, "/base-ja/quantized/base-ja"},
          {0, "/tiny-ja/quantized/tiny-ja"}}},
        {"ko", "Korean", {{0, "/tiny-ko/quantized/tiny-ko"}}},
        {"vi", "Vietnamese", {{2, "/tiny-streaming-vi/quantized_26_08_24"}, {1, "/base-vi/quantized/base-vi"}}},
        {"uk", "Ukrainian", {{1, "/base-uk/quantized/base-uk"}}},
        {"zh", "Chinese", {{2, "/tiny-streaming-zh/quantized_26_08_24"}, {1, "/base-zh/quantized/base-zh"}}},
        {"tl", "Tagalog", {{2, "/tiny-streaming-tl/quantized_26_08_24"}}},
    };
    std::vector<SttLanguageEntry> table;
    table.reserve(rows.size());
    for (const auto& row : rows) {
        SttLanguageEntry entry{row.code, row.english_name, {}};
        // Keeps each row's order, since the first model is the language's default; for English
        // that is architecture 5, at model_base_url() + "/medium-streaming-en/quantized_26_11_02".
        for (const auto& [arch, path] : row.models) entry.models.push_back({arch, model_base_url() + path});
        table.push_back(std::move(entry));
    }
    return table;
}

// Architectures 2 to 5 are the streaming ones, matching TINY_STREAMING through MEDIUM_STREAMING in
// model_arch_name.
bool is_streaming(int32_t model_arch) { return model_arch >= 2 && model_arch <= 5; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

const std::string& model_base_url() {
    static const std::string url = std::string("https://") + WEXHOLLOW_DOWNLOAD_HOST + "/model";
    return url;
}

const std::vector<SttLanguageEntry>& stt_catalog_table() {
    static const std::vector<SttLanguageEntry> table = build_stt_catalog();
    return table;
}

// Builds a fresh copy on each call; is_default is true only for each language's first model.
std::vector<SttCatalogLanguage> stt_catalog() {
    std::vector<SttCatalogLanguage> catalog;
    for (const auto& language : stt_catalog_table()) {
        SttCatalogLanguage out{language.code, language.english_name, {}};
        for (size_t i = 0; i < language.models.size(); ++i) {
            out.models.push_back({language.models[i].model_arch, language.models[i].download_url, i == 0});
        }
        catalog.push_back(std::move(out));
    }
    return catalog;
}

const SttLanguageEntry* find_stt_language(const std::string& query) {
    // Both passes compare against the lower-cased query, so "EN" and "english" both find "en".
    // Codes are tried before names, so a code always wins over a name.
    const std::string lowered = to_lower(query);
    const auto& table = stt_catalog_table();
    for (const auto& language : table) {
        if (language.code == lowered) return &language;
    }
    for (const auto& language : table) {
        if (to_lower(language.english_name) == lowered) return &language;
    }
    return nullptr;
}

std::string model_arch_name(int32_t model_arch) {
    static constexpr const char* kNames[] = {"TINY",           "BASE",           "TINY_STREAMING",
                                             "BASE_STREAMING", "SMALL_STREAMING", "MEDIUM_STREAMING"};
    std::string text = std::to_string(model_arch);
    // For example, 4 gives "4 (SMALL_STREAMING)", while 7 or -1 gives only the number.
    if (model_arch >= 0 && model_arch <= 5) text += std::string(" (") + kNames[model_arch] + ")";
    return text;
}

std::string stt_dependencies(const std::string& language, std::optional<int32_t> model_arch) {
    const SttLanguageEntry* entry = find_stt_language(language);
    if (!entry || entry->models.empty()) return "unknown language " + quoted(language);
    // With no architecture asked for, the language's default model serves it, so there is no
    // reason to report.
    if (!model_arch) return {};
    for (const auto& model : entry->models) {
        if (model.model_arch == *model_arch) return {};
    }
    // For example, "ko" with 2 gives: language "ko" has no model_arch 2 (TINY_STREAMING);
    // supported architectures: 0 (TINY).
    std::string reason = "language " + quoted(language) + " has no model_arch " + model_arch_name(*model_arch) +
                         "; supported architectures: ";
    for (size_t i = 0; i < entry->models.size(); ++i) {
        if (i) reason += ", ";
        reason += model_arch_name(entry->models[i].model_arch);
    }
    return reason;
}

std::vector<std::string> stt_model_files(const SttLanguageEntry& language, int32_t model_arch, bool word_timestamps) {
    // Only English gets the extra attention decoder used for word timestamps.
    const bool english = language.code == "en";
    if (is_streaming(model_arch)) {
        std::vector<std::string> files = {"adapter.ort",         "cross_kv.ort",         "decoder_kv.ort",
                                          "encoder.ort",         "frontend.model.ort",   "frontend.weights.ort",
                                          "streaming_config.json", "tokenizer.bin"};
        // A streaming English folder with word timestamps lists 9 files instead of 8.
        if (word_timestamps && english) files.push_back("decoder_kv_with_attention.ort");
        return files;
    }
    // Any number outside 2 to 5, including one that is not in the table, gets the three-file
    // non-streaming list.
    std::vector<std::string> files = {"encoder_model.ort", "decoder_model_merged.ort", "tokenizer.bin"};
    if (word_timestamps && english) files.push_back("decoder_with_attention.ort");
    return files;
}

const std::vector<EmbeddingModelEntry>& embedding_models() {
    // One model with variants q4 and q8; an empty variant from a caller means q4.
    static const std::vector<EmbeddingModelEntry> models = {
        {"embeddinggemma-300m", "Embedding Gemma 300M", model_base_url() + "/embeddinggemma-300m", {"q4", "q8"},
         "q4"},
    };
    return models;
}

std::vector<EmbeddingModelEntry> embedding_catalog() { return embedding_models(); }

const EmbeddingModelEntry* find_embedding_catalog_entry(const std::string& name) {
    for (const auto& model : embedding_models()) {
        if (model.name == name) return &model;
    }
    return nullptr;
}

// Any other variant gives an empty list, which embedding_dependency_groups treats as not served.
std::vector<std::string> embedding_variant_files(const std::string& variant) {
    if (variant == "q4") return {"model_q4.ort", "tokenizer.bin"};
    if (variant == "q8") return {"model_quantized.ort", "tokenizer.bin"};
    return {};
}

std::string removed_embedding_variant_message(const std::string& variant) {
    // Only these three names get a refusal; any other text, unknown ones included, gives "".
    if (variant != "fp32" && variant != "fp16" && variant != "q4f16") return {};
    return "The " + quoted(variant) + " embedding model variant is no longer supported. Use \"q4\" (the default) or \"q8\".";
}

const std::vector<SpellingModelEntry>& spelling_model_files() {
    static const std::vector<SpellingModelEntry> models = {
        {"en", model_base_url() + "/spelling-en", {"spelling_cnn.ort", "spelling_cnn_meta.json"}},
    };
    return models;
}

// No slash at the end; dependency_group adds the slash before each file name.
std::string diarization_model_url() { return model_base_url() + "/diarization-community1"; }

const std::vector<std::string>& diarization_model_files() {
    static const std::vector<std::string> files = {"segmentation.ort", "embedding.ort"};
    return files;
}

}  // namespace wexhollow
