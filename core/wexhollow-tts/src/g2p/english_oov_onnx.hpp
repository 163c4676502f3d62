#pragma once
// The sequence-to-sequence network that reads English words the dictionary
// lacks: characters in, phoneme tokens out, decoded greedily with one whole
// run of the graph per phoneme. Its vocabularies and lengths come from
// onnx-config.json.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "ort-utils/ort_wrappers.hpp"

namespace wexhollow_tts {

// The longest sequence either side of the model may ask for, and the largest
// phoneme id (the id table is sized by it): larger values are refused.
inline constexpr int64_t kMaxOovSequenceLength = 4096;
inline constexpr int64_t kMaxOovVocabularyId = (1 << 20) - 1;

struct OnnxOovConfig {
    std::unordered_map<std::string, int64_t> char_to_id;
    std::unordered_map<std::string, int64_t> phoneme_to_id;
    std::vector<std::string> id_to_phoneme;
    int32_t max_seq_len = 0;
    int32_t max_phoneme_len = 0;
    int64_t char_pad_id = 0;
    int64_t bos_id = 0;
    int64_t eos_id = 0;
    int64_t phoneme_pad_id = 0;
};

// Refuses another schema version or model kind, naming the origin.
void check_onnx_config_schema(const nlohmann::json& json, const std::string& expected_kind,
                              const std::string& origin);
OnnxOovConfig parse_onnx_config(const nlohmann::json& json, const std::string& origin);
// onnx-config.json beside the model file.
OnnxOovConfig load_onnx_config(const std::filesystem::path& model_path);
nlohmann::json read_json_file(const std::filesystem::path& path);
// Token to id; an id that is not a whole number of 64 bits is refused, naming the origin.
std::unordered_map<std::string, int64_t> json_vocab_map(const nlohmann::json& object, const std::string& origin);
// Indexed by id (largest id + 1 entries, holes empty).
std::vector<std::string> vocab_ids_to_tokens(const std::unordered_map<std::string, int64_t>& vocab,
                                             const std::string& origin = "onnx-config");

class EnglishOovOnnx {
public:
    EnglishOovOnnx(const Ort::Env& env, const std::filesystem::path& model_path,
                   const std::vector<std::string>& ort_providers, const std::string& coreml_cache_dir);
    // The bytes are not needed after the constructor.
    EnglishOovOnnx(const Ort::Env& env, const std::vector<uint8_t>& model_bytes, const nlohmann::json& config,
                   const std::vector<std::string>& ort_providers, const std::string& coreml_cache_dir);

    // The phoneme tokens of the word (possibly none). Throws on a missing
    // "<unk>", a failed run or logits of another type, rank or length.
    std::vector<std::string> predict(const std::string& word) const;

    const OnnxOovConfig& config() const { return config_; }

private:
    OnnxOovConfig config_;
    Ort::Session session_{nullptr};
    Ort::MemoryInfo memory_{nullptr};
};

}  // namespace wexhollow_tts
