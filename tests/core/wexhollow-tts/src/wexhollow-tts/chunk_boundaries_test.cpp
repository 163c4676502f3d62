// Where streamed utterances are cut, what each slice decodes, and the join.
#include "wexhollow-tts/src/wexhollow-tts/chunk_boundaries.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace wexhollow_tts {
namespace {

using Cuts = std::vector<int32_t>;

TEST(ChunkBoundaries, SlicesOfTheWorkedExample) {
    const Cuts cuts{0, 20, 70, 100};
    // For decoding context, inner cuts at frames 20 and 70 widen each slice by 9 frames, clamped
    // to 0 and 100. The samples kept reach 300 past each inner cut: cut 20 is sample 12000, so the
    // first slice keeps 0 to 12300 and the second starts at 11700, a 600-sample overlap.
    const std::vector<DecodeSlice> slices = slices_from_boundaries(cuts, 100, 600, 24000, {});
    ASSERT_EQ(slices.size(), 3u);
    const DecodeSlice expected[] = {{0, 29, 0, 12300}, {11, 79, 11700, 42300}, {61, 100, 41700, 60000}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(slices[i].frame_begin, expected[i].frame_begin) << i;
        EXPECT_EQ(slices[i].frame_end, expected[i].frame_end) << i;
        EXPECT_EQ(slices[i].sample_begin, expected[i].sample_begin) << i;
        EXPECT_EQ(slices[i].sample_end, expected[i].sample_end) << i;
    }
    ChunkPolicyOptions abutting;
    abutting.crossfade_seconds = 0;
    // Without crossfade, the kept samples abut exactly at the cut samples 12000 and 42000.
    const auto plain = slices_from_boundaries(cuts, 100, 600, 24000, abutting);
    EXPECT_EQ(plain[1].sample_begin, 12000u);
    EXPECT_EQ(plain[1].sample_end, 42000u);
    // A single cut, or zero samples per frame, yields no slices.
    EXPECT_TRUE(slices_from_boundaries(Cuts{0}, 100, 600, 24000, {}).empty());
    EXPECT_TRUE(slices_from_boundaries(cuts, 100, 0, 24000, {}).empty());
}

TEST(ChunkBoundaries, Plans) {
    std::vector<float> dip(25, 1.0f);
    dip[19] = -3.0f;  // the quietest frame in the search range 16 to 22
    dip[23] = -9.0f;  // outside it: closer than 2 frames to the end
    const std::vector<float> flat(200, 0.5f);
    ChunkPolicyOptions slow;
    slow.growth = 0.5f;
    const struct {
        const char* name;
        std::vector<float> scores;
        int32_t frames;
        int32_t fps;
        ChunkPolicyOptions policy;
        Cuts cuts;
    } cases[] = {
        {"short utterance", {}, 24, 40, {}, {0, 24}},
        {"25 frames snap to the dip", dip, 25, 40, {}, {0, 19, 25}},
        {"equal scores take the first frame of the range", flat, 200, 40, {}, {0, 16, 56, 144, 200}},
        {"no scores: growing targets", {}, 400, 40, {}, {0, 24, 72, 168, 360, 400}},
        {"scores of another length do not snap", std::vector<float>(10, 0.0f), 100, 40, {}, {0, 24, 72, 100}},
        {"no frames per second", {}, 500, 0, {}, {0, 500}},
        {"negative frames", {}, -3, 40, {}, {0, 0}},
        {"growth below 1 acts as 1", {}, 100, 40, slow, {0, 24, 48, 72, 96, 100}},
    };
    // Without scores, the gaps double from 24 frames at 40 frames per second, giving cuts 24, 72,
    // 168 and 360. With scores, each cut moves to the lowest score in a range starting 8 frames
    // before its target. In the flat case, target 24 gives 16, then 16 + 48 = 64 gives 56, and 56
    // + 96 = 152 gives 144, after which 144 + 192 passes 200.
    for (const auto& c : cases)
        EXPECT_EQ(plan_chunk_boundaries(c.scores, c.frames, c.fps, c.policy), c.cuts) << c.name;
}

TEST(ChunkBoundaries, Scores) {
    // Loudness at twice the frame rate, averaged in pairs: frame 1 is the quiet one.
    const std::vector<float> n{1, 1, 0, 0, 1, 1};
    const std::vector<float> constant(6, 80.0f);
    // The arguments are pitch, loudness and frame count. Each feature comes at twice the frame
    // rate and is averaged in pairs. The scores are standardized, so they sum to about zero, and a
    // lower score marks a better cut.
    std::vector<float> scores = boundary_scores(constant, n, 3);
    ASSERT_EQ(scores.size(), 3u);
    EXPECT_LT(scores[1], scores[0]);
    EXPECT_FLOAT_EQ(scores[0], scores[2]);
    EXPECT_NEAR(scores[0] + scores[1] + scores[2], 0.0f, 1e-5f);  // the constant pitch adds nothing

    // Pitch above 200 counts as 200: 250 and 300 are equal.
    const std::vector<float> pitch{250, 250, 300, 300, 100, 100};
    const std::vector<float> quiet(6, 0.0f);
    // With loudness silent, the lower pitch gives the lower score.
    scores = boundary_scores(pitch, quiet, 3);
    EXPECT_FLOAT_EQ(scores[0], scores[1]);
    EXPECT_LT(scores[2], scores[0]);

    EXPECT_TRUE(boundary_scores(pitch, quiet, 0).empty());
    // Fewer values than frames are zero-padded rather than folded. A constant series standardizes
    // to zeros rather than being divided by a zero spread.
    EXPECT_EQ(fold_to_frames(std::vector<float>{3, 4}, 3), (std::vector<float>{3, 4, 0}));  // too short: not folded
    EXPECT_EQ(standardize(std::vector<float>{2, 2, 2}), (std::vector<float>{0, 0, 0}));
}

TEST(ChunkBoundaries, Crossfade) {
    std::vector<float> destination;
    // Into an empty destination, the piece is appended without fading.
    append_with_crossfade(destination, std::vector<float>{1, 2, 3}, 600);
    EXPECT_EQ(destination, (std::vector<float>{1, 2, 3}));

    // Overlap longer than either side: the shorter side bounds it.
    destination = {1, 1};
    append_with_crossfade(destination, std::vector<float>{0, 0, 0, 5}, 10);
    ASSERT_EQ(destination.size(), 4u);
    EXPECT_EQ(destination[3], 5.0f);
    EXPECT_GT(destination[0], destination[1]);

    // The fade is equal-power. For a constant 1 on both sides, each overlapped sample is sin plus
    // cos of its angle, which lies between 1 and the square root of 2. The length is 1000 + 1000 -
    // 600 = 1400.
    destination.assign(1000, 1.0f);
    append_with_crossfade(destination, std::vector<float>(1000, 1.0f), 600);
    ASSERT_EQ(destination.size(), 1400u);
    for (size_t i = 400; i < 1000; ++i) {
        EXPECT_GE(destination[i], 1.0f) << i;
        EXPECT_LE(destination[i], std::sqrt(2.0f) + 1e-6f) << i;
    }
    destination = {1, 1};
    // A zero overlap is plain concatenation.
    append_with_crossfade(destination, std::vector<float>{2}, 0);
    EXPECT_EQ(destination, (std::vector<float>{1, 1, 2}));
}

}  // namespace
}  // namespace wexhollow_tts
