/*
 * Builds one embedding model at construction and sends every embedding and similarity call through
 * one mutex, so only one runs at a time. cosine_similarity is the plain cosine of two float
 * vectors.
 */
#include "embedding-slot/embedding_model_slot.hpp"

#include <cmath>
#include <stdexcept>

#include "catalog/model_catalog.hpp"
#include "gemma-embedding-model/gemma_embedding_model.hpp"

namespace wexhollow {

// Checks run in order: removed variant, then architecture, then loading. model_ is set only after
// a load succeeds, and any throw leaves no slot constructed.
EmbeddingModelSlot::EmbeddingModelSlot(const EmbeddingModelRequest& request) {
    const std::string removed = removed_embedding_variant_message(request.model_variant);
    if (!removed.empty()) throw std::runtime_error(removed);
    if (request.model_arch != 0) throw std::runtime_error("Unknown embedding model architecture");
    auto model = std::make_unique<GemmaEmbeddingModel>();
    // A null data pointer or a zero size selects loading from the path with the requested variant.
    if (!request.model_data || request.model_size == 0) {
        if (model->load(request.model_path.c_str(), request.model_variant.c_str()) != 0)
            throw std::runtime_error("Failed to load embedding model from: " + request.model_path);
    } else if (model->load_from_memory(request.model_data, request.model_size, request.tokenizer_data,
                                       request.tokenizer_size) != 0) {
        throw std::runtime_error("Failed to load embedding model from memory");
    }
    model_ = std::move(model);
}

std::vector<float> EmbeddingModelSlot::calculate_embedding(const std::string& sentence) {
    std::lock_guard lock(mutex_);
    return model_->get_embeddings(sentence);
}

float EmbeddingModelSlot::embedding_similarity(const std::vector<float>& a, const std::vector<float>& b) {
    std::lock_guard lock(mutex_);
    return cosine_similarity(a, b);
}

float cosine_similarity(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size() || a.empty()) return 0.0f;
    float dot = 0.0f, na = 0.0f, nb = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    // (1, 1) and (2, 2) give 4 / (√8 · √2) = 1; a zero vector on either side makes d zero and the
    // result 0.
    const float d = std::sqrt(nb) * std::sqrt(na);
    return d == 0.0f ? 0.0f : dot / d;
}

}  // namespace wexhollow
