// Construction, model loading, streams, segment decoding and key terms on the
// fixture models and the real voice detector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "core/transcriber/transcriber_test_support.hpp"
#include "wexhollow-utils/wav_file.hpp"

namespace wexhollow {
namespace {

using test::FixtureFolder;
using test::fixture;
using test::stderr_of;

// Builds a Transcriber and drops it at once. It returns the text of any std::exception the
// constructor throws, or an empty string when construction succeeds. Tests compare the whole text,
// so a configuration that is accepted shows up as a mismatch against "".
std::string transcriber_failure_of(const TranscriberOptions& options) {
    try {
        Transcriber transcriber(options);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The recording with pad_seconds of silence before it and, unless ends_in_speech, after it.
std::vector<float> transcriber_recording(float pad_seconds, bool ends_in_speech = false) {
    // Loads a fixed LibriVox clip from the pocketsphinx test data installed on the system. When it
    // cannot be read, the test records a failure and gets an empty vector, so later checks on size
    // or lines fail instead of stopping here.
    float* samples = nullptr;
    size_t count = 0;
    int32_t rate = 0;
    const char* path = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";
    if (!load_wav_file(path, &samples, &count, &rate)) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    // Padding is counted at 16 kHz: a pad_seconds of 1.0 adds 16000 zero samples, and 0.5 adds
    // 8000.
    const size_t pad = static_cast<size_t>(pad_seconds * 16000);
    std::vector<float> audio(pad, 0.0f);
    audio.insert(audio.end(), samples, samples + count);
    // With ends_in_speech the buffer stops on the clip's last sample, which leaves the detector
    // inside speech when the data runs out.
    if (!ends_in_speech) audio.insert(audio.end(), pad, 0.0f);
    // The loader's buffer is released with std::free once its samples are copied into audio.
    std::free(samples);
    return audio;
}

// Every case starts from options for a nonexistent folder with architecture 2 and changes one
// thing. The whole message is compared. A case whose own check passed would go on to fail on the
// missing folder with a different text, so each message shows which check refused first.
TEST(TranscriberConstruction, RefusalsBeforeAnythingLoads) {
    FixtureFolder empty({});
    // A regular file used as model_path: the tokenizer is then looked for beneath it as if it were
    // a folder, as the expected message shows.
    const std::string regular_file = fixture("stt-streaming/streaming_config.json");
    struct Case {
        std::function<void(TranscriberOptions&)> change;
        std::string message;
    };
    const Case cases[] = {
        {[](TranscriberOptions& o) { o.model_arch = 6; }, "Invalid model architecture: 6"},
        {[](TranscriberOptions& o) { o.model_arch = -1; }, "Invalid model architecture: -1"},
        {[](TranscriberOptions& o) { o.model_source = 7; }, "Invalid model source: 7"},
        {[](TranscriberOptions& o) { o.model_path = nullptr; }, "Model path is null"},
        {[&](TranscriberOptions& o) { o.model_path = regular_file.c_str(); },
         "Required tokenizer file does not exist at path '" + regular_file + "/tokenizer.bin'"},
        {[](TranscriberOptions& o) {
             // The memory source with architecture 2 is refused outright; streaming models load
             // only from files.
             o.model_source = MODEL_SOURCE_MEMORY;
             o.model_arch = 2;
         },
         "Streaming models cannot be loaded from memory with the current API. Use load_from_files instead."},
        {[](TranscriberOptions& o) {
             // The memory-files source with architecture 0 and an empty file map names
             // tokenizer.bin as the missing asset.
             o.model_source = MODEL_SOURCE_MEMORY_FILES;
             o.model_arch = 0;
         },
         "Required model asset 'tokenizer.bin' was not supplied to the in-memory transcriber loader"},
        {[&](TranscriberOptions& o) {
             // With no speech model and only embedding.ort supplied in memory, the message names
             // segmentation.ort as the one missing.
             o.model_source = MODEL_SOURCE_NONE;
             o.identify_speakers = true;
             add_path_file(o.files, "embedding.ort", fixture("diarization/embedding.ort"));
         },
         "identify_speakers needs the diarization models, which are downloaded rather than built in. Set the "
         "diarization_model_dir option to a directory holding segmentation.ort and embedding.ort, or supply them in "
         "memory. Missing: segmentation.ort. See docs/diarization-models.md."},
        {[&](TranscriberOptions& o) {
             // A diarization folder that exists but is empty: the message gives the full path of
             // the segmentation model it looked for.
             o.model_source = MODEL_SOURCE_NONE;
             o.identify_speakers = true;
             o.diarization_model_dir = empty.path();
         },
         "Diarization model not found: " + empty.path() +
             "/segmentation.ort. Download it with the manifest from wexhollow_get_diarization_dependencies(); see "
             "docs/diarization-models.md."},
    };
    for (const Case& c : cases) {
        // Options are rebuilt for each case, so each change applies alone.
        TranscriberOptions options = test::folder_options("/nonexistent-folder", 2);
        c.change(options);
        EXPECT_EQ(transcriber_failure_of(options), c.message);
    }
}

TEST(TranscriberConstruction, FileMapNamesTheFirstMissingAsset) {
    struct Case {
        std::vector<std::string> present;
        std::string missing;
    };
    const Case cases[] = {
        {{"tokenizer.bin", "frontend.model.ort", "encoder.ort", "adapter.ort", "cross_kv.ort", "decoder_kv.ort",
          "streaming_config.json"},
         "frontend.ort"},
        {{"tokenizer.bin", "frontend.ort", "encoder.ort", "cross_kv.ort", "streaming_config.json"}, "adapter.ort"},
        {{"frontend.ort", "encoder.ort", "adapter.ort"}, "tokenizer.bin"},
    };
    for (const Case& c : cases) {
        TranscriberOptions options;
        options.model_source = MODEL_SOURCE_MEMORY_FILES;
        options.model_arch = 2;
        // Each present name is registered with add_path_file against the streaming fixture file of
        // the same name.
        for (const std::string& name : c.present)
            add_path_file(options.files, name, fixture("stt-streaming/" + name));
        EXPECT_EQ(transcriber_failure_of(options), "Required model asset '" + c.missing +
                                           "' was not supplied to the in-memory transcriber loader");
    }
}

// No speech model, and both diarization models in memory. Only the diarizer is built, and
// word_timestamps comes back on though the options never set it. The key terms and context give a
// count of 0, not the refusal a non-streaming model gets in the key-term test below.
TEST(TranscriberConstruction, SpeakersWithoutModelAndWordTimestampsForced) {
    TranscriberOptions options;
    options.model_source = MODEL_SOURCE_NONE;
    options.identify_speakers = true;
    options.keyterms = {"alpha"};
    options.context = "Somebody mentioned Talmberg twice: Talmberg.";
    add_path_file(options.files, "segmentation.ort", fixture("diarization/segmentation.ort"));
    add_path_file(options.files, "embedding.ort", fixture("diarization/embedding.ort"));
    Transcriber transcriber(options);
    EXPECT_TRUE(transcriber.has_diarizer());
    EXPECT_FALSE(transcriber.has_model());
    EXPECT_FALSE(transcriber.has_streaming_model());
    EXPECT_TRUE(transcriber.options().word_timestamps);
    EXPECT_EQ(transcriber.keyterm_count(), 0u);
}

// The copied tiny folder holds only encoder, decoder and tokenizer. It prints nothing about word
// timestamps while they are off, and one warning once they are requested. The full stt-tiny
// fixture folder and the copied streaming folder both load with word timestamps on and print no
// warning.
TEST(TranscriberLoading, WordTimingModelsOfATinyFolder) {
    FixtureFolder bare(test::tiny_files());
    TranscriberOptions options = test::folder_options(bare.path(), 0);
    // The transcriber is built and destroyed inside the callable, so the captured text covers only
    // its loading.
    EXPECT_EQ(stderr_of([&] { Transcriber t(options); }).find("word timestamp"), std::string::npos);
    options.word_timestamps = true;
    const std::string warned = stderr_of([&] { Transcriber t(options); });
    EXPECT_NE(warned.find("Warning: No word timestamp model found, word timestamps disabled\n\n"), std::string::npos);
    TranscriberOptions both = test::folder_options(fixture("stt-tiny"), 0);
    both.word_timestamps = true;
    EXPECT_EQ(stderr_of([&] { Transcriber t(both); }).find("Warning"), std::string::npos);
    FixtureFolder streaming(test::streaming_files());
    TranscriberOptions streaming_options = test::folder_options(streaming.path(), 2);
    streaming_options.word_timestamps = true;
    EXPECT_EQ(stderr_of([&] { Transcriber t(streaming_options); }).find("Warning:"), std::string::npos);
}

// The name check is exact and case-sensitive: only the capital T separates the rejected name from
// tokenizer.bin.
TEST(TranscriberLoading, CanonicalAssetNames) {
    EXPECT_EQ(canonical_asset_names().size(), 18u);
    EXPECT_TRUE(is_canonical_asset_name("spelling_cnn_meta.json"));
    EXPECT_TRUE(is_canonical_asset_name("tokenizer.bin"));
    EXPECT_FALSE(is_canonical_asset_name("Tokenizer.bin"));
}

// Key terms with the architecture 1 base model are refused during construction, while the
// streaming model below compiles them.
TEST(TranscriberKeyterms, CompiledForStreamingRefusedForOthers) {
    TranscriberOptions base = test::folder_options(fixture("stt-base"), 1);
    base.keyterms = {"alpha"};
    EXPECT_EQ(transcriber_failure_of(base),
              "Key-term biasing requires one of the streaming model architectures; the loaded model does not "
              "decode through a path that can apply it.");
    TranscriberOptions options = test::folder_options(test::streaming_folder(), 2);
    options.log_output_text = true;
    Transcriber transcriber(options);
    // The first entry carries the word marker and the second is only blanks. The log line is
    // printed because log_output_text is on.
    const std::string log = stderr_of([&] { transcriber.set_keyterms({"\xE2\x96\x81w4", " \t"}); });
    EXPECT_EQ(transcriber.keyterm_count(), 1u);  // a term with the word marker has one form
    // The log reports two key terms while keyterm_count reports one, so the blank entry adds no
    // form to the count.
    EXPECT_NE(log.find("Compiled 2 key terms for contextual biasing (boost 2.00)"), std::string::npos);
    // A form the tokenizer cannot encode ("w3" has no piece of its own here) is its error.
    EXPECT_THROW(transcriber.set_keyterms({"w3"}), std::runtime_error);
    // An empty list clears the compiled terms.
    transcriber.set_keyterms({});
    EXPECT_EQ(transcriber.keyterm_count(), 0u);
}

// Each test gets a new transcriber on the streaming fixture folder with architecture 2, so streams
// made in one test do not carry into the next.
class StreamingTranscriber : public ::testing::Test {
protected:
    StreamingTranscriber() : transcriber(test::folder_options(test::streaming_folder(), 2)) {}

    // Feeds audio in 100 ms blocks with a pass after each; the last transcript.
    transcript_t* feed(int32_t id, const std::vector<float>& audio) {
        // Blocks are 1600 samples, which is 100 ms at 16 kHz, with a shorter last block: 17000
        // samples give ten full blocks and one of 1000. Each pass writes to out, so only the last
        // pass's transcript is returned, and empty audio returns null.
        transcript_t* out = nullptr;
        for (size_t at = 0; at < audio.size(); at += 1600) {
            transcriber.add_audio_to_stream(id, audio.data() + at, std::min<size_t>(1600, audio.size() - at), 16000);
            transcriber.transcribe_stream(id, 0, &out);
        }
        return out;
    }

    Transcriber transcriber;
};

TEST_F(StreamingTranscriber, IdsAndTheNotFoundText) {
    // The error names the streams that are open, counted in good English.
    auto not_found = [&](int32_t id) -> std::string {
        try {
            // A null output pointer is passed; the lookup fails before any output would be
            // written.
            transcriber.transcribe_stream(id, 0, nullptr);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        int32_t id;
        std::string starts;
    };
    const Case cases[] = {
        {"none open", [] {}, 5, "Stream with ID 5 not found (no stream is open)"},
        {"two made, the first freed, a third made",
         [&] {
             // IDs count up from 1 and a freed ID is not handed out again: after 1 is freed, the
             // next stream gets 3.
             EXPECT_EQ(transcriber.create_stream(), 1);
             EXPECT_EQ(transcriber.create_stream(), 2);
             transcriber.free_stream(1);
             EXPECT_EQ(transcriber.create_stream(), 3);
         },
         1, "Stream with ID 1 not found in 2 streams: ID: 2, Address: 0x"},
        {"one left", [&] { transcriber.free_stream(3); }, 3, "Stream with ID 3 not found in 1 stream: ID: 2, Address: 0x"},
    };
    // The cases run in order on one transcriber, so each sees the streams earlier cases left open.
    // By the end only stream 2 remains for the checks after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const std::string text = not_found(c.id);
        // rfind at position 0 tests only that the text begins with the expected part, since each
        // listed stream ends with its address, which differs from run to run.
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
        if (c.id == 5) {
            EXPECT_EQ(text, c.starts);  // nothing follows when none is open
        }
    }
    try {
        // start_stream lists the open streams in the same words when the ID is unknown.
        transcriber.start_stream(5);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Stream with ID 5 not found in 1 stream: ID: 2, Address: 0x", 0), 0u);
    }
    const float samples[4] = {};
    try {
        // Stream 2 exists but was never started, so adding audio fails with a message pointing at
        // start_stream.
        transcriber.add_audio_to_stream(2, samples, 4, 16000);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Adding new audio for stream with ID 2 but VAD is not active. Did you call start_stream()?");
    }
}

// One run is fed with a 1 s lead-in, ends in speech and is then stopped. The pass after stop
// closes the last line, so it is both complete and updated.
TEST_F(StreamingTranscriber, LinesOfARecordingThroughStopAndRestart) {
    const int32_t id = transcriber.create_stream();
    transcriber.start_stream(id);
    transcript_t* out = feed(id, transcriber_recording(1.0f, true));
    ASSERT_NE(out, nullptr);
    transcriber.stop_stream(id);
    transcriber.transcribe_stream(id, 0, &out);
    ASSERT_GE(out->line_count, 1u);
    const transcript_line_t& last = out->lines[out->line_count - 1];
    EXPECT_TRUE(last.is_complete);
    EXPECT_TRUE(last.is_updated);
    ASSERT_NE(last.text, nullptr);
    EXPECT_GT(last.audio_data_count, 0u);
    bool scripted = false;
    // "w3 w4" is the text the fixture decoder produces, and at least one line must start with it.
    for (uint64_t i = 0; i < out->line_count; ++i) scripted |= std::string(out->lines[i].text).rfind("w3 w4", 0) == 0;
    EXPECT_TRUE(scripted);
    // Kept to show that a restart gives new line IDs.
    const uint64_t first_id = out->lines[0].id;
    // A second pass with nothing new reports every line as unchanged.
    transcriber.transcribe_stream(id, 0, &out);
    for (uint64_t i = 0; i < out->line_count; ++i) EXPECT_FALSE(out->lines[i].is_updated);
    const float block[1600] = {};
    // After stop_stream the stream takes no audio until it is started again.
    EXPECT_THROW(transcriber.add_audio_to_stream(id, block, 1600, 16000), std::runtime_error);

    // Restarting clears the previous run's lines, so the next pass reports none.
    transcriber.start_stream(id);
    transcriber.transcribe_stream(id, 0, &out);
    EXPECT_EQ(out->line_count, 0u);
    out = feed(id, transcriber_recording(0.5f));
    ASSERT_GE(out->line_count, 1u);
    // The new run's first line gets an ID different from the old run's first line.
    EXPECT_NE(out->lines[0].id, first_id);
}

// A restart drops the audio not yet transcribed: speech pending from the run
// before gives the new run no line, as a fresh stream given the same silence.
TEST(TranscriberStreams, ARestartDropsThePendingAudio) {
    // Detector only, with no speech model, so any line would come from the detector alone.
    TranscriberOptions options;
    options.model_source = MODEL_SOURCE_NONE;
    Transcriber transcriber(options);
    const std::vector<float> speech = transcriber_recording(0.0f);
    // Three seconds of the clip are fed below, so the buffer must hold at least 48000 samples.
    ASSERT_GE(speech.size(), 3u * 16000);
    const std::vector<float> silence(16000, 0.0f);
    // Each pass opens its own stream on the same transcriber. The restarted one gets 3 s of speech
    // and a second start_stream before the silence, and both passes must report no line.
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "restarted" : "fresh");
        const int32_t id = transcriber.create_stream();
        transcriber.start_stream(id);
        if (restarted) {
            transcriber.add_audio_to_stream(id, speech.data(), 3 * 16000, 16000);
            transcriber.start_stream(id);
        }
        transcriber.add_audio_to_stream(id, silence.data(), silence.size(), 16000);
        transcript_t* out = nullptr;
        transcriber.transcribe_stream(id, 0, &out);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->line_count, 0u);
    }
}

// A line lends its samples while it grows and in the call that completes
// it, and none from the next call on (its times stay); with
// return_audio_data off only the spelling flag makes a line carry samples,
// for that call alike. Speech, silence, speech, then a stop, in 0.4 s blocks.
TEST(TranscriberStreams, ACompleteLineLendsItsSamplesOnlyInTheCallThatCompletedIt) {
    // Each copy is the clip with 1.5 s of silence on both sides. Two copies back to back give
    // lead-in, speech, 3 s of silence, speech and 1.5 s of silence.
    const std::vector<float> speech = transcriber_recording(1.5f);
    ASSERT_GE(speech.size(), 3u * 16000);
    std::vector<float> audio = speech;
    audio.insert(audio.end(), speech.begin(), speech.end());
    const struct {
        const char* name;
        bool return_audio_data;
        int32_t flags;
        bool lends;
    } cases[] = {
        {"audio returned", true, 0, true},
        {"no audio", false, 0, false},
        {"no audio, spelling", false, kSpellingFlag, true},
    };
    // A new transcriber per case, so no detector state carries over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriberOptions options;
        options.model_source = MODEL_SOURCE_NONE;
        options.return_audio_data = c.return_audio_data;
        Transcriber transcriber(options);
        const int32_t id = transcriber.create_stream();
        transcriber.start_stream(id);
        size_t completions = 0, complete_lending = 0, lent_later = 0, lent_updated = 0, updated = 0;
        // Tallies each line on every call. completions counts lines updated and complete in that
        // call. lent_later counts complete lines still lending in a later call. lent_updated
        // counts lending among all updated lines.
        auto look = [&](const transcript_t& out) {
            for (uint64_t i = 0; i < out.line_count; ++i) {
                const transcript_line_t& line = out.lines[i];
                const bool lent = line.audio_data != nullptr;
                // A line has a sample pointer exactly when it has a nonzero count, never one
                // without the other.
                EXPECT_EQ(lent, line.audio_data_count > 0) << "line " << i;
                EXPECT_GT(line.duration, 0.0f) << "line " << i;
                if (line.is_updated) {
                    ++updated;
                    lent_updated += lent;
                    if (line.is_complete) {
                        ++completions;
                        complete_lending += lent;
                    }
                } else if (line.is_complete) {
                    lent_later += lent;
                }
            }
        };
        transcript_t* out = nullptr;
        // 6400 samples is 0.4 s at 16 kHz.
        for (size_t at = 0; at < audio.size(); at += 6400) {
            transcriber.add_audio_to_stream(id, audio.data() + at, std::min<size_t>(6400, audio.size() - at), 16000);
            transcriber.transcribe_stream(id, c.flags, &out);
            look(*out);
        }
        transcriber.stop_stream(id);
        // Two passes after the stop: the first completes the last line, and the second sees it
        // unchanged, when it must lend nothing.
        for (int call = 0; call < 2; ++call) {
            transcriber.transcribe_stream(id, c.flags, &out);
            look(*out);
        }
        ASSERT_GE(out->line_count, 2u);
        EXPECT_GE(completions, 2u);
        EXPECT_EQ(lent_later, 0u) << "a complete line lent samples after the call that completed it";
        // When samples are lent, every completion lends them; otherwise no completion does.
        EXPECT_EQ(complete_lending, c.lends ? completions : 0u);
        EXPECT_EQ(lent_updated, c.lends ? updated : 0u);
    }
}

TEST_F(StreamingTranscriber, CadenceCountsSixteenKilohertzSamples) {
    const int32_t id = transcriber.create_stream();
    transcriber.start_stream(id);
    const std::vector<float> speech = transcriber_recording(0.0f);
    transcript_t* out = nullptr;
    // 0.4 s at 48 kHz is 6400 samples at 16 kHz: not yet a pass.
    std::vector<float> at48(19200);
    // Each 16 kHz sample from one second into the clip is repeated three times to make the 48 kHz
    // input.
    for (size_t i = 0; i < at48.size(); ++i) at48[i] = speech[16000 + i / 3];
    transcriber.add_audio_to_stream(id, at48.data(), at48.size(), 48000);
    transcriber.transcribe_stream(id, 0, &out);
    EXPECT_EQ(out->line_count, 0u);
    // The force flag takes it, however little.
    transcriber.transcribe_stream(id, kForceUpdateFlag, &out);
    // 8 kHz: 1 s gives 16000 samples, one pass.
    std::vector<float> at8(8000);
    // Every second sample from 1.5 s into the clip gives the 8 kHz input.
    for (size_t i = 0; i < at8.size(); ++i) at8[i] = speech[24000 + 2 * i];
    transcriber.add_audio_to_stream(id, at8.data(), at8.size(), 8000);
    transcriber.transcribe_stream(id, 0, &out);
    // The resampled 16000 samples must produce at least one line.
    EXPECT_GE(out->line_count, 1u);
}

TEST_F(StreamingTranscriber, WholeBuffers) {
    transcript_t* out = nullptr;
    const std::vector<float> silence(32000, 0.0f);
    // Two seconds of silence give an empty transcript, not a null one.
    transcriber.transcribe_without_streaming(silence.data(), silence.size(), 16000, 0, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->line_count, 0u);
    std::vector<float> speech = transcriber_recording(0.0f);
    // A one-second silent lead-in before the clip. In a single call the last line comes back both
    // complete and new.
    speech.insert(speech.begin(), 16000, 0.0f);
    transcriber.transcribe_without_streaming(speech.data(), speech.size(), 16000, 0, &out);
    ASSERT_GE(out->line_count, 1u);
    EXPECT_TRUE(out->lines[out->line_count - 1].is_complete);
    EXPECT_TRUE(out->lines[out->line_count - 1].is_new);
}

TEST(TranscriberDecoding, IncompleteLinesLeftEmptyWhenAsked) {
    FixtureFolder tiny(test::tiny_files());
    // Runs with the streaming model (architecture 2) and with the copied tiny folder (architecture
    // 0).
    for (const auto& [folder, arch] : {std::pair{test::streaming_folder(), 2}, std::pair{tiny.path(), 0}}) {
        TranscriberOptions options = test::folder_options(folder, arch);
        options.decode_incomplete_lines = false;
        Transcriber transcriber(options);
        const int32_t id = transcriber.create_stream();
        transcriber.start_stream(id);
        const std::vector<float> audio = transcriber_recording(1.0f, true);
        transcript_t* out = nullptr;
        size_t open_lines_seen = 0;
        for (size_t at = 0; at < audio.size(); at += 1600) {
            transcriber.add_audio_to_stream(id, audio.data() + at, std::min<size_t>(1600, audio.size() - at), 16000);
            transcriber.transcribe_stream(id, 0, &out);
            for (uint64_t i = 0; i < out->line_count; ++i) {
                const transcript_line_t& line = out->lines[i];
                // Only open lines changed in this pass are checked. Their text must be present but
                // empty, since incomplete lines are not decoded.
                if (line.is_complete || !line.is_updated) continue;
                ++open_lines_seen;
                ASSERT_NE(line.text, nullptr) << arch;
                EXPECT_STREQ(line.text, "") << arch;
            }
        }
        // At least one open line must have been seen, so the empty-text check really ran.
        EXPECT_GT(open_lines_seen, 0u) << arch;
        transcriber.stop_stream(id);
        // After the stop the closing line is decoded as usual, complete and with non-empty text.
        transcriber.transcribe_stream(id, 0, &out);
        ASSERT_GE(out->line_count, 1u) << arch;
        const transcript_line_t& last = out->lines[out->line_count - 1];
        EXPECT_TRUE(last.is_complete) << arch;
        ASSERT_NE(last.text, nullptr) << arch;
        EXPECT_STRNE(last.text, "") << arch;
    }
}

TEST(TranscriberSpelling, ACompleteLineReadingAsNothingTakesTheModelsLetter) {
    TranscriberOptions options = test::folder_options(test::streaming_folder(), 2);
    options.spelling_model_path = fixture("spelling/spelling_cnn.ort");
    // The fixture's class follows the clip's first sample: the segment starts
    // in the lead-in, held at 0.07, so "h" (class 7) wins. A clip that ends in
    // speech has its last segment closed too, and so spelled. A transcriber
    // per case: the detector's averaging window outlives a whole buffer.
    struct Case {
        int32_t flags;
        bool ends_in_speech;
        std::string text;
    };
    for (const Case& c : {Case{0, false, "w3 w4"}, Case{kSpellingFlag, false, "h"}, Case{0, true, "w3 w4"},
                          Case{kSpellingFlag, true, "h"}}) {
        SCOPED_TRACE(std::to_string(c.flags) + (c.ends_in_speech ? ", ends in speech" : ", ends in silence"));
        Transcriber transcriber(options);
        ASSERT_TRUE(transcriber.has_spelling_model());
        std::vector<float> audio = transcriber_recording(1.0f, c.ends_in_speech);
        // The lead-in's 16000 samples are set to 0.07 instead of silence; per the comment above,
        // this value decides the spelling fixture's class.
        std::fill(audio.begin(), audio.begin() + 16000, 0.07f);
        transcript_t* out = nullptr;
        transcriber.transcribe_without_streaming(audio.data(), audio.size(), 16000, c.flags, &out);
        ASSERT_EQ(out->line_count, 1u);
        ASSERT_NE(out->lines[0].text, nullptr);
        EXPECT_TRUE(out->lines[0].is_complete);
        // Only the start of the text is compared, so anything after the expected words does not
        // matter.
        EXPECT_EQ(std::string(out->lines[0].text).substr(0, c.text.size()), c.text) << out->lines[0].text;
    }
}

TEST(TranscriberDecoding, GreedyStepsFollowTheSegmentLength) {
    // The fixture decoder would go on well past these limits before its end token.
    const std::vector<float> audio = transcriber_recording(1.0f);
    for (const float per_second : {1.0f, 2.5f}) {
        TranscriberOptions options = test::folder_options(test::streaming_folder(), 2);
        options.max_tokens_per_second = per_second;
        Transcriber transcriber(options);
        transcript_t* out = nullptr;
        transcriber.transcribe_without_streaming(audio.data(), audio.size(), 16000, 0, &out);
        ASSERT_GE(out->line_count, 1u);
        const transcript_line_t& line = out->lines[0];
        ASSERT_NE(line.text, nullptr);
        size_t words = 0;
        // Each fixture word starts with w, so counting w characters counts the decoded words.
        for (const char* c = line.text; *c; ++c) words += *c == 'w';
        const double seconds = static_cast<double>(line.audio_data_count) / 16000.0;
        // The step cap is the line's length in seconds times max_tokens_per_second, rounded up. A
        // 3.3 s line gives 4 words at 1.0 and 9 at 2.5 (8.25 rounded up).
        EXPECT_EQ(words, static_cast<size_t>(std::ceil(seconds * per_second))) << per_second << " " << line.text;
    }
}

// These settings pass construction of the transcriber, which sits outside the try, and are refused
// when a stream is made. The error text must contain the setting's name.
TEST(TranscriberStreams, DetectorSettingsRefused) {
    struct Case {
        std::function<void(TranscriberOptions&)> change;
        std::string message_part;
    };
    const Case cases[] = {
        {[](TranscriberOptions& o) { o.vad_window_duration = -1.0f; }, "vad_window_duration"},
        {[](TranscriberOptions& o) { o.vad_max_segment_duration = NAN; }, "vad_max_segment_duration"},
        {[](TranscriberOptions& o) { o.vad_hop_size = 0; }, "hop"},
    };
    for (const Case& c : cases) {
        TranscriberOptions options;
        options.model_source = MODEL_SOURCE_NONE;
        c.change(options);
        Transcriber transcriber(options);
        try {
            transcriber.create_stream();
            ADD_FAILURE() << c.message_part;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace wexhollow
