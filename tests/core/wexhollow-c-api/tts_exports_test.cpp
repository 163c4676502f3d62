// The text-to-speech exports on stand-in engines: creation from files and
// memory, handles, whole-text synthesis, utterance splitting, streaming with
// its chunk records, and a free while another thread streams.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "core/wexhollow-tts/src/wexhollow-tts/tts_stand_ins.hpp"
#include "wexhollow-c-api/api_frame.hpp"

namespace wexhollow {
namespace {

using test::stderr_of;
using wexhollow_tts::stand_ins::StandIns;

// Each test gets a fresh engines object whose script fields the tests set before calling the
// exports and read back afterwards; every handle made through create is freed in TearDown.
class TtsExports : public ::testing::Test {
protected:
    // Logging is turned off first, so the frees write no call lines; a handle a test already freed
    // is freed again here, which HandlesCountUpAndAreNeverReused expects to do nothing.
    void TearDown() override {
        set_call_logging(false);
        for (int32_t handle : created) wexhollow_free_tts_synthesizer(handle);
    }

    // Options are taken by value, so data() stays valid for the whole call; stderr is captured
    // around the creation so a caller can match the failure line.
    int32_t create(const char* language, std::vector<option_t> options, std::string* err = nullptr) {
        int32_t handle = 0;
        const std::string text = stderr_of([&] {
            handle = wexhollow_create_tts_synthesizer_from_files(language, nullptr, 0, options.data(),
                                                                 options.size(), WEXHOLLOW_INTERFACE_VERSION);
        });
        if (err) *err = text;
        // Only non-negative codes are handles; -1 marks a refused creation and is not recorded.
        if (handle >= 0) created.push_back(handle);
        return handle;
    }

    // Result of one speak call: null_buffer tells a 0 that lent no buffer apart from one that lent
    // samples.
    struct Audio {
        int32_t result = 0;
        std::vector<float> samples;
        int32_t rate = 0;
        bool null_buffer = false;
    };
    Audio speak(int32_t handle, const char* text, std::vector<option_t> options = {}) {
        Audio audio;
        // A non-null sentinel, like size 99: a 0 that left data unwritten would show up as samples
        // read from this address, and a null buffer must come with size 0.
        float* data = reinterpret_cast<float*>(&audio);  // must be overwritten
        uint64_t size = 99;
        audio.result = wexhollow_text_to_speech(handle, text, options.data(), options.size(), &data, &size, &audio.rate);
        if (audio.result == 0) {
            audio.null_buffer = data == nullptr;
            // Samples are copied before wexhollow_free_buffer returns the buffer to the library;
            // the free also runs when data is null.
            if (data) audio.samples.assign(data, data + size);
            else EXPECT_EQ(size, 0u);
            wexhollow_free_buffer(data);
        }
        return audio;
    }

    StandIns engines;
    std::vector<int32_t> created;
};

// Each creation takes the next number and a freed number is not given out again: with first = N,
// second is N + 1, and after freeing it the next creation gets N + 2. Null and empty languages are
// both accepted.
TEST_F(TtsExports, HandlesCountUpAndAreNeverReused) {
    const int32_t first = create(nullptr, {});
    ASSERT_GE(first, 0);
    const int32_t second = create("", {});
    EXPECT_EQ(second, first + 1);
    wexhollow_free_tts_synthesizer(second);
    EXPECT_EQ(create("en_us", {}), second + 1);
    EXPECT_EQ(engines.script.kokoro_language, "en_us");
    wexhollow_free_tts_synthesizer(123456);  // never made: nothing happens
}

TEST_F(TtsExports, LanguageOptionWinsOverTheArgument) {
    // The "language" option overrides the argument: en_us is passed but the engine sees "de".
    create("en_us", {{"language", "de"}});
    EXPECT_TRUE(engines.script.piper_options);
    EXPECT_EQ(engines.script.piper_options->language, "de");
}

TEST_F(TtsExports, UnknownOptionFailsTheCreation) {
    std::string err;
    EXPECT_EQ(create("en_us", {{"colour", "red"}}, &err), -1);
    EXPECT_NE(err.find("Failed to create TTS synthesizer: Unknown G2P option: 'colour'"), std::string::npos) << err;
    // An unknown value for a known key fails the creation as well.
    EXPECT_EQ(create("en_us", {{"vocoder_engine", "foo"}}, &err), -1);
}

TEST_F(TtsExports, FromMemory) {
    static const uint8_t dict[] = {'a', '\t', 'b'};
    static const uint8_t model[] = {1, 2, 3, 4, 5, 6, 7, 8};
    set_call_logging(true);
    const char* two[] = {"a", "b"};
    const uint64_t sizes[] = {1, 1};
    std::string err = stderr_of([&] {
        // Call logging is on, yet a null buffers array with count 2 gives -3 with nothing written,
        // so this check runs before the call line.
        EXPECT_EQ(wexhollow_create_tts_synthesizer_from_memory("en_us", two, 2, nullptr, sizes, nullptr, 0, 30000), -3);
    });
    EXPECT_EQ(err, "");  // refused before the call line
    const char* with_null[] = {"a", nullptr};
    const uint8_t* buffers[] = {dict, dict};
    err = stderr_of([&] {
        // A null key is also refused with -3, but only after the call line is logged.
        EXPECT_EQ(wexhollow_create_tts_synthesizer_from_memory("en_us", with_null, 2, buffers, sizes, nullptr, 0, 30000),
                  -3);
    });
    EXPECT_NE(err.find("wexhollow_create_tts_synthesizer_from_memory(language=en_us"), std::string::npos) << err;
    set_call_logging(false);

    // Zero files is a valid creation.
    int32_t handle = wexhollow_create_tts_synthesizer_from_memory("en_us", nullptr, 0, nullptr, nullptr, nullptr, 0, 30000);
    ASSERT_GE(handle, 0);
    created.push_back(handle);

    const char* keys[] = {"de/dict.tsv", "kavrel/model.json", "kokoro/voices/af_heart.kokorovoice",
                          "kokoro/model.onnx", "clone_asr/encoder.ort"};
    // A null buffer with length 0 keeps the key as a path-only entry; the checks expect
    // kokoro/model.onnx to appear under kokoro/model.ort and de/dict.tsv to sit in
    // g2p_options.files rather than files.
    const uint8_t* data[] = {dict, dict, nullptr, model, dict};
    const uint64_t lengths[] = {sizeof dict, sizeof dict, 0, sizeof model, sizeof dict};
    handle = wexhollow_create_tts_synthesizer_from_memory("en_us", keys, 5, data, lengths, nullptr, 0, 30000);
    ASSERT_GE(handle, 0);
    created.push_back(handle);
    const wexhollow_tts::WexhollowTTSOptions& seen = *engines.script.kokoro_options;
    // Pointer equality: the options hold the caller's buffer address, not a buffer of their own.
    EXPECT_EQ(seen.g2p_options.files.at("de/dict.tsv").memory_data, dict);
    EXPECT_EQ(seen.files.at("kavrel/model.json").memory_size, sizeof dict);
    EXPECT_EQ(seen.files.at("kokoro/voices/af_heart.kokorovoice").memory_data, nullptr);
    EXPECT_EQ(seen.files.at("kokoro/voices/af_heart.kokorovoice").path, "kokoro/voices/af_heart.kokorovoice");
    EXPECT_EQ(seen.files.at("kokoro/model.ort").memory_data, model);
    EXPECT_EQ(seen.files.at("kokoro/model.ort").path, "kokoro/model.ort");
    EXPECT_TRUE(seen.files.count("clone_asr/encoder.ort"));
}

TEST_F(TtsExports, TextToSpeech) {
    // With speed 1.25 the engine yields one sample per character, each equal to the speed, at
    // 24000 Hz: "abcd" gives four samples of 1.25.
    const int32_t handle = create("en_us", {{"speed", "1.25"}});
    Audio audio = speak(handle, "abcd");
    EXPECT_EQ(audio.result, 0);
    EXPECT_EQ(audio.rate, 24000);
    EXPECT_EQ(audio.samples, std::vector<float>(4, 1.25f));
    // Empty text still returns 0 and the rate, but lends a null buffer.
    audio = speak(handle, "");
    EXPECT_EQ(audio.result, 0);
    EXPECT_TRUE(audio.null_buffer);
    EXPECT_EQ(audio.rate, 24000);

    // Options passed to a single call apply to that call only and match names regardless of case
    // ("Speed"); a value that is not a float gives -1.
    EXPECT_EQ(speak(handle, "ab", {{"Speed", "1.5"}}).samples, std::vector<float>(2, 1.5f));
    EXPECT_EQ(speak(handle, "ab").samples, std::vector<float>(2, 1.25f));  // that call only
    std::string err = stderr_of([&] { EXPECT_EQ(speak(handle, "ab", {{"speed", "fast"}}).result, -1); });
    EXPECT_NE(err.find("Failed to synthesize text to speech: Invalid float string: 'fast'"), std::string::npos);

    float* data = nullptr;
    uint64_t size = 0;
    int32_t rate = 0;
    // Null text or a null out pointer gives -3; an unknown handle gives -2 and a line naming it.
    EXPECT_EQ(wexhollow_text_to_speech(handle, nullptr, nullptr, 0, &data, &size, &rate), -3);
    EXPECT_EQ(wexhollow_text_to_speech(handle, "x", nullptr, 0, nullptr, &size, &rate), -3);
    err = stderr_of([&] { EXPECT_EQ(wexhollow_text_to_speech(7000, "x", nullptr, 0, &data, &size, &rate), -2); });
    EXPECT_NE(err.find("Wexhollow text to speech synthesizer handle is invalid: handle 7000"), std::string::npos);

    // While a stream is open, whole-text synthesis gives -4 and phonemes give -1; after the
    // cancel, phonemes work again, and "abc" yields 3 samples.
    EXPECT_EQ(wexhollow_tts_push_text(handle, "Hello"), 0);
    EXPECT_EQ(speak(handle, "ab").result, -4);
    stderr_of([&] { EXPECT_EQ(wexhollow_phonemes_to_speech(handle, "ab", nullptr, 0, &data, &size, &rate), -1); });
    EXPECT_EQ(wexhollow_tts_cancel(handle), 0);
    EXPECT_EQ(wexhollow_phonemes_to_speech(handle, "abc", nullptr, 0, &data, &size, &rate), 0);
    EXPECT_EQ(size, 3u);
    wexhollow_free_buffer(data);
}

TEST_F(TtsExports, PhonemesOnKavrelFail) {
    const int32_t handle = create("en_us", {{"voice", "kavrel"}});
    float* data = nullptr;
    uint64_t size = 0;
    int32_t rate = 0;
    const std::string err =
        stderr_of([&] { EXPECT_EQ(wexhollow_phonemes_to_speech(handle, "ab", nullptr, 0, &data, &size, &rate), -1); });
    EXPECT_NE(err.find("Failed to synthesize phonemes to speech: WexhollowTTS: the Kavrel engine reads text, not "
                       "phonemes"),
              std::string::npos);
}

// json starts as a non-null sentinel, so the returned "(null)" shows that a failed call reset it;
// free_buffer also gets the null.
std::string split_sentences(const char* language, const char* text, std::vector<option_t> options = {}, int32_t* result = nullptr) {
    char* json = reinterpret_cast<char*>(1);
    const int32_t r = wexhollow_tts_split_utterances(language, text, options.data(), options.size(), &json);
    if (result) *result = r;
    std::string out = json ? json : "(null)";
    wexhollow_free_buffer(json);
    return out;
}

TEST_F(TtsExports, SplitUtterances) {
    // By default text is split after '.' and ':'; the colon option accepts any case and '-' in its
    // name. A min_codepoints of " 2.9 " is trimmed and accepted without joining anything, while 7
    // joins "Hi." (3) with "Yo." into "Hi. Yo." (7) and leaves the last "Hello." (6) alone.
    EXPECT_EQ(split_sentences("en", "Hello there. How are"), "[\"Hello there.\",\"How are\"]");
    EXPECT_EQ(split_sentences("en", nullptr), "[]");
    EXPECT_EQ(split_sentences(nullptr, "Note: this"), "[\"Note:\",\"this\"]");
    EXPECT_EQ(split_sentences("en", "Note: this", {{"Split-On-Colon", "false"}}), "[\"Note: this\"]");
    EXPECT_EQ(split_sentences("en", "Hi. Yo. Hello.", {{"min_codepoints", " 2.9 "}}), "[\"Hi.\",\"Yo.\",\"Hello.\"]");
    EXPECT_EQ(split_sentences("en", "Hi. Yo. Hello.", {{"min_codepoints", "7"}}), "[\"Hi. Yo.\",\"Hello.\"]");
    int32_t result = 0;
    // 1e20 is outside the 32-bit range: the call gives -1, lends null and logs the bound.
    std::string err = stderr_of([&] { EXPECT_EQ(split_sentences("en", "x", {{"min_codepoints", "1e20"}}, &result), "(null)"); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("wexhollow_tts_split_utterances failed: WexhollowTTS: min_codepoints must be a number within "
                       "the 32-bit integer range (got '1e20')"),
              std::string::npos)
        << err;
    // A count of 1 with a null options array gives -3, whether or not the out pointer is null.
    EXPECT_EQ(wexhollow_tts_split_utterances("en", "x", nullptr, 1, nullptr), -3);
    char* json = nullptr;
    EXPECT_EQ(wexhollow_tts_split_utterances("en", "x", nullptr, 1, &json), -3);
}

struct ChunkPull {
    int32_t result;
    std::vector<float> samples;
    std::string text;
    uint64_t index = 0;
    bool is_final = false;
    bool null_text = false;
};

ChunkPull next(int32_t handle) {
    // A non-null sentinel, so the else branch proves that a non-zero result resets chunk to null.
    const tts_chunk_t* chunk = reinterpret_cast<const tts_chunk_t*>(&handle);  // must be reset
    // Aggregate order: result takes the call's code and the remaining fields keep their defaults.
    ChunkPull p{wexhollow_tts_next_chunk(handle, 0, &chunk), {}, {}};
    if (p.result == 0) {
        p.samples.assign(chunk->samples, chunk->samples + chunk->sample_count);
        p.null_text = chunk->text == nullptr;
        if (chunk->text) p.text = chunk->text;
        p.index = chunk->utterance_index;
        p.is_final = chunk->is_final;
        EXPECT_EQ(chunk->sample_rate, 24000);
    } else {
        EXPECT_EQ(chunk, nullptr);
    }
    return p;
}

// Codes of next: 1 nothing ready, 0 a chunk, 2 end of stream. "Hello there." alone gives no chunk
// until more text follows; it then comes as index 1, followed by an empty-text final chunk that
// closes that utterance. After end_input, "How are" comes as index 2 with its own final chunk,
// then 2, then the idle 1.
TEST_F(TtsExports, StreamingSequence) {
    const int32_t handle = create("en_us", {{"voice", "kavrel_Narrator"}});
    EXPECT_EQ(wexhollow_tts_is_streaming(handle), 0);
    EXPECT_EQ(next(handle).result, 1);
    EXPECT_EQ(wexhollow_tts_push_text(handle, "Hello there."), 0);
    EXPECT_EQ(next(handle).result, 1);
    EXPECT_EQ(wexhollow_tts_push_text(handle, " How are"), 0);
    ChunkPull first = next(handle);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.text, "Hello there.");
    EXPECT_EQ(first.index, 1u);
    EXPECT_FALSE(first.is_final);
    ChunkPull second = next(handle);
    ASSERT_EQ(second.result, 0);
    EXPECT_FALSE(second.null_text);
    EXPECT_EQ(second.text, "");
    EXPECT_TRUE(second.is_final);
    EXPECT_EQ(next(handle).result, 1);
    EXPECT_EQ(wexhollow_tts_end_input(handle), 0);
    ChunkPull third = next(handle);
    EXPECT_EQ(third.text, "How are");
    EXPECT_EQ(third.index, 2u);
    EXPECT_EQ(next(handle).result, 0);
    EXPECT_EQ(next(handle).result, 2);
    EXPECT_EQ(wexhollow_tts_is_streaming(handle), 0);
    EXPECT_EQ(next(handle).result, 1);

    const tts_chunk_t* chunk = nullptr;
    // Any nonzero flags give -3 and leave chunk null; a null out or null text also gives -3.
    EXPECT_EQ(wexhollow_tts_next_chunk(handle, 1, &chunk), -3);
    EXPECT_EQ(chunk, nullptr);
    EXPECT_EQ(wexhollow_tts_next_chunk(handle, 0, nullptr), -3);
    EXPECT_EQ(wexhollow_tts_push_text(handle, nullptr), -3);
}

TEST_F(TtsExports, StreamingStatesThroughTheExports) {
    const int32_t handle = create("en_us", {});
    // Even empty text opens a stream. An end_input while idle still returns 0 and yields one 2
    // before next returns to 1.
    EXPECT_EQ(wexhollow_tts_push_text(handle, ""), 0);
    EXPECT_EQ(wexhollow_tts_is_streaming(handle), 1);
    EXPECT_EQ(speak(handle, "x").result, -4);
    EXPECT_EQ(wexhollow_tts_end_input(handle), 0);
    EXPECT_EQ(next(handle).result, 2);

    EXPECT_EQ(wexhollow_tts_end_input(handle), 0);  // idle
    EXPECT_EQ(next(handle).result, 2);
    EXPECT_EQ(next(handle).result, 1);

    EXPECT_EQ(wexhollow_tts_push_text(handle, "Some words"), 0);
    EXPECT_EQ(wexhollow_tts_flush(handle), 0);
    // A cancel after a flush makes next give 3 once, then the idle 1.
    EXPECT_EQ(wexhollow_tts_cancel(handle), 0);
    EXPECT_EQ(next(handle).result, 3);
    EXPECT_EQ(next(handle).result, 1);
    EXPECT_EQ(wexhollow_tts_is_streaming(handle), 0);

    // The text "FAIL" makes synthesis fail: next gives -1 with a logged line, and the stream stays
    // open (is_streaming 1).
    EXPECT_EQ(wexhollow_tts_push_text(handle, "FAIL"), 0);
    EXPECT_EQ(wexhollow_tts_flush(handle), 0);
    const std::string err = stderr_of([&] { EXPECT_EQ(next(handle).result, -1); });
    EXPECT_NE(err.find(":with_tts_synthesizer(): wexhollow_tts_next_chunk failed: stand-in failure\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(wexhollow_tts_is_streaming(handle), 1);

    // After a free in mid-stream, every export on that handle gives -2.
    wexhollow_free_tts_synthesizer(handle);  // mid-stream
    stderr_of([&] {
        EXPECT_EQ(next(handle).result, -2);
        EXPECT_EQ(wexhollow_tts_push_text(handle, "x"), -2);
        EXPECT_EQ(wexhollow_tts_flush(handle), -2);
        EXPECT_EQ(wexhollow_tts_end_input(handle), -2);
        EXPECT_EQ(wexhollow_tts_cancel(handle), -2);
        EXPECT_EQ(wexhollow_tts_is_streaming(handle), -2);
        EXPECT_EQ(speak(handle, "x").result, -2);
    });
    const std::string line = stderr_of([&] { wexhollow_tts_is_streaming(-1); });
    EXPECT_NE(line.find(":with_tts_synthesizer(): Wexhollow text to speech synthesizer handle is invalid: handle -1"),
              std::string::npos);
}

// One thread streams on a handle while another synthesizes whole texts on a
// second one and frees the first in the middle; run under AddressSanitizer too.
TEST_F(TtsExports, FreeWhileAnotherThreadStreams) {
    // Synthesis runs in stages over 200 frames, and no text is set to fail.
    engines.script.kokoro_stages = true;
    engines.script.frames = 200;
    engines.script.fail_text = "";  // no failures
    const int32_t streamed = create("en_us", {});
    const int32_t whole = create("en_us", {});
    ASSERT_GE(streamed, 0);
    ASSERT_GE(whole, 0);
    std::atomic<bool> pulled_once{false};
    std::atomic<int> unexpected{0};
    std::string lines = stderr_of([&] {
        std::thread streamer([&] {
            // The streamer ends at the first -2 from a push or a pull, which the free at i == 5
            // brings about; the round bound only keeps the loop finite.
            for (int round = 0; round < 1000000; ++round) {
                const int32_t pushed = wexhollow_tts_push_text(streamed, "A sentence that is long enough. ");
                if (pushed == -2) return;
                if (pushed != 0) ++unexpected;
                const tts_chunk_t* chunk = nullptr;
                const int32_t r = wexhollow_tts_next_chunk(streamed, 0, &chunk);
                if (r == -2) return;
                // A 0 that lends no samples counts as unexpected.
                if (r == 0 && chunk->sample_count == 0) ++unexpected;
                pulled_once = true;
            }
        });
        while (!pulled_once) std::this_thread::yield();
        float* data = nullptr;
        uint64_t size = 0;
        int32_t rate = 0;
        for (int i = 0; i < 20; ++i) {
            // The free comes on the sixth pass; every whole-text synthesis on the other handle
            // must still return 0.
            if (i == 5) wexhollow_free_tts_synthesizer(streamed);
            if (wexhollow_text_to_speech(whole, "Whole text.", nullptr, 0, &data, &size, &rate) != 0) ++unexpected;
            wexhollow_free_buffer(data);
        }
        streamer.join();
    });
    EXPECT_EQ(unexpected.load(), 0) << lines;
    const tts_chunk_t* chunk = nullptr;
    // After the join the freed handle stays gone: -2.
    stderr_of([&] { EXPECT_EQ(wexhollow_tts_next_chunk(streamed, 0, &chunk), -2); });
}

// A free that lands while the stand-in is held inside one next-chunk call:
// the free returns at once, and the call lends nothing, since the slot its
// chunk would live in goes with the synthesizer. A free after the call ends
// the chunk's loan and leaves the code as it was. The chunk is read only on 0.
TEST_F(TtsExports, AFreeDuringNextChunkTakesBackTheChunk) {
    engines.script.fail_text = "";
    const struct {
        const char* name;
        bool free_during;
        int32_t code;
    } cases[] = {{"freed during the call", true, WEXHOLLOW_ERROR_INVALID_HANDLE}, {"freed after it", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t handle = create("en_us", {});
        ASSERT_GE(handle, 0);
        std::promise<void> entered, let_go;
        const std::shared_future<void> held = let_go.get_future().share();
        std::atomic<bool> entered_once{false};
        // The hook blocks the first synthesis of "Held here." until let_go is set or 30 s pass;
        // the exchange makes only the first entry signal entered, since a promise can be set only
        // once.
        engines.script.on_synthesis = [&](std::string_view text) {
            if (text != "Held here." || entered_once.exchange(true)) return;
            entered.set_value();
            held.wait_for(std::chrono::seconds(30));
        };
        // End of input makes "Held here." a complete utterance that the next pull synthesizes.
        ASSERT_EQ(wexhollow_tts_push_text(handle, "Held here."), 0);
        ASSERT_EQ(wexhollow_tts_end_input(handle), 0);
        const tts_chunk_t* chunk = reinterpret_cast<const tts_chunk_t*>(&handle);  // must be overwritten
        bool freed_at_once = true, returned = false;
        int32_t code = 1;
        const std::string lines = stderr_of([&] {
            std::future<int32_t> call =
                std::async(std::launch::async, [&] { return wexhollow_tts_next_chunk(handle, 0, &chunk); });
            const bool inside = entered.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            if (inside && c.free_during) {
                // The free runs on a third thread; it must finish within 10 s while the pull is
                // still held, which proves it did not wait for the call.
                std::future<void> freed =
                    std::async(std::launch::async, [&] { wexhollow_free_tts_synthesizer(handle); });
                freed_at_once = freed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            }
            // The hook is released in both cases; in the "after" case the free comes only at the
            // end of the case.
            let_go.set_value();
            returned = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            if (returned) code = call.get();
        });
        // The hook is cleared before the checks, since it refers to promises that die at the end
        // of this iteration.
        engines.script.on_synthesis = nullptr;
        ASSERT_TRUE(returned);
        EXPECT_TRUE(freed_at_once) << "the free waited for the call";
        EXPECT_EQ(code, c.code);
        if (code == 0) {
            ASSERT_NE(chunk, nullptr);
            // One sample per character: "Held here." gives 10.
            EXPECT_EQ(chunk->sample_count, std::strlen("Held here."));
            EXPECT_STREQ(chunk->text, "Held here.");
        } else {
            EXPECT_EQ(chunk, nullptr);
            EXPECT_NE(lines.find("Wexhollow text to speech synthesizer handle is invalid: handle " +
                                 std::to_string(handle)),
                      std::string::npos)
                << lines;
        }
        if (!c.free_during) wexhollow_free_tts_synthesizer(handle);
        const tts_chunk_t* after = nullptr;
        // Whichever way the handle was freed, a later pull gives -2 and leaves after null.
        stderr_of([&] { EXPECT_EQ(wexhollow_tts_next_chunk(handle, 0, &after), -2); });
        EXPECT_EQ(after, nullptr);
    }
}

// Two synthesizers stream on two threads, each its own text, and one is freed
// by a third thread mid-stream: the other's codes never change, and the freed
// one's calls give -2 from then on.
TEST_F(TtsExports, TwoSynthesizersStreamOnTwoThreadsAndOneIsFreed) {
    engines.script.fail_text = "";
    const int32_t kept = create("en_us", {});
    const int32_t freed = create("en_us", {});
    ASSERT_GE(kept, 0);
    ASSERT_GE(freed, 0);
    struct Tally {
        int rounds = 0;
        int gone = 0;        // calls answering -2
        int unexpected = 0;  // any other code out of place
    };
    // Rounds of push, end and pulls to the end; stops at the first -2.
    auto stream = [](int32_t handle, int rounds, std::promise<void>* started) {
        Tally tally;
        for (int round = 0; round < rounds; ++round) {
            const std::string text = "Round " + std::to_string(round) + " here. And its end.";
            int32_t code = wexhollow_tts_push_text(handle, text.c_str());
            if (code == 0) code = wexhollow_tts_end_input(handle);
            int chunks = 0;
            for (int pull = 0; code == 0 && pull < 16; ++pull) {
                const tts_chunk_t* chunk = nullptr;
                code = wexhollow_tts_next_chunk(handle, 0, &chunk);
                if (code == 0 && (!chunk || chunk->sample_count == 0)) ++tally.unexpected;
                if (code == 0) ++chunks;
            }
            if (code == -2) {
                ++tally.gone;
                return tally;
            }
            if (code != WEXHOLLOW_TTS_END_OF_STREAM || chunks != 2) ++tally.unexpected;
            ++tally.rounds;
            if (round == 3 && started) started->set_value();
        }
        return tally;
    };
    std::promise<void> started;
    std::future<void> freed_started = started.get_future();
    // The kept handle runs a fixed 300 rounds; the freed one runs until it sees -2.
    std::future<Tally> kept_run = std::async(std::launch::async, stream, kept, 300, nullptr);
    std::future<Tally> freed_run = std::async(std::launch::async, stream, freed, 1000000, &started);
    freed_started.wait();
    Tally on_freed;
    stderr_of([&] {
        // The free comes from this third thread; get then waits for the freed stream to return at
        // its -2.
        wexhollow_free_tts_synthesizer(freed);
        on_freed = freed_run.get();
    });
    const Tally on_kept = kept_run.get();
    EXPECT_EQ(on_kept.rounds, 300);
    EXPECT_EQ(on_kept.gone + on_kept.unexpected, 0);
    // Exactly one -2, since the stream returns at the first one; at least the 4 rounds before
    // started must be complete.
    EXPECT_EQ(on_freed.gone, 1);
    EXPECT_EQ(on_freed.unexpected, 0);
    EXPECT_GE(on_freed.rounds, 4);
    // The kept handle is idle after its last round ended at end of stream.
    EXPECT_EQ(wexhollow_tts_is_streaming(kept), 0);
    stderr_of([&] { EXPECT_EQ(wexhollow_tts_is_streaming(freed), -2); });
}

}  // namespace
}  // namespace wexhollow
