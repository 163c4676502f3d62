/*
 * Checks a polar-method normal sampler bit for bit against stored reference draws, and checks how
 * it hands out its spare value. reference_bits loads each seed's file as raw 32-bit words, and
 * bits_of gives a float's bit pattern, so every comparison is exact rather than within a
 * tolerance.
 */
#include "wexhollow-tts/src/polar_normal.hpp"
#include "support/build_folders.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wexhollow_tts {
namespace {

std::vector<uint32_t> reference_bits(uint32_t seed) {
    std::ifstream in(std::string(build_fixtures_dir()) + "/polar/seed_" + std::to_string(seed) + ".f32",
                     std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division by 4 drops a trailing partial word. A file that cannot be read yields no words,
    // which the size assertion then reports.
    std::vector<uint32_t> bits(bytes.size() / 4);
    std::memcpy(bits.data(), bytes.data(), bits.size() * 4);
    return bits;
}

uint32_t bits_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// The reference's pairs with s <= 1e-4 first give the draws 3672, 4476 and
// 22574, so each table covers the rescaled branch too.
TEST(PolarNormal, MatchesTheReferenceBitForBit) {
    for (uint32_t seed : {0u, 666u, 4294967295u}) {
        const std::vector<uint32_t> expected = reference_bits(seed);
        ASSERT_EQ(expected.size(), 25000u) << seed;
        std::mt19937 generator(seed);
        PolarNormal normal;
        size_t mismatches = 0;
        // Only the first five mismatches get their own failure line, but the counter still counts
        // every one.
        for (size_t i = 0; i < expected.size(); ++i)
            if (bits_of(normal.draw(generator)) != expected[i] && mismatches++ < 5)
                ADD_FAILURE() << "seed " << seed << " draw " << i;
        EXPECT_EQ(mismatches, 0u) << seed;
    }
}

TEST(PolarNormal, TheSpareComesFirstWithoutTouchingTheGenerator) {
    std::mt19937 generator(7);
    PolarNormal normal;
    normal.draw(generator);
    EXPECT_TRUE(normal.has_spare());
    const std::mt19937 before = generator;
    normal.draw(generator);
    EXPECT_EQ(generator, before);
    EXPECT_FALSE(normal.has_spare());
}

}  // namespace
}  // namespace wexhollow_tts
