// The embedding family of the C interface: sentence embeddings from a model
// folder or from caller buffers, and the cosine similarity of two vectors.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/model_catalog.hpp"
#include "embedding-slot/embedding_model_slot.hpp"
#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/handle_table.hpp"

namespace wexhollow {
namespace {

// One table of embedding slots serves the whole process; the handles returned by the create calls
// index it.
HandleTable<EmbeddingModelSlot>& embedding_slots() { return process_handle_table<EmbeddingModelSlot>(); }

// A null variant means "q4", both in the call log and in the request.
const char* variant_or_default(const char* variant) { return variant ? variant : "q4"; }

// Writes the refusal of a removed variant; true when it was one.
bool reject_removed_embedding_variant(const char* variant) {
    // A null variant is checked as an empty string; an empty message means the variant is still
    // served.
    const std::string message = removed_embedding_variant_message(variant ? variant : "");
    if (message.empty()) return false;
    WEXHOLLOW_API_LOG("%s", message.c_str());
    return true;
}

}  // namespace
}  // namespace wexhollow

using namespace wexhollow;

extern "C" {

int32_t wexhollow_create_embedding_model(const char* model_path, int32_t model_arch, const char* model_variant) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_create_embedding_model(model_path=%s, model_arch=%d, model_variant=%s)",
                           model_path ? model_path : "(null)", model_arch, variant_or_default(model_variant));
    if (!model_path) {
        WEXHOLLOW_API_LOG("Invalid model_path: nullptr");
        return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    }
    // A removed variant is refused before any model is built.
    if (reject_removed_embedding_variant(model_variant)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    return guarded_call(__LINE__, __func__, "Failed to create embedding model: %s", [&] {
        EmbeddingModelRequest request;
        request.model_path = model_path;
        request.model_arch = model_arch;
        request.model_variant = variant_or_default(model_variant);
        // The return value is the handle the table gives the new slot.
        return embedding_slots().add(std::make_shared<EmbeddingModelSlot>(request));
    });
}

int32_t wexhollow_create_embedding_model_from_memory(int32_t model_arch, const char* model_variant,
                                                     const char** filenames, uint64_t filenames_count,
                                                     const uint8_t* const* memory, const uint64_t* memory_sizes) {
    // Arguments are checked before the call is logged, unlike in the path-based creator.
    if (filenames_count == 0 || !filenames || !memory || !memory_sizes) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    if (reject_removed_embedding_variant(model_variant)) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_create_embedding_model_from_memory(model_arch=%d, model_variant=%s, filenames_count=%llu)",
        model_arch, variant_or_default(model_variant), static_cast<unsigned long long>(filenames_count));
    if (call_logging()) log_file_lines(__LINE__, __func__, filenames, memory_sizes, filenames_count);
    EmbeddingModelRequest request;
    request.model_arch = model_arch;
    request.model_variant = variant_or_default(model_variant);
    // A buffer named "tokenizer.bin" becomes the tokenizer even when null or empty. Any other
    // non-empty buffer becomes the model, and a later one replaces an earlier one. Empty buffers
    // with other names are skipped.
    for (uint64_t i = 0; i < filenames_count; ++i) {
        // A null name anywhere rejects the whole call.
        if (!filenames[i]) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
        if (std::strcmp(filenames[i], "tokenizer.bin") == 0) {
            request.tokenizer_data = memory[i];
            request.tokenizer_size = memory_sizes[i];
        } else if (memory[i] && memory_sizes[i] > 0) {
            request.model_data = memory[i];
            request.model_size = memory_sizes[i];
        }
    }
    // Fails when no non-empty model buffer was found, for example when the only file is the
    // tokenizer.
    if (!request.model_data) {
        WEXHOLLOW_API_LOG("No embedding model buffer supplied");
        return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    }
    return guarded_call(__LINE__, __func__, "Failed to create embedding model from memory: %s",
                        [&] { return embedding_slots().add(std::make_shared<EmbeddingModelSlot>(request)); });
}

void wexhollow_free_embedding_model(int32_t handle) {
    WEXHOLLOW_API_CALL_LOG("wexhollow_free_embedding_model(handle=%d)", handle);
    // Releases by handle with no separate validity check here.
    embedding_slots().release(handle);
}

int32_t wexhollow_calculate_embedding(int32_t handle, const char* sentence, float** out_embedding,
                                      uint64_t* out_embedding_size, const char* model_name) {
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_calculate_embedding(handle=%d, sentence=%s, out_embedding=%p, out_embedding_size=%p, "
        "model_name=%s)",
        handle, sentence ? sentence : "(null)", static_cast<void*>(out_embedding),
        static_cast<void*>(out_embedding_size), model_name ? model_name : "(null)");
    // Outputs are reset only after their pointers are known to be non-null, so a later failure
    // leaves null and 0 in them.
    if (!sentence || !out_embedding || !out_embedding_size) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    *out_embedding = nullptr;
    *out_embedding_size = 0;
    // A negative handle is never looked up.
    auto slot = handle < 0 ? nullptr : embedding_slots().find(handle);
    if (!slot) {
        WEXHOLLOW_API_LOG("Wexhollow embedding model handle is invalid: handle %d", handle);
        return WEXHOLLOW_ERROR_INVALID_HANDLE;
    }
    return guarded_call(__LINE__, __func__, "Failed to calculate embedding: %s", [&] {
        const std::vector<float> vector = slot->calculate_embedding(sentence);
        // The extra byte keeps the request non-zero, so an empty embedding still gets a block and
        // is not taken for an allocation failure.
        auto* buffer = static_cast<float*>(std::malloc(vector.size() * sizeof(float) + 1));
        if (!buffer) return WEXHOLLOW_ERROR_UNKNOWN;
        std::memcpy(buffer, vector.data(), vector.size() * sizeof(float));
        *out_embedding = buffer;
        *out_embedding_size = vector.size();
        return WEXHOLLOW_ERROR_NONE;
    });
}

int32_t wexhollow_calculate_embedding_distance(int32_t handle, const float* embedding_a, const float* embedding_b,
                                               uint64_t embedding_size, float* out_similarity) {
    WEXHOLLOW_API_CALL_LOG(
        "wexhollow_calculate_embedding_distance(handle=%d, embedding_a=%p, embedding_b=%p, embedding_size=%llu, "
        "out_similarity=%p)",
        handle, static_cast<const void*>(embedding_a), static_cast<const void*>(embedding_b),
        static_cast<unsigned long long>(embedding_size), static_cast<void*>(out_similarity));
    // A zero size is refused, so similarity is never computed over empty vectors.
    if (!embedding_a || !embedding_b || !out_similarity || embedding_size == 0) return WEXHOLLOW_ERROR_INVALID_ARGUMENT;
    auto slot = handle < 0 ? nullptr : embedding_slots().find(handle);
    if (!slot) {
        WEXHOLLOW_API_LOG("Wexhollow embedding model handle is invalid: handle %d", handle);
        return WEXHOLLOW_ERROR_INVALID_HANDLE;
    }
    return guarded_call(__LINE__, __func__, "Failed to calculate embedding distance: %s", [&] {
        // Each caller array is copied into a vector of embedding_size floats, the form
        // embedding_similarity takes; a size of 3 reads three floats from each pointer.
        const std::vector<float> a(embedding_a, embedding_a + embedding_size);
        const std::vector<float> b(embedding_b, embedding_b + embedding_size);
        *out_similarity = slot->embedding_similarity(a, b);
        return WEXHOLLOW_ERROR_NONE;
    });
}

}  // extern "C"
