// Resampling to the engine's rate and cutting chunks out of a buffer.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "diarization/chunk_audio.hpp"

namespace wexhollow {
namespace {

// The expected values fit output i sampling input position (i + 0.5)·from/to − 0.5 with linear
// interpolation, clamped at the ends. For 48000 to 16000, position 1 gives 5.
TEST(DiarizationResample, ByTable) {
    struct Case {
        std::vector<float> in;
        int32_t from, to;
        std::vector<float> expected;
    } cases[] = {
        {{0, 1, 2, 3}, 2, 1, {0.5f, 2.5f}},
        {{0, 1}, 1, 2, {0.0f, 0.25f, 0.75f, 1.0f}},  // both ends clamp
        {{1, 5, 9}, 48000, 16000, {5.0f}},
        {{4}, 1, 3, {4.0f, 4.0f, 4.0f}},
        {{1, 2, 3}, 16000, 16000, {1, 2, 3}},
        {{1, 2, 3}, 0, 0, {1, 2, 3}},  // equal rates copy without a check
        {{}, -1, 16000, {}},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = resample(c.in, c.from, c.to);
        ASSERT_EQ(out.size(), c.expected.size()) << c.from << " -> " << c.to;
        for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
    }
}

// Once the equal-rate and empty-input cases have returned, a rate of zero or below throws with one
// fixed message.
TEST(DiarizationResample, RefusesARateThatIsNotPositive) {
    const std::vector<float> in{1, 2};
    for (auto [from, to] : {std::pair{16000, 0}, std::pair{0, 16000}, std::pair{-8000, 16000}}) {
        try {
            resample(in, from, to);
            ADD_FAILURE() << from << " -> " << to;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "resample: bad sample rate");
        }
    }
}

// Samples outside the buffer read as zero on either side. The last argument repeats the window
// that many times, so 2 gives {2,3} twice.
TEST(DiarizationCropChunk, PadsWithZerosAtEitherEnd) {
    const std::vector<float> buffer{1, 2, 3, 4, 5};
    EXPECT_EQ(crop_chunk(buffer.data(), 5, -2, 4, 1), (std::vector<float>{0, 0, 1, 2}));
    EXPECT_EQ(crop_chunk(buffer.data(), 5, 3, 4, 1), (std::vector<float>{4, 5, 0, 0}));
    EXPECT_EQ(crop_chunk(buffer.data(), 5, 9, 2, 1), (std::vector<float>{0, 0}));
    EXPECT_EQ(crop_chunk(buffer.data(), 5, 1, 2, 2), (std::vector<float>{2, 3, 2, 3}));
    // Only the first `available` samples count.
    EXPECT_EQ(crop_chunk(buffer.data(), 3, 1, 3, 1), (std::vector<float>{2, 3, 0}));
}

}  // namespace
}  // namespace wexhollow
