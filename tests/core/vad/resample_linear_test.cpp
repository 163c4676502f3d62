// Linear resampling: the rates' worked examples, the window and interpolation
// rules at the edges, and refused rates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "vad/resample_linear.hpp"

namespace wexhollow {
namespace {

// The expected output is compared exactly, so every value must come out as an exact float.
struct Case {
    const char* name;
    std::vector<float> in;
    float from, to;
    std::vector<float> out;
};

// Raising 0, 1 to twice the rate puts the midpoint 0.5 between them and repeats the last sample.
// Halving 1 to 6 averages the windows 1,2,3 and 3,4,5 and then 5,6, giving 2, 4 and 5.5. Each
// window shares its border sample with the next one.
TEST(ResampleLinear, SmallCases) {
    const Case cases[] = {
        {"equal rates copy", {0.25f, -1.0f, 0.5f}, 16000, 16000, {0.25f, -1.0f, 0.5f}},
        {"raising interpolates, the end repeats", {0.0f, 1.0f}, 8000, 16000, {0.0f, 0.5f, 1.0f, 1.0f}},
        {"one sample raised repeats", {0.75f}, 8000, 16000, {0.75f, 0.75f}},
        {"empty raised", {}, 8000, 16000, {}},
        {"empty lowered", {}, 48000, 16000, {}},
        {"empty at equal rates", {}, 16000, 16000, {}},
        {"halving shares the border sample", {1, 2, 3, 4, 5, 6}, 32000, 16000, {2, 4, 5.5f}},
    };
    for (const Case& c : cases) EXPECT_EQ(resample_linear(c.in, c.from, c.to), c.out) << c.name;
}

// With in[i] = i every mean is exact, for example out[i] = 3i + 1.5. The last window has no
// in[48000], so it averages only three samples, which gives 47998.
TEST(ResampleLinear, FortyEightToSixteenAveragesFourWithTheLastOfThree) {
    std::vector<float> in(48000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
    const std::vector<float> out = resample_linear(in, 48000, 16000);
    ASSERT_EQ(out.size(), 16000u);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        const float mean = (in[3 * i] + in[3 * i + 1] + in[3 * i + 2] + in[3 * i + 3]) / 4.0f;
        ASSERT_EQ(out[i], mean) << i;
    }
    EXPECT_EQ(out.back(), (47997.0f + 47998.0f + 47999.0f) / 3.0f);
}

// The output length is the input length times to over from: 44100 or 22050 input samples become
// one second at 16000, and 1000 samples at 8000 become 2000.
TEST(ResampleLinear, OutputLengths) {
    EXPECT_EQ(resample_linear(std::vector<float>(44100, 0.5f), 44100, 16000).size(), 16000u);
    EXPECT_EQ(resample_linear(std::vector<float>(22050, 0.5f), 22050, 16000).size(), 16000u);
    EXPECT_EQ(resample_linear(std::vector<float>(1000, 0.5f), 8000, 16000).size(), 2000u);
}

// Each message must start with "resample_linear: <name> must be". from_rate is checked before
// to_rate and before emptiness, so an empty input or two bad rates still name from_rate.
TEST(ResampleLinear, RefusesRatesThatAreNotPositiveAndFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> some(100, 0.5f), none;
    struct Bad {
        const std::vector<float>* in;
        float from, to;
        const char* names;
    } cases[] = {
        {&some, 0, 16000, "from_rate"},   {&some, -8000, 16000, "from_rate"}, {&none, -8000, 16000, "from_rate"},
        {&some, nan, 16000, "from_rate"}, {&some, inf, 16000, "from_rate"},  {&some, 16000, 0, "to_rate"},
        {&some, 16000, -1, "to_rate"},    {&some, 16000, nan, "to_rate"},    {&none, -16000, -16000, "from_rate"},
    };
    for (const Bad& c : cases) {
        try {
            resample_linear(*c.in, c.from, c.to);
            ADD_FAILURE() << c.from << " -> " << c.to << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string("resample_linear: ") + c.names + " must be", 0), 0u)
                << e.what();
        }
    }
}

// 1000 samples raised by a factor of 1e30 would need an output far too large to allocate, so the
// call throws instead.
TEST(ResampleLinear, RefusesAnOutputTooLongToHold) {
    EXPECT_THROW(resample_linear(std::vector<float>(1000, 0.5f), 1.0f, 1.0e30f), std::runtime_error);
}

}  // namespace
}  // namespace wexhollow
