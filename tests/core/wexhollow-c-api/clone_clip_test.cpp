// The voice-clone clip: the word-aligned cut, the clip from a transcript, the
// clone recogniser on the fixture models, the refinement a ZipVoice creation
// runs, and the clip export on the built-in network with real speech.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "core/vad/vad_test_support.hpp"
#include "core/wexhollow-tts/src/wexhollow-tts/tts_stand_ins.hpp"
#include "vad/resample_linear.hpp"
#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/clone_clip.hpp"
#include "wexhollow-c-api/object_tables.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::stderr_of;
using wexhollow_tts::WexhollowTTSOptions;
using wexhollow_tts::stand_ins::StandIns;

using Words = std::vector<ClipWord>;

TEST(WordAlignedClip, EndsOnAWordBoundary) {
    const Words straddling = {{"hello", 0.5f, 1.0f}, {"world", 3.9f, 4.4f}};
    const Words late = {{"hello", 0.5f, 3.97f}, {"world", 4.0f, 4.3f}};
    const struct {
        const char* what;
        float start, length;
        Words words;
        float extension, padding;
        float clip_start, clip_end;
        std::string text;
    } cases[] = {
        {"room for the last word", 0, 4, straddling, 1.0f, 0.05f, 0.5f, 4.45f, "hello world"},
        {"the last word runs too far", 0, 4, straddling, 0.2f, 0.05f, 0.5f, 1.05f, "hello"},
        {"a word straddling the end is taken in", 0, 4, late, 0.5f, 0.05f, 0.5f, 4.35f, "hello world"},
        // The passes cycle between 4.0 and 4.02; the clip ends before world.
        {"a straddling word that does not fit", 0, 4, late, 0.2f, 0.05f, 0.5f, 4.0f, "hello"},
        {"no words", 1, 4, {}, 1.0f, 0.05f, 1, 5, ""},
        {"no length", 0, 0, straddling, 1.0f, 0.05f, 0, 0, ""},
        {"negative extension", 0, 4, straddling, -0.1f, 0.05f, 0, 4, ""},
        {"negative padding", 0, 4, straddling, 1.0f, -0.05f, 0, 4, ""},
        {"words outside the window", 0, 4, {{"late", 4.5f, 5.0f}, {"", 0.1f, 0.2f}, {"back", 2.0f, 1.0f}}, 1.0f,
         0.05f, 0, 4, ""},
        // The start moves past a word that runs into the first kept one; that
        // word then starts before the clip and is left out of the text.
        {"a word running into the first pushes the start", 1, 4,
         {{"pre", 0.2f, 1.5f}, {"one", 1.2f, 2.0f}, {"two", 2.5f, 3.0f}}, 1.0f, 0.05f, 1.5f, 3.05f, "two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With window 0 to 4, the clip starts at the first word, 0.5. For extension 1.0, world
        // (3.9 to 4.4) ends within 4 + 1.0 and is kept, so the end is 4.4 + 0.05 = 4.45. For 0.2,
        // the limit 4.2 drops world and the end is 1.0 + 0.05 = 1.05. A zero length, negative
        // extension or padding, no usable words, or only words outside the window gives back the
        // window unchanged with empty text. In the last case the start moves to pre's end, 1.5,
        // which leaves one out.
        const WordAlignedClip clip = choose_word_aligned_clip(c.start, c.length, c.words, c.extension, c.padding);
        EXPECT_NEAR(clip.start, c.clip_start, 1e-5);
        EXPECT_NEAR(clip.end, c.clip_end, 1e-5);
        EXPECT_EQ(clip.text, c.text);
    }
}

// The clip record's contents, the buffers freed.
struct Cut {
    // Result code of cut_clip_from_transcript.
    int32_t code = 0;
    size_t first = 0;  // index of the clip's first sample in the recording
    // Samples in the clip, and start and speech length in seconds.
    uint64_t count = 0;
    float start = 0, length = 0;
    int32_t found = 0;
    std::string transcript;
    bool null_transcript = false;
};

// Copies the record's contents out, then frees both buffers with wexhollow_free_buffer, so every
// case releases what the export allocated.
Cut cut_of(const std::vector<float>& samples, const std::vector<ClipLine>& lines, float requested, float extension) {
    speech_clip_t clip;
    Cut cut;
    cut.code = cut_clip_from_transcript(samples, lines, requested, extension, &clip);
    cut.count = clip.sample_count;
    // The ramp stores each sample's index, so the first sample's value tells where the cut began.
    if (clip.samples && clip.sample_count) cut.first = static_cast<size_t>(clip.samples[0]);
    cut.start = clip.start_seconds;
    cut.length = clip.speech_seconds;
    cut.found = clip.found;
    cut.null_transcript = clip.transcript == nullptr;
    if (clip.transcript) cut.transcript = clip.transcript;
    wexhollow_free_buffer(clip.samples);
    wexhollow_free_buffer(clip.transcript);
    return cut;
}

TEST(CloneClip, CutFromTheTranscript) {
    // Each sample holds its own index, so the cut shows where it began.
    std::vector<float> ramp(6 * 16000);
    // Six seconds at 16 kHz, every value an exact float index.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
    const std::vector<float> short_ramp(ramp.begin(), ramp.begin() + 3 * 16000);

    // Same words as the first clip case: 0.5 s to 4.45 s is samples 8000 to 71200, so 63200
    // samples and 3.95 s. The line text is trimmed.
    const Cut words = cut_of(ramp, {{" hello world ", {{"hello", 0.5f, 1.0f}, {"world", 3.9f, 4.4f}}}}, 4.0f, 1.0f);
    EXPECT_EQ(words.code, 0);
    EXPECT_EQ(words.found, 1);
    EXPECT_EQ(words.first, 8000u);
    EXPECT_EQ(words.count, 4.45 * 16000 - 8000);
    EXPECT_NEAR(words.start, 0.5f, 1e-6);
    EXPECT_NEAR(words.length, 3.95f, 1e-5);
    EXPECT_EQ(words.transcript, "hello world");

    // Without word times: the first R seconds, with the lines' text.
    const Cut lines = cut_of(ramp, {{" \tgood day\t", {}}, {"", {}}, {"to you", {{"", 0.1f, 0.2f}}}}, 4.0f, 1.0f);
    EXPECT_EQ(lines.first, 0u);
    EXPECT_EQ(lines.count, 64000u);
    EXPECT_EQ(lines.transcript, "good day to you");
    // A recording shorter than the requested length is taken whole, here 3 s.
    const Cut shorter = cut_of(short_ramp, {{"hi", {}}}, 4.0f, 0.0f);
    EXPECT_EQ(shorter.count, short_ramp.size());
    EXPECT_FLOAT_EQ(shorter.length, 3.0f);

    // Nothing said: the clip still stands, without a transcript.
    const Cut silent = cut_of(ramp, {}, 2.0f, 1.0f);
    EXPECT_EQ(silent.found, 1);
    EXPECT_EQ(silent.count, 32000u);
    EXPECT_TRUE(silent.null_transcript);

    // A word clip that lies past the recording's end: the whole recording.
    const Cut beyond = cut_of(short_ramp, {{"x", {{"x", 3.2f, 3.5f}}}}, 4.0f, 1.0f);
    EXPECT_EQ(beyond.first, 0u);
    EXPECT_EQ(beyond.count, short_ramp.size());
    EXPECT_EQ(beyond.transcript, "x");
}

TEST(CloneClip, RefinementRefusesBeforeTranscribing) {
    const std::vector<float> audio(16000, 0.0f);
    speech_clip_t clip;
    // Filling the record with 0x5a shows that a refusal still writes null samples, found 0 and a
    // null transcript.
    std::memset(&clip, 0x5a, sizeof clip);
    // A negative handle or empty audio gives -3. A handle no registration holds gives -2, and in
    // every case no transcription is started.
    EXPECT_EQ(refine_clip_with_asr(audio, -1, 4.0f, 1.5f, &clip), -3);
    EXPECT_EQ(clip.samples, nullptr);
    EXPECT_EQ(clip.found, 0);
    EXPECT_EQ(refine_clip_with_asr({}, 0, 4.0f, 1.5f, &clip), -3);
    EXPECT_EQ(refine_clip_with_asr(audio, 1 << 30, 4.0f, 1.5f, &clip), -2);
    EXPECT_EQ(clip.transcript, nullptr);
}

TEST(CloneClip, RecogniserArchitectureFromTheCatalogue) {
    const std::pair<const char*, int32_t> cases[] = {
        {"en", 5}, {"en-us", 5}, {"ja_JP", 4}, {"ko", 0}, {"uk-ua", 1}, {"fr-fr", 5}, {"", 5}, {"English", 5}};
    for (const auto& [language, arch] : cases) EXPECT_EQ(clone_asr_model_arch(language), arch) << language;
}

// The handle the next registration gets; the probe leaves nothing behind.
int32_t next_transcriber_handle() {
    // A registration with no model source only takes a handle, and releasing it leaves nothing
    // registered. With no registration between two probes the second returns one more than the
    // first; with one registration between them it returns two more.
    TranscriberOptions none;
    none.model_source = MODEL_SOURCE_NONE;
    const int32_t handle = register_transcriber(none);
    release_transcriber(handle);
    return handle + 1;
}

// The tiny fixture model's files, read whole.
struct TinyModel {
    // The decoder sources can be swapped for a failing file. Each file is registered as clone_asr/
    // plus the name the loader looks for, whatever file its bytes came from.
    explicit TinyModel(const char* decoder = "decoder_model_merged.ort",
                       const char* attention_decoder = "decoder_with_attention.ort") {
        const std::pair<std::string, std::string> files[] = {
            {"encoder_model.ort", "encoder_model.ort"},
            {"decoder_model_merged.ort", decoder},
            {"tokenizer.bin", "tokenizer.bin"},
            {"decoder_with_attention.ort", attention_decoder}};
        for (const auto& [name, source] : files) {
            // "clone_asr/" is ten characters long, which is what substr(10) below strips to
            // recover the plain file name.
            names.push_back("clone_asr/" + name);
            bytes.push_back(test::fixture_bytes("stt-tiny/" + source));
        }
    }
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> bytes;
};

class TempFolder {
public:
    TempFolder() {
        // The pid and a counter keep folder names distinct across objects and across test
        // processes. The destructor removes the folder with all its contents.
        static int serial = 0;
        path_ = fs::temp_directory_path() / ("clone-clip-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(CloneRecogniser, MadeFromAssetsOrTheFolderUnderTheRoot) {
    WexhollowTTSOptions none;
    // With neither memory files nor a root folder, the call returns -1 and writes nothing.
    std::string err = stderr_of([&] { EXPECT_EQ(try_create_clone_asr_from_assets(none, "ko"), -1); });
    EXPECT_TRUE(err.empty()) << err;

    const TinyModel model;
    WexhollowTTSOptions memory;
    for (size_t i = 0; i < model.names.size(); ++i)
        add_memory_file(memory.files, model.names[i], model.bytes[i].data(), model.bytes[i].size());
    add_memory_file(memory.files, "clone_asr/", model.bytes[0].data(), model.bytes[0].size());  // no name: passed over
    // ko maps to architecture 0, the tiny fixture's. The recogniser is created with word
    // timestamps on, since the clip cut works from word times, and memory file names lose their
    // clone_asr/ prefix.
    const int32_t from_memory = try_create_clone_asr_from_assets(memory, "ko");
    ASSERT_GE(from_memory, 0);
    const auto recogniser = find_transcriber(from_memory);
    ASSERT_TRUE(recogniser);
    EXPECT_TRUE(recogniser->options().word_timestamps);
    EXPECT_EQ(recogniser->options().model_arch, 0);
    EXPECT_EQ(recogniser->options().model_source, MODEL_SOURCE_MEMORY_FILES);
    EXPECT_EQ(recogniser->options().files.count("encoder_model.ort"), 1u);
    release_transcriber(from_memory);
    EXPECT_FALSE(find_transcriber(from_memory));

    TempFolder root;
    fs::create_directories(root.path() / "clone_asr");
    for (size_t i = 0; i < model.names.size(); ++i)
        fs::copy_file(test::fixture("stt-tiny/" + model.names[i].substr(10)), root.path() / model.names[i]);
    WexhollowTTSOptions folder;
    folder.g2p_options.g2p_root = root.path();
    // Files under g2p_root/clone_asr are loaded from disk. ko-kr maps to the same architecture as
    // ko.
    const int32_t from_folder = try_create_clone_asr_from_assets(folder, "ko-kr");
    ASSERT_GE(from_folder, 0);
    EXPECT_EQ(find_transcriber(from_folder)->options().model_source, MODEL_SOURCE_FILES);
    release_transcriber(from_folder);

    // A model that cannot load is written and refused.
    WexhollowTTSOptions broken;
    const std::vector<uint8_t> junk(64, 7);
    add_memory_file(broken.files, "clone_asr/encoder_model.ort", junk.data(), junk.size());
    // Junk bytes fail at model load. The exception text is written with a fixed lead-in, and the
    // call returns -1.
    err = stderr_of([&] { EXPECT_EQ(try_create_clone_asr_from_assets(broken, "ko"), -1); });
    EXPECT_THAT(err, HasSubstr("Failed to create clone ASR from ZipVoice assets: "));
}

// A reading the detector hears as speech, between 1 s silences, at 24 kHz.
std::vector<float> clone_recording() {
    const std::vector<float> reading =
        test::load_recording("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav");
    // One second of silence (16000 samples) on each side, then resampled from 16 kHz to 24 kHz.
    std::vector<float> padded(16000, 0.0f);
    padded.insert(padded.end(), reading.begin(), reading.end());
    padded.insert(padded.end(), 16000, 0.0f);
    return resample_linear(padded, 16000.0f, 24000.0f);
}

class ZipVoiceCreation : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs even after a failed assertion, so handles are released and the log switch is reset
        // for the next test.
        for (int32_t handle : created) wexhollow_free_tts_synthesizer(handle);
        set_call_logging(false);
    }

    // A creation from memory with the clone recording (and the model, unless
    // told otherwise); the stand-in engine records what it was given.
    int32_t create(std::vector<option_t> options, const std::vector<float>& recording, const TinyModel* model,
                   std::string* err = nullptr, bool recording_as_path = false) {
        std::vector<const char*> names = {"zipvoice/clone_audio"};
        std::vector<const uint8_t*> memory = {reinterpret_cast<const uint8_t*>(recording.data())};
        // With recording_as_path the size is given as 0; the tests below use that case as a
        // recording on disk.
        std::vector<uint64_t> sizes = {recording_as_path ? 0 : recording.size() * sizeof(float)};
        if (model) {
            for (size_t i = 0; i < model->names.size(); ++i) {
                names.push_back(model->names[i].c_str());
                memory.push_back(model->bytes[i].data());
                sizes.push_back(model->bytes[i].size());
            }
        }
        int32_t handle = -1;
        // Standard error is captured across the whole creation, so messages from the clip
        // refinement can be checked.
        const std::string text = stderr_of([&] {
            handle = wexhollow_create_tts_synthesizer_from_memory("ko", names.data(), names.size(), memory.data(),
                                                                  sizes.data(), options.data(), options.size(),
                                                                  WEXHOLLOW_INTERFACE_VERSION);
        });
        if (err) *err = text;
        // Only successful handles are kept for TearDown to free.
        if (handle >= 0) created.push_back(handle);
        return handle;
    }

    // Holds the engines for this fixture; script.zipvoice_options keeps the options the engine
    // last received.
    StandIns engines;
    std::vector<int32_t> created;
};

TEST_F(ZipVoiceCreation, RefinedClipAndItsWordsReachTheEngine) {
    // The fixture model times its first word from 0.1 s to past 6 s, so no
    // word fits the clip: it is the first 4 s, and its transcript the clip's
    // words, none. (The recording as it is ends in speech; its last line is
    // closed and timed like any other.)
    const TinyModel model;
    const std::vector<float> reading =
        test::load_recording("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav");
    const std::vector<float> padded = clone_recording();
    const struct {
        const char* what;
        std::vector<option_t> options;
        const std::vector<float>* recording;
        bool read_as_is;  // a 16 kHz recording is cut without resampling
    } cases[] = {
        {"the voice chooses ZipVoice, 24 kHz", {{"voice", "zipvoice"}}, &padded, false},
        {"the option chooses ZipVoice, 16 kHz",
         {{"vocoder_engine", "zipvoice"}, {"clone_sample_rate", "16000"}, {"voice", "irish_male"}},
         &reading,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so the check below sees only this case's creation.
        engines.script.zipvoice_options.reset();
        const int32_t before = next_transcriber_handle();
        std::string err;
        ASSERT_GE(create(c.options, *c.recording, &model, &err), 0) << err;
        // One recogniser was registered between the probes, and is gone.
        EXPECT_EQ(next_transcriber_handle(), before + 2);
        EXPECT_FALSE(find_transcriber(before));
        EXPECT_THAT(err, ::testing::Not(HasSubstr("refine failed")));
        ASSERT_TRUE(engines.script.zipvoice_options);
        const auto& given = *engines.script.zipvoice_options;
        // Both cases hand the engine 16 kHz audio. The 24 kHz recording is brought down to that
        // rate, and the clip is 4 s, 64000 samples.
        EXPECT_EQ(given.clone_sample_rate, 16000);
        ASSERT_EQ(given.clone_pcm.size(), 64000u);
        if (c.read_as_is) {
            // At 16 kHz the clip is the recording's first 64000 samples untouched, because no word
            // fits and the cut falls back to the first 4 s.
            EXPECT_TRUE(std::equal(given.clone_pcm.begin(), given.clone_pcm.end(), reading.begin()));
            EXPECT_EQ(given.clone_transcript, "");
        }
    }
}

TEST_F(ZipVoiceCreation, ClipLengthOptionIsAcceptedAndUsed) {
    const TinyModel model;
    const std::vector<float> recording = clone_recording();
    std::string err;
    // Keys are normalised, so the hyphenated capitalised name is accepted. A 1 s clip with no
    // extension caps the samples at 16000.
    ASSERT_GE(create({{"voice", "zipvoice"}, {"Clip-Duration-Seconds", "1"}, {"max_extension_seconds", "0"}}, recording,
                     &model, &err),
              0)
        << err;
    ASSERT_TRUE(engines.script.zipvoice_options);
    EXPECT_LE(engines.script.zipvoice_options->clone_pcm.size(), 16000u);
    EXPECT_EQ(engines.script.zipvoice_options->clone_sample_rate, 16000);

    // A value that is no number is refused at creation.
    EXPECT_EQ(create({{"voice", "zipvoice"}, {"clip_duration_seconds", "long"}}, recording, &model, &err), -1);
    EXPECT_THAT(err, HasSubstr("Invalid float string: 'long'"));
}

TEST_F(ZipVoiceCreation, NoRecogniserWithATranscriptOrARecordingOnDisk) {
    const TinyModel model;
    const std::vector<float> recording = clone_recording();
    const struct {
        const char* what;
        std::vector<option_t> options;
        bool as_path;
    } cases[] = {
        {"recording as a path", {{"voice", "zipvoice"}}, true},
        {"another engine", {{"voice", "kokoro_af_heart"}}, false},
        {"transcript given", {{"voice", "zipvoice"}, {"clone_transcript", "six spoons"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = next_transcriber_handle();
        std::string err;
        create(c.options, recording, &model, &err, c.as_path);
        // before + 1 means no recogniser was registered in any case. The given transcript reaches
        // the engine as given, which the check after the loop shows for the last case.
        EXPECT_EQ(next_transcriber_handle(), before + 1) << err;
    }
    ASSERT_TRUE(engines.script.zipvoice_options);
    EXPECT_EQ(engines.script.zipvoice_options->clone_transcript, "six spoons");
}

TEST_F(ZipVoiceCreation, FailedTranscriptionKeepsTheCallersRecording) {
    // Both decoder files are replaced, so the recogniser loads but its transcription fails.
    const TinyModel failing("decoder_fails.ort", "decoder_fails.ort");
    const std::vector<float> recording = clone_recording();
    std::string err;
    ASSERT_GE(create({{"voice", "zipvoice"}}, recording, &failing, &err), 0) << err;
    EXPECT_THAT(err, HasSubstr("clone ASR transcription failed: "));
    // Refinement reports -1 and creation goes on. The engine gets the caller's recording at its
    // own 24 kHz rate, with no transcript.
    EXPECT_THAT(err, HasSubstr("ZipVoice clone refine failed: -1\n"));
    ASSERT_TRUE(engines.script.zipvoice_options);
    EXPECT_EQ(engines.script.zipvoice_options->clone_pcm, recording);
    EXPECT_EQ(engines.script.zipvoice_options->clone_sample_rate, 24000);
    EXPECT_TRUE(engines.script.zipvoice_options->clone_transcript.empty());

    // Without the recogniser's model the creation goes on silently.
    ASSERT_GE(create({{"voice", "zipvoice"}}, recording, nullptr, &err), 0) << err;
    EXPECT_THAT(err, ::testing::Not(HasSubstr("clone")));
    EXPECT_EQ(engines.script.zipvoice_options->clone_pcm, recording);
}

TEST(CloneClipExport, TheBuiltInNetworkFindsRealSpeech) {
    StandIns engines;
    const int32_t handle =
        wexhollow_create_tts_synthesizer_from_files(nullptr, nullptr, 0, nullptr, 0, WEXHOLLOW_INTERFACE_VERSION);
    ASSERT_GE(handle, 0);
    // 7.1 s of a reading, given at 16 kHz and again at 8 kHz.
    const std::vector<float> reading =
        test::load_recording("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav");
    ASSERT_FALSE(reading.empty());
    std::vector<float> halved;
    // Averaging neighbouring pairs halves the rate to 8 kHz.
    for (size_t i = 0; i + 1 < reading.size(); i += 2) halved.push_back(0.5f * (reading[i] + reading[i + 1]));
    const std::pair<const std::vector<float>*, int32_t> inputs[] = {{&reading, 16000}, {&halved, 8000}};
    for (const auto& [audio, rate] : inputs) {
        SCOPED_TRACE(rate);
        speech_clip_t clip;
        // For both input rates, the clip comes back as 64000 samples with 2 to 4 s of speech. It
        // starts early enough that 4 s fit within the 7.1 s reading.
        ASSERT_EQ(wexhollow_extract_speech_clip(audio->data(), audio->size(), rate, handle, nullptr, 0, &clip), 0);
        EXPECT_EQ(clip.found, 1);
        EXPECT_EQ(clip.sample_count, 64000u);
        EXPECT_GE(clip.speech_seconds, 2.0f);
        EXPECT_LE(clip.speech_seconds, 4.0f);
        EXPECT_GE(clip.start_seconds, 0.0f);
        EXPECT_LE(clip.start_seconds, 7.1f - 4.0f);
        wexhollow_free_buffer(clip.samples);
    }
    wexhollow_free_tts_synthesizer(handle);
}

}  // namespace
}  // namespace wexhollow
