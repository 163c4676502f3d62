// This program's detectors run the loudness graph: the process's one runner is
// made from it before any test runs, so each hop's probability is the peak
// level of its samples.
#include <gtest/gtest.h>

#include <vector>

#include "core/ort-utils/ort_test_support.hpp"
#include "silero-vad/silero_vad.hpp"

namespace wexhollow {
namespace {

class LoudnessGraph : public ::testing::Environment {
public:
    void SetUp() override {
        static const std::vector<uint8_t>* model = new std::vector<uint8_t>(test::fixture_bytes("vad_loudness.ort"));
        ASSERT_FALSE(model->empty());
        ASSERT_TRUE(set_shared_silero_vad_model(model->data(), model->size()));
    }
};
::testing::Environment* const kLoudnessGraph = ::testing::AddGlobalTestEnvironment(new LoudnessGraph);

TEST(SharedRunner, IsMadeOnceFromTheGivenGraph) {
    SileroVAD& runner = shared_silero_vad();
    EXPECT_EQ(&runner, &shared_silero_vad());
    SileroVadState state;
    std::vector<float> chunk(512, 0.0f);
    chunk[7] = -0.375f;
    float p = -1;
    runner.predict(chunk.data(), 512, state, &p, nullptr);
    EXPECT_EQ(p, 0.375f);
    // Too late to change it now.
    EXPECT_FALSE(set_shared_silero_vad_model(chunk.data(), 4));
}

}  // namespace
}  // namespace wexhollow
