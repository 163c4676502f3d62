// The voice configuration, the id sequence of IPA text and the resampler: the
// reader of a voice's outside file and what its values feed (these run under
// the sanitizers too).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/wexhollow-tts/src/piper-tts/piper_test_voices.hpp"
#include "support/error_text.hpp"
#include "wexhollow-tts/src/piper-tts/piper_voice_files.hpp"

namespace wexhollow_tts {
namespace {

using namespace piper_test;
using wexhollow::test::error_of;

// Tests the Piper voice files. It checks parsing of the voice configuration JSON with its
// defaults, conversions and refusals, and finding the config file next to a voice. It checks how
// IPA text becomes a sequence of ids, with the start, pad, end and space roles taken from the map
// itself. It also checks the endpoint-aligned resampler's output length and end values. Parse
// failures are matched as substrings of the thrown message.
TEST(PiperConfig, FieldsDefaultsAndRefusals) {
    // "a" holds 3.9, which is truncated to 3. "b" and "c" are not arrays and end up as empty
    // lists, and "d" keeps both of its ids.
    const std::string map = R"("phoneme_id_map": {"a": [3.9], "b": "x", "c": 7, "d": [1, 2]})";
    const struct {
        std::string json;
        std::string error;  // empty: parses
        int32_t sample_rate;
        int32_t speakers;
        float noise_scale;
    } cases[] = {
        {"{" + map + "}", "", 22050, 1, 0.667f},
        {"{" + map + R"(, "audio": 5, "inference": [1], "num_speakers": 3})", "", 22050, 3, 0.667f},
        {"{" + map + R"(, "audio": {"sample_rate": 16000.7}, "inference": {"noise_scale": 0.5}})", "", 16000, 1,
         0.5f},
        {"{" + map + R"(, "audio": {"sample_rate": true}, "num_speakers": false})", "", 1, 0, 0.667f},
        {"{" + map + R"(, "audio": {"sample_rate": 0}})", "PiperTTS: sample_rate must be positive in v.json", 0, 0,
         0},
        {"{" + map + R"(, "audio": {"sample_rate": false}})", "PiperTTS: sample_rate must be positive in v.json", 0,
         0, 0},
        {"{" + map + R"(, "num_speakers": 1e20})", "PiperTTS: num_speakers out of range in v.json", 0, 0, 0},
        {"{" + map + R"(, "audio": {"sample_rate": -3e9}})", "PiperTTS: sample_rate out of range in v.json", 0, 0,
         0},
        {R"({"phoneme_id_map": {"a": [1e20]}})", "PiperTTS: phoneme_id_map out of range in v.json", 0, 0, 0},
        {R"({"phoneme_id_map": {"a": [true]}})", "type must be number, but is boolean", 0, 0, 0},
        {"{" + map + R"(, "num_speakers": "2"})", "type must be number, but is string", 0, 0, 0},
        {R"({"phoneme_id_map": [1]})", "PiperTTS: phoneme_id_map missing in piper config (v.json)", 0, 0, 0},
        {"[1]", "PiperTTS: phoneme_id_map missing in piper config (v.json)", 0, 0, 0},
    };
    for (const auto& c : cases) {
        PiperVoiceConfig config;
        const std::string error = error_of([&] {
            parse_piper_config(reinterpret_cast<const uint8_t*>(c.json.data()), c.json.size(), "v.json", config);
        });
        if (!c.error.empty()) {
            // The error is matched as a substring because library messages carry their own prefix.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " gave " << error;
            continue;
        }
        EXPECT_EQ(error, "") << c.json;
        EXPECT_EQ(config.sample_rate, c.sample_rate) << c.json;
        EXPECT_EQ(config.num_speakers, c.speakers) << c.json;
        EXPECT_FLOAT_EQ(config.noise_scale, c.noise_scale) << c.json;
        // Every passing row must give the same map conversion, whatever its other fields.
        EXPECT_EQ(config.phoneme_id_map.at("a"), std::vector<int64_t>{3});
        EXPECT_TRUE(config.phoneme_id_map.at("b").empty());
        EXPECT_TRUE(config.phoneme_id_map.at("c").empty());
        EXPECT_EQ(config.phoneme_id_map.at("d"), (std::vector<int64_t>{1, 2}));
    }
}

TEST(PiperConfig, FileReadsOneValueMemoryTheWholeBuffer) {
    VoiceFolder f;
    const std::string text = R"({"phoneme_id_map": {"a": [3.0]}} trailing)";
    wexhollow::test::write_file(f.path() / "v.onnx.json", text);
    PiperVoiceConfig config;
    // Read from a file, trailing text after the JSON value is ignored. The same bytes parsed from
    // memory throw.
    parse_piper_config(f.path() / "v.onnx.json", config);
    EXPECT_EQ(config.phoneme_id_map.at("a"), std::vector<int64_t>{3});
    EXPECT_NE(error_of([&] {
                  parse_piper_config(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "piper/onnx.json",
                                     config);
              }),
              "");
    const std::string no_map = R"({"audio": {}})";
    EXPECT_EQ(error_of([&] {
                  parse_piper_config(reinterpret_cast<const uint8_t*>(no_map.data()), no_map.size(),
                                     "piper/onnx.json", config);
              }),
              "PiperTTS: phoneme_id_map missing in piper config (piper/onnx.json)");
    EXPECT_EQ(error_of([&] { parse_piper_config(f.path() / "absent.json", config); }),
              "PiperTTS: cannot open config " + (f.path() / "absent.json").string());
    // A non-empty JSON directory replaces the voice's directory. ".json" is appended to a name
    // ending ".onnx", and ".onnx.json" to a name without that ending.
    EXPECT_EQ(piper_config_path("/v/en_US-amy-low.onnx", "/json"), "/json/en_US-amy-low.onnx.json");
    EXPECT_EQ(piper_config_path("/v/en_US-amy-low.onnx", ""), "/v/en_US-amy-low.onnx.json");
    EXPECT_EQ(piper_config_path("/v/voice", ""), "/v/voice.onnx.json");
}

TEST(PiperIds, RolesGapsAndUnknownCharacters) {
    // The role keys "^", "_" and "$" give the start, pad and end ids, and " " is the space id.
    const PiperPhonemeIdMap map = {{"^", {1}}, {"_", {0}}, {"$", {2}}, {" ", {3}},
                                   {"a", {5}}, {"b", {6}}, {"\u00e7", {8}}, {"t", {9, 10}}};
    const struct {
        const char* ipa;
        std::vector<int64_t> ids;
    } cases[] = {
        {"a b", {1, 0, 5, 0, 3, 0, 6, 0, 2}},
        {"a\u00a0b", {1, 0, 5, 0, 3, 0, 6, 0, 2}},
        {"a\u3000b", {1, 0, 5, 0, 3, 0, 6, 0, 2}},
        {" a ", {1, 0, 3, 0, 5, 0, 3, 0, 2}},
        {"c\u0367", {1, 0, 8, 0, 2}},
        {"t", {1, 0, 9, 10, 0, 2}},
        {"xyz", {1, 0, 2}},
        {"", {1, 0, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(map_phonemes_to_ids(c.ipa, map), c.ids) << c.ipa;
    // Without role keys, no start, pad or end ids are added, and the unknown space and "b" are
    // dropped.
    EXPECT_EQ(map_phonemes_to_ids("a b", {{"a", {5}}}), std::vector<int64_t>{5});  // no role keys, none added
}

TEST(PiperResample, EndpointAlignedCounts) {
    // A single input sample gives two copies, because the output count never goes below 2.
    EXPECT_EQ(resample_aligned({0.25f}, 22050, 24000), (std::vector<float>{0.25f, 0.25f}));
    const std::vector<float> ramp = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_EQ(resample_aligned(ramp, 24000, 24000), ramp);
    // The output count is round((n - 1) / 22050 * 24000) + 1, with a minimum of 2. For example, n
    // = 22051 gives 24001, and n = 2 gives round(1.09) + 1 = 2.
    for (size_t n : {2u, 100u, 22050u, 22051u}) {
        std::vector<float> samples(n);
        for (size_t i = 0; i < n; ++i) samples[i] = static_cast<float>(i);
        const std::vector<float> out = resample_aligned(samples, 22050, 24000);
        const int64_t expected = std::max<int64_t>(std::llround((n - 1) / 22050.0 * 24000) + 1, 2);
        ASSERT_EQ(static_cast<int64_t>(out.size()), expected) << n;
        // The first sample is carried exactly, and the last one lands within 1e-3 of the input's
        // last.
        EXPECT_EQ(out.front(), samples.front());
        EXPECT_NEAR(out.back(), samples.back(), 1e-3) << n;
    }
}

}  // namespace
}  // namespace wexhollow_tts
