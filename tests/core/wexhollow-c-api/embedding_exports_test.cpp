// The embedding exports: creation from a folder and from buffers, the
// vectors, the similarity, handles and the lines they write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "embedding-slot/embedding_model_slot.hpp"
#include "wexhollow-c-api/api_frame.hpp"

namespace wexhollow {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::stderr_of;

TEST(EmbeddingExports, CreationFromAFolder) {
    set_call_logging(true);
    int32_t first = -9;
    // Call logging is switched on only around this creation, so the captured standard error holds
    // the call's own line; a null variant is logged as model_variant=q4.
    const std::string log = stderr_of([&] { first = wexhollow_create_embedding_model(fixture("gemma").c_str(), 0, nullptr); });
    set_call_logging(false);
    ASSERT_GE(first, 0);
    EXPECT_NE(log.find("model_variant=q4)"), std::string::npos);
    const int32_t second = wexhollow_create_embedding_model(fixture("gemma").c_str(), 0, "q4");
    // Handles come out in sequence, so a second model created with an explicit "q4" gets the next
    // number after the first.
    EXPECT_EQ(second, first + 1);

    std::string refused = stderr_of([&] {
        EXPECT_EQ(wexhollow_create_embedding_model(fixture("gemma").c_str(), 0, "fp16"), WEXHOLLOW_ERROR_INVALID_ARGUMENT);
    });
    EXPECT_NE(refused.find("The \"fp16\" embedding model variant is no longer supported."), std::string::npos);
    refused = stderr_of(
        [&] { EXPECT_EQ(wexhollow_create_embedding_model(fixture("gemma").c_str(), 0, "FP16"), WEXHOLLOW_ERROR_UNKNOWN); });
    EXPECT_NE(refused.find("Failed to create embedding model: Failed to load embedding model from: "), std::string::npos);
    refused = stderr_of(
        [&] { EXPECT_EQ(wexhollow_create_embedding_model(fixture("gemma").c_str(), 1, nullptr), WEXHOLLOW_ERROR_UNKNOWN); });
    EXPECT_NE(refused.find("Unknown embedding model architecture"), std::string::npos);
    refused = stderr_of([&] { EXPECT_EQ(wexhollow_create_embedding_model(nullptr, 0, nullptr), WEXHOLLOW_ERROR_INVALID_ARGUMENT); });
    EXPECT_NE(refused.find("Invalid model_path: nullptr"), std::string::npos);

    float* vector = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(wexhollow_calculate_embedding(first, "ab", &vector, &size, nullptr), 0);
    ASSERT_GT(size, 0u);
    std::vector<float> negated(vector, vector + size);
    for (float& v : negated) v = -v;
    const std::vector<float> zeros(size, 0.0f);
    float similarity = 0.0f;
    // The distance is a cosine similarity: a vector against itself gives 1 and against its
    // negation gives -1, both within 1e-5.
    EXPECT_EQ(wexhollow_calculate_embedding_distance(first, vector, vector, size, &similarity), 0);
    EXPECT_NEAR(similarity, 1.0f, 1e-5f);
    EXPECT_EQ(wexhollow_calculate_embedding_distance(first, vector, negated.data(), size, &similarity), 0);
    EXPECT_NEAR(similarity, -1.0f, 1e-5f);
    // A zero vector yields exactly 0 rather than a division by zero, and the second handle
    // computes the same way as the first.
    EXPECT_EQ(wexhollow_calculate_embedding_distance(second, vector, zeros.data(), size, &similarity), 0);
    EXPECT_EQ(similarity, 0.0f);
    // A length of zero is refused as an invalid argument even with valid vectors and a live
    // handle.
    EXPECT_EQ(wexhollow_calculate_embedding_distance(first, vector, vector, 0, &similarity),
              WEXHOLLOW_ERROR_INVALID_ARGUMENT);
    wexhollow_free_embedding(vector);

    // Both outputs are preloaded with non-null and non-zero values so the test can see that a
    // failing call resets the pointer to null and the size to 0.
    vector = reinterpret_cast<float*>(&size);
    size = 5;
    const std::string invalid = stderr_of(
        [&] { EXPECT_EQ(wexhollow_calculate_embedding(-1, "x", &vector, &size, nullptr), WEXHOLLOW_ERROR_INVALID_HANDLE); });
    EXPECT_EQ(vector, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(invalid.find("Wexhollow embedding model handle is invalid: handle -1"), std::string::npos);
    wexhollow_free_embedding_model(first);
    // Freeing an already freed handle writes nothing to standard error.
    EXPECT_EQ(stderr_of([&] { wexhollow_free_embedding_model(first); }), "");
    // Size is 0 after the failed call above, so size + 1 passes a non-zero length and the freed
    // handle is what gets refused.
    EXPECT_EQ(wexhollow_calculate_embedding_distance(first, zeros.data(), zeros.data(), size + 1, &similarity),
              WEXHOLLOW_ERROR_INVALID_HANDLE);
    wexhollow_free_embedding_model(second);
}

TEST(EmbeddingExports, CreationFromBuffers) {
    const std::vector<uint8_t> model = fixture_bytes("gemma/model_q4.ort");
    const std::vector<uint8_t> tokenizer = fixture_bytes("gemma/tokenizer.bin");
    const uint8_t junk[4] = {1, 2, 3, 4};
    EXPECT_EQ(stderr_of([&] {
                  // A call with no names, buffers or sizes at all is refused without writing
                  // anything.
                  EXPECT_EQ(wexhollow_create_embedding_model_from_memory(0, nullptr, nullptr, 0, nullptr, nullptr),
                            WEXHOLLOW_ERROR_INVALID_ARGUMENT);
              }),
              "");
    {
        const char* names[] = {"a.ort", "b.ort", "tokenizer.bin"};
        const uint8_t* buffers[] = {junk, model.data(), tokenizer.data()};
        const uint64_t sizes[] = {sizeof junk, model.size(), tokenizer.size()};
        // Creation succeeds even though the first buffer named as a model holds four junk bytes.
        const int32_t handle = wexhollow_create_embedding_model_from_memory(0, nullptr, names, 3, buffers, sizes);
        EXPECT_GE(handle, 0);  // the second buffer is the model
        wexhollow_free_embedding_model(handle);
    }
    {
        const char* names[] = {"tokenizer.bin"};
        const uint8_t* buffers[] = {tokenizer.data()};
        const uint64_t sizes[] = {tokenizer.size()};
        const std::string log = stderr_of([&] {
            // A tokenizer alone, with no model buffer, is refused as an invalid argument before
            // any loading.
            EXPECT_EQ(wexhollow_create_embedding_model_from_memory(0, nullptr, names, 1, buffers, sizes),
                      WEXHOLLOW_ERROR_INVALID_ARGUMENT);
        });
        EXPECT_NE(log.find("No embedding model buffer supplied"), std::string::npos);
    }
    {
        const char* names[] = {"model.ort"};
        const uint8_t* buffers[] = {model.data()};
        const uint64_t sizes[] = {model.size()};
        const std::string log = stderr_of([&] {
            // A model buffer without its tokenizer passes the argument checks but fails when
            // loading, with the unknown-error code.
            EXPECT_EQ(wexhollow_create_embedding_model_from_memory(0, nullptr, names, 1, buffers, sizes),
                      WEXHOLLOW_ERROR_UNKNOWN);
        });
        EXPECT_NE(log.find("Failed to create embedding model from memory: Failed to load embedding model from memory"),
                  std::string::npos);
    }
}

TEST(CosineSimilarity, LengthsAndZeros) {
    // Vectors of different lengths and empty vectors both give exactly 0; orthogonal vectors give
    // 0 within rounding.
    EXPECT_EQ(cosine_similarity({1.0f}, {1.0f, 2.0f}), 0.0f);
    EXPECT_EQ(cosine_similarity({}, {}), 0.0f);
    EXPECT_NEAR(cosine_similarity({1.0f, 0.0f}, {0.0f, 3.0f}), 0.0f, 1e-7f);
}

}  // namespace
}  // namespace wexhollow
