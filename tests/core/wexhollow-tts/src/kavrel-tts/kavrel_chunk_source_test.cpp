/*
 * Tests the chunk source that KavrelTTS opens: begin takes a text, and has_more and next_chunk
 * hand out audio until the utterance is spent. chunk_frames turns each chunk into a count of
 * 1920-sample frames, 0.08 s at 24000 Hz, so every expectation is a list of frame counts.
 */
#include "wexhollow-tts/src/kavrel-tts/kavrel_chunk_source.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/wexhollow-tts/src/kavrel-tts/kavrel_test_assets.hpp"

namespace wexhollow_tts {
namespace {

using namespace kavrel_test;

// Frames per chunk until the source has no more (at most `limit` chunks).
std::vector<size_t> chunk_frames(ChunkSource& source, size_t limit = 100) {
    std::vector<size_t> frames;
    while (source.has_more() && frames.size() < limit) {
        const std::vector<float> chunk = source.next_chunk();
        // Every chunk must hold whole frames; a size that is not a multiple of 1920 fails here.
        EXPECT_EQ(chunk.size() % 1920, 0u);
        frames.push_back(chunk.size() / 1920);
    }
    return frames;
}

// 0.6 s is 7.5 frames at 12.5 per second, and the first chunk holds 8, with later ones roughly
// doubling. A first length of zero or less gives one-frame chunks, and a growth below 1 keeps
// every chunk at the first length.
TEST(KavrelChunkSource, ChunksGrowFromTheFirstLength) {
    KavrelTTS tts(options());
    const struct {
        const char* name;
        float first, growth;
        std::vector<size_t> frames;
    } cases[] = {
        {"defaults", 0.6f, 2.0f, {8, 16, 31, 61, 121}},
        {"no first length", 0.0f, 2.0f, {1, 1, 1, 1, 1}},
        {"negative first length", -1.0f, 2.0f, {1, 1, 1, 1, 1}},
        {"shrinking growth", 0.6f, 0.5f, {8, 8, 8, 8, 8}},
    };
    for (const auto& c : cases) {
        ChunkPolicyOptions policy;
        policy.first_chunk_seconds = c.first;
        policy.growth = c.growth;
        auto source = tts.open_chunk_source(policy);
        EXPECT_EQ(source->sample_rate(), 24000);
        source->begin(kLongPrompt);
        EXPECT_EQ(chunk_frames(*source, 5), c.frames) << c.name;
    }
}

// The first chunk would hold 8 frames, but "Hi there." ends after 5, so the chunk closes there.
// The long sentence fills the next 16-frame chunk, and its last 5 of 21 frames make the third.
TEST(KavrelChunkSource, TheRestOfAPromptEndsItsChunkAndTheNextPromptOpensOne) {
    // "Hi there." speaks 5 frames, the long sentence 21.
    const std::string model = model_json({{"frames_after_eos_short_text", 4}, {"frames_after_eos", 20}});
    KavrelTTSOptions o = options({{"kavrel/backbone.ort", "backbone_eos_1.ort"}});
    use_memory(o, "kavrel/model.json", model);
    KavrelTTS tts(o);
    auto source = tts.open_chunk_source(ChunkPolicyOptions{});
    source->begin(std::string("Hi there. ") + kFortySevenTokens + ".");
    EXPECT_EQ(chunk_frames(*source), (std::vector<size_t>{5, 16, 5}));
    EXPECT_FALSE(source->has_more());
    EXPECT_TRUE(source->next_chunk().empty());
}

TEST(KavrelChunkSource, BlankTextGivesNothing) {
    KavrelTTS tts(options());
    auto source = tts.open_chunk_source(ChunkPolicyOptions{});
    for (const char* text : {"", "  \n", "\U0001F600"}) {
        source->begin(text);
        EXPECT_FALSE(source->has_more()) << text;
        EXPECT_TRUE(source->next_chunk().empty()) << text;
    }
}

// begin resets the chunk sizes to 8 and starts at the new prompt's first column; 8 + 16 + 31 + 12
// is the 67 frames of "Good day".
TEST(KavrelChunkSource, BeginDuringAnUtteranceStartsOver) {
    KavrelTTS tts(options());
    auto source = tts.open_chunk_source(ChunkPolicyOptions{});
    source->begin(kLongPrompt);
    source->next_chunk();
    source->next_chunk();
    source->begin("Good day");
    const std::vector<float> chunk = source->next_chunk();
    ASSERT_EQ(chunk.size(), 8u * 1920);
    EXPECT_EQ(chunk[0], 0.0f);  // the new prompt's first column
    EXPECT_EQ(chunk_frames(*source), (std::vector<size_t>{16, 31, 12}));  // 67 frames in all
}

// The long prompt throws when its cache reaches 50, yet has_more stays true. The next call starts
// "Hi there." with a fresh 8-frame chunk, and sample 1920 is the second frame's first column, 16.
TEST(KavrelChunkSource, AFailedPromptGivesWayToTheNext) {
    KavrelTTS tts(options({{"kavrel/backbone.ort", "backbone_eos_10_fail_50.ort"}}));
    auto source = tts.open_chunk_source(ChunkPolicyOptions{});
    source->begin(std::string(kFortySevenTokens) + ". Hi there.");
    EXPECT_THROW(source->next_chunk(), Ort::Exception);
    EXPECT_TRUE(source->has_more());
    // "Hi there." speaks 13 frames from column 0 on, and its cache never reaches 50.
    const std::vector<float> chunk = source->next_chunk();
    ASSERT_EQ(chunk.size(), 8u * 1920);
    EXPECT_EQ(chunk[0], 0.0f);
    EXPECT_EQ(chunk[1920], 16 * kColumn);
    EXPECT_TRUE(source->has_more());
    EXPECT_EQ(source->next_chunk().size(), 5u * 1920);
    EXPECT_FALSE(source->has_more());
}

}  // namespace
}  // namespace wexhollow_tts
