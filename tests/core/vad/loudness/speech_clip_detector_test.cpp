// The clip extractor end to end through its own detector (32 hops averaged,
// 4096 samples of look-behind) on the loudness graph: speech from 6.0 to 9.0 s
// of a 10 s recording, at 16 and 48 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/vad/vad_test_support.hpp"
#include "vad/speech_clip.hpp"

namespace wexhollow {
namespace {

using test::hop_end;

std::vector<float> recording(int rate) {
    std::vector<float> audio(static_cast<size_t>(10 * rate), 0.0f);
    std::fill(audio.begin() + 6 * rate, audio.begin() + 9 * rate, 1.0f);
    return audio;
}

TEST(VadSpeechClip, EndToEndOnTheDetectorsGrid) {
    // Hops 188 to 282 hold loud samples (6.0 s falls inside hop 188, 9.0 s
    // inside hop 282). The average of 32 passes 0.5 at the 17th loud hop, 204,
    // and the segment reaches back 4096 samples; it ends at the 16th silent
    // hop, 298. The first grid start whose 4 s window holds all of it is 5.6.
    const float start = hop_end(204) - 4096.0f / 16000.0f, end = hop_end(298);
    const float grid_start = 56 * 0.1f;
    struct Case {
        int rate;
        float tail_pad;
        size_t samples;
    } cases[] = {
        {16000, 0.0f, 64000},
        {48000, 0.0f, 64000},
        {16000, 0.25f, 64000 + 4000},
        {16000, 0.5f, 64000 + 6400},  // only 0.4 s are left after the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, tail " << c.tail_pad);
        const std::vector<float> audio = recording(c.rate);
        SpeechClipOptions options;
        options.tail_pad_seconds = c.tail_pad;
        const SpeechClip clip = extract_speech_clip(audio.data(), audio.size(), c.rate, options);
        EXPECT_TRUE(clip.enough_speech);
        EXPECT_EQ(clip.speech_seconds, end - start);
        EXPECT_EQ(clip.start_seconds, 89600 / 16000.0f);
        EXPECT_FLOAT_EQ(clip.start_seconds, grid_start);
        ASSERT_EQ(clip.samples.size(), c.samples);
        if (c.rate == 16000) {
            EXPECT_TRUE(std::equal(clip.samples.begin(), clip.samples.end(), audio.begin() + 89600));
        }
    }
}

TEST(VadSpeechClip, TooLittleSpeechGivesNoSamples) {
    // Loud from 6.0 to 7.0 s (hops 188 to 219): detected from hop 204 less
    // 4096 samples to the 16th silent hop, 235.
    std::vector<float> audio(10 * 16000, 0.0f);
    std::fill(audio.begin() + 96000, audio.begin() + 112000, 1.0f);
    const SpeechClip clip = extract_speech_clip(audio.data(), audio.size(), 16000, {});
    EXPECT_FALSE(clip.enough_speech);
    EXPECT_TRUE(clip.samples.empty());
    EXPECT_EQ(clip.speech_seconds, hop_end(235) - (hop_end(204) - 4096.0f / 16000.0f));
}

}  // namespace
}  // namespace wexhollow
