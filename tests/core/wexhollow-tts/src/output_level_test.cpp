// The common output level: peak normalisation, volume and clipping.
#include "wexhollow-tts/src/output_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace wexhollow_tts {
namespace {

// Runs apply_output_level in place over a table of sample vectors and compares each sample with
// EXPECT_FLOAT_EQ. Normalisation scales the peak to 1 before volume is applied, a peak near zero
// silences the buffer, and results are clipped to [-1, 1]. NaN is skipped when finding the peak
// and comes out as 1.
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(OutputLevel, Cases) {
    // As a worked case, {0.5, -0.25} with normalisation is scaled by 2 to {1, -0.5}, then volume
    // 0.5 halves it back.
    const struct {
        const char* name;
        std::vector<float> in;
        bool normalize;
        float volume;
        std::vector<float> out;
    } cases[] = {
        {"zeros stay zero", {0, 0, 0}, true, 1.0f, {0, 0, 0}},
        {"a tiny peak silences", {1e-9f, -5e-10f}, true, 1.0f, {0, 0}},
        {"peak 0.5 normalised then halved", {0.5f, -0.25f}, true, 0.5f, {0.5f, -0.25f}},
        {"doubled then clipped", {0.7f, -0.7f, 0.25f}, false, 2.0f, {1.0f, -1.0f, 0.5f}},
        {"volume 1 only clips", {0.3f, 1.5f, -1.5f}, false, 1.0f, {0.3f, 1.0f, -1.0f}},
        {"not a number and infinities", {NAN, kInf, -kInf}, false, 1.0f, {1.0f, 1.0f, -1.0f}},
        {"NaN is passed over when finding the peak", {NAN, 0.25f}, true, 1.0f, {1.0f, 1.0f}},
        {"empty", {}, true, 0.5f, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> samples = c.in;
        apply_output_level(samples, c.normalize, c.volume);
        // The size check comes first so that the index loop never reads past the expected vector.
        ASSERT_EQ(samples.size(), c.out.size()) << c.name;
        for (size_t i = 0; i < samples.size(); ++i) EXPECT_FLOAT_EQ(samples[i], c.out[i]) << c.name << " " << i;
    }
}

}  // namespace
}  // namespace wexhollow_tts
