#pragma once
// EmbeddingGemma in ORT format beside its tokenizer.bin: one text in, the
// network's sentence embedding out, scaled to unit length.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

#include "bin-tokenizer/bin_tokenizer.hpp"
#include "gemma-embedding-model/embedding_model.hpp"

namespace wexhollow {

struct GemmaEmbeddingConfig {
    int32_t embedding_dim = 768;
    int32_t max_seq_length = 2048;  // BOS and EOS included
    int32_t vocab_size = 262144;
    int32_t bos_token_id = 2;
    int32_t eos_token_id = 1;
    int32_t pad_token_id = 0;
};

class GemmaEmbeddingModel : public EmbeddingModel {
public:
    // Never fails: a runtime error is logged and the load then fails. Throws
    // OrtUnavailable when the runtime cannot be loaded at all.
    GemmaEmbeddingModel();
    ~GemmaEmbeddingModel() override;
    GemmaEmbeddingModel(const GemmaEmbeddingModel&) = delete;
    GemmaEmbeddingModel& operator=(const GemmaEmbeddingModel&) = delete;

    // 0 loaded; 1 refused (null folder, removed or unknown variant, only the
    // ONNX form present); -1 the session or the tokenizer failed. A null
    // variant is "q4".
    int load(const char* model_dir, const char* variant);
    // The buffers need not outlive the call. 1 for no network bytes.
    int load_from_memory(const void* model_data, size_t model_size, const void* tokenizer_data,
                         size_t tokenizer_size);
    int load_tokenizer(const std::string& path);
    int load_tokenizer_from_memory(const void* data, size_t size);

    std::vector<float> get_embeddings(const std::string& text) override;
    // BOS, the text's ids, EOS; at most max_seq_length, ending in EOS.
    std::vector<int64_t> tokenize(const std::string& text) const;
    std::vector<float> run_inference(const std::vector<int64_t>& ids, const std::vector<int64_t>& mask);

    const GemmaEmbeddingConfig& config() const { return config_; }
    bool loaded() const { return session_ != nullptr; }

private:
    const OrtApi* ort_api_ = nullptr;
    OrtEnv* env_ = nullptr;
    OrtSessionOptions* session_options_ = nullptr;
    OrtMemoryInfo* memory_info_ = nullptr;
    OrtSession* session_ = nullptr;
    GemmaEmbeddingConfig config_;
    std::unique_ptr<BinTokenizer> tokenizer_;
    std::mutex mutex_;
};

// Divides by the Euclidean length when it is above 0; a zero or NaN sum
// leaves the vector as it is.
void normalize_embedding(std::vector<float>& values);

}  // namespace wexhollow
