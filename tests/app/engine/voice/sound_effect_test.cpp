// The cellar footsteps, sample for sample where the steps fall, and the WAV
// writer's bytes and its ".part" write.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "engine/voice/sound_effect.hpp"
#include "support/process.hpp"

namespace wexhollow {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(SoundEffect, TwelveSecondsHoldSeventeenStepsWhereTheyFall) {
    std::vector<uint64_t> heels;
    auto samples = synth_sound_effect("cellar_footsteps", 12, 24000, &heels);
    // 12 s at 24000 Hz is 288000 samples.
    EXPECT_EQ(samples.size(), 288000u);
    ASSERT_EQ(heels.size(), 17u);
    // The first heel falls at 6000, a quarter second in; the gaps then differ (15840, then 16057),
    // so positions are checked exactly.
    EXPECT_EQ(heels[0], 6000u);
    EXPECT_EQ(heels[1], 21840u);
    EXPECT_EQ(heels[2], 37897u);
    EXPECT_EQ(heels.back(), 263347u);
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    // The peak stays at or below 24000 and above 1000.
    EXPECT_LE(peak, 24000);
    EXPECT_GT(peak, 1000);
    // Without a heels pointer the same call gives identical samples.
    EXPECT_EQ(samples, synth_sound_effect("cellar_footsteps", 12, 24000));
}

TEST(SoundEffect, TheDurationIsTwelveWhenNotPositiveAndOneToThirty) {
    struct Case {
        double asked;
        uint64_t samples;
        size_t steps;  // 0: not checked
    } cases[] = {{1, 24000, 1},     {0.2, 24000, 1}, {0, 288000, 17}, {-1, 288000, 17},
                 {std::numeric_limits<double>::quiet_NaN(), 288000, 17}, {45, 720000, 0}};
    for (const auto& c : cases) {
        std::vector<uint64_t> heels;
        EXPECT_EQ(synth_sound_effect("cellar_footsteps", c.asked, 24000, &heels).size(), c.samples) << c.asked;
        if (c.steps) {
            EXPECT_EQ(heels.size(), c.steps) << c.asked;
        }
        if (c.steps == 1) {
            EXPECT_EQ(heels[0], 6000u);
        }
    }
    // An unknown effect name or a zero rate yields no samples.
    EXPECT_TRUE(synth_sound_effect("door_creak", 12, 24000).empty());
    EXPECT_TRUE(synth_sound_effect("cellar_footsteps", 12, 0).empty());
}

// Reads n bytes starting at at as a little-endian unsigned value, from the highest byte down,
// shifting each earlier one up by 8 bits.
uint32_t sound_le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

TEST(WriteWav, OneSampleIs46BytesWithItsSizesAndRate) {
    TempDir dir;
    fs::path path = dir / "new" / "one.wav";
    // The parent folder "new" does not exist yet; the file is still written there.
    write_wav(path, {-2}, 24000);
    std::string b = test::read_file(path);
    ASSERT_EQ(b.size(), 46u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // 44 header bytes plus one 2-byte sample make 46; the RIFF size leaves out its first 8 bytes,
    // giving 38.
    EXPECT_EQ(sound_le(b, 4, 4), 38u);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(sound_le(b, 16, 4), 16u);
    EXPECT_EQ(sound_le(b, 20, 2), 1u);
    EXPECT_EQ(sound_le(b, 22, 2), 1u);
    EXPECT_EQ(sound_le(b, 24, 4), 24000u);
    // 24000 frames per second times 2 bytes per mono 16-bit frame gives 48000; the block align
    // below is those 2 bytes.
    EXPECT_EQ(sound_le(b, 28, 4), 48000u);
    EXPECT_EQ(sound_le(b, 32, 2), 2u);
    EXPECT_EQ(sound_le(b, 34, 2), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(sound_le(b, 40, 4), 2u);
    // -2 in two's complement, stored low byte first, reads back as 0xFFFE.
    EXPECT_EQ(sound_le(b, 44, 2), 0xFFFEu);
}

TEST(WriteWav, NothingToWriteOrAFailedWriteKeepsTheEarlierFile) {
    TempDir dir;
    fs::path path = dir / "line.wav";
    write_wav(path, {1, 2, 3}, 16000);
    const std::string before = test::read_file(path);
    try {
        // An empty sample list throws, and the earlier file stays.
        write_wav(path, {}, 16000);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "voice: nothing to write");
    }
    // A folder where the ".part" file would go: the write fails.
    fs::create_directory(dir / "line.wav.part");
    try {
        write_wav(path, {4, 5}, 16000);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "cannot write " + path.string());
    }
    // Both failures leave the file from the first write as it was.
    EXPECT_EQ(test::read_file(path), before);
}

}  // namespace
}  // namespace wexhollow
