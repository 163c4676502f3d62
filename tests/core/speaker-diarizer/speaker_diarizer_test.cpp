// The diarizer as the transcriber drives it, on the fixture graphs: stream
// ids, stable speaker ids and indices, failures logged and retried, and whole
// recordings diarized streamed and at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/diarization/diarization_test_support.hpp"
#include "speaker-diarizer/speaker_diarizer.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {
namespace {

// Drives SpeakerDiarizer through its stream calls and its whole-recording diarize call on fixture
// segmentation and embedding graphs. Streams are created with increasing ids, fed in blocks by
// speaker_stream and read with result or finish_stream. Speaker ids and indices are handed out
// across all streams of one diarizer, and reset_stream makes the same voices new speakers. A
// refresh that fails inside add_audio_to_stream is logged and stays due, so a later block retries
// it while the earlier spans stay. Helpers compare spans field by field and check the four tone
// bursts of the two-voice recording.
SpeakerDiarizerConfig fixture_config() {
    SpeakerDiarizerConfig config;
    config.segmentation = test::fixture_asset("segmentation.ort");
    config.embedding = test::fixture_asset("embedding.ort");
    return config;
}

// The default 0.5 s block is 8000 samples; the last block takes what is left, and the rate is
// always 16000.
void speaker_stream(SpeakerDiarizer& diarizer, int32_t id, const std::vector<float>& audio, double block = 0.5) {
    const auto step = static_cast<size_t>(block * 16000);
    for (size_t at = 0; at < audio.size(); at += step)
        diarizer.add_audio_to_stream(id, audio.data() + at, std::min(step, audio.size() - at), 16000);
}

// Times are compared with ==, so two results must match bit for bit, not just closely.
bool same_spans(const std::vector<SpeakerSpan>& a, const std::vector<SpeakerSpan>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].start_time != b[i].start_time || a[i].duration != b[i].duration ||
            a[i].speaker_id != b[i].speaker_id || a[i].speaker_index != b[i].speaker_index)
            return false;
    return true;
}

std::set<uint64_t> speaker_ids(const std::vector<SpeakerSpan>& spans) {
    std::set<uint64_t> ids;
    for (const SpeakerSpan& s : spans) ids.insert(s.speaker_id);
    return ids;
}

// The voice of the two-voice recording that each span lies in: 0 low, 1 high.
int voice_at(const SpeakerSpan& s) {
    // The high voice fills seconds 5 to 8 and 13 to 16: a span from 5.0 lasting 3.0 has its middle
    // at 6.5, second 6, so voice 1.
    const double middle = s.start_time + s.duration / 2;
    const int second = static_cast<int>(middle);
    return (second >= 5 && second < 8) || (second >= 13 && second < 16) ? 1 : 0;
}

void expect_two_voices(const std::vector<SpeakerSpan>& spans) {
    ASSERT_EQ(spans.size(), 4u);
    // The fixture's frame rule: a frame is active while its 62 ms window holds
    // enough tone, so a turn runs from about the burst's start to its end.
    const double bursts[4][2] = {{1, 4}, {5, 8}, {9, 12}, {13, 16}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(spans[i].start_time, bursts[i][0], 0.06) << i;
        EXPECT_NEAR(spans[i].start_time + spans[i].duration, bursts[i][1], 0.06) << i;
    }
    EXPECT_EQ(spans[0].speaker_id, spans[2].speaker_id);
    EXPECT_EQ(spans[1].speaker_id, spans[3].speaker_id);
    EXPECT_NE(spans[0].speaker_id, spans[1].speaker_id);
}

// Ids start at 1 and are not reused after removal; every call on an unknown id throws with the
// same prefix, except remove_stream, which ignores it.
TEST(SpeakerDiarizer, StreamIdsAndUnknownIds) {
    SpeakerDiarizer diarizer(fixture_config());
    EXPECT_EQ(diarizer.create_stream(), 1);
    EXPECT_EQ(diarizer.create_stream(), 2);
    EXPECT_TRUE(diarizer.result(2).empty());
    EXPECT_NO_THROW(diarizer.remove_stream(99));
    diarizer.remove_stream(1);
    const std::vector<float> block(800, 0.0f);
    for (auto call : std::vector<std::function<void()>>{
             [&] { diarizer.result(1); }, [&] { diarizer.finish_stream(7); }, [&] { diarizer.reset_stream(7); },
             [&] { diarizer.add_audio_to_stream(7, block.data(), block.size(), 16000); }}) {
        try {
            call();
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("SpeakerDiarizer: invalid stream ID ", 0), 0u) << e.what();
        }
    }
    try {
        diarizer.result(1);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SpeakerDiarizer: invalid stream ID 1");
    }
    // Id 1 was removed, but the next id is still 3.
    EXPECT_EQ(diarizer.create_stream(), 3);

    // 10.5 is above the limit of 10, and the config is only checked when a stream is created, not
    // when the diarizer is built.
    SpeakerDiarizerConfig refused = fixture_config();
    refused.analyze_cadence = 10.5;
    SpeakerDiarizer strict(refused);
    try {
        strict.create_stream();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "StreamingDiarizationConfig::analyze_cadence must be >0 and <=10");
    }
    // The refused create_stream stored no stream, so id 1 is unknown.
    EXPECT_THROW(strict.result(1), std::runtime_error);  // nothing stored
}

TEST(SpeakerDiarizer, SpeakersStayTheSameAcrossRefreshesStreamsAndResets) {
    SpeakerDiarizer diarizer(fixture_config());
    const std::vector<float> audio = test::two_voice_recording();
    const int32_t a = diarizer.create_stream();
    speaker_stream(diarizer, a, audio);
    const std::vector<SpeakerSpan> streamed = diarizer.finish_stream(a);
    expect_two_voices(streamed);
    const std::vector<SpeakerSpan> again = diarizer.result(a);
    EXPECT_TRUE(same_spans(again, streamed));
    EXPECT_TRUE(same_spans(diarizer.result(a), again));
    // The first two speakers get indices 0 and 1 and the diarizer's first speaker id and the next
    // one.
    EXPECT_EQ(streamed[0].speaker_index, 0);
    EXPECT_EQ(streamed[1].speaker_index, 1);
    EXPECT_EQ(streamed[0].speaker_id, diarizer.first_speaker_id());
    EXPECT_EQ(streamed[1].speaker_id, diarizer.first_speaker_id() + 1);

    // Another stream's voices are other speakers; indices go on.
    const int32_t b = diarizer.create_stream();
    speaker_stream(diarizer, b, audio);
    const std::vector<SpeakerSpan> other = diarizer.finish_stream(b);
    ASSERT_EQ(other.size(), 4u);
    EXPECT_EQ(other[0].speaker_index, 2);
    EXPECT_EQ(other[1].speaker_index, 3);
    // No id of the second stream appears among the first's.
    for (uint64_t id : speaker_ids(other)) EXPECT_EQ(speaker_ids(streamed).count(id), 0u);

    // After a reset the same voices are new again.
    diarizer.reset_stream(a);
    EXPECT_TRUE(diarizer.result(a).empty());
    speaker_stream(diarizer, a, audio);
    const std::vector<SpeakerSpan> after = diarizer.finish_stream(a);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0].speaker_index, 4);
    EXPECT_EQ(after[1].speaker_index, 5);
}

// At every 0.5 s step, each span in the current result must carry the same id as the first span
// seen for its voice, and exactly two voices appear by the end.
TEST(SpeakerDiarizer, StreamingSpansGrowWhileTheirSpeakersKeepTheirIds) {
    SpeakerDiarizer diarizer(fixture_config());
    const std::vector<float> audio = test::two_voice_recording();
    const int32_t id = diarizer.create_stream();
    std::map<int, uint64_t> id_of_voice;
    const size_t step = 8000;
    for (size_t at = 0; at < audio.size(); at += step) {
        diarizer.add_audio_to_stream(id, audio.data() + at, std::min(step, audio.size() - at), 16000);
        for (const SpeakerSpan& s : diarizer.result(id)) {
            // emplace keeps the first id seen for a voice, so later spans are compared with it.
            const auto [it, fresh] = id_of_voice.emplace(voice_at(s), s.speaker_id);
            EXPECT_EQ(it->second, s.speaker_id) << "at " << at / 16000.0 << " s";
        }
    }
    EXPECT_EQ(id_of_voice.size(), 2u);
}

TEST(SpeakerDiarizer, AFailingRefreshIsLoggedAndRetried) {
    SpeakerDiarizer diarizer(fixture_config());
    const int32_t id = diarizer.create_stream();
    std::vector<float> audio = test::quiet_room(12.0);
    test::add_tone(audio, 0.5, 1.5, test::kLowTone);
    test::add_tone(audio, 6.0, 7.0, test::kHighTone);
    // One second at 16 kHz, holding the low tone from 0.5 s, gives one span.
    diarizer.add_audio_to_stream(id, audio.data(), 16000, 16000);
    const std::vector<SpeakerSpan> good = diarizer.result(id);
    ASSERT_EQ(good.size(), 1u);

    ::testing::internal::CaptureStderr();
    // Rates 0 and -5 are both refused, each logging one line with the session's reason.
    diarizer.add_audio_to_stream(id, audio.data() + 16000, 8000, 0);
    diarizer.add_audio_to_stream(id, audio.data() + 16000, 8000, -5);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string line = "add_audio_to_stream(): Speaker diarization refresh failed (will retry): "
                             "StreamingDiarizationSession: sample_rate must be positive\n";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    size_t lines = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 2u);
    // The log begins with a thread prefix.
    EXPECT_EQ(log.rfind("Thread ", 0), 0u);
    // The failed refreshes left the earlier spans unchanged.
    EXPECT_TRUE(same_spans(diarizer.result(id), good));

    // A later good block completing two chunks makes an analysis due, which
    // brings the spans up to date.
    diarizer.add_audio_to_stream(id, audio.data() + 16000, audio.size() - 16000, 16000);
    EXPECT_EQ(diarizer.result(id).size(), 2u);
}

// The varying segmentation fixture gives a different frame count depending on its input, which the
// session refuses once a count is fixed.
TEST(SpeakerDiarizer, AModelThatKeepsFailingIsLoggedOnEveryCall) {
    SpeakerDiarizerConfig config = fixture_config();
    config.segmentation = test::fixture_asset("segmentation_varying.ort");
    SpeakerDiarizer diarizer(config);
    const int32_t id = diarizer.create_stream();
    std::vector<float> audio = test::quiet_room(1.0);
    diarizer.add_audio_to_stream(id, audio.data(), 8000, 16000);  // fixes 589 frames
    audio[8000] = 0.9f;  // the next analysis starts on this sample: 588 frames
    // Reset clears the spans but, as the failures below show, not the frame count fixed by the
    // first analysis.
    diarizer.reset_stream(id);
    ::testing::internal::CaptureStderr();
    diarizer.add_audio_to_stream(id, audio.data() + 8000, 4000, 16000);
    diarizer.add_audio_to_stream(id, audio.data() + 12000, 4000, 16000);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string line = "Speaker diarization refresh failed (will retry): ORT output shape changed across chunks\n";
    size_t lines = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << log;  // the failed first analysis is still due, and fails again
    EXPECT_TRUE(diarizer.result(id).empty());
}

// diarize must find the same four turns at 16 kHz and at 48 kHz, where each sample is repeated
// three times; a zero rate returns no spans and logs.
TEST(SpeakerDiarizer, AWholeRecordingAtOnce) {
    SpeakerDiarizer diarizer(fixture_config());
    const std::vector<float> audio = test::two_voice_recording();
    const std::vector<SpeakerSpan> spans = diarizer.diarize(audio.data(), audio.size(), 16000);
    expect_two_voices(spans);
    EXPECT_EQ(spans[0].speaker_index, 0);
    // At 48 kHz the same turns.
    std::vector<float> high(audio.size() * 3);
    for (size_t i = 0; i < high.size(); ++i) high[i] = audio[i / 3];
    expect_two_voices(diarizer.diarize(high.data(), high.size(), 48000));
    // A failure gives nothing, logged.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(diarizer.diarize(audio.data(), audio.size(), 0).empty());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("diarize(): Speaker diarization failed: "),
              std::string::npos);
}

// Three seconds of silence on each side; every span, whole or streamed, must start after the
// padding and end by the speech's end plus 0.05 s.
TEST(SpeakerDiarizer, RealSpeechPaddedWithSilenceHasTurnsOnlyInsideIt) {
    SpeakerDiarizer diarizer(fixture_config());
    const char* path = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";
    float* samples = nullptr;
    size_t count = 0;
    int32_t rate = 0;
    ASSERT_TRUE(load_wav_file(path, &samples, &count, &rate)) << path;
    ASSERT_EQ(rate, 16000);
    std::vector<float> audio(3 * 16000, 0.0f);
    audio.insert(audio.end(), samples, samples + count);
    // The samples must be released with free, and are no longer needed after the copy.
    std::free(samples);
    audio.resize(audio.size() + 3 * 16000, 0.0f);
    // The speech ends after the 3 s of leading silence plus its own length in seconds.
    const double speech_end = 3.0 + static_cast<double>(count) / 16000;
    for (bool whole : {true, false}) {
        std::vector<SpeakerSpan> spans;
        if (whole) {
            spans = diarizer.diarize(audio.data(), audio.size(), 16000);
        } else {
            const int32_t id = diarizer.create_stream();
            speaker_stream(diarizer, id, audio);
            spans = diarizer.finish_stream(id);
        }
        ASSERT_FALSE(spans.empty()) << whole;
        for (const SpeakerSpan& s : spans) {
            EXPECT_GE(s.start_time, 3.0) << whole;
            EXPECT_LE(s.start_time + s.duration, speech_end + 0.05) << whole;
        }
    }
}

}  // namespace
}  // namespace wexhollow
