// Frame generation and Mimi decoding on the fixture graphs (run these under
// AddressSanitizer and ThreadSanitizer too: the frame loop has a worker step).
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/wexhollow-tts/src/kavrel-tts/kavrel_test_assets.hpp"
#include "support/build_folders.h"

namespace wexhollow_tts {
namespace {

using namespace kavrel_test;
using State = KavrelTTS::Generation::State;

// Reads the fixture as raw floats in the host's layout. The byte count divided by 4 sets the
// length, so stray trailing bytes are ignored and a missing file gives an empty vector.
std::vector<float> reference_draws(uint32_t seed) {
    std::ifstream in(std::string(build_fixtures_dir()) + "/polar/seed_" + std::to_string(seed) + ".f32",
                     std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> draws(bytes.size() / 4);
    std::memcpy(draws.data(), bytes.data(), draws.size() * 4);
    return draws;
}

// Dimension 2 of the first cache tensor counts the cached positions; at() throws if either is
// absent.
int64_t cache_length(const std::vector<Ort::Value>& caches) { return caches.at(0).shape().at(2); }

// With no end score, "Good day" runs to its limit of 67 frames, after which raw_next_frame returns
// an empty frame.
TEST(KavrelGeneration, EndsAtTheFrameLimitWithoutAnEndScore) {
    KavrelTTS tts(options());
    auto generation = tts.start_generation("Good day");  // 10 tokens
    EXPECT_EQ(generation->state().max_frames, 67);
    const auto frames = all_frames(*generation);
    EXPECT_EQ(frames.size(), 67u);
    for (const auto& frame : frames) EXPECT_EQ(frame.size(), 1920u);
    EXPECT_TRUE(generation->state().raw_next_frame().empty());
}

// Each count is the end frame plus a tail of 1 frame for the long prompt and 3 for the short one.
// Ending at frame 1 gives 2 and 4, and ending at frame 37 gives 38 and 40; a zero tail leaves only
// the end frame.
TEST(KavrelGeneration, EndOfSpeechAndItsTail) {
    const std::string min_five = model_json({{"min_frames_before_eos", 5}});
    const std::string no_tail = model_json({{"frames_after_eos", 0}});
    const std::string slow = model_json({{"frames_after_eos", 5}, {"frame_rate", 0.1}});
    const struct {
        const char* name;
        std::string backbone;
        const std::string* model;
        const char* prompt;
        size_t frames;
    } cases[] = {
        {"at once", "backbone_eos_1.ort", nullptr, kLongPrompt, 2},
        {"at once, short text", "backbone_eos_1.ort", nullptr, "Hi there", 4},
        {"frame 37", "backbone_eos_37.ort", nullptr, kLongPrompt, 38},
        {"frame 37, short text", "backbone_eos_37.ort", nullptr, "Hi there", 40},
        {"after five frames", "backbone_eos_1.ort", &min_five, kLongPrompt, 7},
        {"no tail", "backbone_eos_1.ort", &no_tail, kLongPrompt, 1},
        {"limit within the tail", "backbone_eos_1.ort", &slow, kLongPrompt, 3},
    };
    for (const auto& c : cases) {
        KavrelTTSOptions o = options({{"kavrel/backbone.ort", c.backbone}});
        if (c.model) use_memory(o, "kavrel/model.json", *c.model);
        KavrelTTS tts(o);
        auto generation = tts.start_generation(c.prompt);
        EXPECT_EQ(all_frames(*generation).size(), c.frames) << c.name;
    }
}

// This backbone fails on every run, so blank prompts being done with an empty frame shows they
// never call it, while "Hi" throws from start_generation itself.
TEST(KavrelGeneration, APromptWithoutTextIsDoneAtOnce) {
    KavrelTTS tts(options({{"kavrel/backbone.ort", "backbone_fails_always.ort"}}));
    for (const char* prompt : {"", " \t "}) {
        auto generation = tts.start_generation(prompt);
        EXPECT_TRUE(generation->done());
        EXPECT_TRUE(generation->next_frame().empty());
    }
    EXPECT_THROW(tts.start_generation("Hi"), Ort::Exception);
}

// Start puts the 4 prompt tokens in the cache and the delta 0.75 in hidden slot 1. The fixture
// embeds a latent as its sum followed by the delta, so {1, 2, 3} gives 6. Each frame adds one
// position, taking the cache from 4 to 6 after two.
TEST(KavrelGeneration, TheGraphsSeeThePromptVoiceAndDelta) {
    KavrelTTSOptions o = options();
    o.duration_delta = 0.75f;
    KavrelTTS tts(o);
    auto generation = tts.start_generation("hi");  // "▁Hi." : 4 tokens, "▁" is id 1
    State& state = generation->state();
    EXPECT_EQ(state.hidden, (std::vector<float>{1, 0.75f, 1812, 3, 0, 0, 0, 0}));
    EXPECT_EQ(cache_length(state.backbone_cache), 4);
    EXPECT_EQ(state.max_frames, 42);
    EXPECT_EQ(state.embed_latent({1, 2, 3}), (std::vector<float>{6, 0.75f, 0, 0, 0, 0, 0, 0}));
    generation->state().raw_next_frame();
    generation->state().raw_next_frame();
    EXPECT_EQ(cache_length(state.backbone_cache), 6);
    EXPECT_EQ(state.hidden[0], 0.0f);  // the latent row: a zero latent's sum
    EXPECT_EQ(state.hidden[1], 0.75f);
}

// Each frame is 16 columns of 120 samples. mimi_position advances 16 per frame, while the SEANet
// context columns stop at 16 per context frame, so with 0 they stay 0.
TEST(KavrelGeneration, FramesAreTheNewColumnsAndMimiKeepsItsWindow) {
    for (int context_frames : {2, 0}) {
        SCOPED_TRACE(context_frames);
        const std::string model = model_json({{"mimi_seanet_context_frames", context_frames}});
        KavrelTTSOptions o = options();
        use_memory(o, "kavrel/model.json", model);
        KavrelTTS tts(o);
        auto generation = tts.start_generation("Good day");
        State& state = generation->state();
        for (int k = 1; k <= 6; ++k) {
            const std::vector<float> frame = state.raw_next_frame();
            ASSERT_EQ(frame.size(), 1920u);
            // Column j of frame k is (k - 1) * 16 + j, 120 samples each.
            for (size_t i = 0; i < frame.size(); i += 119)
                ASSERT_EQ(frame[i], static_cast<float>((k - 1) * 16 + static_cast<int>(i / 120)) * kColumn)
                    << "frame " << k << " sample " << i;
            EXPECT_EQ(state.mimi_position, k * 16);
            EXPECT_EQ(state.seanet_context_columns, std::min(k * 16, 16 * context_frames));
            // The window of 4 keeps 3 positions, each holding the position it was written at.
            ASSERT_EQ(cache_length(state.mimi_cache), std::min(k, 3));
            const float* kept = static_cast<const float*>(state.mimi_cache[0].mutable_data());
            // At k = 5 the window keeps steps 3 to 5, so the oldest holds (5 − 3) × 16 = 32.
            EXPECT_EQ(kept[0], static_cast<float>((k - std::min(k, 3)) * 16));
            EXPECT_EQ(state.mimi_state, (std::vector<float>(2, static_cast<float>(k))));
        }
    }
}

// The short Mimi output is reported only after the backbone step: the cache holds the 10 prompt
// tokens plus this step's one, and the generation then counts as done.
TEST(KavrelGeneration, TooFewSamplesFailAfterTheStepHasFinished) {
    KavrelTTS tts(options({{"kavrel/mimi_seanet.ort", "mimi_seanet_short.ort"}}));
    auto generation = tts.start_generation("Good day");
    try {
        generation->state().raw_next_frame();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "KavrelTTS: Mimi returned too few samples");
    }
    EXPECT_EQ(cache_length(generation->state().backbone_cache), 11);  // the step ran to its end
    EXPECT_TRUE(generation->done());
    generation.reset();
}

// The 47 prompt tokens plus one position per step reach 50 on the third frame. So two frames come
// back, the third throws, and later calls return empty.
TEST(KavrelGeneration, ABackboneFailureEndsTheGeneration) {
    KavrelTTS tts(options({{"kavrel/backbone.ort", "backbone_eos_10_fail_50.ort"}}));
    auto generation = tts.start_generation(kFortySevenTokens);
    EXPECT_EQ(generation->state().raw_next_frame().size(), 1920u);
    EXPECT_EQ(generation->state().raw_next_frame().size(), 1920u);
    EXPECT_THROW(generation->state().raw_next_frame(), Ort::Exception);
    EXPECT_TRUE(generation->done());
    EXPECT_TRUE(generation->state().raw_next_frame().empty());
}

TEST(KavrelGeneration, AShortBackboneOutputIsRefusedBeforeItIsRead) {
    KavrelTTS tts(options({{"kavrel/backbone.ort", "backbone_short_hidden.ort"}}));
    try {
        tts.start_generation("Hi");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "KavrelTTS: backbone output 0 holds 7 values, fewer than the 8 model.json asks for");
    }
}

// Temperature 0.25 gives a noise scale of 0.5, so latent i must equal draws 3i to 3i + 2, halved.
// Both generations compare against the draws from index 0, so each one restarts the stream from
// the seed.
TEST(KavrelGeneration, LatentsAreScaledReferenceDrawsFromTheSeed) {
    for (uint32_t seed : {0u, 666u, 4294967295u}) {
        SCOPED_TRACE(seed);
        const std::vector<float> draws = reference_draws(seed);
        KavrelTTSOptions o = options();
        o.temperature = 0.25f;  // noise scale exactly 0.5
        o.seed = static_cast<int32_t>(seed);
        KavrelTTS tts(o);
        for (int prompt = 0; prompt < 2; ++prompt) {
            auto generation = tts.start_generation("Good day");
            // latent_dim 3: consecutive latents take consecutive draws, the spare carried over.
            for (size_t latent = 0; latent < 5; ++latent) {
                const std::vector<float> z = generation->state().sample_latent();
                ASSERT_EQ(z.size(), 3u);
                for (size_t i = 0; i < 3; ++i) EXPECT_EQ(z[i], draws[latent * 3 + i] * 0.5f);
            }
        }
    }
}

// 1230 latents use 3690 draws, which goes past draw 3672; that draw lands in latent 1224.
TEST(KavrelGeneration, LatentsAcrossTheSmallSBranchMatchTheReference) {
    // Seed 0's draw 3672 comes from a pair with s <= 1e-4.
    const std::vector<float> draws = reference_draws(0);
    KavrelTTSOptions o = options();
    o.temperature = 0.25f;
    KavrelTTS tts(o);
    auto generation = tts.start_generation("Good day");
    for (size_t latent = 0; latent < 1230; ++latent) {
        const std::vector<float> z = generation->state().sample_latent();
        for (size_t i = 0; i < 3; ++i) ASSERT_EQ(z[i], draws[latent * 3 + i] * 0.5f) << latent;
    }
}

// A zero latent and a generator still equal to a fresh mt19937 of the seed show that no draw was
// made, so seeds 1 and 2 give the same frame.
TEST(KavrelGeneration, TemperatureZeroDrawsNothing) {
    std::vector<std::vector<float>> frames;
    for (int32_t seed : {1, 2}) {
        KavrelTTSOptions o = options();
        o.seed = seed;
        KavrelTTS tts(o);
        auto generation = tts.start_generation("Good day");
        EXPECT_EQ(generation->state().sample_latent(), (std::vector<float>(3, 0.0f)));
        EXPECT_EQ(generation->state().rng, std::mt19937(static_cast<uint32_t>(seed)));
        frames.push_back(generation->state().raw_next_frame());
    }
    EXPECT_EQ(frames[0], frames[1]);
}

// A volume set between frames applies to the next frame: the second frame starts at column 16, and
// −2 gives −32 columns. With a volume of 1000, the third frame's first sample is clamped to 1.
TEST(KavrelGeneration, NextFrameAppliesTheVolumeAndClamps) {
    KavrelTTS tts(options());
    auto generation = tts.start_generation("Good day");
    generation->next_frame();
    tts.set_output_volume(-2.0f);
    const std::vector<float> second = generation->next_frame();
    EXPECT_EQ(second[0], -32.0f * kColumn);
    tts.set_output_volume(1000.0f);
    EXPECT_EQ(generation->next_frame()[0], 1.0f);
}

}  // namespace
}  // namespace wexhollow_tts
