/*
 * These tests check the speech recogniser model class against small fixture models whose decoder
 * stops at a step set by the first audio sample. They cover loading for each architecture and how
 * loading fails, and the decode loop that runs until the end token or a token cap set by the audio
 * length. They also cover checks on the decoder's input count, swapping in a new decoder, the
 * layout of the collected cross attention, and word timestamps. Word timestamps come either from
 * that attention or from a separate alignment model. A transcription leaves last_text, last_tokens
 * and the attention on the model, and compute_word_timestamps reads them afterwards.
 */
#include "wexhollow-model/wexhollow_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"

namespace wexhollow {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::stderr_of;

// Builds the path of a file in the tiny fixture set.
std::string tiny(const std::string& file) { return fixture("stt-tiny/" + file); }

// The fixture decoder ends at step round(100 x the first sample); 0 never ends.
std::vector<float> audio(size_t count, int end_step) {
    std::vector<float> samples(count, 0.0f);
    // For example, end_step 2 stores 0.02, so the decoder emits its end token on the second step.
    samples[0] = static_cast<float>(end_step) / 100.0f;
    return samples;
}

// Loads encoder, decoder, tokenizer and architecture in that order. The check is EXPECT, not
// ASSERT, so a failed load still returns the model and the caller's own checks report it.
std::unique_ptr<WexhollowModel> tiny_model(const std::string& decoder = "decoder_model_merged.ort",
                                           const std::string& encoder = "encoder_model.ort", bool log = false,
                                           float per_second = 6.5f, int arch = WEXHOLLOW_MODEL_ARCH_TINY) {
    auto model = std::make_unique<WexhollowModel>(log, per_second, std::vector<std::string>{}, "");
    EXPECT_EQ(model->load(tiny(encoder).c_str(), tiny(decoder).c_str(), tiny("tokenizer.bin").c_str(), arch), 0);
    return model;
}

// Searching again from at + 1 means overlapping matches are counted too.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Arch 0 gives the tiny sizes and arch 1 the base sizes. Arch 2 makes load return -1, log the
// message exactly once and create no session or tokenizer, so the architecture is checked before
// anything is loaded.
TEST(WexhollowModel, Architectures) {
    WexhollowModel model(false, 6.5f, {}, "");
    ASSERT_EQ(model.set_model_options_from_arch(0), 0);
    EXPECT_EQ((std::vector<int32_t>{model.num_layers, model.num_heads, model.head_dim, model.hidden_size}),
              (std::vector<int32_t>{6, 8, 36, 288}));
    ASSERT_EQ(model.set_model_options_from_arch(1), 0);
    EXPECT_EQ((std::vector<int32_t>{model.num_layers, model.num_heads, model.head_dim, model.hidden_size}),
              (std::vector<int32_t>{8, 8, 52, 416}));
    int result = 0;
    const std::string log = stderr_of([&] {
        result = model.load(tiny("encoder_model.ort").c_str(), tiny("decoder_model_merged.ort").c_str(),
                            tiny("tokenizer.bin").c_str(), 2);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(count_of(log, "Invalid model architecture: 2, must be WEXHOLLOW_MODEL_ARCH_TINY (0) or "
                            "WEXHOLLOW_MODEL_ARCH_BASE (1)"),
              1u);
    EXPECT_NE(log.find("Error: 1"), std::string::npos);
    EXPECT_FALSE(model.encoder_session || model.decoder_session || model.tokenizer);
}

TEST(WexhollowModel, LoadFailures) {
    WexhollowModel model(false, 6.5f, {}, "");
    // The encoder loads before the decoder, so a missing decoder file leaves the encoder set and
    // no decoder or tokenizer.
    EXPECT_EQ(model.load(tiny("encoder_model.ort").c_str(), tiny("missing.ort").c_str(), tiny("tokenizer.bin").c_str(),
                         0),
              -1);
    EXPECT_TRUE(model.encoder_session);
    EXPECT_FALSE(model.decoder_session || model.tokenizer);

    const std::vector<uint8_t> encoder = fixture_bytes("stt-tiny/encoder_model.ort");
    const std::vector<uint8_t> decoder = fixture_bytes("stt-tiny/decoder_model_merged.ort");
    WexhollowModel memory(false, 6.5f, {}, "");
    // Loading from memory reports a null tokenizer by throwing std::runtime_error rather than by a
    // return code, after both sessions already exist.
    try {
        memory.load_from_memory(encoder.data(), encoder.size(), decoder.data(), decoder.size(), nullptr, 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Tokenizer data is nullptr or empty"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(memory.encoder_session && memory.decoder_session);
}

TEST(WexhollowModel, TranscribesUntilTheEndToken) {
    auto model = tiny_model("decoder_with_attention.ort");
    const std::vector<float> samples = audio(16000, 2);
    const char* text = nullptr;
    ASSERT_EQ(model->transcribe(samples.data(), samples.size(), &text), 0);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "one two");  // no "wrong": every run saw the caches it should
    // Token 1 starts the decode and 2 ends it. With end step 2 the decoder runs three times,
    // adding 3, 4 and the end token.
    EXPECT_EQ(model->last_tokens, (std::vector<int64_t>{1, 3, 4, 2}));
    EXPECT_EQ(model->cross_attention_blocks, 18);  // 3 runs x 6 layers
    EXPECT_EQ(model->cross_attention_heads, 8);
    EXPECT_EQ(model->cross_attention_frames, 51);  // 16000 / 320 + 1
}

TEST(WexhollowModel, TheMaskGoesToBothSessions) {
    auto model = tiny_model("decoder_masked.ort", "encoder_model_masked.ort");
    // Both the masked encoder and the masked decoder must get the mask, or the decode does not
    // reach "one two three".
    const std::vector<float> samples = audio(8000, 3);
    const char* text = nullptr;
    ASSERT_EQ(model->transcribe(samples.data(), samples.size(), &text), 0);
    EXPECT_STREQ(text, "one two three");
}

TEST(WexhollowModel, TokenCapsFollowTheAudioLength) {
    struct Case {
        size_t samples;
        float per_second;
        size_t runs;
    };
    // With the decoder never ending, the run count equals the token cap. The counts agree with
    // rounding seconds times the rate up: 1.5 s × 6.5 = 9.75 gives 10, and one sample still gives
    // 1. A rate of 0 means no decoder runs at all.
    const Case cases[] = {{16000, 6.5f, 7}, {24000, 6.5f, 10}, {1, 6.5f, 1}, {16000, 0.0f, 0}};
    for (const Case& c : cases) {
        // Logging is on so that each session run prints a line that can be counted.
        auto model = tiny_model("decoder_model_merged.ort", "encoder_model.ort", true, c.per_second);
        const std::vector<float> samples = audio(c.samples, 0);
        const char* text = nullptr;
        int result = -9;
        const std::string log = stderr_of([&] { result = model->transcribe(samples.data(), samples.size(), &text); });
        ASSERT_EQ(result, 0);
        EXPECT_EQ(count_of(log, "ORT Run decoder_session"), c.runs) << c.samples << " at " << c.per_second;
        EXPECT_EQ(count_of(log, "ORT Run encoder_session"), 1u);
        if (c.runs == 0) {
            EXPECT_STREQ(text, "");  // the start token alone
        }
    }
}

TEST(TokenCap, SaturatesInsteadOfOverflowing) {
    // A NaN rate gives 0, and infinite rates clamp to the int32 limits instead of overflowing.
    EXPECT_EQ(token_cap(16000, 6.5f), 7);
    EXPECT_EQ(token_cap(16000, std::nanf("")), 0);
    EXPECT_EQ(token_cap(16000, INFINITY), INT32_MAX);
    EXPECT_EQ(token_cap(16000, -INFINITY), INT32_MIN);
}

TEST(WexhollowModel, WrongDecoderInputCountsAreRefusedBeforeAnyRun) {
    struct Case {
        std::string decoder;
        int arch;
        const char* message;
    };
    // The tiny architecture accepts 27 or 28 decoder inputs and the base one 35 or 36. The last
    // case loads a tiny decoder as base, so the check depends on the architecture passed to load.
    const Case cases[] = {
        {"decoder_short.ort", 0, "Expected decoder input count to be 27 or 28, but got 26."},
        {"decoder_extra.ort", 0, "Expected decoder input count to be 27 or 28, but got 29."},
        {"decoder_model_merged.ort", 1, "Expected decoder input count to be 35 or 36, but got 27."},
    };
    for (const Case& c : cases) {
        auto model = tiny_model(c.decoder, "encoder_model.ort", true, 6.5f, c.arch);
        const std::vector<float> samples = audio(16000, 2);
        const char* text = "x";
        int result = 0;
        const std::string log = stderr_of([&] { result = model->transcribe(samples.data(), samples.size(), &text); });
        // A wrong count returns 1 and sets the text to null before any decoder run, as the missing
        // run line shows.
        EXPECT_EQ(result, 1) << c.decoder;
        EXPECT_EQ(text, nullptr);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("ORT Run decoder_session"), std::string::npos);
    }
}

TEST(WexhollowModel, BadArguments) {
    auto model = tiny_model();
    const char* text = "x";
    // Null samples, zero samples, a null wav path or an unreadable wav each return 1, and the text
    // is set to null.
    EXPECT_EQ(model->transcribe(nullptr, 10, &text), 1);
    EXPECT_EQ(text, nullptr);
    const float one = 0.0f;
    EXPECT_EQ(model->transcribe(&one, 0, &text), 1);
    EXPECT_EQ(model->transcribe_wav(nullptr, &text), 1);
    EXPECT_EQ(model->transcribe_wav("/nonexistent.wav", &text), 1);
}

TEST(WexhollowModel, ALaterDecoderFailureKeepsTheEarlierResult) {
    auto model = tiny_model("decoder_with_attention.ort");
    const std::vector<float> first = audio(16000, 2);
    const char* text = nullptr;
    ASSERT_EQ(model->transcribe(first.data(), first.size(), &text), 0);
    const std::vector<float> attention = model->cross_attention;
    // Replacing the decoder succeeds here, because this decoder fails only when it runs.
    ASSERT_EQ(model->replace_decoder_from_path(tiny("decoder_fails.ort").c_str()), 0);
    const std::vector<float> second = audio(16000, 0);
    // The failed transcription returns -1 and a null text, but leaves the last text, tokens and
    // attention of the earlier success in place.
    EXPECT_EQ(model->transcribe(second.data(), second.size(), &text), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(model->last_text, "one two");
    EXPECT_EQ(model->last_tokens, (std::vector<int64_t>{1, 3, 4, 2}));
    EXPECT_EQ(model->cross_attention, attention);
}

TEST(WexhollowModel, ABadReplacementKeepsTheOldDecoder) {
    auto model = tiny_model();
    // A missing file or a null session is refused with -1, and the old decoder keeps working, as
    // the next transcription shows.
    EXPECT_EQ(model->replace_decoder_from_path(tiny("missing.ort").c_str()), -1);
    EXPECT_EQ(model->replace_decoder_session(nullptr), -1);
    ASSERT_TRUE(model->decoder_session);
    const std::vector<float> samples = audio(16000, 2);
    const char* text = nullptr;
    ASSERT_EQ(model->transcribe(samples.data(), samples.size(), &text), 0);
    EXPECT_STREQ(text, "one two");
}

TEST(WexhollowModel, BaseArchitectureTranscribes) {
    WexhollowModel model(false, 6.5f, {}, "");
    // Arch 1 needs the base fixtures, whose decoder has the larger input count.
    const std::string dir = fixture("stt-base/");
    ASSERT_EQ(model.load((dir + "encoder_model.ort").c_str(), (dir + "decoder_model_merged.ort").c_str(),
                         (dir + "tokenizer.bin").c_str(), 1),
              0);
    const std::vector<float> samples = audio(16000, 4);
    const char* text = nullptr;
    ASSERT_EQ(model.transcribe(samples.data(), samples.size(), &text), 0);
    EXPECT_STREQ(text, "one two three four");
}

TEST(ArrangeCrossAttention, RunMajorBlocksBecomeLayerHeadTokenRows) {
    // The attention decoder writes 1000 l + 10 h + s at frame s % frames.
    auto model = tiny_model("decoder_with_attention.ort");
    const std::vector<float> samples = audio(16000, 2);  // 51 frames, 3 runs
    const char* text = nullptr;
    ASSERT_EQ(model->transcribe(samples.data(), samples.size(), &text), 0);
    // L and H are the tiny sizes and S the three runs. cross_attention_blocks counts one block per
    // layer per run.
    const int L = 6, H = 8, S = 3, F = model->cross_attention_frames;
    ASSERT_EQ(model->cross_attention_blocks, L * S);
    const std::vector<float> arranged = arrange_cross_attention(model->cross_attention, L, H, S, F);
    for (int l = 0; l < L; ++l)
        for (int h = 0; h < H; ++h)
            for (int s = 0; s < S; ++s) {
                // Rows are laid out layer, then head, then token, each F frames long. For l = 1, h
                // = 2, s = 0 with F = 51 the row starts at ((1·8+2)·3+0)·51 = 1530.
                const float* row = arranged.data() + ((l * H + h) * S + s) * F;
                EXPECT_FLOAT_EQ(row[s % F], 1000.0f * l + 10.0f * h + s) << l << " " << h << " " << s;
            }
}

TEST(WordTimestampsOfTheModel, FromCrossAttention) {
    auto model = tiny_model("decoder_with_attention.ort");
    // 31680 / 320 + 1 = 100 frames. Seven runs give 42 blocks at 6 layers, and 8 tokens with the
    // start token.
    const std::vector<float> samples = audio(31680, 6);  // 100 frames; 7 runs end in 2
    const char* text = nullptr;
    ASSERT_EQ(model->transcribe(samples.data(), samples.size(), &text), 0);
    EXPECT_EQ(model->cross_attention_blocks, 42);
    EXPECT_EQ(model->last_tokens.size(), 8u);
    std::vector<TranscriberWord> words;
    ASSERT_EQ(model->compute_word_timestamps(2.0f, words), 0);
    ASSERT_EQ(words.size(), 6u);  // the 6 ids between the start and the end token
    EXPECT_EQ(words[0].text, "one");
    EXPECT_EQ(words[5].text, "one");
    for (const TranscriberWord& w : words) {
        // 2.0 s over 100 frames: times fall on 0.02 s steps.
        EXPECT_NEAR(std::round(w.start / 0.02f) * 0.02f, w.start, 1e-4f);
        EXPECT_NEAR(std::round(w.end / 0.02f) * 0.02f, w.end, 1e-4f);
        EXPECT_LE(w.end, 2.0f + 1e-5f);
    }
    // The record was consumed.
    EXPECT_EQ(model->compute_word_timestamps(2.0f, words), 1);
    // The second call finds no record, returns 1 and empties words.
    EXPECT_TRUE(words.empty());
}

TEST(WordTimestampsOfTheModel, ACappedDecodeStillTimesItsLastWord) {
    auto model = tiny_model("decoder_with_attention.ort");
    // The cap of 7 binds, so the 8 tokens end on a word instead of the end token. Only the start
    // token is left out of timing, which gives 7 words.
    const std::vector<float> samples = audio(16000, 0);  // 7 runs, no end token
    const char* text = nullptr;
    ASSERT_EQ(model->transcribe(samples.data(), samples.size(), &text), 0);
    ASSERT_EQ(model->last_tokens.size(), 8u);
    EXPECT_NE(model->last_tokens.back(), 2);
    std::vector<TranscriberWord> words;
    ASSERT_EQ(model->compute_word_timestamps(1.0f, words), 0);
    ASSERT_EQ(words.size(), 7u);
    EXPECT_EQ(words.back().text, "two");
    EXPECT_GT(words.back().end, 0.0f);
    EXPECT_EQ(model->last_tokens.size(), 8u);  // stored as decoded
}

TEST(WordTimestampsOfTheModel, FromTheAlignmentModel) {
    auto model = tiny_model("decoder_with_attention.ort");
    ASSERT_EQ(model->load_alignment_model(tiny("alignment_model.ort").c_str()), 0);
    const std::vector<float> samples = audio(16000, 3);
    const char* text = nullptr;
    ASSERT_EQ(model->transcribe(samples.data(), samples.size(), &text), 0);
    // With an alignment model loaded, the encoder's frame count and hidden size are kept in place
    // of the attention.
    EXPECT_TRUE(model->cross_attention.empty());  // none collected beside an alignment model
    EXPECT_EQ(model->encoder_frames, 51);
    EXPECT_EQ(model->encoder_hidden_size, 4);
    std::vector<TranscriberWord> words;
    ASSERT_EQ(model->compute_word_timestamps(1.0f, words), 0);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2].text, "three");
    // The alignment path can run again on the same transcription.
    EXPECT_EQ(model->compute_word_timestamps(1.0f, words), 0);
    EXPECT_EQ(words.size(), 3u);

    // Swapping in another alignment model afterwards makes timing fail with 1 and empties words.
    ASSERT_EQ(model->load_alignment_model(tiny("alignment_single.ort").c_str()), 0);
    EXPECT_EQ(model->compute_word_timestamps(1.0f, words), 1);
    EXPECT_TRUE(words.empty());
}

TEST(WordTimestampsOfTheModel, NothingToAlign) {
    // A rate of 0 means no decoder run, so only the start token exists and there is no word to
    // align.
    auto model = tiny_model("decoder_model_merged.ort", "encoder_model.ort", false, 0.0f);
    ASSERT_EQ(model->load_alignment_model(tiny("alignment_model.ort").c_str()), 0);
    const std::vector<float> samples = audio(16000, 0);
    const char* text = nullptr;
    ASSERT_EQ(model->transcribe(samples.data(), samples.size(), &text), 0);
    std::vector<TranscriberWord> words;
    EXPECT_EQ(model->compute_word_timestamps(1.0f, words), 1);  // the start token alone
}

}  // namespace
}  // namespace wexhollow
