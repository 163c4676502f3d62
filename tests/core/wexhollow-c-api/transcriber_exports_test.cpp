// The transcriber exports: loaders, options, handles, streams, key terms and
// the lines they write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "wexhollow-c-api/api_frame.hpp"
#include "wexhollow-c-api/transcriber_options_parser.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::fixture;
using test::fixture_bytes;
using test::stderr_of;

// The fixture frees every handle a test loaded, even after a failed assertion. It also turns call
// logging off in case a test left it on.
class TranscriberExports : public ::testing::Test {
protected:
    void TearDown() override {
        for (int32_t handle : handles) wexhollow_free_transcriber(handle);
        set_call_logging(false);
    }
    int32_t load_from_files(const std::string& path, int32_t arch, const std::vector<option_t>& options,
                            std::string* log = nullptr) {
        int32_t handle = 0;
        const std::string written = stderr_of([&] {
            handle = wexhollow_load_transcriber_from_files(path.c_str(), arch, options.data(), options.size(),
                                                           WEXHOLLOW_INTERFACE_VERSION);
        });
        if (log) *log = written;
        if (handle >= 0) handles.push_back(handle);
        return handle;
    }
    std::vector<int32_t> handles;
};

TEST_F(TranscriberExports, OptionNames) {
    // An empty path with skip_transcription set still loads. Option names match regardless of
    // case, so VAD_THRESHOLD is accepted.
    EXPECT_GE(load_from_files("", 2, {{"skip_transcription", "false"}, {"VAD_THRESHOLD", "0.4"}}), 0);
    std::string log;
    // The misspelled name is refused with -1, and the message shows it lowercased.
    EXPECT_EQ(load_from_files("", 2, {{"skip_transcription", "1"}, {"Vad_Treshold", "0.4"}}, &log), -1);
    EXPECT_NE(log.find("Failed to load transcriber: Unknown transcriber option: 'vad_treshold', value=0.4\n\n"),
              std::string::npos)
        << log;
    // Key terms split on commas with surrounding whitespace trimmed, and empty entries are
    // dropped.
    EXPECT_EQ(parse_keyterms(" alpha, ,beta\t,"), (std::vector<std::string>{"alpha", "beta"}));
    TranscriberOptions record;
    // The parser can be called directly: the single ort_provider value gives one provider entry.
    parse_transcriber_options({{"ort_provider", "cpu"}, {"keyterms", "a,b"}, {"vad_hop_size", "256"}}, record);
    EXPECT_EQ(record.keyterms.size(), 2u);
    EXPECT_EQ(record.vad_hop_size, 256);
    EXPECT_EQ(record.ort_providers.size(), 1u);
}

TEST_F(TranscriberExports, SkippedTranscriptionGivesLinesWithoutText) {
    const int32_t handle = load_from_files("", 2, {{"skip_transcription", "false"}});
    ASSERT_GE(handle, 0);
    // One second of silence at 16 kHz.
    std::vector<float> audio(16000, 0.0f);
    transcript_t* out = nullptr;
    EXPECT_EQ(wexhollow_transcribe_without_streaming(handle, audio.data(), audio.size(), 16000, 0, &out), 0);
    ASSERT_NE(out, nullptr);
    // With no speech the transcript renders as zero lines.
    EXPECT_STREQ(wexhollow_transcript_to_string(out), "0 lines\n");
    // A null audio pointer with a nonzero count is refused before any work is done.
    EXPECT_EQ(wexhollow_transcribe_without_streaming(handle, nullptr, 5, 16000, 0, &out), WEXHOLLOW_ERROR_INVALID_ARGUMENT);
}

TEST_F(TranscriberExports, OlderInMemoryForm) {
    const std::vector<uint8_t> encoder = fixture_bytes("stt-tiny/encoder_model.ort");
    const std::vector<uint8_t> decoder = fixture_bytes("stt-tiny/decoder_model_merged.ort");
    const std::vector<uint8_t> tokenizer = fixture_bytes("stt-tiny/tokenizer.bin");
    int32_t handle = 0;
    const std::string refused = stderr_of([&] {
        // The older in-memory loader is refused for a caller passing interface 30000. The same
        // call passing 29999 is accepted below.
        handle = wexhollow_load_transcriber_from_memory(encoder.data(), encoder.size(), decoder.data(), decoder.size(),
                                                        tokenizer.data(), tokenizer.size(), nullptr, 0, 0, nullptr, 0,
                                                        30000);
    });
    EXPECT_EQ(handle, WEXHOLLOW_ERROR_INVALID_ARGUMENT);
    EXPECT_NE(refused.find("wexhollow_load_transcriber_from_memory() is no longer supported for clients built "
                           "against Wexhollow 30000 or newer (this caller passed 30000). Use "
                           "wexhollow_load_transcriber_from_memory_files() instead."),
              std::string::npos);
    handle = wexhollow_load_transcriber_from_memory(encoder.data(), encoder.size(), decoder.data(), decoder.size(),
                                                    tokenizer.data(), tokenizer.size(), nullptr, 0, 0, nullptr, 0,
                                                    29999);
    ASSERT_GE(handle, 0);
    handles.push_back(handle);
    // A null key-term list is accepted even by this model, while a real term is refused with the
    // message below.
    EXPECT_EQ(wexhollow_transcriber_set_keyterms(handle, nullptr), 0);
    std::string log = stderr_of([&] { EXPECT_EQ(wexhollow_transcriber_set_keyterms(handle, "alpha"), -1); });
    EXPECT_NE(log.find("Failed to set key terms: Key-term biasing requires one of the streaming model "
                       "architectures; the loaded model does not decode through a path that can apply it."),
              std::string::npos);
}

TEST_F(TranscriberExports, MemoryFiles) {
    // Names are matched exactly, so "Tokenizer.bin" is unknown even though "tokenizer.bin" is
    // canonical.
    const char* unknown[] = {"tokenizer.bin", "Tokenizer.bin"};
    const uint8_t* memory[] = {nullptr, nullptr};
    const uint64_t sizes[] = {0, 0};
    int32_t handle = 0;
    std::string log = stderr_of(
        [&] { handle = wexhollow_load_transcriber_from_memory_files(unknown, memory, sizes, 2, 2, nullptr, 0, 30000); });
    EXPECT_EQ(handle, WEXHOLLOW_ERROR_INVALID_ARGUMENT);
    EXPECT_NE(log.find("wexhollow_load_transcriber_from_memory_files(): 'Tokenizer.bin' is not a model asset this "
                       "loader recognizes. Check it against the canonical filenames: encoder_model.ort, "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("spelling_cnn_meta.json, segmentation.ort, embedding.ort"), std::string::npos);
    // A count of 1 with null arrays is an invalid argument. A count of 0 gets past that and fails
    // later on the required tokenizer.
    EXPECT_EQ(wexhollow_load_transcriber_from_memory_files(nullptr, nullptr, nullptr, 1, 2, nullptr, 0, 30000),
              WEXHOLLOW_ERROR_INVALID_ARGUMENT);
    log = stderr_of(
        [&] { handle = wexhollow_load_transcriber_from_memory_files(nullptr, nullptr, nullptr, 0, 2, nullptr, 0, 30000); });
    EXPECT_EQ(handle, WEXHOLLOW_ERROR_UNKNOWN);
    EXPECT_NE(log.find("Failed to load transcriber from memory files: Required model asset 'tokenizer.bin'"),
              std::string::npos);

    // Entries of size 0 are read from disk under their names.
    const fs::path previous = fs::current_path();
    // The working directory moves to the fixture folder so the zero-size entries are found there.
    // It is restored before the assertion, so a failure cannot leave it changed.
    fs::current_path(fixture("stt-streaming"));
    const char* names[] = {"frontend.ort", "encoder.ort", "adapter.ort", "cross_kv.ort", "decoder_kv.ort",
                           "streaming_config.json", "tokenizer.bin"};
    const uint8_t* buffers[7] = {};
    const uint64_t lengths[7] = {};
    handle = wexhollow_load_transcriber_from_memory_files(names, buffers, lengths, 7, 2, nullptr, 0, 30000);
    fs::current_path(previous);
    ASSERT_GE(handle, 0);
    handles.push_back(handle);
    // The first stream of a freshly loaded transcriber is given ID 1.
    EXPECT_EQ(wexhollow_create_stream(handle, 0), 1);
}

TEST_F(TranscriberExports, HandlesAndStreams) {
    // Handle 7 was never loaded: creating a stream reports it, while freeing it writes nothing.
    std::string log = stderr_of([] { EXPECT_EQ(wexhollow_create_stream(7, 0), WEXHOLLOW_ERROR_INVALID_HANDLE); });
    EXPECT_NE(log.find("Wexhollow transcriber handle is invalid: handle 7"), std::string::npos);
    EXPECT_EQ(stderr_of([] { wexhollow_free_transcriber(7); }), "");
    const int32_t handle = load_from_files(fixture("stt-streaming"), 2, {});
    ASSERT_GE(handle, 0);
    const int32_t stream = wexhollow_create_stream(handle, 0);
    EXPECT_EQ(stream, 1);
    EXPECT_EQ(wexhollow_start_stream(handle, stream), 0);
    std::vector<float> audio(8000, 0.0f);
    EXPECT_EQ(wexhollow_transcribe_add_audio_to_stream(handle, stream, nullptr, 10, 16000, 0),
              WEXHOLLOW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(wexhollow_transcribe_add_audio_to_stream(handle, stream, audio.data(), audio.size(), 16000, 0), 0);
    EXPECT_EQ(wexhollow_transcribe_stream(handle, stream, 0, nullptr), 0);
    // An unknown stream ID is an unknown error, and the message lists the streams that do exist.
    log = stderr_of([&] { EXPECT_EQ(wexhollow_start_stream(handle, 9), WEXHOLLOW_ERROR_UNKNOWN); });
    EXPECT_NE(log.find("Failed to start stream: Stream with ID 9 not found in 1 stream: ID: 1, Address: "),
              std::string::npos);
    EXPECT_EQ(wexhollow_transcriber_set_keyterms(handle, "\xE2\x96\x81w3, \xE2\x96\x81w4"), 0);
    EXPECT_EQ(wexhollow_transcriber_set_context(handle, "Talmberg and Talmberg", 0), 0);
    EXPECT_EQ(wexhollow_free_stream(handle, stream), 0);
    // Freeing the same stream twice fails the second time.
    EXPECT_EQ(wexhollow_free_stream(handle, stream), WEXHOLLOW_ERROR_UNKNOWN);
}

TEST_F(TranscriberExports, SampleRatesOutsideTheRangeAreRefused) {
    const int32_t streaming = load_from_files(fixture("stt-streaming"), 2, {});
    const int32_t batch = load_from_files("", 2, {{"skip_transcription", "false"}});
    ASSERT_GE(streaming, 0);
    ASSERT_GE(batch, 0);
    const int32_t stream = wexhollow_create_stream(streaming, 0);
    ASSERT_EQ(wexhollow_start_stream(streaming, stream), 0);
    // Few samples: a rate let through is resampled cheaply and answers 0.
    const std::vector<float> audio(16, 0.0f);
    // Each rate is expected either taken (empty refusal) or refused with the given text. The
    // bounds are 8000 and 192000 Hz inclusive.
    const struct {
        int32_t rate;
        const char* refusal;  // empty when taken
    } cases[] = {
        {8000, ""},
        {192000, ""},
        {7999, "sample rate 7999 Hz is outside 8000 to 192000 Hz"},
        {192001, "sample rate 192001 Hz is outside 8000 to 192000 Hz"},
        {1, "sample rate 1 Hz is outside 8000 to 192000 Hz"},
        {0, "sample rate 0 Hz is outside 8000 to 192000 Hz"},
        {-16000, "sample rate -16000 Hz is outside 8000 to 192000 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // The expected return follows from whether a refusal text is given.
        const int32_t code = c.refusal[0] ? WEXHOLLOW_ERROR_UNKNOWN : WEXHOLLOW_ERROR_NONE;
        std::string log = stderr_of([&] {
            EXPECT_EQ(wexhollow_transcribe_add_audio_to_stream(streaming, stream, audio.data(), audio.size(), c.rate, 0),
                      code);
        });
        if (c.refusal[0]) {
            EXPECT_NE(log.find("Failed to add audio to stream: " + std::string(c.refusal)), std::string::npos) << log;
        }
        transcript_t* out = nullptr;
        log = stderr_of([&] {
            // The same rates go through the non-streaming path on the second transcriber, which
            // applies the same bounds with its own message prefix.
            EXPECT_EQ(wexhollow_transcribe_without_streaming(batch, audio.data(), audio.size(), c.rate, 0, &out), code);
        });
        if (c.refusal[0]) {
            EXPECT_NE(log.find("Failed to transcribe without streaming: " + std::string(c.refusal)), std::string::npos)
                << log;
        }
    }
}

}  // namespace
}  // namespace wexhollow
