// Speaker identification end to end: real speech through the real detector,
// the fixture streaming model timing its words, and the diarization fixtures
// telling the two recordings apart by the marker tone each one carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/diarization/diarization_test_support.hpp"
#include "core/transcriber/transcriber_test_support.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {
namespace {

std::vector<float> librivox(const char* name) {
    const std::string path = std::string("/usr/share/pocketsphinx/test/data/librivox/") + name;
    float* samples = nullptr;
    size_t count = 0;
    int32_t rate = 0;
    if (!load_wav_file(path.c_str(), &samples, &count, &rate) || rate != 16000) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::vector<float> audio(samples, samples + count);
    std::free(samples);
    return audio;
}

// In a quiet room: the first recording with a quiet low-band tone under it;
// a second later a high-band tone, alone for 3 s (long enough for the
// clustering to learn it: under speech the two bands overlap) and then under
// the second recording, which is raised so the detector still hears it.
std::vector<float> two_marked_recordings() {
    const std::vector<float> first = librivox("sense_and_sensibility_01_austen_64kb-0870.wav");
    const std::vector<float> second = librivox("sense_and_sensibility_01_austen_64kb-0880.wav");
    const double first_at = 0.5, first_end = first_at + first.size() / 16000.0;
    const double tone_at = first_end + 1.0, second_at = tone_at + 3.0, second_end = second_at + second.size() / 16000.0;
    std::vector<float> audio = test::quiet_room(second_end + 1.0);
    const auto at = [](double seconds) { return static_cast<size_t>(seconds * 16000); };
    for (size_t i = 0; i < first.size(); ++i) audio[at(first_at) + i] += first[i];
    for (size_t i = 0; i < second.size(); ++i) audio[at(second_at) + i] += 2.0f * second[i];
    test::add_tone(audio, first_at, first_end, test::kLowTone, 0.03);
    test::add_tone(audio, tone_at, second_end, test::kHighTone, 0.07);
    return audio;
}

TEST(TranscriberSpeakers, TwoMarkedRecordingsGiveLinesNamingTwoSpeakers) {
    TranscriberOptions options = test::folder_options(test::streaming_folder(), 2);
    options.identify_speakers = true;
    options.diarization_model_dir = test::fixture("diarization");
    Transcriber transcriber(options);
    const std::vector<float> audio = two_marked_recordings();

    const int32_t id = transcriber.create_stream();
    transcriber.start_stream(id);
    transcript_t* out = nullptr;
    for (size_t at = 0; at < audio.size(); at += 1600) {
        transcriber.add_audio_to_stream(id, audio.data() + at, std::min<size_t>(1600, audio.size() - at), 16000);
        transcriber.transcribe_stream(id, 0, &out);
    }
    transcriber.stop_stream(id);
    transcriber.transcribe_stream(id, 0, &out);
    ASSERT_NE(out, nullptr);
    ASSERT_GE(out->line_count, 2u);

    // The first recording's line is one speaker's; a later line names another.
    const transcript_line_t& first = out->lines[0];
    ASSERT_GT(first.speaker_span_count, 0u);
    const uint64_t first_speaker = first.speaker_spans[0].speaker_id;
    std::set<uint64_t> speakers;
    for (uint64_t i = 0; i < out->line_count; ++i) {
        const transcript_line_t& line = out->lines[i];
        for (uint64_t s = 0; s < line.speaker_span_count; ++s) {
            speakers.insert(line.speaker_spans[s].speaker_id);
            if (i == 0) {
                EXPECT_EQ(line.speaker_spans[s].speaker_id, first_speaker);
            }
        }
    }
    EXPECT_EQ(speakers.size(), 2u);

    // Each span's text runs from the first to the last word it overlaps in time.
    size_t ranged = 0;
    for (uint64_t i = 0; i < out->line_count; ++i) {
        const transcript_line_t& line = out->lines[i];
        ASSERT_NE(line.text, nullptr);
        ASSERT_GT(line.word_count, 0u) << "line " << i;
        const std::string text = line.text;
        for (uint64_t s = 0; s < line.speaker_span_count; ++s) {
            const speaker_span_t& span = line.speaker_spans[s];
            const float end = span.start_time + span.duration;
            const transcript_word_t* first_word = nullptr;
            const transcript_word_t* last_word = nullptr;
            for (uint64_t w = 0; w < line.word_count; ++w) {
                const transcript_word_t& word = line.words[w];
                if (word.start < end && word.end > span.start_time) {
                    if (!first_word) first_word = &word;
                    last_word = &word;
                }
            }
            if (!first_word) {
                EXPECT_EQ(span.text_start, 0u);
                EXPECT_EQ(span.text_end, 0u);
                continue;
            }
            ASSERT_LT(span.text_start, span.text_end);
            ASSERT_LE(span.text_end, text.size());
            const std::string said = text.substr(span.text_start, span.text_end - span.text_start);
            EXPECT_EQ(said.rfind(first_word->text, 0), 0u) << said;
            EXPECT_EQ(said.size() - std::strlen(last_word->text), said.rfind(last_word->text)) << said;
            ++ranged;
        }
    }
    EXPECT_GT(ranged, 0u);
}

}  // namespace
}  // namespace wexhollow
