// The detector on the loudness graph, where a hop's probability is its peak
// level: every boundary below is worked out on the 32 ms grid by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/vad/vad_test_support.hpp"

namespace wexhollow {
namespace {

using test::add_hops;
using test::hop_end;
using test::hops_of;
using test::SegmentTimes;
using test::times_of;

// The transcriber's defaults: threshold 0.5, 16 hops averaged, 512, 8192, 15 s.
VoiceActivityDetector default_detector() { return VoiceActivityDetector(0.5f, 16, 512, 8192, 240000); }
constexpr float kLookBehind = 8192.0f / 16000.0f;

std::vector<SegmentTimes> run(VoiceActivityDetector& detector, const std::vector<float>& audio) {
    detector.reset();
    detector.process_audio(audio.data(), audio.size(), 16000);
    return times_of(detector);
}

TEST(VadDetector, OnsetAndEndOfASegment) {
    // 20 silent hops, 30 at 0.9, then silence. The window of 16 averages
    // passes 0.5 at the ninth loud hop (9 x 0.9 / 16 = 0.506) and falls to
    // 0.45 at the eighth silent one, which still belongs to the segment.
    std::vector<float> levels;
    add_hops(levels, 20, 0.0f);
    add_hops(levels, 30, 0.9f);
    add_hops(levels, 30, 0.0f);
    const std::vector<float> audio = hops_of(levels);
    VoiceActivityDetector detector = default_detector();
    const auto segments = run(detector, audio);
    const size_t samples = 8192 + (58 - 29) * 512;
    ASSERT_EQ(segments, (std::vector<SegmentTimes>{{hop_end(29) - kLookBehind, hop_end(58), true, samples}}));
    // Its audio: the look-behind before the end of the onset hop, then every hop to the end.
    const std::vector<float>& kept = detector.segments()[0].audio_data;
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), audio.begin() + (29 * 512 - 8192)));
    EXPECT_TRUE(detector.segments()[0].just_updated);
    EXPECT_FALSE(detector.in_speech());
}

TEST(VadDetector, SegmentNearTheStartBeginsAtZero) {
    // Speech from the first hop: declared at hop 9, when only 9 hops exist.
    std::vector<float> levels;
    add_hops(levels, 12, 1.0f);
    VoiceActivityDetector detector = default_detector();
    const auto segments = run(detector, hops_of(levels));
    ASSERT_EQ(segments, (std::vector<SegmentTimes>{{0.0f, hop_end(12), false, 12 * 512}}));
    EXPECT_TRUE(detector.in_speech());
    detector.finish();
    EXPECT_EQ(times_of(detector), (std::vector<SegmentTimes>{{0.0f, hop_end(12), true, 12 * 512}}));
}

TEST(VadDetector, LengthDampingEndsLongSpeechAtTwoThirdsOfTheMaximum) {
    // 20 s of unbroken speech. Past 160000 samples (two thirds of 240000) the
    // average is multiplied by (m - 160000) / 160000, which ends the segment
    // at the first hop that sees more: hop 314 (313 x 512 = 160256 before it).
    // The next opens at once with 8192 samples of look-behind, so it takes 297
    // more hops to pass 160000 again.
    std::vector<float> levels;
    add_hops(levels, 625, 1.0f);
    VoiceActivityDetector detector = default_detector();
    run(detector, hops_of(levels));
    detector.finish();
    const std::vector<SegmentTimes> expected = {
        {0.0f, hop_end(314), true, 314 * 512},
        {hop_end(315) - kLookBehind, hop_end(613), true, 8192 + (613 - 315) * 512},
        {hop_end(614) - kLookBehind, hop_end(625), true, 8192 + (625 - 614) * 512},
    };
    EXPECT_EQ(times_of(detector), expected);
}

TEST(VadDetector, ResultsDoNotDependOnHowAudioIsSplitIntoCalls) {
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::vector<float> levels;
    for (int turn = 0; turn < 12; ++turn) {
        add_hops(levels, 5 + gen() % 40, 0.05f);
        for (int h = 0, n = 5 + gen() % 60; h < n; ++h) levels.push_back(0.5f + 0.5f * level(gen));
    }
    // Samples vary inside each hop too, so misplaced hop boundaries would show.
    std::vector<float> audio = hops_of(levels);
    for (float& x : audio) x *= level(gen);

    VoiceActivityDetector whole = default_detector();
    const auto expected = run(whole, audio);
    ASSERT_GE(expected.size(), 5u);
    std::vector<std::vector<float>> expected_audio;
    for (const auto& s : whole.segments()) expected_audio.push_back(s.audio_data);

    const std::vector<std::vector<size_t>> splits = {{1}, {511}, {513}, {1600}, {100, 7, 3000, 1, 512}};
    for (const auto& sizes : splits) {
        SCOPED_TRACE(testing::Message() << "calls of " << sizes[0] << "...");
        VoiceActivityDetector detector = default_detector();
        detector.reset();
        for (size_t at = 0, k = 0; at < audio.size(); ++k) {
            const size_t n = std::min(sizes[k % sizes.size()], audio.size() - at);
            detector.process_audio(audio.data() + at, n, 16000);
            at += n;
        }
        ASSERT_EQ(times_of(detector), expected);
        for (size_t i = 0; i < expected_audio.size(); ++i)
            EXPECT_EQ(detector.segments()[i].audio_data, expected_audio[i]) << i;
    }
}

TEST(VadDetector, ThresholdOfZeroMarksEveryHopAsSpeech) {
    VoiceActivityDetector detector(0.0f, 16, 512, 8192, 0);
    const auto segments = run(detector, std::vector<float>(512 * 20 + 100, 0.0f));
    ASSERT_EQ(segments, (std::vector<SegmentTimes>{{0.0f, hop_end(20), false, 20 * 512}}));
    detector.finish();
    EXPECT_TRUE(detector.segments()[0].is_complete);
}

TEST(VadDetector, InactiveDetectorIgnoresAudio) {
    const std::vector<float> loud(512 * 20, 1.0f);
    VoiceActivityDetector fresh = default_detector();
    fresh.process_audio(loud.data(), loud.size(), 16000);  // never reset: inactive
    EXPECT_EQ(fresh.processed_sample_count(), 0u);
    EXPECT_TRUE(fresh.segments().empty());

    VoiceActivityDetector detector = default_detector();
    run(detector, loud);
    detector.stop();
    detector.process_audio(loud.data(), 300, 16000);
    EXPECT_EQ(detector.processed_sample_count(), 20u * 512);
    ASSERT_EQ(detector.segments().size(), 1u);
    EXPECT_TRUE(detector.segments()[0].just_updated);  // flags untouched
    EXPECT_FALSE(detector.segments()[0].is_complete);  // stop leaves it open
    // Nothing was buffered while stopped: 212 more samples do not make a hop.
    detector.process_final_audio(loud.data(), 212, 16000);
    EXPECT_EQ(detector.processed_sample_count(), 20u * 512);
}

TEST(VadDetector, ResetKeepsTheProbabilityWindowButNotTheLookBehind) {
    VoiceActivityDetector detector = default_detector();
    run(detector, std::vector<float>(512 * 20, 1.0f));
    // The window is still full of 1.0: speech at the first hop, and the
    // segment holds only what came after the reset.
    std::vector<float> next(512, 0.75f);
    EXPECT_EQ(run(detector, next), (std::vector<SegmentTimes>{{0.0f, hop_end(1), false, 512}}));
    EXPECT_EQ(detector.segments()[0].audio_data, next);
}

TEST(VadDetector, ReleaseFreesOnlyCompleteSegments) {
    std::vector<float> levels;
    add_hops(levels, 12, 1.0f);
    add_hops(levels, 20, 0.0f);
    add_hops(levels, 12, 1.0f);
    VoiceActivityDetector detector = default_detector();
    const auto before = run(detector, hops_of(levels));
    ASSERT_EQ(before.size(), 2u);
    ASSERT_TRUE(before[0].complete);
    ASSERT_FALSE(before[1].complete);
    detector.release_completed_audio();
    auto after = times_of(detector);
    EXPECT_EQ(after[0].samples, 0u);
    EXPECT_EQ(after[1], before[1]);
    after[0].samples = before[0].samples;
    EXPECT_EQ(after[0], before[0]);
}

TEST(VadDetector, FinalAudioCompletesTheSegmentForGood) {
    const std::vector<float> loud(512 * 12, 1.0f);
    VoiceActivityDetector detector = default_detector();
    detector.reset();
    detector.process_final_audio(loud.data(), loud.size(), 16000);
    EXPECT_FALSE(detector.active());
    const auto first = times_of(detector);
    ASSERT_EQ(first, (std::vector<SegmentTimes>{{0.0f, hop_end(12), true, 12 * 512}}));
    detector.release_completed_audio();

    // A later finish neither refills nor re-reports it, and more final audio
    // opens a new segment instead of reopening the completed one.
    detector.finish();
    EXPECT_EQ(detector.segments()[0].audio_data.size(), 0u);
    detector.process_final_audio(loud.data(), loud.size(), 16000);
    const auto second = times_of(detector);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], (SegmentTimes{0.0f, hop_end(12), true, 0}));
    EXPECT_FALSE(detector.segments()[0].just_updated);
    // The window still holds the first run's hops: speech from hop 13 on,
    // its look-behind reaching back to time 0.
    EXPECT_EQ(second[1], (SegmentTimes{0.0f, hop_end(24), true, 24 * 512}));
}

TEST(VadDetector, OtherRatesAreConvertedAndBadRatesRefused) {
    // 8 kHz audio is doubled: 6 loud hops' worth becomes 12 hops at 16 kHz.
    VoiceActivityDetector detector = default_detector();
    std::vector<float> eight_k(256 * 12, 1.0f);
    detector.reset();
    detector.process_audio(eight_k.data(), eight_k.size(), 8000);
    EXPECT_EQ(detector.processed_sample_count(), 12u * 512);
    ASSERT_EQ(times_of(detector), (std::vector<SegmentTimes>{{0.0f, hop_end(12), false, 12 * 512}}));

    const size_t before = detector.processed_sample_count();
    EXPECT_THROW(detector.process_audio(eight_k.data(), eight_k.size(), 0), std::runtime_error);
    EXPECT_THROW(detector.process_audio(eight_k.data(), eight_k.size(), -16000), std::runtime_error);
    EXPECT_EQ(detector.processed_sample_count(), before);
    EXPECT_TRUE(detector.segments()[0].just_updated);
}

TEST(VadDetector, DetectorsOnSeveralThreadsMatchTheirRunsAlone) {
    std::vector<std::vector<float>> audio(4);
    std::vector<std::vector<SegmentTimes>> alone(4), together(4);
    for (size_t t = 0; t < audio.size(); ++t) {
        std::vector<float> levels;
        for (int turn = 0; turn < 6; ++turn) {
            add_hops(levels, 10 + 7 * t + turn, 0.0f);
            add_hops(levels, 20 + 5 * t, 0.6f + 0.1f * static_cast<float>(t));
        }
        audio[t] = hops_of(levels);
        VoiceActivityDetector detector = default_detector();
        alone[t] = run(detector, audio[t]);
    }
    std::vector<std::thread> threads;
    for (size_t t = 0; t < audio.size(); ++t) {
        threads.emplace_back([&, t] {
            VoiceActivityDetector detector = default_detector();
            detector.reset();
            for (size_t at = 0; at < audio[t].size(); at += 512) detector.process_audio(&audio[t][at], 512, 16000);
            together[t] = times_of(detector);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(together, alone);
}

}  // namespace
}  // namespace wexhollow
