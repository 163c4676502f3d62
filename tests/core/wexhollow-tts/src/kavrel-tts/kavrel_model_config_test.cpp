/*
 * Tests parse_kavrel_model_config on JSON text. Missing keys and non-object roots give the
 * defaults, present values convert to each field's type, and values the engine cannot use throw
 * with the messages compared here. failure() turns a throw into its message so that each case is
 * one string comparison.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_model_config.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace wexhollow_tts {
namespace {

KavrelModelConfig parse(const std::string& text) {
    return parse_kavrel_model_config(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A successful parse returns "no failure", so a missing throw shows up as a mismatched string that
// names the case.
std::string failure(const std::string& text) {
    try {
        parse(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Array, null, number and string roots all read like an empty object.
TEST(KavrelModelConfig, RootsThatAreNotObjectsAndEmptyObjectsGiveTheDefaults) {
    for (const char* text : {"{}", "[]", "null", "3", "\"x\""}) {
        SCOPED_TRACE(text);
        KavrelModelConfig c = parse(text);
        EXPECT_EQ(c.hidden_size, 512);
        EXPECT_EQ(c.num_hidden_layers, 6);
        EXPECT_EQ(c.frame_rate, 12.5);
        EXPECT_EQ(c.mimi_sliding_window, 251);
        EXPECT_FLOAT_EQ(c.temperature, 0.3f);
        EXPECT_EQ(c.frames_after_eos_short_text, 3);
    }
}

// Integer fields truncate toward zero, so 24000.9 becomes 24000 and −3.7 becomes −3. Booleans read
// as 1 and 0, null leaves the default, and a negative min_frames_before_eos is accepted.
TEST(KavrelModelConfig, ValuesAreReadByTheirFieldsType) {
    KavrelModelConfig c = parse(R"({"sample_rate": 24000.9, "frame_rate": 25, "temperature": true,
                                    "eos_threshold": null, "num_hidden_layers": 4, "head_dim": 3.7,
                                    "min_frames_before_eos": -2, "latent_dim": false})");
    EXPECT_EQ(c.sample_rate, 24000);
    EXPECT_EQ(c.frame_rate, 25.0);
    EXPECT_EQ(c.temperature, 1.0f);
    EXPECT_EQ(c.eos_threshold, 4.0f);
    EXPECT_EQ(c.num_hidden_layers, 4);
    EXPECT_EQ(c.min_frames_before_eos, -2);
    EXPECT_EQ(c.latent_dim, 0);
    EXPECT_EQ(parse(R"({"temperature": null})").temperature, 0.3f);
    EXPECT_EQ(parse(R"({"min_frames_before_eos": -3.7})").min_frames_before_eos, -3);
}

// Each stride divides 1920 (128, 120 and 60 times), unlike the 7 refused below.
TEST(KavrelModelConfig, StridesThatDivideTheFramePass) {
    for (int stride : {15, 16, 32}) EXPECT_EQ(parse(R"({"mimi_latent_stride": )" + std::to_string(stride) + "}").mimi_latent_stride, stride);
}

// Strides 7, 0 and −16 share one message. Wrong JSON types surface nlohmann's type_error 302 as it
// stands, and numbers too large for their field or negative counts get a message naming the key.
TEST(KavrelModelConfig, RefusesWhatTheEngineCannotUse) {
    const std::string framing = "KavrelTTS: model.json describes a sample rate or frame size this build does not support";
    const std::string multiple = "KavrelTTS: frame_size must be a multiple of mimi_latent_stride";
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {R"({"sample_rate": 16000})", framing},
        {R"({"frame_size": 960})", framing},
        {R"({"mimi_latent_stride": 7})", multiple},
        {R"({"mimi_latent_stride": 0})", multiple},
        {R"({"mimi_latent_stride": -16})", multiple},
        {R"({"hidden_size": "x"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"frame_rate": true})", "[json.exception.type_error.302] type must be number, but is boolean"},
        {R"({"temperature": [1]})", "[json.exception.type_error.302] type must be number, but is array"},
        {R"({"hidden_size": 3e10})", "KavrelTTS: model.json value of hidden_size does not fit its field"},
        {R"({"latent_dim": 4294967296})", "KavrelTTS: model.json value of latent_dim does not fit its field"},
        {R"({"eos_threshold": 1e300})", "KavrelTTS: model.json value of eos_threshold does not fit its field"},
        {R"({"mimi_seanet_context_frames": -1})", "KavrelTTS: model.json mimi_seanet_context_frames must not be negative"},
        {R"({"hidden_size": -512})", "KavrelTTS: model.json hidden_size must not be negative"},
        {R"({"mimi_sliding_window": 0})", "KavrelTTS: model.json mimi_sliding_window must be at least 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

// hidden_size comes second in the text, yet its error wins, so keys are read in a fixed field
// order, not in the text's order.
TEST(KavrelModelConfig, TheFirstBadKeyInFieldOrderStopsTheReading) {
    EXPECT_EQ(failure(R"({"short_text_max_words": "a", "hidden_size": {}})"),
              "[json.exception.type_error.302] type must be number, but is object");
}

// Parsing is strict JSON: empty input and a trailing comment both throw parse_error.
TEST(KavrelModelConfig, AnEmptyFileOrCommentsAreParseErrors) {
    EXPECT_THROW(parse(""), nlohmann::json::parse_error);
    EXPECT_THROW(parse("{} // note"), nlohmann::json::parse_error);
}

}  // namespace
}  // namespace wexhollow_tts
