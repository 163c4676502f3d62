#pragma once
// The EmbeddingGemma text embedder, run by llama.cpp in this process, on the
// CPU only; each text is one mean-pooled decode of at most 512 tokens.
#include <filesystem>
#include <memory>

#include "engine/world/embedder.hpp"

namespace wexhollow {

class LlamaEmbedder : public Embedder {
public:
    // Throws when the file is missing or will not load.
    explicit LlamaEmbedder(std::filesystem::path path);
    ~LlamaEmbedder() override;
    LlamaEmbedder(const LlamaEmbedder&) = delete;
    LlamaEmbedder& operator=(const LlamaEmbedder&) = delete;

    std::vector<float> embed(std::string_view text, bool is_query) override;
    int32_t dims() override;
    std::string describe() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The first of the known EmbeddingGemma files found in models/, ., ../models
// or ../../models (every folder for one file name before the next name), or
// an empty path.
std::filesystem::path find_embedding_model();

}  // namespace wexhollow
