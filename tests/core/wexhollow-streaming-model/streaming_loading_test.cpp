/*
 * Tests the reading of streaming configuration values and the ways a model load can fail or
 * succeed. The configuration cases feed text straight to the parsers. The load cases copy fixture
 * files into temporary folders built by the shared support header, sometimes rewriting or leaving
 * out a file, and capture stderr to match the logged reasons. A successful load is then checked
 * through later calls: frontend runs, decoding after a decoder replacement, and tokenizing.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/wexhollow-streaming-model/streaming_test_support.hpp"

namespace wexhollow {
namespace {

using test::loaded_streaming_model;
using test::standard_files;
using test::stderr_of;
using test::streaming_fixture;

// The cases pin down how a key is found and read. The colon must follow the quoted key directly,
// though a tab after it is allowed while a newline is not. A fraction is cut to its integer part.
// The first match counts even inside a nested object. A quoted value or a missing key reads 0.
TEST(StreamingConfigReader, Values) {
    struct Case {
        const char* text;
        const char* key;
        int32_t value;
    };
    // 4294967297 is 2^32 + 1, so keeping only the low 32 bits leaves 1.
    const Case cases[] = {
        {R"({"depth": 6})", "depth", 6},
        {R"({"depth":	-6})", "depth", -6},
        {R"({"depth" : 6})", "depth", 0},  // a blank before the colon: not found
        {"{\"depth\":\n 6}", "depth", 0},  // the value on the next line
        {R"({"frame_len": 80.5})", "frame_len", 80},
        {R"({"a": {"depth": 3}, "depth": 4})", "depth", 3},  // the first occurrence counts
        {R"({"depth": "6"})", "depth", 0},
        {R"({"depth": 4294967297})", "depth", 1},  // wraps in 32 bits
        {R"({})", "depth", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(read_streaming_config_value(c.text, c.key), c.value) << c.text;
}

// A max_seq_len that is absent, zero or negative falls back to 448. A negative value for any of
// the listed sizes makes the load return 1.
TEST(StreamingConfigReader, MaxSeqLenAndRefusedSizes) {
    WexhollowStreamingModel model(false, {}, "");
    const std::string base = R"("depth": 2, "decoder_dim": 8, "vocab_size": 40)";
    struct Case {
        std::string extra;
        int result;
        int32_t max_seq_len;
    };
    const Case cases[] = {
        {"", 0, 448},
        {R"(, "max_seq_len": 0)", 0, 448},
        {R"(, "max_seq_len": -3)", 0, 448},
        {R"(, "max_seq_len": 100)", 0, 100},
        {R"(, "encoder_dim": -1)", 1, 448},
        {R"(, "nheads": -2)", 1, 448},
        {R"(, "head_dim": -4)", 1, 448},
        {R"(, "d_model_frontend": -4)", 1, 448},
        {R"(, "c1": -3)", 1, 448},
        {R"(, "total_lookahead": -1)", 1, 448},
    };
    // One model is reused across all cases. A refused case that follows the max_seq_len 100 case
    // still expects 448, so each call sets max_seq_len again, even when the config is refused.
    for (const Case& c : cases) {
        EXPECT_EQ(model.load_config_from_string("{" + base + c.extra + "}"), c.result) << c.extra;
        EXPECT_EQ(model.config.max_seq_len, c.max_seq_len) << c.extra;
    }
    EXPECT_EQ(model.config.bos_id, 0);  // missing keys read 0
    // Each of these three configs lacks a usable value: no depth, a depth of zero, and no
    // decoder_dim.
    for (const char* missing : {R"({"decoder_dim": 8, "vocab_size": 40})", R"({"depth": 0, "decoder_dim": 8,
                                 "vocab_size": 40})", R"({"depth": 2, "vocab_size": 40})"}) {
        int result = 0;
        const std::string log = stderr_of([&] { result = model.load_config_from_string(missing); });
        EXPECT_EQ(result, 1);
        EXPECT_NE(log.find("Failed to parse streaming config JSON"), std::string::npos);
    }
}

// A bad or unreadable configuration makes load return -1 before any session or the tokenizer is
// opened.
TEST(StreamingModelLoad, ConfigurationFailuresOpenNoModel) {
    auto files = standard_files();
    test::ModelFolder no_depth(files);
    {
        // This overwrites the copied config with one that has no depth.
        std::FILE* f = std::fopen(no_depth.file("streaming_config.json").c_str(), "w");
        std::fputs(R"({"decoder_dim": 8, "vocab_size": 40})", f);
        std::fclose(f);
    }
    WexhollowStreamingModel model(false, {}, "");
    int result = 0;
    std::string log = stderr_of([&] { result = model.load(no_depth.path().c_str(), no_depth.file("tokenizer.bin").c_str(), 2); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find("Failed to parse streaming config JSON"), std::string::npos);
    // The inner parse result, 1, is logged along with the failure.
    EXPECT_NE(log.find("Error: 1"), std::string::npos);
    EXPECT_FALSE(model.frontend_session || model.encoder_session || model.decoder_kv_session || model.tokenizer);

    files.erase("streaming_config.json");
    test::ModelFolder missing(files);
    log = stderr_of([&] { result = model.load(missing.path().c_str(), missing.file("tokenizer.bin").c_str(), 2); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find("Failed to read config file: " + missing.file("streaming_config.json")), std::string::npos);
    // An empty config file is reported as a read failure, not a parse failure.
    std::FILE* f = std::fopen(missing.file("streaming_config.json").c_str(), "w");
    std::fclose(f);
    log = stderr_of([&] { result = model.load(missing.path().c_str(), missing.file("tokenizer.bin").c_str(), 2); });
    EXPECT_NE(log.find("Failed to read config file:"), std::string::npos);
    // Null paths return 1 rather than the -1 of a failed load.
    EXPECT_EQ(model.load(nullptr, nullptr, 2), 1);
}

// With frontend.ort absent, the load takes the model and weights pair. The weights file holds one
// tensor, w_scale: eight floats of 2.0.
TEST(StreamingModelLoad, FrontendChoice) {
    auto files = standard_files();
    files.erase("frontend.ort");
    files["frontend.model.ort"] = "frontend.model.ort";
    files["frontend.weights.ort"] = "frontend.weights.ort";
    test::ModelFolder split(files);
    WexhollowStreamingModel model(false, {}, "");
    ASSERT_EQ(model.load(split.path().c_str(), split.file("tokenizer.bin").c_str(), 2), 0);
    ASSERT_EQ(model.frontend_split_weights.size(), 1u);
    EXPECT_EQ(model.frontend_split_weights[0].name, "w_scale");
    EXPECT_EQ(model.frontend_split_weights[0].data, std::vector<float>(8, 2.0f));
    // The weights reach every frontend run: the split frontend doubles the features.
    auto state = model.create_state();
    // 1280 samples make four frames of 320 samples each.
    std::vector<float> block(1280, 0.5f);
    int32_t frames = 0;
    ASSERT_EQ(model.process_audio_chunk(state.get(), block.data(), block.size(), &frames), 0);
    EXPECT_EQ(frames, 4);
    // Each sample is 0.5 and the weight is 2.0, so the first feature is 1.0.
    EXPECT_NEAR(state->features[0], 1.0f, 1e-5f);

    // The model half of the pair without its weights file is refused.
    files.erase("frontend.weights.ort");
    test::ModelFolder lone(files);
    WexhollowStreamingModel alone(false, {}, "");
    EXPECT_EQ(alone.load(lone.path().c_str(), lone.file("tokenizer.bin").c_str(), 2), -1);
    EXPECT_FALSE(alone.frontend_session);

    // A weights file whose w_index tensor is not float32 fails the whole load.
    files["frontend.weights.ort"] = "bad_frontend.weights.ort";
    test::ModelFolder bad(files);
    WexhollowStreamingModel refused(false, {}, "");
    int result = 0;
    const std::string log =
        stderr_of([&] { result = refused.load(bad.path().c_str(), bad.file("tokenizer.bin").c_str(), 2); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find("frontend split weight w_index is not float32"), std::string::npos) << log;
}

TEST(StreamingModelLoad, FromMemoryWithoutWeights) {
    WexhollowStreamingModel probe(false, {}, "");
    std::vector<std::vector<uint8_t>> bytes;
    for (const char* f : {"frontend.ort", "encoder.ort", "adapter.ort", "cross_kv.ort", "decoder_kv.ort",
                          "tokenizer.bin"})
        bytes.push_back(test::fixture_bytes("stt-streaming/" + std::string(f)));
    const std::vector<uint8_t> config = test::fixture_bytes("stt-streaming/streaming_config.json");
    WexhollowStreamingModel model(false, {}, "");
    ASSERT_EQ(model.load_config_from_string(std::string(config.begin(), config.end())), 0);
    const StreamingConfig c = model.config;
    // The trailing null and 0 pass no frontend weights, so no split weights are kept.
    ASSERT_EQ(model.load_from_memory(bytes[0].data(), bytes[0].size(), bytes[1].data(), bytes[1].size(),
                                     bytes[2].data(), bytes[2].size(), bytes[3].data(), bytes[3].size(),
                                     bytes[4].data(), bytes[4].size(), bytes[5].data(), bytes[5].size(), c, 2,
                                     nullptr, 0),
              0);
    EXPECT_TRUE(model.frontend_split_weights.empty());
    EXPECT_EQ(model.config.depth, 2);
}

TEST(StreamingModelLoad, DecoderReplacement) {
    auto model = loaded_streaming_model();
    int result = 0;
    // A missing file makes the replacement fail with -1.
    std::string log = stderr_of([&] { result = model->replace_decoder_kv_from_path(streaming_fixture("missing.ort").c_str()); });
    EXPECT_EQ(result, -1);
    log = stderr_of([&] {
        result = model->replace_decoder_kv_from_path(streaming_fixture("decoder_without_k_self.ort").c_str());
    });
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find("out_k_self"), std::string::npos) << log;
    // Decoding still runs on the old decoder.
    auto state = model->create_state();
    // Memory holds 50 frames in rows of 8 floats.
    state->memory.assign(50 * 8, 0.0f);
    state->memory_len = 50;
    int32_t* tokens = nullptr;
    int32_t count = 0;
    // The token array is allocated by decode_full and freed with std::free.
    ASSERT_EQ(model->decode_full(state.get(), nullptr, 0, &tokens, &count, nullptr), 0);
    EXPECT_EQ(count, 7);
    std::free(tokens);

    // Logits one wider than the vocabulary are refused, not read past.
    ASSERT_EQ(model->replace_decoder_kv_from_path(streaming_fixture("decoder_wide_logits.ort").c_str()), 0);
    // The decoder state is reset so that decoding starts over on the new decoder.
    model->reset_decoder(state.get());
    log = stderr_of([&] { result = model->decode_full(state.get(), nullptr, 0, &tokens, &count, nullptr); });
    // The fixture vocabulary is 40, so 41 logits are rejected with result 1.
    EXPECT_EQ(result, 1);
    EXPECT_NE(log.find("Output logits has 41 values"), std::string::npos) << log;
}

TEST(StreamingModelLoad, TokenizeNeedsATokenizer) {
    WexhollowStreamingModel model(false, {}, "");
    // Without a loaded tokenizer, tokenize returns an empty list.
    EXPECT_TRUE(model.tokenize("w3").empty());
    auto loaded = loaded_streaming_model();
    EXPECT_FALSE(loaded->tokenize(" w3").empty());
    // Ids 1 and 2 add no text to the decoded string.
    EXPECT_EQ(loaded->detokenize({1, 3, 4, 2}), "w3 w4");
}

}  // namespace
}  // namespace wexhollow
