/*
 * Exercises the loaded streaming model at run time, mostly against a scripted fixture. The
 * frontend turns audio into frames, keeping carry buffers across chunks. The encoder turns frames
 * into memory rows but holds back lookahead frames until the final call. Decoding runs over that
 * memory, covering budgets, reuse of a previous hypothesis, attention recording and key-term
 * boosts. The helpers build ramp audio and states whose memory is written directly. A decode
 * wrapper resets the decoder and counts decoder runs in stderr, which is only logged when the
 * model was loaded with logging on.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/vad/vad_test_support.hpp"
#include "core/wexhollow-streaming-model/streaming_test_support.hpp"

namespace wexhollow {
namespace {

using test::loaded_streaming_model;
using test::occurrences;
using test::stderr_of;
using test::streaming_fixture;
using State = WexhollowStreamingModel::State;

// The ramp repeats every 320 samples, which is one frame, with values in [0, 1).
std::vector<float> runtime_ramp(size_t count) {
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i % 320) / 320.0f;
    return samples;
}

// A State whose memory the caller writes, as the encoder step would.
std::unique_ptr<State> with_memory(const WexhollowStreamingModel& model, int32_t frames) {
    auto state = model.create_state();
    // Each memory row is 8 floats wide.
    state->memory.assign(static_cast<size_t>(frames) * 8, 0.0f);
    state->memory_len = frames;
    return state;
}

struct Decoded {
    // The value -9 shows that decode_full never set the result.
    int result = -9;
    std::vector<int32_t> tokens;
    bool null_array = false;
    size_t decoder_runs = 0;
};

Decoded decode(WexhollowStreamingModel& model, State* state, const std::vector<int32_t>& previous,
               KeytermTrie* trie = nullptr) {
    Decoded d;
    int32_t* tokens = nullptr;
    int32_t count = -1;
    // Resetting first lets repeated decodes on the same state start from the same decoder state.
    model.reset_decoder(state);
    const std::string log = stderr_of([&] {
        d.result = model.decode_full(state, previous.empty() ? nullptr : previous.data(),
                                     static_cast<int32_t>(previous.size()), &tokens, &count, trie);
    });
    // The count comes from log lines, so it is zero unless the model was loaded with logging on.
    d.decoder_runs = occurrences(log, "ORT Run decoder_kv_session");
    // This separates "no array allocated" from "an empty array".
    d.null_array = tokens == nullptr;
    if (tokens) d.tokens.assign(tokens, tokens + count);
    std::free(tokens);
    return d;
}

TEST(StreamingFrontend, CarriesItsValuesAndAddsFrames) {
    auto model = loaded_streaming_model();
    auto state = model->create_state();
    int32_t frames = -1;
    // An empty chunk adds no frames and leaves conv1_buffer at 16 zeros.
    ASSERT_EQ(model->process_audio_chunk(state.get(), nullptr, 0, &frames), 0);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(state->frame_count, 0);
    EXPECT_EQ(state->conv1_buffer, std::vector<float>(16, 0.0f));

    const std::vector<float> block = runtime_ramp(1280);
    ASSERT_EQ(model->process_audio_chunk(state.get(), block.data(), block.size(), &frames), 0);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(state->total_features, 4);
    EXPECT_EQ(state->frame_count, 4);
    EXPECT_EQ(state->sample_len, 1);
    EXPECT_EQ(state->conv1_buffer, std::vector<float>(16, 1.0f));
    EXPECT_EQ(state->conv2_buffer, std::vector<float>(12, 1.0f));
    // Of the 1280 samples, only the last 79 are carried in sample_buffer.
    EXPECT_EQ(state->sample_buffer, std::vector<float>(block.end() - 79, block.end()));
    ASSERT_EQ(model->process_audio_chunk(state.get(), block.data(), block.size(), &frames), 0);
    EXPECT_EQ(state->frame_count, 8);
    // After the second chunk, the carried conv2 values read 2.0 where the first chunk left 1.0.
    EXPECT_EQ(state->conv2_buffer, std::vector<float>(12, 2.0f));
    // Eight frames of 8 features each make 64 values.
    ASSERT_EQ(state->features.size(), 64u);
    // Feature 1 of frame 0 is the mean of ramp values 40 to 79, which is 59.5 / 320.
    EXPECT_NEAR(state->features[1], (40 + 79) / 2.0f / 320.0f, 1e-6f);  // mean of samples 40..79

    // A null state, or null samples with a nonzero count, return 1.
    EXPECT_EQ(model->process_audio_chunk(nullptr, block.data(), 1, &frames), 1);
    EXPECT_EQ(model->process_audio_chunk(state.get(), nullptr, 5, &frames), 1);
}

TEST(StreamingEncoder, HoldsTheLookaheadUntilTheEnd) {
    auto model = loaded_streaming_model(true);
    auto state = model->create_state();
    const std::vector<float> two_frames = runtime_ramp(640);
    int32_t frames = 0;
    ASSERT_EQ(model->process_audio_chunk(state.get(), two_frames.data(), two_frames.size(), &frames), 0);
    int32_t added = -1;
    int result = -9;
    // With only two frames available, nothing is emitted and no session runs.
    std::string log = stderr_of([&] { result = model->encode(state.get(), false, &added); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(log.find("ORT Run"), std::string::npos) << log;

    const std::vector<float> block = runtime_ramp(1280);
    ASSERT_EQ(model->process_audio_chunk(state.get(), block.data(), block.size(), &frames), 0);
    log = stderr_of([&] { result = model->encode(state.get(), false, &added); });
    // Six frames are available: three are emitted and three are held back as lookahead.
    EXPECT_EQ(added, 3);  // 6 frames, 3 held back
    EXPECT_NE(log.find("window_start=0, window_size=6"), std::string::npos) << log;
    EXPECT_FALSE(state->cross_kv_valid);
    ASSERT_EQ(model->encode(state.get(), false, &added), 0);
    EXPECT_EQ(added, 0);
    // Cross keys and values are valid only once computed, and cover the three emitted rows.
    ASSERT_EQ(model->compute_cross_kv(state.get()), 0);
    EXPECT_TRUE(state->cross_kv_valid);
    EXPECT_EQ(state->cross_len, 3);
    // The final call releases the held frames and invalidates the cross keys and values, since
    // memory grew.
    ASSERT_EQ(model->encode(state.get(), true, &added), 0);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(state->memory_len, state->total_features);
    EXPECT_EQ(state->encoder_frames_emitted, state->total_features);
    EXPECT_FALSE(state->cross_kv_valid);
    EXPECT_EQ(model->encode(nullptr, true, &added), 1);
}

TEST(StreamingEncoder, RealSpeechBecomesOneMemoryRowPerFrame) {
    // A pocketsphinx recording in 1280-sample blocks, encoded every 0.5 s as
    // the transcriber does: every memory row holds its frame's segment means
    // and its position, without gap or repeat.
    const std::vector<float> audio =
        test::load_recording("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav");
    ASSERT_GT(audio.size(), 16000u);
    auto model = loaded_streaming_model();
    auto state = model->create_state();
    // A trailing partial block is dropped, so the total is blocks × 4 frames.
    const size_t blocks = audio.size() / 1280;
    for (size_t b = 0; b < blocks; ++b) {
        int32_t frames = 0;
        ASSERT_EQ(model->process_audio_chunk(state.get(), audio.data() + b * 1280, 1280, &frames), 0);
        if (b % 6 == 5) {
            // The encoder is called after every sixth block, mid-stream, as well as at the end.
            ASSERT_EQ(model->encode(state.get(), false, nullptr), 0);
        }
    }
    ASSERT_EQ(model->encode(state.get(), true, nullptr), 0);
    const int32_t total = static_cast<int32_t>(blocks * 4);
    ASSERT_EQ(state->memory_len, total);
    for (int32_t row = 0; row < total; ++row) {
        const float* m = state->memory.data() + static_cast<size_t>(row) * 8;
        // Column 7 of each row holds its row index, so a gap or repeat would break the sequence.
        ASSERT_EQ(m[7], static_cast<float>(row)) << row;
        for (int c = 0; c < 7; ++c) {
            double sum = 0;
            // Columns 0 to 6 are the means of the frame's seven 40-sample segments starting at row
            // × 320.
            for (int i = 0; i < 40; ++i) sum += audio[static_cast<size_t>(row) * 320 + c * 40 + i];
            ASSERT_NEAR(m[c], sum / 40, 1e-5) << row << " " << c;
        }
    }
}

TEST(StreamingDecoding, EmptyMemoryRunsNothing) {
    auto model = loaded_streaming_model(true);
    auto state = model->create_state();
    // With no memory, no decoder runs and no array is allocated.
    const Decoded d = decode(*model, state.get(), {});
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.null_array);
    EXPECT_EQ(d.decoder_runs, 0u);
    // The rows are pre-filled with 7 to show that the whole row is overwritten.
    std::vector<float> row(40, 7.0f);
    // Without memory, a step writes 40 logits that are one-hot at id 2.
    ASSERT_EQ(model->decode_step(state.get(), 1, row.data()), 0);
    std::vector<float> eos(40, 0.0f);
    eos[2] = 1.0f;
    EXPECT_EQ(row, eos);
    std::vector<float> rows(80, 7.0f);
    const int32_t two[] = {1, 3};
    // Two tokens write two 40-wide rows; the second row is the same one-hot row.
    ASSERT_EQ(model->decode_tokens(state.get(), two, 2, rows.data()), 0);
    EXPECT_EQ(std::vector<float>(rows.begin() + 40, rows.end()), eos);
}

TEST(StreamingDecoding, EndTokenFirstGivesNothing) {
    auto model = loaded_streaming_model();
    // Integer division of 3 by 4 gives 0, so the very first step ends decoding.
    auto state = with_memory(*model, 3);  // the fixture ends at position memory_len / 4 = 0
    const Decoded d = decode(*model, state.get(), {});
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.null_array);
    EXPECT_TRUE(d.tokens.empty());
}

TEST(StreamingDecoding, BudgetsFollowTheMemory) {
    auto model = loaded_streaming_model();
    // The pairs are memory frames and expected token count; the largest case stops at 448 tokens.
    const std::pair<int32_t, size_t> cases[] = {{50, 7}, {100, 13}, {1000, 130}, {4000, 448}};
    for (const auto& [frames, budget] : cases) {
        auto state = with_memory(*model, frames);
        const Decoded d = decode(*model, state.get(), {});
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(d.tokens.size(), budget) << frames;
        // The script emits 3 + p % 7 at position p.
        for (size_t p = 0; p < d.tokens.size(); ++p) ASSERT_EQ(d.tokens[p], 3 + static_cast<int32_t>(p % 7)) << p;
    }
}

TEST(StreamingDecoding, PreviousHypotheses) {
    auto model = loaded_streaming_model(true);
    auto state = with_memory(*model, 50);
    const Decoded plain = decode(*model, state.get(), {});
    EXPECT_EQ(plain.tokens, (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(plain.decoder_runs, 8u);
    // A matching prefix of three tokens is checked in one batch run, and then four more steps
    // follow.
    const Decoded agreeing = decode(*model, state.get(), {3, 4, 5});
    EXPECT_EQ(agreeing.tokens, plain.tokens);
    EXPECT_EQ(agreeing.decoder_runs, 5u);  // one batch, then four new tokens
    // A prefix that disagrees wholly or partly still yields the same tokens as a plain decode.
    const Decoded disagreeing = decode(*model, state.get(), {30, 31});
    EXPECT_EQ(disagreeing.tokens, plain.tokens);
    const Decoded partly = decode(*model, state.get(), {3, 4, 30});
    EXPECT_EQ(partly.tokens, plain.tokens);
}

TEST(StreamingDecoding, CrossKeysAndValuesComeFirst) {
    auto model = loaded_streaming_model();
    auto state = with_memory(*model, 10);
    std::vector<float> logits;
    int result = 0;
    // Running the decoder before compute_cross_kv is refused with 1.
    const std::string log = stderr_of([&] { result = model->run_decoder_with_cross_kv(state.get(), {1}, logits); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(log.find("Cross K/V not valid, call compute_cross_kv first"), std::string::npos);
    ASSERT_EQ(model->compute_cross_kv(state.get()), 0);
    ASSERT_EQ(model->run_decoder_with_cross_kv(state.get(), {1, 5}, logits), 0);
    // Two tokens give two rows of 40 logits.
    EXPECT_EQ(logits.size(), 80u);
    EXPECT_EQ(state->self_len, 2);
    EXPECT_EQ(state->k_self[4], 5.0f);  // the second position's row carries its token
    EXPECT_EQ(state->v_self[0], -1.0f);
}

TEST(StreamingDecoding, AttentionRecordIsPositionByPosition) {
    auto model = loaded_streaming_model();
    ASSERT_EQ(model->replace_decoder_kv_from_path(streaming_fixture("decoder_kv_with_attention.ort").c_str()), 0);
    const int32_t m = 50;
    auto state = with_memory(*model, m);
    // Attention must be the same for a plain decode, an accepted batch and a partly rejected
    // batch.
    for (const std::vector<int32_t>& previous :
         {std::vector<int32_t>{}, std::vector<int32_t>{3, 4, 5}, std::vector<int32_t>{3, 30, 31}}) {
        // Attention is cleared before each decode because the record is held on the model.
        model->clear_attention();
        const Decoded d = decode(*model, state.get(), previous);
        ASSERT_EQ(d.tokens.size(), 7u);
        const int positions = 8;  // the start token and the seven tokens
        ASSERT_EQ(model->attention_blocks, positions * 2) << previous.size();
        EXPECT_EQ(model->attention_heads, 2);
        EXPECT_EQ(model->attention_frames, m);
        // Weights are laid out by position, then layer, then head, then memory frame.
        ASSERT_EQ(model->attention_weights.size(), static_cast<size_t>(positions * 2 * 2 * m));
        for (int p = 0; p < positions; ++p)
            for (int l = 0; l < 2; ++l)
                for (int h = 0; h < 2; ++h) {
                    const float* row = model->attention_weights.data() + ((p * 2 + l) * 2 + h) * m;
                    // The fixture puts 1 + 10 × layer + 100 × head at frame (position + layer) %
                    // m.
                    EXPECT_EQ(row[(p + l) % m], 1.0f + 10 * l + 100 * h) << p << " " << l << " " << h;
                }
    }
}

TEST(StreamingDecoding, KeyTermsWinWhereTheirBoostBeatsTheScript) {
    // At position p the script gives 3 + p % 7 a logit of 5 and 20 + p % 7 one of 4.
    auto model = loaded_streaming_model(true);
    auto state = with_memory(*model, 50);
    struct Case {
        float boost;
        std::vector<int32_t> expected_start;
    };
    // With a boost of 2.0, id 20 reaches 4 + 2 = 6, which beats 5 at position 0. With 0.5 it
    // reaches only 4.5 and loses. With 1.0 it ties at 5, and the lower id 3 wins.
    const Case cases[] = {{2.0f, {20, 4}}, {0.5f, {3, 4}}, {1.0f, {3, 4}}};  // 1.0 ties: the lower id
    for (const Case& c : cases) {
        KeytermTrie trie;
        trie.boost = c.boost;
        trie.insert({20});
        const Decoded d = decode(*model, state.get(), {}, &trie);
        ASSERT_GE(d.tokens.size(), 2u);
        EXPECT_EQ(std::vector<int32_t>(d.tokens.begin(), d.tokens.begin() + 2), c.expected_start) << c.boost;
    }
    // A two-token term: its second token wins only once the first was decoded,
    // and the batch check of a previous hypothesis advances the trie the same way.
    KeytermTrie trie;
    trie.insert({3, 21});
    const Decoded stepwise = decode(*model, state.get(), {}, &trie);
    EXPECT_EQ(stepwise.tokens, (std::vector<int32_t>{3, 21, 5, 6, 7, 8, 9}));
    const Decoded batch = decode(*model, state.get(), {3, 21}, &trie);
    EXPECT_EQ(batch.tokens, stepwise.tokens);
    // Six runs: one batch accepting both previous tokens, then five new tokens.
    EXPECT_EQ(batch.decoder_runs, 6u);  // accepted whole: one batch, five new tokens
}

TEST(StreamingDecoding, BadArguments) {
    auto model = loaded_streaming_model();
    int32_t* tokens = nullptr;
    int32_t count = 0;
    // A null state, a null output pointer, or a null logits buffer each return 1.
    EXPECT_EQ(model->decode_full(nullptr, nullptr, 0, &tokens, &count, nullptr), 1);
    auto state = with_memory(*model, 10);
    EXPECT_EQ(model->decode_full(state.get(), nullptr, 0, nullptr, &count, nullptr), 1);
    EXPECT_EQ(model->decode_step(state.get(), 1, nullptr), 1);
    EXPECT_EQ(model->decode_tokens(state.get(), nullptr, 0, nullptr), 1);
    // reset_decoder is called with a null state; the test only requires that it returns.
    model->reset_decoder(nullptr);
}

}  // namespace
}  // namespace wexhollow
