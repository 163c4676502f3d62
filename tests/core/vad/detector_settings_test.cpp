// Detector settings the network or the averaging cannot work with are refused
// at construction, naming the setting; the limits themselves are accepted.
#include <gtest/gtest.h>

#include <string>

#include "vad/voice_activity_detector.hpp"

namespace wexhollow {
namespace {

// One case: window size, hop size, look-behind sample count and maximum segment samples, in the
// order the detector's constructor takes them, plus the expected refusal text.
struct Settings {
    int32_t window, hop;
    uint64_t look_behind, max;
    const char* refused;  // null: accepted
};

// The limits are: hop from 1 to 512 and not above look-behind, window at least 1, and maximum
// segment samples 0 or at least 2. The accepted cases sit on these edges: all minimums, then hop
// equal to look-behind with no segment limit, then one ordinary setting.
TEST(VadSettings, RefusedAndAccepted) {
    const Settings cases[] = {
        {16, 0, 8192, 240000, "hop_size must be from 1 to 512"},
        {16, -5, 8192, 240000, "hop_size must be from 1 to 512"},
        {16, 513, 8192, 240000, "hop_size must be from 1 to 512"},
        {16, 512, 511, 240000, "hop_size (512) must not be above look_behind_sample_count (511)"},
        {16, 256, 0, 240000, "hop_size (256) must not be above look_behind_sample_count (0)"},
        {0, 512, 8192, 240000, "window_size must be at least 1"},
        {-1, 512, 8192, 240000, "window_size must be at least 1"},
        {16, 512, 8192, 1, "max_segment_samples must be 0 (no limit) or at least 2"},
        {1, 1, 1, 2, nullptr},
        {16, 512, 512, 0, nullptr},
        {16, 512, 8192, 240000, nullptr},
    };
    for (const Settings& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << " " << c.hop << " " << c.look_behind << " " << c.max);
        if (!c.refused) {
            // An accepted detector starts inactive.
            VoiceActivityDetector detector(0.5f, c.window, c.hop, c.look_behind, c.max);
            EXPECT_FALSE(detector.active());
            continue;
        }
        try {
            VoiceActivityDetector detector(0.5f, c.window, c.hop, c.look_behind, c.max);
            ADD_FAILURE() << "accepted";
        } catch (const VadSettingsError& e) {
            // The message must start with the class-name prefix followed by the refusal. Only
            // VadSettingsError is caught, so any other exception fails the test.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("VoiceActivityDetector: ") + c.refused, 0), 0u)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace wexhollow
