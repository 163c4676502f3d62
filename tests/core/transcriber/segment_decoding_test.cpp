// The streaming decoding step as the transcriber drives it: which chunks a
// growing segment feeds, the greedy token limit, the proposal handed to the
// speculative decoder, and a stream's passes after one that failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/transcriber/transcriber_test_support.hpp"
#include "transcriber/transcriber_impl.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {

struct TranscriberTestAccess {
    static Transcriber::Impl& impl(Transcriber& transcriber) { return *transcriber.impl_; }
};

namespace {

using test::FixtureFolder;
using test::stderr_of;

// The fixture streaming folder with another decoder in place of decoder_kv.ort.
std::map<std::string, std::string> streaming_files_with_decoder(const std::string& decoder) {
    std::map<std::string, std::string> files = test::streaming_files();
    files["decoder_kv.ort"] = "stt-streaming/" + decoder;
    return files;
}

SegmentCopy segment_of(const std::vector<float>& audio, size_t samples, bool complete) {
    SegmentCopy segment;
    segment.audio_data.assign(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(samples));
    segment.end_time = static_cast<float>(samples) / 16000.0f;
    segment.is_complete = complete;
    segment.just_updated = true;
    return segment;
}

size_t word_count(const std::optional<std::string>& text) {
    std::istringstream words(text.value_or(""));
    size_t n = 0;
    for (std::string word; words >> word;) ++n;
    return n;
}

TEST(TranscriberSegmentDecoding, AGrowingSegmentFeedsOnlyItsNewWholeChunks) {
    Transcriber transcriber(test::folder_options(test::streaming_folder(), 2));
    Transcriber::Impl& t = TranscriberTestAccess::impl(transcriber);
    const std::vector<float> audio(4000, 0.25f);
    // The fixture frontend adds one to sample_len on every run: one run per chunk.
    struct Step {
        size_t samples;
        uint64_t fed;
        int64_t chunks;
    };
    const Step steps[] = {{1000, 0, 0}, {2000, 1280, 1}, {3000, 2560, 2}, {4000, 3840, 3}};
    for (const Step& step : steps) {
        TranscriberLine line;
        t.decode_segment(segment_of(audio, step.samples, false), 41, line);
        EXPECT_EQ(t.streaming_samples_fed, step.fed) << step.samples;
        EXPECT_EQ(t.streaming_state->sample_len, step.chunks) << step.samples;
        // Nothing encoded yet from 1000 samples: the text is empty, not absent.
        if (step.samples == 1000) {
            EXPECT_EQ(line.text, std::optional<std::string>(""));
        }
    }
}

TEST(TranscriberSegmentDecoding, GreedyStepsAllowedBySegmentLength) {
    // The fixture decoder ends with eos only after memory_len / 4 positions
    // (12 for 1 s, 750 for 60 s), so the limit is what stops these.
    Transcriber transcriber(test::folder_options(test::streaming_folder(), 2));
    Transcriber::Impl& t = TranscriberTestAccess::impl(transcriber);
    struct Case {
        size_t samples;
        size_t words;
    };
    const Case cases[] = {{16000, 7}, {960000, 256}};
    uint64_t id = 100;
    for (const Case& c : cases) {
        const std::vector<float> audio(c.samples, 0.25f);
        TranscriberLine line;
        t.decode_segment(segment_of(audio, c.samples, true), ++id, line);
        EXPECT_EQ(word_count(line.text), c.words) << c.samples;
        EXPECT_EQ(t.streaming_last_tokens.size(), c.words + 1) << c.samples;  // bos in front, no eos
    }
}

TEST(TranscriberSegmentDecoding, LastTokensProposedWithoutBosAndEos) {
    // The echo decoder's greedy script is 17, 23, eos; given a proposal, it
    // accepts exactly what it was given and then ends.
    FixtureFolder folder(streaming_files_with_decoder("decoder_kv_echo.ort"));
    Transcriber transcriber(test::folder_options(folder.path(), 2));
    Transcriber::Impl& t = TranscriberTestAccess::impl(transcriber);
    const int32_t bos = t.streaming_model->config.bos_id, eos = t.streaming_model->config.eos_id;
    const std::vector<float> audio(12000, 0.25f);
    TranscriberLine first;
    t.decode_segment(segment_of(audio, 8000, false), 9, first);
    ASSERT_EQ(t.streaming_last_tokens, (std::vector<int32_t>{bos, 17, 23, eos}));
    TranscriberLine second;
    t.decode_segment(segment_of(audio, 12000, false), 9, second);
    // A proposal keeping bos or eos would have come back with them in it.
    EXPECT_EQ(t.streaming_last_tokens, (std::vector<int32_t>{bos, 17, 23}));
    EXPECT_EQ(second.text, first.text);
    EXPECT_EQ(word_count(second.text), 2u) << second.text.value_or("<absent>");
}

// Each recording after a second of silence, and a second of silence at the end.
std::vector<float> recordings_between_silences(const std::vector<std::string>& names) {
    std::vector<float> audio;
    for (const std::string& name : names) {
        audio.insert(audio.end(), 16000, 0.0f);
        const std::string path = "/usr/share/pocketsphinx/test/data/" + name;
        float* samples = nullptr;
        size_t count = 0;
        int32_t rate = 0;
        if (!load_wav_file(path.c_str(), &samples, &count, &rate)) {
            ADD_FAILURE() << "cannot read " << path;
            continue;
        }
        audio.insert(audio.end(), samples, samples + count);
        std::free(samples);
    }
    audio.insert(audio.end(), 16000, 0.0f);
    return audio;
}

TEST(TranscriberSegmentDecoding, APassAfterAFailedOneStoresItsLinesAndFlags) {
    // This decoder fails while the memory is under 100 rows (2 s): a greedy
    // step then just ends the text, the speculative check fails the pass.
    FixtureFolder folder(streaming_files_with_decoder("decoder_kv_short_memory_fails.ort"));
    TranscriberOptions options = test::folder_options(folder.path(), 2);
    options.transcription_interval = 1000.0f;  // only forced passes
    Transcriber transcriber(options);
    const int32_t id = transcriber.create_stream();
    transcriber.start_stream(id);
    // A (1.1 s of speech from 1.0 s) and B (1.55 s from 3.1 s) give segments
    // under 2 s, C (3.5 s from 5.65 s) a longer one; one segment each.
    const std::vector<float> audio =
        recordings_between_silences({"cards/001.wav", "cards/004.wav", "cards/005.wav"});
    transcript_t* out = nullptr;
    size_t at = 0;
    auto feed_to = [&](float seconds) {
        const size_t end = std::min(audio.size(), static_cast<size_t>(seconds * 16000));
        transcriber.add_audio_to_stream(id, audio.data() + at, end - at, 16000);
        at = end;
    };
    std::string failure;
    stderr_of([&] {
        feed_to(1.8f);  // A open
        transcriber.transcribe_stream(id, kForceUpdateFlag, &out);
        feed_to(6.8f);  // A and B complete, C open
        try {
            transcriber.transcribe_stream(id, kForceUpdateFlag, &out);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    });
    EXPECT_EQ(failure, "Speculative decode_full failed: 1");

    // A and B are no longer updated; C, never reached by the failed pass, is.
    stderr_of([&] {
        feed_to(1e9f);
        transcriber.transcribe_stream(id, kForceUpdateFlag, &out);
    });
    ASSERT_EQ(out->line_count, 3u);
    const transcript_line_t& a = out->lines[0];
    EXPECT_STREQ(a.text, "");
    EXPECT_FALSE(a.is_complete);
    EXPECT_FALSE(a.is_updated);
    EXPECT_EQ(out->lines[1].text, nullptr);  // B's id has no stored line: an empty line
    const transcript_line_t& c = out->lines[2];
    ASSERT_NE(c.text, nullptr);
    const std::string c_text = c.text;
    EXPECT_GT(word_count(c_text), 0u);
    EXPECT_TRUE(c.is_new);
    EXPECT_TRUE(c.is_updated);
    EXPECT_TRUE(c.has_text_changed);
    EXPECT_TRUE(c.is_complete);
    EXPECT_GT(c.duration, 3.0f);
    std::set<uint64_t> ids;
    for (uint64_t i = 0; i < out->line_count; ++i) ids.insert(out->lines[i].id);
    EXPECT_EQ(ids.size(), 3u);

    // The next calls clear the flags and, after stop, complete every line.
    transcriber.transcribe_stream(id, 0, &out);
    ASSERT_EQ(out->line_count, 3u);
    for (uint64_t i = 0; i < out->line_count; ++i) {
        EXPECT_FALSE(out->lines[i].is_updated) << i;
        EXPECT_FALSE(out->lines[i].is_new) << i;
        EXPECT_FALSE(out->lines[i].has_text_changed) << i;
    }
    transcriber.stop_stream(id);
    transcriber.transcribe_stream(id, 0, &out);
    ASSERT_EQ(out->line_count, 3u);
    for (uint64_t i = 0; i < out->line_count; ++i) EXPECT_TRUE(out->lines[i].is_complete) << i;
    EXPECT_TRUE(out->lines[0].is_updated);
    EXPECT_FALSE(out->lines[2].is_updated);
    ASSERT_NE(out->lines[2].text, nullptr);
    EXPECT_EQ(std::string(out->lines[2].text), c_text);
}

}  // namespace
}  // namespace wexhollow
