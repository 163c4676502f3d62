// Overlap-add onto the recording's frame grid, speakers per frame, activity
// per cluster and the cut into spans, with the engine's built-in timing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "diarization/frame_pipeline.hpp"

namespace wexhollow {
namespace {

constexpr double kDuration = 0.0619375;
constexpr double kStep = 0.016875;

TEST(DiarizationAggregate, RecordingFramesAndChunkStarts) {
    for (auto [chunks, frames] : {std::pair{1, 594}, std::pair{2, 653}, std::pair{10, 1127}}) {
        std::vector<float> scores(static_cast<size_t>(chunks) * 589, 1.0f);
        int32_t out = 0;
        aggregate(scores, chunks, 589, 1, 0.0, 10.0, 1.0, kDuration, kStep, false, 1e-12f, 0.0f, out);
        EXPECT_EQ(out, frames) << chunks << " chunks";
    }
    // One frame per chunk, valued by its chunk: it lands on the chunk's first frame.
    std::vector<float> scores{1, 2, 3, 4, 5, 6};
    int32_t out = 0;
    const std::vector<float> values =
        aggregate(scores, 6, 1, 1, 0.0, 10.0, 1.0, kDuration, kStep, true, 1e-12f, -1.0f, out);
    const int starts[] = {0, 59, 119, 178, 237, 296};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(values[starts[i]], static_cast<float>(i + 1)) << i;
    EXPECT_FLOAT_EQ(values[1], -1.0f);  // reached by no value: the missing value
}

TEST(DiarizationAggregate, NanAddsNothingAndOutOfRangeFramesAreDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two chunks 1 s apart of 5 frames of 2 classes on a grid of 62 frames:
    // chunk 1 starts at frame 59, so its last two frames fall off the end.
    std::vector<float> scores{1, 2, 1, 2, 1, 2, 1, 2, 1, 2, nan, 4, nan, 4, nan, 4, nan, 4, nan, 4};
    int32_t out = 0;
    const std::vector<float> v = aggregate(scores, 2, 5, 2, 0.0, 0.03, 1.0, kDuration, kStep, false, 1e-12f, 0.0f, out);
    ASSERT_EQ(out, 62);
    ASSERT_EQ(v.size(), 124u);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[59 * 2 + 0], 0.0f);  // NaN only: missing
    EXPECT_FLOAT_EQ(v[59 * 2 + 1], 4.0f);
    EXPECT_FLOAT_EQ(v[61 * 2 + 1], 4.0f);
    EXPECT_THROW(aggregate(scores, 2, 3, 2, 0.0, -5.0, 1.0, kDuration, kStep, false, 1e-12f, 0.0f, out),
                 std::runtime_error);
}

TEST(DiarizationFrameSpeakerCount, RoundsHalvesToEven) {
    // One chunk of 3 local speakers whose frames sum to 1.5, 2.5, 0.4 and 3.
    std::vector<float> seg(589 * 3, 0.0f);
    const float rows[4][3] = {{0.5f, 0.5f, 0.5f}, {1, 1, 0.5f}, {0.4f, 0, 0}, {1, 1, 1}};
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k) seg[f * 3 + k] = rows[f][k];
    double start = 0.0, duration = 10.0;
    const std::vector<uint8_t> count = frame_speaker_count(seg, 1, 589, 3, start, 1.0, duration, kDuration, kStep);
    ASSERT_EQ(count.size(), 594u);
    EXPECT_EQ(count[0], 2);
    EXPECT_EQ(count[1], 2);
    EXPECT_EQ(count[2], 0);
    EXPECT_EQ(count[3], 3);
}

TEST(DiarizationReconstruct, TheCountPicksTheMostActiveClustersTiesToTheLower) {
    // One chunk of 3 frames, 3 local speakers each its own cluster.
    const std::vector<float> seg{1, 0, 0,   0.5f, 0.5f, 0,   0, 0, 1};
    const std::vector<int8_t> clusters{0, 1, 2};
    const std::vector<uint8_t> count{2, 1, 0, 0};
    int32_t columns = 0;
    const std::vector<float> table =
        reconstruct(seg, 1, 3, 3, 0.0, 0.05, 1.0, clusters, count, 0.0, kDuration, kStep, columns);
    ASSERT_EQ(columns, 3);
    ASSERT_GE(table.size(), 9u);
    // Frame 0: count 2, one active column: it and the lowest other.
    EXPECT_EQ((std::vector<float>(table.begin(), table.begin() + 3)), (std::vector<float>{1, 1, 0}));
    // Frame 1: count 1, a tie: the lower column.
    EXPECT_EQ((std::vector<float>(table.begin() + 3, table.begin() + 6)), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ((std::vector<float>(table.begin() + 6, table.begin() + 9)), (std::vector<float>{0, 0, 0}));

    const std::vector<int8_t> none{-2, -2, -2};
    EXPECT_THROW(reconstruct(seg, 1, 3, 3, 0.0, 0.05, 1.0, none, count, 0.0, kDuration, kStep, columns),
                 std::runtime_error);
}

TEST(DiarizationBinarize, SpansRunBetweenFrameMiddles) {
    const double half = kDuration / 2;
    {
        const float v[] = {1};
        const auto spans = binarize(v, 1, 0.0, kDuration, kStep, 0.5, 0.5, 0, 0);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_DOUBLE_EQ(spans[0].first, spans[0].second);
    }
    {
        const float v[] = {0, 0, 1, 0, 0};
        const auto spans = binarize(v, 5, 0.0, kDuration, kStep, 0.5, 0.5, 0, 0);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_DOUBLE_EQ(spans[0].first, 2 * kStep + half);
        EXPECT_NEAR(spans[0].second - spans[0].first, kStep, 1e-12);
    }
    {
        const float v[] = {1, 1, 1, 1};
        const auto spans = binarize(v, 4, 2.0, kDuration, kStep, 0.5, 0.5, 0, 0);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_DOUBLE_EQ(spans[0].first, 2.0 + half);
        EXPECT_DOUBLE_EQ(spans[0].second, 3 * kStep + 2.0 + half);
    }
    EXPECT_TRUE(binarize(nullptr, 0, 0.0, kDuration, kStep, 0.5, 0.5, 0, 0).empty());
}

TEST(DiarizationSegmentGap, MergesWithinTheCollar) {
    struct Case {
        std::vector<Span> spans;
        double collar;
        std::vector<Span> expected;
    } cases[] = {
        {{{0.0, 1.0}, {1.3, 2.0}}, 0.5, {{0.0, 2.0}}},
        {{{0.0, 1.0}, {1.3, 2.0}}, 0.2, {{0.0, 1.0}, {1.3, 2.0}}},
        {{{0.5, 3.0}, {0.0, 1.0}}, 0.0, {{0.0, 3.0}}},
        {{{1.0, 1.0}}, 0.5, {{1.0, 1.0}}},  // a single empty span passes
    };
    for (const Case& c : cases) {
        const auto merged = segment_gap({{4, c.spans}}, c.collar);
        ASSERT_EQ(merged.size(), c.expected.size()) << c.collar;
        for (size_t i = 0; i < merged.size(); ++i) {
            EXPECT_EQ(merged[i].speaker, 4);
            EXPECT_DOUBLE_EQ(merged[i].start, c.expected[i].first);
            EXPECT_DOUBLE_EQ(merged[i].end, c.expected[i].second);
        }
    }
    // Different speakers never merge.
    EXPECT_EQ(segment_gap({{0, {{0.0, 1.0}}}, {1, {{1.1, 2.0}}}}, 0.5).size(), 2u);
    try {
        segment_gap({{0, {{0.0, 1.0}, {2.0, 2.0000005}}}}, 0.5);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "segment_gap: gap with empty segment is undefined");
    }
}

TEST(DiarizationDropShortSegments, KeepsTheMinimumLessRounding) {
    std::vector<Span> spans{{0.0, 0.5 - 1e-13}, {1.0, 1.4999}, {2.0, 3.0}};
    drop_short_segments(spans, 0.5);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_DOUBLE_EQ(spans[1].first, 2.0);
    std::vector<Span> kept{{0.0, 0.1}};
    drop_short_segments(kept, 0.0);
    EXPECT_EQ(kept.size(), 1u);
}

}  // namespace
}  // namespace wexhollow
