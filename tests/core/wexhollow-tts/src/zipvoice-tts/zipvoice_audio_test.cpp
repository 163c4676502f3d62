// Trimming, cross-fade joining and pause shortening of the ZipVoice engine,
// and the log-mel features of its reference voice.
#include "wexhollow-tts/src/zipvoice-tts/zipvoice_audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wexhollow-tts/src/zipvoice-tts/zipvoice_features.hpp"
#include "support/build_folders.h"

namespace wexhollow_tts {
namespace {

constexpr int32_t kRate = 24000;

// Alternating +-level, so that every sample is loud and the envelope is flat.
std::vector<float> loud(size_t n, float level = 0.5f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i % 2 ? -level : level;
    return v;
}

std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ZipVoiceTrimSilence, KeepsAMarginAroundTheSpeechAndPads) {
    // Speech from 10000 to 20000 of 48000 samples: 2400 samples of margin each side.
    std::vector<float> clip(48000, 0.001f);
    for (size_t i = 10000; i < 20000; ++i) clip[i] = 0.25f + static_cast<float>(i) * 1e-6f;
    clip[7599] = 0.002f;  // quiet values of its own, to see where the cut falls
    clip[7600] = 0.003f;
    clip[22399] = 0.0025f;
    const std::vector<float> kept = trim_silence(clip, kRate, 0);
    ASSERT_EQ(kept.size(), 22400u - 7600u);
    EXPECT_EQ(kept.front(), 0.003f);
    EXPECT_EQ(kept.back(), 0.0025f);
    EXPECT_EQ(kept[2400], clip[10000]);

    const std::vector<float> padded = trim_silence(clip, kRate, 200);
    ASSERT_EQ(padded.size(), kept.size() + 4800);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), padded.begin()));
    EXPECT_EQ(std::count(padded.begin() + static_cast<long>(kept.size()), padded.end(), 0.0f), 4800);
}

TEST(ZipVoiceTrimSilence, QuietAndShortClips) {
    EXPECT_EQ(trim_silence({}, kRate, 200), std::vector<float>(4800, 0.0f));

    // One second of quiet samples keeps its last 2400.
    std::vector<float> quiet(24000);
    for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = static_cast<float>(i) * 1e-7f;
    const std::vector<float> tail = trim_silence(quiet, kRate, 0);
    EXPECT_EQ(tail, std::vector<float>(quiet.end() - 2400, quiet.end()));

    // The quiet level itself is quiet; the next float above it is not.
    std::vector<float> edge(10000, kQuietLevel);
    EXPECT_EQ(trim_silence(edge, kRate, 0).size(), 2400u);
    edge[5000] = std::nextafter(kQuietLevel, 1.0f);
    EXPECT_EQ(trim_silence(edge, kRate, 0).size(), 4801u);

    for (float sample : {0.5f, 0.0f}) {
        const std::vector<float> one{sample};
        EXPECT_EQ(trim_silence(one, kRate, 0), one) << sample;
    }
}

TEST(ZipVoiceCrossfadeJoin, OverlapsAndLengths) {
    struct Case {
        size_t first, second;
        float seconds;
        size_t length;
    };
    const std::vector<Case> cases = {
        {5000, 3000, 0.1f, 5600},  // 2400 samples overlap
        {1000, 3000, 0.1f, 3000},  // as long as the shorter side
        {3000, 1000, 0.1f, 3000},
        {5000, 3000, 0.0f, 8000},  // no overlap: concatenated
        {5000, 0, 0.1f, 5000},
        {0, 3000, 0.1f, 3000},
    };
    for (const Case& c : cases) {
        const std::vector<float> joined =
            crossfade_join({std::vector<float>(c.first, 1.0f), std::vector<float>(c.second, 0.0f)}, c.seconds, kRate);
        EXPECT_EQ(joined.size(), c.length) << c.first << " + " << c.second;
    }

    // The fade: the first overlapped sample keeps the earlier audio, the last is the later's.
    const std::vector<float> joined =
        crossfade_join({std::vector<float>(5000, 1.0f), std::vector<float>(3000, 0.0f)}, 0.1f, kRate);
    EXPECT_EQ(joined[2599], 1.0f);
    EXPECT_EQ(joined[2600], 1.0f);
    EXPECT_NEAR(joined[2600 + 1200], 1.0f - 1200.0f / 2399.0f, 1e-6f);
    EXPECT_EQ(joined[4999], 0.0f);
    EXPECT_EQ(joined.back(), 0.0f);

    // A piece of one sample is absorbed into the last sample without changing it.
    EXPECT_EQ(crossfade_join({{0.25f, 0.5f, 0.75f}, {-9.0f}}, 0.1f, kRate), (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_TRUE(crossfade_join({}, 0.1f, kRate).empty());
    EXPECT_EQ(crossfade_join({{1.0f, 2.0f}}, 0.1f, kRate), (std::vector<float>{1.0f, 2.0f}));
    // Three pieces: each join takes its own overlap.
    const std::vector<float> three = crossfade_join(
        {std::vector<float>(3000, 1.0f), std::vector<float>(3000, 1.0f), std::vector<float>(3000, 1.0f)}, 0.1f, kRate);
    ASSERT_EQ(three.size(), 9000u - 4800u);
    for (float v : three) ASSERT_NEAR(v, 1.0f, 1e-6f);
}

TEST(ZipVoiceShortenPauses, LongPausesAreCutWithFades) {
    const std::vector<float> input = concat({loud(12000), std::vector<float>(24000, 0.0f), loud(12000)});
    const std::vector<float> out = shorten_pauses(input, kRate, 350, 180, 12);
    const double cut = static_cast<double>(input.size() - out.size()) / kRate;
    EXPECT_NEAR(cut, 0.8, 0.02);
    // The speech before the pause is untouched, the one after ends untouched.
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + 12000, out.begin()));
    EXPECT_TRUE(std::equal(input.end() - 11000, input.end(), out.end() - 11000));
    // And the speech after the cut fades in over 12 ms (288 samples) from near silence.
    size_t first = 12000;
    while (first < out.size() && out[first] == 0.0f) ++first;
    ASSERT_LT(first, out.size());
    EXPECT_LE(std::fabs(out[first]), 0.5f / 288 + 1e-6f);
    EXPECT_LT(std::fabs(out[first + 100]), 0.5f);
    EXPECT_EQ(std::fabs(out[first + 287]), 0.5f);
    for (size_t k = first; k < first + 287; ++k) EXPECT_LE(std::fabs(out[k]), std::fabs(out[k + 1]) + 1e-7f) << k;
}

TEST(ZipVoiceShortenPauses, ShortPausesAndTinyInputsStayWhole) {
    for (size_t pause_ms : {300u, 60u}) {
        const std::vector<float> input =
            concat({loud(12000), std::vector<float>(pause_ms * 24, 0.0f), loud(12000)});
        EXPECT_EQ(shorten_pauses(input, kRate, 350, 180, 12), input) << pause_ms;
    }
    const std::vector<float> three{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(shorten_pauses(three, kRate, 350, 180, 12), three);
    const std::vector<float> one{0.3f};
    EXPECT_EQ(shorten_pauses(one, kRate, 350, 180, 12), one);
    const std::vector<float> silent(48000, 0.0f);
    EXPECT_EQ(shorten_pauses(silent, 0, 350, 180, 12), silent);
    const std::vector<float> steady = loud(30000);
    EXPECT_EQ(shorten_pauses(steady, kRate, 350, 180, 12), steady);
}

TEST(ZipVoiceShortenPauses, ALeadingPauseKeepsItsStartAndTheSpeechFadesIn) {
    const std::vector<float> input = concat({std::vector<float>(12000, 0.0f), loud(12000)});
    const std::vector<float> out = shorten_pauses(input, kRate, 350, 180, 12);
    ASSERT_GT(out.size(), 4320u + 288u);
    // No fade-out before it (nothing was written yet): the first 180 ms as they were.
    EXPECT_EQ(std::count(out.begin(), out.begin() + 4320, 0.0f), 4320);
    // Then the speech, rising over 288 samples from 1/288 of its level.
    EXPECT_FLOAT_EQ(std::fabs(out[4320]), 0.5f / 288);
    EXPECT_FLOAT_EQ(std::fabs(out[4320 + 143]), 0.5f * 144 / 288);
    EXPECT_EQ(std::fabs(out[4320 + 287]), 0.5f);
    EXPECT_TRUE(std::equal(input.end() - 10000, input.end(), out.end() - 10000));
}

// ---- log-mel features

std::vector<float> read_f32(const std::string& name) {
    std::ifstream in(std::string(build_fixtures_dir()) + "/" + name, std::ios::binary | std::ios::ate);
    std::vector<float> v(static_cast<size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
    return v;
}

TEST(ZipVoiceMelFeatures, FrameCounts) {
    const MelSpectrogramExtractor mel;
    struct Case {
        size_t samples;
        int32_t frames;
    };
    for (const Case& c : std::vector<Case>{{96000, 376}, {100800, 394}, {255, 1}, {256, 2}, {1, 1}, {0, 1}}) {
        int32_t frames = -1;
        const std::vector<float> out = mel.compute(std::vector<float>(c.samples, 0.0f), &frames);
        EXPECT_EQ(frames, c.frames) << c.samples;
        EXPECT_EQ(out.size(), static_cast<size_t>(c.frames) * 100) << c.samples;
    }
}

TEST(ZipVoiceMelFeatures, SilenceEmptyInputAndOneSample) {
    const MelSpectrogramExtractor mel;
    const float floor = std::log(1e-7f);
    for (float v : mel.compute(std::vector<float>(5000, 0.0f))) ASSERT_FLOAT_EQ(v, floor);
    EXPECT_NEAR(floor, -16.118f, 1e-3f);
    // Nothing at all gives zeros, not the floor.
    EXPECT_EQ(mel.compute({}), std::vector<float>(100, 0.0f));
    // One sample is read at every position, as a frame inside a steady clip is.
    const std::vector<float> one = mel.compute(std::vector<float>{0.3f});
    const std::vector<float> steady = mel.compute(std::vector<float>(2048, 0.3f));
    ASSERT_EQ(one.size(), 100u);
    EXPECT_EQ(one, std::vector<float>(steady.begin() + 200, steady.begin() + 300));
}

TEST(ZipVoiceMelFeatures, RealSpeechMatchesTheNumpyReference) {
    const std::vector<float> clip = read_f32("zipvoice-mel/clip_24k.f32");
    const std::vector<float> expected = read_f32("zipvoice-mel/clip_24k_mel.f32");
    ASSERT_EQ(clip.size(), 60000u);
    int32_t frames = 0;
    const std::vector<float> got = MelSpectrogramExtractor().compute(clip, &frames);
    EXPECT_EQ(frames, 235);
    ASSERT_EQ(got.size(), expected.size());
    float worst = 0.0f;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - expected[i]));
    EXPECT_LE(worst, 1e-4f);
}

}  // namespace
}  // namespace wexhollow_tts
