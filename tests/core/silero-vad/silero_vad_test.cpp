// The Silero runner: the built-in network (its bytes, a [1, 576] input, real
// speech against silence, independent states, short chunks), the loudness
// graph (context excluded, state carried, the speech flag), and the failures
// that must leave the caller's probability and state alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "core/vad/vad_test_support.hpp"
#include "silero-vad/silero_vad.hpp"

namespace wexhollow {
namespace {

using test::fixture_bytes;
using test::stderr_of;

// Runs the Silero VAD wrapper on a speech recording and on fixture graphs. score feeds consecutive
// 512-sample windows through predict with one caller-held state, so the results depend on order.
// Each SileroVadState holds a recurrent state and a 64-sample context that a successful
// full-window run updates. The built-in model bytes are checked against the converted fixture;
// graphs with wrong output types or sizes, a model that fails to load and chunks over 512 samples
// must leave the probability, flag and state as they were.
const std::string kSpeech = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";

// Probabilities of consecutive 512-sample windows of audio from offset on.
std::vector<float> score(SileroVAD& vad, SileroVadState& state, const std::vector<float>& audio, size_t offset,
                         size_t hops) {
    std::vector<float> out;
    for (size_t h = 0; h < hops; ++h) {
        // -1 is outside what a run writes, so a skipped write shows in the result.
        float p = -1.0f;
        // The caller must keep offset + hops * 512 within audio; nothing here checks it.
        vad.predict(audio.data() + offset + h * 512, 512, state, &p, nullptr);
        out.push_back(p);
    }
    return out;
}

TEST(SileroVad, BuiltInNetworkIsTheConvertedGraph) {
    // The build's conversion, beside the fixtures.
    const std::vector<uint8_t> bytes = fixture_bytes("../silero-vad/silero_vad.ort");
    // Asserted, not expected, so memcmp never reads past the shorter buffer.
    ASSERT_EQ(silero_vad_model_size, bytes.size());
    EXPECT_EQ(std::memcmp(silero_vad_model_data, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(silero_vad_model_data) + 4, 4), "ORTM");
}

TEST(SileroVad, RealNetworkTellsSpeechFromSilence) {
    SileroVAD vad(16000, 32, 0.5f);
    ASSERT_TRUE(vad.has_session());
    // The 512-sample window plus the 64-sample context makes the 576-sample input.
    EXPECT_EQ(vad.window_samples(), 512);
    EXPECT_EQ(vad.input_samples(), 576);
    const std::vector<float> speech = test::load_recording(kSpeech);
    SileroVadState state;
    float top = 0;
    for (float p : score(vad, state, speech, 0, speech.size() / 512 - 1)) top = std::max(top, p);
    EXPECT_GT(top, 0.9f);
    // Reset so the silence is scored from a fresh state, not one warmed on speech.
    state.reset();
    const std::vector<float> silence(512 * 40, 0.0f);
    for (float p : score(vad, state, silence, 0, 40)) {
        EXPECT_GE(p, 0.0f);  // written: the [1, 576] input was taken
        EXPECT_LT(p, 0.1f);
    }
}

// One runner used alternately with two states must give exactly what two separate runners give, so
// all per-stream memory lives in the state.
TEST(SileroVad, StatesFedAlternatelyMatchSeparateRunners) {
    const std::vector<float> speech = test::load_recording(kSpeech);
    SileroVAD shared(16000, 32, 0.5f), first(16000, 32, 0.5f), second(16000, 32, 0.5f);
    SileroVadState a, b, alone_a, alone_b;
    std::vector<float> mixed_a, mixed_b;
    for (size_t h = 0; h < 60; ++h) {
        mixed_a.push_back(score(shared, a, speech, h * 512, 1)[0]);
        // Stream b starts 16000 samples later, so its scores differ from a's, as the last check
        // confirms.
        mixed_b.push_back(score(shared, b, speech, 16000 + h * 512, 1)[0]);
    }
    EXPECT_EQ(mixed_a, score(first, alone_a, speech, 0, 60));
    EXPECT_EQ(mixed_b, score(second, alone_b, speech, 16000, 60));
    EXPECT_NE(mixed_a, mixed_b);
}

// A 256-sample chunk must score and update the state exactly as the same samples zero-padded to
// 512, but it resets the context to the default instead of keeping its tail.
TEST(SileroVad, ShortChunkIsScoredAsPaddedWithZerosAndLeavesNoContext) {
    SileroVAD vad(16000, 32, 0.5f);
    const std::vector<float> speech = test::load_recording(kSpeech);
    SileroVadState warm;
    score(vad, warm, speech, 0, 30);
    std::vector<float> padded(speech.begin() + 30 * 512, speech.begin() + 30 * 512 + 256);
    padded.resize(512, 0.0f);

    // Copies of the warmed state, so both runs start from the same place.
    SileroVadState short_state = warm, padded_state = warm;
    float p_short = -1, p_padded = -2;
    vad.predict(padded.data(), 256, short_state, &p_short, nullptr);
    vad.predict(padded.data(), 512, padded_state, &p_padded, nullptr);
    EXPECT_EQ(p_short, p_padded);
    EXPECT_EQ(short_state.state, padded_state.state);
    EXPECT_EQ(short_state.context, SileroVadState().context);

    // A full window leaves its last 64 samples as the context.
    vad.predict(speech.data() + 40 * 512, 512, short_state, nullptr, nullptr);
    // The window runs from 40*512 to 41*512, so its last 64 samples start at 41*512 - 64.
    EXPECT_TRUE(std::equal(short_state.context.begin(), short_state.context.end(), speech.begin() + 41 * 512 - 64));
}

// The loudness fixture reports the peak magnitude of the 512 new samples, flags speech at 0.5 or
// more, and adds one to every state value per run.
TEST(SileroVad, LoudnessGraphScoresTheNewSamplesAndCarriesTheState) {
    const std::vector<uint8_t> model = fixture_bytes("vad_loudness.ort");
    SileroVAD vad(16000, 32, 0.5f, model.data(), model.size());
    SileroVadState state;
    std::vector<float> chunk(512, 0.0f);
    std::fill(chunk.end() - 64, chunk.end(), -0.99f);  // becomes the next context
    struct Step {
        float peak, probability;
        int flag;
    };
    // The context's 0.99 never counts; exactly 0.5 is speech.
    for (const Step& step : {Step{0.0f, 0.99f, 1}, Step{0.25f, 0.25f, 0}, Step{0.5f, 0.5f, 1}}) {
        // The first step keeps the -0.99 tail, giving 0.99; later steps zero the chunk so only the
        // placed peak remains, though the context still holds the -0.99.
        if (step.peak > 0) {
            std::fill(chunk.begin(), chunk.end(), 0.0f);
            chunk[100] = step.peak;
        }
        float p = -1;
        int flag = -1;
        vad.predict(chunk.data(), 512, state, &p, &flag);
        EXPECT_EQ(p, step.probability);
        EXPECT_EQ(flag, step.flag);
    }
    // Each of the three runs added one.
    for (float v : state.state) ASSERT_EQ(v, 3.0f);  // three steps
}

// Three fixture graphs give outputs of the wrong type or size; each run must log the output's name
// and count and write nothing to the probability, the flag or the state.
TEST(SileroVad, BadOutputsAreNotRead) {
    struct Case {
        const char* graph;
        const char* message;
    } cases[] = {
        {"vad_int_output.ort", "ORT Error: output 'output' holds 1 values of element type 7"},
        {"vad_empty_output.ort", "ORT Error: output 'output' holds 0 values"},
        {"vad_short_state.ort", "ORT Error: output 'stateN' holds 128 values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graph);
        const std::vector<uint8_t> model = fixture_bytes(c.graph);
        SileroVAD vad(16000, 32, 0.5f, model.data(), model.size());
        ASSERT_TRUE(vad.has_session());
        SileroVadState state;
        // Filled with 7 so any write would show against the copy taken next.
        state.state.fill(7.0f);
        const SileroVadState before = state;
        std::vector<float> chunk(512, 0.5f);
        float p = -1;
        int flag = -1;
        EXPECT_NE(stderr_of([&] { vad.predict(chunk.data(), 512, state, &p, &flag); }).find(c.message),
                  std::string::npos);
        EXPECT_EQ(p, -1);
        EXPECT_EQ(flag, -1);
        EXPECT_EQ(state.state, before.state);
        EXPECT_EQ(state.context, before.context);
    }
}

// Junk bytes leave the runner without a session, so predict logs and returns; a 513-sample chunk
// is refused before running, and the state stays at its defaults.
TEST(SileroVad, WithoutASessionOrWithTooLongAChunkNothingIsWritten) {
    const std::string junk = "not a model at all";
    std::string log = stderr_of([&] {
        SileroVAD broken(16000, 32, 0.5f, junk.data(), junk.size());
        EXPECT_FALSE(broken.has_session());
        SileroVadState state;
        state.context.fill(0.25f);
        std::vector<float> chunk(512, 0.5f);
        float p = -1;
        broken.predict(chunk.data(), 512, state, &p, nullptr);
        EXPECT_EQ(p, -1);
        EXPECT_EQ(state.context[0], 0.25f);
    });
    EXPECT_NE(log.find("ORT Error: "), std::string::npos) << log;
    EXPECT_NE(log.find("Run failed: the Silero VAD model has no session"), std::string::npos) << log;

    const std::vector<uint8_t> model = fixture_bytes("vad_loudness.ort");
    SileroVAD vad(16000, 32, 0.5f, model.data(), model.size());
    SileroVadState state;
    std::vector<float> chunk(513, 0.5f);
    float p = -1;
    log = stderr_of([&] { vad.predict(chunk.data(), 513, state, &p, nullptr); });
    EXPECT_NE(log.find("Run failed: a chunk of 513 samples is longer than the 512-sample window"), std::string::npos);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(state.state, SileroVadState().state);
}

}  // namespace
}  // namespace wexhollow
