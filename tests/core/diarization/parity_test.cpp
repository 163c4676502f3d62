// ORVALDI_PARITY levels, the diagnostic line and the fingerprint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "diarization/parity.hpp"
#include "parity_env.hpp"

namespace {

using namespace wexhollow;

TEST(Parity, LevelAndLog) {
    struct Case {
        std::optional<std::string> value;
        int32_t level;
    };
    // The expected levels fit a rule that reads only the first character: '1' or '2' gives that
    // level, and anything else gives 0. So "10" and "1x" give 1, "25" gives 2, and unset, empty,
    // "3", "01" and "on" give 0.
    for (const Case& c : {Case{std::nullopt, 0}, Case{"", 0}, Case{"0", 0}, Case{"1", 1}, Case{"2", 2},
                          Case{"10", 1}, Case{"1x", 1}, Case{"25", 2}, Case{"3", 0}, Case{"01", 0}, Case{"on", 0}}) {
        const test::ParityEnv env(c.value);
        EXPECT_EQ(parity_level(), c.level) << c.value.value_or("(unset)");
        // Capture has to begin before parity_log runs. Any non-zero level should produce the
        // prefixed line, and level 0 should produce nothing at all.
        testing::internal::CaptureStderr();
        parity_log("hello 1");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.level ? "[ORVALDI_PARITY] hello 1\n" : "")
            << c.value.value_or("(unset)");
    }
}

TEST(Parity, Fingerprint) {
    struct Case {
        std::vector<float> values;
        uint64_t stride;
        const char* text;
    };
    // Strides 0 and 1 give the same text, so a zero stride behaves like 1. Strides 409 and ~0ull
    // on two values also agree. {1} and {1,2} at stride 409 still differ, so the count affects the
    // text.
    for (const Case& c : {Case{{}, 409, "cbf29ce484222325"}, Case{{1.0f}, 409, "2f63bdaad481b7de"},
                          Case{{1.0f, 2.0f}, 409, "2f63bdaad481b7dd"}, Case{{1.0f, 2.0f}, 1, "083327da586b6fef"},
                          Case{{1.0f, 2.0f}, 0, "083327da586b6fef"}, Case{{1.0f, 2.0f}, ~0ull, "2f63bdaad481b7dd"}})
        EXPECT_EQ(parity_fingerprint(c.values.data(), c.values.size(), c.stride), c.text) << c.stride;
}

}  // namespace
