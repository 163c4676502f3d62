#pragma once
// One embedding model behind a C handle, with the mutex that keeps it to one
// sentence at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gemma-embedding-model/embedding_model.hpp"

namespace wexhollow {

struct EmbeddingModelRequest {
    std::string model_path;
    int32_t model_arch = 0;
    std::string model_variant = "q4";
    const uint8_t* model_data = nullptr;
    uint64_t model_size = 0;
    const uint8_t* tokenizer_data = nullptr;
    uint64_t tokenizer_size = 0;
};

class EmbeddingModelSlot {
public:
    // Refuses a removed variant and an architecture other than 0; loads from
    // the bytes when there are some, else from the folder.
    explicit EmbeddingModelSlot(const EmbeddingModelRequest& request);

    std::vector<float> calculate_embedding(const std::string& sentence);
    float embedding_similarity(const std::vector<float>& a, const std::vector<float>& b);

private:
    std::unique_ptr<EmbeddingModel> model_;
    std::mutex mutex_;
};

// 0 for different lengths, empty vectors or a zero norm.
float cosine_similarity(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace wexhollow
