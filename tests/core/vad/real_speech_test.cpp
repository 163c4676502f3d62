// The built-in network on real speech: Debian's pocketsphinx test recordings,
// each padded with 3 s of silence on both sides, through a detector with the
// transcriber's default settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vad/speech_clip.hpp"
#include "core/vad/vad_test_support.hpp"

namespace wexhollow {
namespace {

using test::kHop;

const std::string kData = "/usr/share/pocketsphinx/test/data/";
const char* const kRecordings[] = {
    "librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
    "librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
    "librivox/sense_and_sensibility_01_austen_64kb-0890.wav",
    "librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
    "librivox/sense_and_sensibility_01_austen_64kb-0930.wav",
    "cards/001.wav",
    "cards/002.wav",
    "cards/003.wav",
    "cards/004.wav",
    "cards/005.wav",
};
constexpr size_t kPad = 3 * 16000;
// A 32 ms block of the recording is "non-silent" above -35 dBFS; the rooms
// of these recordings stay below about -40 dBFS.
constexpr double kSilentRms = 0.0178;

// The transcriber's defaults: 0.5, a 0.5 s window of 16 hops, 512, 8192, 15 s.
VoiceActivityDetector real_default_detector() { return VoiceActivityDetector(0.5f, 16, 512, 8192, 240000); }

std::vector<test::SegmentTimes> detect(const std::vector<float>& audio) {
    VoiceActivityDetector detector = real_default_detector();
    detector.reset();
    // Fed the way the ear does: 100 ms blocks.
    for (size_t at = 0; at < audio.size(); at += 1600)
        detector.process_audio(audio.data() + at, std::min<size_t>(1600, audio.size() - at), 16000);
    detector.finish();
    return test::times_of(detector);
}

TEST(VadRealSpeech, SegmentsFollowTheSpeechOfEveryRecording) {
    for (const char* name : kRecordings) {
        SCOPED_TRACE(name);
        const std::vector<float> recording = test::load_recording(kData + name);
        ASSERT_FALSE(recording.empty());
        std::vector<float> padded(kPad, 0.0f);
        padded.insert(padded.end(), recording.begin(), recording.end());
        padded.insert(padded.end(), kPad, 0.0f);
        const float duration = static_cast<float>(padded.size()) / 16000.0f;

        // The recording's non-silent blocks, as times in the padded buffer.
        std::vector<float> loud_middles;
        float first_loud = -1, last_loud_end = -1;
        for (size_t b = 0; (b + 1) * kHop <= recording.size(); ++b) {
            double energy = 0;
            for (size_t i = b * kHop; i < (b + 1) * kHop; ++i) energy += double(recording[i]) * recording[i];
            if (std::sqrt(energy / kHop) <= kSilentRms) continue;
            const float start = static_cast<float>(kPad + b * kHop) / 16000.0f;
            if (first_loud < 0) first_loud = start;
            last_loud_end = start + 0.032f;
            loud_middles.push_back(start + 0.016f);
        }
        ASSERT_FALSE(loud_middles.empty());

        const std::vector<test::SegmentTimes> segments = detect(padded);
        ASSERT_FALSE(segments.empty());
        for (const auto& s : segments) {
            EXPECT_TRUE(s.complete) << s;
            EXPECT_GE(s.start, 0.0f) << s;
            EXPECT_LE(s.end, duration) << s;
            EXPECT_GE(s.start, first_loud - 0.5f) << s << " first non-silent block at " << first_loud;
            EXPECT_LE(s.end, last_loud_end + 0.5f) << s << " last non-silent block ends at " << last_loud_end;
        }
        size_t covered = 0;
        for (float middle : loud_middles) {
            for (const auto& s : segments) {
                if (middle >= s.start && middle <= s.end) {
                    ++covered;
                    break;
                }
            }
        }
        EXPECT_GE(covered * 10, loud_middles.size() * 9)
            << covered << " of " << loud_middles.size() << " non-silent blocks in segments";
    }
}

TEST(VadRealSpeech, SilenceAndLowNoiseGiveNoSegments) {
    std::mt19937 gen(5);
    std::normal_distribution<float> normal(0.0f, 0.003f);  // about -50 dBFS
    std::vector<float> noise(10 * 16000);
    for (float& x : noise) x = normal(gen);
    EXPECT_TRUE(detect(std::vector<float>(10 * 16000, 0.0f)).empty());
    EXPECT_TRUE(detect(noise).empty());
}

TEST(VadRealSpeech, ClipFromARecording) {
    // 7.1 s of reading: a 4 s clip almost full of speech.
    const std::vector<float> recording = test::load_recording(kData + kRecordings[0]);
    const SpeechClip clip = extract_speech_clip(recording.data(), recording.size(), 16000, {});
    EXPECT_TRUE(clip.enough_speech);
    EXPECT_EQ(clip.samples.size(), 64000u);
    EXPECT_GE(clip.speech_seconds, 3.5f);
    EXPECT_LE(clip.start_seconds + 4.0f, static_cast<float>(recording.size()) / 16000.0f);
}

}  // namespace
}  // namespace wexhollow
