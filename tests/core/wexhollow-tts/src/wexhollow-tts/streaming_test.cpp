// Streaming on stand-in engines: the states of a stream and its cancellation,
// the chunks of each utterance, and the chunk source each engine gets.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/wexhollow-tts/src/wexhollow-tts/tts_stand_ins.hpp"
#include "wexhollow-tts/src/wexhollow-tts/kokoro_catalog.hpp"
#include "wexhollow-tts/src/wexhollow-tts/wexhollow_tts.hpp"

namespace wexhollow_tts {
namespace {

using stand_ins::StandIns;
constexpr auto with = stand_ins::options_from;

// The integer result of next_chunk together with the chunk that the call may or may not have
// filled in.
struct Pulled {
    int result;
    SpeechChunk chunk;
};

Pulled pull(WexhollowTTS& tts) {
    Pulled p{0, {}};
    p.chunk.utterance_index = 99;  // shows whether the chunk was touched
    p.result = tts.next_chunk(p.chunk);
    return p;
}

// Every chunk until a result other than 0.
std::vector<SpeechChunk> streaming_drain(WexhollowTTS& tts, int* last) {
    std::vector<SpeechChunk> chunks;
    // Chunks from pulls that return 0 are moved into the vector in order. The first nonzero result
    // ends the loop and is written through last, which must not be null. The chunk from that last
    // pull is dropped, so the chunk that comes with a 3 is never returned.
    for (;;) {
        Pulled p = pull(tts);
        if (p.result != 0) {
            *last = p.result;
            return chunks;
        }
        chunks.push_back(std::move(p.chunk));
    }
}

class Streaming : public ::testing::Test {
protected:
    StandIns engines;
};

// The results as this test sees them: 1 means nothing is ready and the chunk is left untouched, 2
// means the stream has ended and streaming stops, and 3 means a cancel was seen.
TEST_F(Streaming, States) {
    WexhollowTTS tts("en_us", with({}));
    Pulled idle = pull(tts);
    EXPECT_EQ(idle.result, 1);
    EXPECT_EQ(idle.chunk.utterance_index, 99u);  // untouched

    tts.end_input();  // alone: a stream with nothing in it
    EXPECT_TRUE(tts.is_streaming());
    EXPECT_EQ(pull(tts).result, 2);
    EXPECT_FALSE(tts.is_streaming());
    EXPECT_EQ(pull(tts).result, 1);  // 1 after 2 until new text

    tts.flush();  // alone: keeps a stream
    EXPECT_TRUE(tts.is_streaming());
    EXPECT_EQ(pull(tts).result, 1);
    EXPECT_TRUE(tts.is_streaming());

    tts.cancel_stream();
    tts.cancel_stream();  // two cancels: one 3
    // Unlike the untouched chunk that comes with a 1, the chunk that comes with a 3 is filled in:
    // utterance index 0 at 24000 Hz.
    Pulled cancelled = pull(tts);
    EXPECT_EQ(cancelled.result, 3);
    EXPECT_EQ(cancelled.chunk.utterance_index, 0u);
    EXPECT_EQ(cancelled.chunk.sample_rate, 24000);
    EXPECT_EQ(pull(tts).result, 1);

    tts.cancel_stream();  // idle: nothing to cancel
    EXPECT_EQ(pull(tts).result, 1);
}

// Cancel drops the pending text, including the unfinished "More old", while text pushed afterwards
// survives. It is served after the 3, and its numbering starts again at 1.
TEST_F(Streaming, CancelThenPushServesTheNewTextAfterTheThree) {
    WexhollowTTS tts("en_us", with({}));
    tts.push_text("Old words. More old");
    tts.cancel_stream();
    tts.push_text("New. ");
    EXPECT_EQ(pull(tts).result, 3);
    EXPECT_TRUE(tts.is_streaming());
    Pulled next = pull(tts);
    ASSERT_EQ(next.result, 0);
    EXPECT_EQ(next.chunk.text, "New.");
    EXPECT_EQ(next.chunk.utterance_index, 1u);
    // No engine call ever received the cancelled text.
    for (const auto& call : engines.script.calls) EXPECT_EQ(call.find("Old"), std::string::npos) << call;
}

TEST_F(Streaming, UtterancesAreNumberedFromOneInEveryStream) {
    WexhollowTTS tts("en_us", with({{"vocoder_engine", "kavrel"}}));
    tts.push_text("Hello there.");
    EXPECT_EQ(pull(tts).result, 1);  // the stop is at the very end
    tts.push_text(" How are");
    int last = 0;
    std::vector<SpeechChunk> chunks = streaming_drain(tts, &last);
    EXPECT_EQ(last, 1);
    ASSERT_EQ(chunks.size(), 2u);  // the scripted source gives two chunks per utterance
    EXPECT_EQ(chunks[0].text, "Hello there.");
    EXPECT_EQ(chunks[1].text, "");
    EXPECT_EQ(chunks[0].utterance_index, 1u);
    EXPECT_FALSE(chunks[0].is_final);
    EXPECT_TRUE(chunks[1].is_final);
    // End of input releases the trailing "How are" even though it has no stop, as utterance 2, and
    // then the drain ends with 2.
    tts.end_input();
    chunks = streaming_drain(tts, &last);
    EXPECT_EQ(last, 2);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text, "How are");
    EXPECT_EQ(chunks[0].utterance_index, 2u);

    tts.push_text(" \n\t");
    tts.flush();  // white space queues nothing
    // This is a new stream after the 2, so its first utterance is numbered 1 again.
    tts.push_text("Again. ");
    tts.end_input();
    chunks = streaming_drain(tts, &last);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks[0].utterance_index, 1u);
    EXPECT_EQ(last, 2);
}

TEST_F(Streaming, StagedKokoroStreamsSlicesWithTheVoiceGain) {
    engines.script.kokoro_stages = true;
    engines.script.frames = 100;
    // Each case gives the expected multiplier. With normalization it is 0.95 divided by a
    // per-voice figure, times the volume of 0.5, and qq_unknown expects a different figure. With
    // normalize_audio off, only the volume of 0.5 remains.
    const struct {
        const char* voice;
        TtsOptionPairs options;
        float gain;
    } cases[] = {
        {"af_heart", {{"output_volume", "0.5"}}, 0.95f / 0.7047f * 0.5f},
        {"qq_unknown", {{"output_volume", "0.5"}}, 0.95f / 0.7563f * 0.5f},
        {"af_heart", {{"output_volume", "0.5"}, {"normalize_audio", "false"}}, 0.5f},
    };
    for (const auto& c : cases) {
        engines.script.voice_id = c.voice;
        // Clearing the calls makes front() the prosody call of this case.
        engines.script.calls.clear();
        WexhollowTTS tts("en_us", with(c.options));
        tts.push_text("One sentence here.");
        tts.end_input();
        int last = 0;
        const std::vector<SpeechChunk> chunks = streaming_drain(tts, &last);
        ASSERT_GE(chunks.size(), 2u) << c.voice;
        size_t total = 0;
        for (const auto& chunk : chunks) total += chunk.samples.size();
        EXPECT_EQ(total, 100u * 600u);
        // The first 600 samples are frame 0 of the decoder, scaled by the gain.
        EXPECT_FLOAT_EQ(chunks[0].samples[0], 0.001f * c.gain) << c.voice;
        EXPECT_EQ(engines.script.calls.front(), "prosody:One sentence here.");
        // rfind with a position of 0 tests for a prefix: the first slice starts at frame 0.
        EXPECT_EQ(engines.script.calls[1].rfind("slice:0-", 0), 0u);
    }
}

TEST_F(Streaming, EachEngineGetsItsChunkSource) {
    int last = 0;
    {  // Kokoro without stages: one whole chunk per utterance.
        WexhollowTTS tts("en_us", with({}));
        tts.push_text("First one. Second one.");
        tts.end_input();
        const auto chunks = streaming_drain(tts, &last);
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].samples.size(), std::string("First one.").size());
        EXPECT_TRUE(chunks[0].is_final);
    }
    {  // Split Piper: exact slices, no crossfade.
        engines.script.piper_split = true;
        engines.script.frames = 100;
        engines.script.calls.clear();
        WexhollowTTS tts("de", with({}));
        // End of input comes before the text here, and the pushed sentence is still served.
        tts.end_input();
        tts.push_text("Satz eins. ");
        const auto chunks = streaming_drain(tts, &last);
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].samples.size(), 24u);
        EXPECT_EQ(chunks[1].samples.front(), 24.0f);
        EXPECT_EQ(engines.script.calls, (std::vector<std::string>{"frames:Satz eins.", "slice:0-24", "slice:24-72",
                                                                  "slice:72-100"}));
    }
    {  // ZipVoice: whole utterances.
        WexhollowTTS tts("en_us", with({{"voice", "zipvoice"}}));
        tts.push_text("abc");
        tts.end_input();
        const auto chunks = streaming_drain(tts, &last);
        ASSERT_EQ(chunks.size(), 1u);
        // The 3 bytes of "abc" become 3 samples in one chunk.
        EXPECT_EQ(chunks[0].samples.size(), 3u);
    }
}

TEST_F(Streaming, FailuresSkipTheUtteranceOrTheSlice) {
    engines.script.kokoro_stages = true;
    engines.script.frames = 100;
    WexhollowTTS tts("en_us", with({}));
    tts.push_text("FAIL");
    tts.flush();
    tts.push_text("Next one.");
    tts.end_input();
    EXPECT_THROW(pull(tts), std::runtime_error);  // its prosody pass failed
    Pulled next = pull(tts);
    ASSERT_EQ(next.result, 0);
    EXPECT_EQ(next.chunk.text, "Next one.");
    // The failed utterance still used number 1.
    EXPECT_EQ(next.chunk.utterance_index, 2u);
    EXPECT_TRUE(tts.is_streaming());
}

// Without stages, the whole-utterance synthesis of the fail text throws, and the next pull serves
// the following sentence.
TEST_F(Streaming, AFailingChunkGoesOnWithTheNext) {
    WexhollowTTS tts("en_us", with({}));
    tts.push_text("FAIL");
    tts.flush();
    tts.push_text("Fine. ");
    EXPECT_THROW(pull(tts), std::runtime_error);  // the whole-utterance chunk failed
    Pulled next = pull(tts);
    ASSERT_EQ(next.result, 0);
    EXPECT_EQ(next.chunk.text, "Fine.");
}

TEST_F(Streaming, DestroyedMidUtterance) {
    engines.script.kokoro_stages = true;
    engines.script.frames = 400;
    auto tts = std::make_unique<WexhollowTTS>("en_us", with({}));
    tts->push_text("A long sentence. ");
    // One slice of 400 frames has been served, so the object is destroyed with an utterance still
    // in progress.
    ASSERT_EQ(pull(*tts).result, 0);
    tts.reset();  // the stream, its held tail and callables go before the engine
}

}  // namespace
}  // namespace wexhollow_tts
