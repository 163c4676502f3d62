// The clip's window search and cut on given segment times, and the arguments
// that give the empty result before any detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "vad/speech_clip.hpp"

namespace wexhollow {
namespace {

using Segments = std::vector<std::pair<float, float>>;

// Values cycle from 0 to 0.999 in steps of 0.001 every 1000 samples, so matching a cut against the
// audio shows its first sample. lround makes 9.2 s exactly 147200 samples.
std::vector<float> ramp(float seconds) {
    std::vector<float> audio(static_cast<size_t>(std::lround(seconds * 16000.0)));
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i % 1000) / 1000.0f;
    return audio;
}

// Windows start on a grid, and the earliest start whose 4 s window holds the most speech wins. A 6
// to 9 s segment fits from 5.0 s, at sample 80000. From 0.5 s the window holds 1 to 2 s and 2.5 to
// 4.5 s, 3 s in all, starting at sample 8000. In the 9.2 s recording the window ends at 9.0 s, so
// only 0.2 s (3200 samples) of the 0.5 s tail remains.
TEST(SpeechClip, WindowSearchOnGivenSegments) {
    struct Case {
        const char* name;
        float seconds;
        Segments segments;
        float tail_pad;
        float start, speech;
        size_t first_sample, samples;  // samples 0: no clip
    } cases[] = {
        {"whole 3 s segment in the first window that holds it", 10, {{6.0f, 9.0f}}, 0, 5.0f, 3.0f, 80000, 64000},
        {"1.5 s is too little", 10, {{6.0f, 7.5f}}, 0, 3.5f, 1.5f, 0, 0},
        {"1.5 s in exactly 4 s", 4, {{1.0f, 2.5f}}, 0, 0.0f, 1.5f, 0, 0},
        {"a recording as long as the clip tries 0 only", 4, {{0.5f, 3.5f}}, 0, 0.0f, 3.0f, 0, 64000},
        {"two segments, the earliest best start", 12, {{1.0f, 2.0f}, {2.5f, 4.5f}, {9.0f, 10.0f}}, 0, 0.5f, 3.0f,
         8000, 64000},
        {"tail pad past the window", 9.2f, {{6.0f, 9.0f}}, 0.5f, 5.0f, 3.0f, 80000, 64000 + 3200},
        {"empty and reversed segments are ignored", 10, {{2.0f, 2.0f}, {5.0f, 4.0f}}, 0, 0.0f, 0.0f, 0, 0},
        {"no segments", 10, {}, 0, 0.0f, 0.0f, 0, 0},
        {"shorter than the clip", 3.9f, {{0.0f, 3.9f}}, 0, 0.0f, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> audio = ramp(c.seconds);
        SpeechClipOptions options;
        options.tail_pad_seconds = c.tail_pad;
        const SpeechClip clip = speech_clip_from_segments(audio, c.segments, options);
        EXPECT_FLOAT_EQ(clip.start_seconds, c.start);
        EXPECT_FLOAT_EQ(clip.speech_seconds, c.speech);
        EXPECT_EQ(clip.enough_speech, c.samples > 0);
        ASSERT_EQ(clip.samples.size(), c.samples);
        if (c.samples) {
            EXPECT_TRUE(std::equal(clip.samples.begin(), clip.samples.end(), audio.begin() + c.first_sample));
        }
    }
}

// A null pointer, zero samples, a rate of zero or below, or a duration that is not positive and
// finite (or is 1e30) each give the all-zero result without detecting anything.
TEST(SpeechClip, BadArgumentsGiveTheEmptyResult) {
    const std::vector<float> audio(16000 * 5, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const float* samples;
        uint64_t count;
        int32_t rate;
        float duration;
    } cases[] = {
        {nullptr, 100, 16000, 4},       {audio.data(), 0, 16000, 4},   {audio.data(), audio.size(), 0, 4},
        {audio.data(), audio.size(), -16000, 4}, {audio.data(), audio.size(), 16000, 0},
        {audio.data(), audio.size(), 16000, -1}, {audio.data(), audio.size(), 16000, nan},
        {audio.data(), audio.size(), 16000, inf}, {audio.data(), audio.size(), 16000, 1e30f},
    };
    for (const Case& c : cases) {
        SpeechClipOptions options;
        options.clip_duration_seconds = c.duration;
        const SpeechClip clip = extract_speech_clip(c.samples, c.count, c.rate, options);
        EXPECT_FALSE(clip.enough_speech);
        EXPECT_TRUE(clip.samples.empty());
        EXPECT_EQ(clip.start_seconds, 0.0f);
        EXPECT_EQ(clip.speech_seconds, 0.0f);
    }
}

}  // namespace
}  // namespace wexhollow
