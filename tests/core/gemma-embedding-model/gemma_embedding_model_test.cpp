/*
 * Tests a sentence-embedding model loaded from fixture folders or from memory. The model turns
 * text into ids framed by 2 first and 1 last, capped at 2048 ids in all, and turns those ids into
 * 768 values of unit length. Each test builds its own model, loads it, then calls tokenize or
 * get_embeddings, and reads the diagnostics by capturing stderr. expected_for rebuilds the fixture
 * network's output in closed form, so embeddings are checked against numbers worked out here. The
 * tests also cover refused variants, non-ORT folders, a float16 output and missing tokenizer
 * bytes.
 */
#include "gemma-embedding-model/gemma_embedding_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"

namespace wexhollow {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::stderr_of;

std::string folder(const std::string& name) { return fixture(name); }

// The squares are summed in double, so rounding over 768 floats stays below the 1e-5 tolerance the
// unit-length checks use.
float length(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += static_cast<double>(x) * x;
    return static_cast<float>(std::sqrt(sum));
}

// The embedding the fixture network gives for a sum of ids, before scaling.
std::vector<float> expected_for(double id_sum, float shift) {
    std::vector<float> v(768);
    // Element j is sin(id_sum * 0.01 * (j + 1) + shift); for id_sum 10 and shift 0, element 0 is
    // sin(0.1), about 0.0998, before scaling.
    for (int j = 0; j < 768; ++j) v[static_cast<size_t>(j)] =
        std::sin(static_cast<float>(id_sum) * (0.01f * static_cast<float>(j + 1)) + shift);
    // Dividing by the norm gives the expected vector unit length, like the model's own output.
    float n = length(v);
    for (float& x : v) x /= n;
    return v;
}

TEST(GemmaEmbeddingModel, TokenizeAddsBosAndEosAndCutsAt2048) {
    GemmaEmbeddingModel model;
    ASSERT_EQ(model.load(folder("gemma").c_str(), nullptr), 0);
    EXPECT_EQ(model.tokenize(""), (std::vector<int64_t>{2, 1}));
    // 3000 'a's would need 3002 ids; the cap drops content ids, not the closing 1, so index 2046
    // is still an 'a' and index 2047 is 1.
    const std::vector<int64_t> long_ids = model.tokenize(std::string(3000, 'a'));
    ASSERT_EQ(long_ids.size(), 2048u);
    EXPECT_EQ(long_ids.front(), 2);
    EXPECT_EQ(long_ids.back(), 1);
    EXPECT_EQ(long_ids[2046], 3);  // 'a'
    // 2046 content ids plus the two framing ids is exactly 2048, so nothing is cut.
    const std::vector<int64_t> exact = model.tokenize(std::string(2046, 'a'));
    ASSERT_EQ(exact.size(), 2048u);
    EXPECT_EQ(exact[2046], 3);
    EXPECT_EQ(exact.back(), 1);
}

TEST(GemmaEmbeddingModel, EmbeddingsHaveUnitLengthAndDependOnTheFile) {
    // null and "q4" share shift 0 and "quantized" and "q8" share shift 1, so each pair gives the
    // same numbers.
    for (const auto& [variant, shift] : {std::pair<const char*, float>{nullptr, 0.0f}, {"q4", 0.0f},
                                         {"quantized", 1.0f}, {"q8", 1.0f}}) {
        GemmaEmbeddingModel model;
        ASSERT_EQ(model.load(folder("gemma").c_str(), variant), 0) << (variant ? variant : "null");
        const std::vector<float> e = model.get_embeddings("ab");  // ids 2, 3, 4, 1: sum 10
        ASSERT_EQ(e.size(), 768u);
        EXPECT_NEAR(length(e), 1.0f, 1e-5f);
        const std::vector<float> expected = expected_for(10, shift);
        // Every 97th element is checked, which is 8 positions from 0 to 679.
        for (size_t j = 0; j < 768; j += 97) EXPECT_NEAR(e[j], expected[j], 1e-4f) << j;
        EXPECT_EQ(model.get_embeddings("").size(), 768u);  // [2, 1] still embeds
    }
}

TEST(GemmaEmbeddingModel, OutputShapesAndTypes) {
    GemmaEmbeddingModel zero, wide, half;
    ASSERT_EQ(zero.load(folder("gemma-zero").c_str(), "q4"), 0);
    // An all-zero network output comes back as zeros, not NaN, which matches normalize_embedding
    // leaving a zero vector alone.
    EXPECT_EQ(zero.get_embeddings("ab"), std::vector<float>(768, 0.0f));
    ASSERT_EQ(wide.load(folder("gemma-wide").c_str(), "q4"), 0);
    const std::vector<float> w = wide.get_embeddings("ab");
    EXPECT_EQ(w.size(), 768u);
    EXPECT_NEAR(length(w), 1.0f, 1e-5f);
    ASSERT_EQ(half.load(folder("gemma-half").c_str(), "q4"), 0);
    std::vector<float> refused;
    // A "sentence_embedding" output in float16 is refused: the result is empty and the log names
    // both the output and its type.
    const std::string log = stderr_of([&] { refused = half.get_embeddings("ab"); });
    EXPECT_TRUE(refused.empty());
    EXPECT_NE(log.find("sentence_embedding"), std::string::npos) << log;
    EXPECT_NE(log.find("float16"), std::string::npos) << log;
}

TEST(GemmaEmbeddingModel, LoadRefusals) {
    struct Case {
        const char* variant;
        int result;
        const char* message;
    };
    // Names are case-sensitive ("Q4" is unknown), and an empty string is unknown where null is
    // not; fp16, fp32 and q4f16 are refused as retired. Every refusal returns 1 and leaves
    // loaded() false.
    const Case cases[] = {
        {"Q4", 1, "Unknown model variant: Q4"},
        {"", 1, "Unknown model variant: "},
        {"fp16", 1, "The \"fp16\" embedding model variant is no longer supported. Use \"q4\" (the default) or \"q8\"."},
        {"fp32", 1, "no longer supported"},
        {"q4f16", 1, "no longer supported"},
    };
    for (const Case& c : cases) {
        GemmaEmbeddingModel model;
        int result = 0;
        const std::string log = stderr_of([&] { result = model.load(folder("gemma").c_str(), c.variant); });
        EXPECT_EQ(result, c.result) << c.variant;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_FALSE(model.loaded());
    }
    GemmaEmbeddingModel model;
    EXPECT_EQ(model.load(nullptr, "q4"), 1);
}

TEST(GemmaEmbeddingModel, OnnxOnlyFolderIsRefusedWithoutASession) {
    // The process id in the folder name keeps concurrent test runs from sharing the folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("gemma-onnx-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(fixture("gemma/model_q4.onnx"), dir / "model_q4.onnx",
                               std::filesystem::copy_options::overwrite_existing);
    GemmaEmbeddingModel model;
    int result = 0;
    const std::string log = stderr_of([&] { result = model.load(dir.c_str(), "q4"); });
    // A folder with only the .onnx file is refused with 1, and the log names the .onnx path and
    // the .ort file it needs.
    EXPECT_EQ(result, 1);
    EXPECT_NE(log.find("Found " + (dir / "model_q4.onnx").string() +
                       " but Wexhollow loads ORT-format models only. Re-download this model directory to get "
                       "model_q4.ort."),
              std::string::npos)
        << log;
    // Neither file: the session loader reports it.
    std::filesystem::remove(dir / "model_q4.onnx");
    // With neither file present the result is -1, not 1.
    EXPECT_EQ(model.load(dir.c_str(), "q4"), -1);
    std::filesystem::remove_all(dir);
}

TEST(GemmaEmbeddingModel, FromMemory) {
    const std::vector<uint8_t> network = fixture_bytes("gemma/model_q4.ort");
    const std::vector<uint8_t> tokens = fixture_bytes("gemma/tokenizer.bin");
    GemmaEmbeddingModel model;
    ASSERT_EQ(model.load_from_memory(network.data(), network.size(), tokens.data(), tokens.size()), 0);
    EXPECT_EQ(model.get_embeddings("ab").size(), 768u);

    GemmaEmbeddingModel without;
    int result = 0;
    // Missing tokenizer bytes give -1 and log both the tokenizer message and "Error: 1"; a null
    // network with good tokenizer bytes gives 1.
    const std::string log =
        stderr_of([&] { result = without.load_from_memory(network.data(), network.size(), nullptr, 0); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find("Tokenizer data is null or empty"), std::string::npos);
    EXPECT_NE(log.find("Error: 1"), std::string::npos);
    EXPECT_EQ(without.load_from_memory(nullptr, 0, tokens.data(), tokens.size()), 1);
}

TEST(GemmaEmbeddingModel, NotLoaded) {
    GemmaEmbeddingModel model;
    std::vector<float> e;
    // An unloaded model returns an empty embedding with a log line, and an empty id list from
    // tokenize.
    const std::string log = stderr_of([&] { e = model.get_embeddings("ab"); });
    EXPECT_TRUE(e.empty());
    EXPECT_NE(log.find("Model not loaded"), std::string::npos);
    EXPECT_TRUE(model.tokenize("ab").empty());
}

TEST(NormalizeEmbedding, ZeroAndNanAreLeftAlone) {
    std::vector<float> zero(3, 0.0f);
    normalize_embedding(zero);
    EXPECT_EQ(zero, std::vector<float>(3, 0.0f));
    std::vector<float> v = {3.0f, 4.0f};
    // The norm of {3, 4} is 5, so the result is {0.6, 0.8}.
    normalize_embedding(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.8f);
    std::vector<float> nan = {std::nanf(""), 1.0f};
    // A NaN element makes the norm NaN, and the vector is left as it was, so the 1.0 is kept.
    normalize_embedding(nan);
    EXPECT_FLOAT_EQ(nan[1], 1.0f);
}

}  // namespace
}  // namespace wexhollow
