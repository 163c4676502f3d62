// The filter bank against the fixture's numpy computation of Kaldi's
// definition, and its frame count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/diarization/diarization_test_support.hpp"
#include "diarization/kaldi_fbank.hpp"

namespace wexhollow {
namespace {

// Reads the whole file as raw bytes and copies them into floats in host byte order, dropping any
// tail shorter than one float. A file that cannot be opened yields no bytes, so the vector comes
// back empty and the size assertion below fails.
std::vector<float> read_floats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

TEST(DiarizationFbank, MatchesAnIndependentComputationOfTheDefinition) {
    const std::vector<float> signal = read_floats(test::diarization_fixture("fbank_signal.f32"));
    const std::vector<float> expected = read_floats(test::diarization_fixture("fbank_expected.f32"));
    ASSERT_EQ(signal.size(), 20000u);
    std::vector<float> features;
    int32_t frames = 0, dim = 0;
    // A 25 ms window at 16 kHz is 400 samples and a 10 ms shift is 160, so 20000 samples give 1 +
    // (20000 - 400) / 160 = 1 + 122 = 123 whole frames, with the half-frame remainder dropped.
    compute_embedding_fbank(16000.0f, 80, 25.0f, 10.0f, signal.data(), signal.size(), features, frames, dim);
    ASSERT_EQ(frames, 123);
    ASSERT_EQ(dim, 80);
    ASSERT_EQ(features.size(), expected.size());
    double worst = 0.0;
    // The widest absolute difference is taken in double so the comparison itself adds no float32
    // rounding.
    for (size_t i = 0; i < features.size(); ++i) worst = std::max(worst, std::abs(double(features[i]) - expected[i]));
    // Log energies of magnitude up to ~20 through float32 sums and logs.
    EXPECT_LT(worst, 2e-3);
}

TEST(DiarizationFbank, WholeFramesOnly) {
    // 160000 samples give 1 + (160000 - 400) / 160 = 1 + 997 = 998 frames.
    const std::vector<float> chunk(160000, 0.1f);
    std::vector<float> features;
    int32_t frames = 0, dim = 0;
    compute_embedding_fbank(16000.0f, 80, 25.0f, 10.0f, chunk.data(), chunk.size(), features, frames, dim);
    EXPECT_EQ(frames, 998);
    EXPECT_EQ(features.size(), 998u * 80u);
    // Both 0 and 399 samples are short of one 400-sample window, so the call reports no frames, a
    // dimension of 0 and empty features rather than a partial frame.
    for (size_t n : {size_t{0}, size_t{399}}) {
        compute_embedding_fbank(16000.0f, 80, 25.0f, 10.0f, chunk.data(), n, features, frames, dim);
        EXPECT_EQ(frames, 0) << n;
        EXPECT_EQ(dim, 0) << n;
        EXPECT_TRUE(features.empty());
    }
    // Exactly one window's worth of samples is the smallest input that yields a frame.
    compute_embedding_fbank(16000.0f, 80, 25.0f, 10.0f, chunk.data(), 400, features, frames, dim);
    EXPECT_EQ(frames, 1);
}

}  // namespace
}  // namespace wexhollow
