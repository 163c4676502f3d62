#pragma once
// The models the speech library knows without reading anything: the
// speech-to-text catalogue, the embedding model, the spelling model, the
// diarization models, and the files each kind of model folder holds. Tables
// are built once on first use and read-only afterwards; lookups that find
// nothing give nothing and never throw.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wexhollow {

// "https://<download host>/model", no slash at the end.
const std::string& model_base_url();

struct SttModelEntry {
    int32_t model_arch;
    std::string download_url;
};

struct SttLanguageEntry {
    std::string code;
    std::string english_name;
    std::vector<SttModelEntry> models;  // the first is the language's default
};

struct SttCatalogModel {
    int32_t model_arch;
    std::string download_url;
    bool is_default;
};

struct SttCatalogLanguage {
    std::string code;
    std::string english_name;
    std::vector<SttCatalogModel> models;
};

struct EmbeddingModelEntry {
    std::string name;
    std::string english_name;
    std::string download_url;
    std::vector<std::string> variants;
    std::string default_variant;
};

struct SpellingModelEntry {
    std::string language;
    std::string base_url;
    std::vector<std::string> files;
};

const std::vector<SttLanguageEntry>& stt_catalog_table();
std::vector<SttCatalogLanguage> stt_catalog();
// By code, then by English name, both compared lower-cased; not trimmed.
const SttLanguageEntry* find_stt_language(const std::string& query);
// "3 (BASE_STREAMING)"; a number outside 0 to 5 stands alone.
std::string model_arch_name(int32_t model_arch);
// Why no model is served for these arguments, or "" when one is.
std::string stt_dependencies(const std::string& language, std::optional<int32_t> model_arch);
std::vector<std::string> stt_model_files(const SttLanguageEntry& language, int32_t model_arch, bool word_timestamps);

const std::vector<EmbeddingModelEntry>& embedding_models();
std::vector<EmbeddingModelEntry> embedding_catalog();
// Byte for byte, letter case included.
const EmbeddingModelEntry* find_embedding_catalog_entry(const std::string& name);
std::vector<std::string> embedding_variant_files(const std::string& variant);
// The refusal of a variant that is no longer published, or "".
std::string removed_embedding_variant_message(const std::string& variant);

const std::vector<SpellingModelEntry>& spelling_model_files();

// The diarization models' folder and its files, in download order.
std::string diarization_model_url();
const std::vector<std::string>& diarization_model_files();

}  // namespace wexhollow
