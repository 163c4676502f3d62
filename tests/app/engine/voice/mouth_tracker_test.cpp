// The tracker's loudness blocks, its threshold bounds and the silences it
// reports, on synthetic audio made of blocks of known level.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/voice/mouth_tracker.hpp"

namespace wexhollow {
namespace {

// A constant sample whose block level is about db.
std::int16_t at_db(double db) { return static_cast<std::int16_t>(std::lround(32768.0 * std::pow(10.0, db / 20.0))); }

// Blocks of 480 samples (24 kHz), one level each.
std::vector<std::int16_t> blocks(const std::vector<std::pair<int, double>>& runs) {
    std::vector<std::int16_t> out;
    for (auto [n, db] : runs) out.insert(out.end(), static_cast<std::size_t>(n) * 480, at_db(db));
    return out;
}

using TimePairs = std::vector<std::pair<double, double>>;

void expect_silences(const Silences::Heard& h, const TimePairs& want) {
    ASSERT_EQ(h.silences.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(h.silences[i].first, want[i].first, 1e-9) << i;
        EXPECT_NEAR(h.silences[i].second, want[i].second, 1e-9) << i;
    }
}

TEST(MouthTracker, BlocksOf20Milliseconds) {
    EXPECT_EQ(MouthTracker(24000).block_samples, 480u);
    EXPECT_EQ(MouthTracker(22050).block_samples, 441u);
    EXPECT_EQ(MouthTracker(8000).block_samples, 160u);
    EXPECT_EQ(MouthTracker(10).block_samples, 1u);  // the rate counts as at least 50

    MouthTracker t(24000);
    const auto loud = blocks({{1, -6}});
    t.feed(loud.data(), 479);
    EXPECT_TRUE(t.levels.empty());  // a partial block waits
    t.feed(loud.data() + 479, 1);
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_NEAR(t.levels[0], -6.0, 0.01);
    EXPECT_NEAR(t.peak_db, -6.0, 0.01);
    EXPECT_EQ(t.count, 0u);

    const std::vector<std::int16_t> zeros(480);
    MouthTracker silent(24000);
    silent.feed(zeros.data(), zeros.size());
    EXPECT_NEAR(silent.levels[0], -180.0, 0.01);  // 20 log10(1e-9)

    const Silences::Heard none = MouthTracker(24000).heard();
    EXPECT_EQ(none.seconds, 0.0);
    EXPECT_EQ(none.quiet_from, -1.0);
    EXPECT_TRUE(none.silences.empty());
}

TEST(MouthTracker, ThresholdFollowsThePeakWithinBounds) {
    // Each case: the peak, a level just above where the threshold should be
    // (loud) and one just below it (quiet), in a line loud-quiet-loud.
    struct Case {
        double peak, loud, quiet;
    } cases[] = {
        {-6, -35.5, -36.5},   // peak - 15 = -21, lowered to -36
        {-24, -38.5, -39.5},  // -39 as it is
        {-30, -44.5, -45.5},  // -45 exactly
        {-40, -44.5, -45.5},  // peak - 15 = -55, raised to -45
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        MouthTracker t(24000);
        const auto audio = blocks({{5, c.peak}, {20, c.loud}, {20, c.quiet}, {5, c.peak}});
        t.feed(audio.data(), audio.size());
        expect_silences(t.heard(), {{0.5, 0.9}});
    }
}

TEST(MouthTracker, SilencesOfThirteenBlocksOrMore) {
    MouthTracker t(24000);
    const auto audio = blocks({{10, -10}, {12, -60}, {10, -10}, {13, -60}, {10, -10}, {5, -60}});
    t.feed(audio.data(), audio.size());
    Silences::Heard h = t.heard();
    expect_silences(h, {{0.64, 0.9}});
    EXPECT_NEAR(h.seconds, 1.2, 1e-9);
    EXPECT_NEAR(h.quiet_from, 1.1, 1e-9);
    EXPECT_FALSE(h.done);

    // A quiet ending counts only once the line is done, and only when long.
    const auto more = blocks({{8, -60}});
    t.feed(more.data(), more.size());
    h = t.heard();
    expect_silences(h, {{0.64, 0.9}});
    EXPECT_NEAR(h.quiet_from, 1.1, 1e-9);
    t.finish();
    h = t.heard();
    EXPECT_TRUE(h.done);
    expect_silences(h, {{0.64, 0.9}, {1.1, 1.36}});

    MouthTracker short_end(24000);
    const auto tail = blocks({{10, -10}, {12, -60}});
    short_end.feed(tail.data(), tail.size());
    short_end.finish();
    h = short_end.heard();
    EXPECT_TRUE(h.silences.empty());
    EXPECT_NEAR(h.quiet_from, 0.2, 1e-9);

    MouthTracker loud_end(24000);
    const auto loud = blocks({{14, -60}, {3, -10}});
    loud_end.feed(loud.data(), loud.size());
    h = loud_end.heard();
    expect_silences(h, {{0.0, 0.28}});
    EXPECT_EQ(h.quiet_from, -1.0);
}

}  // namespace
}  // namespace wexhollow
