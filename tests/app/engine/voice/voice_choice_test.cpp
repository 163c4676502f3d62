// A soul's Kavrel voice and its voice actor's code.
#include <gtest/gtest.h>

#include <vector>

#include "engine/voice/voice_choice.hpp"

namespace wexhollow {
namespace {

TEST(VoiceChoice, PickKavrelVoice) {
    struct Case {
        const char* gender;
        const char* age;
        const char* seed;
        const char* voice;
    };
    // "abc" hashes to 440920331: index 3 of four, 440920331 % 5 = 1, % 6 = 5, % 2 = 1, % 3 = 2.
    for (const Case& c : std::vector<Case>{{"male", "adult", "abc", "fennick"},
                                           {"male", "old", "abc", "kestin"},
                                           {"male", "Adult", "abc", "kestin"},
                                           {"Female", "young", "abc", "benlow"},
                                           {"female", "young", "abc", "tamsey"},
                                           {"female", "", "abc", "tamsey"},
                                           {"female", "elderly", "abc", "kessa"},
                                           {"female", "adult", "", "kessa"},
                                           {"", "elderly", "", "benlow"}})
        EXPECT_EQ(pick_kavrel_voice(c.gender, c.age, c.seed), c.voice) << c.gender << " " << c.age << " " << c.seed;
    EXPECT_EQ(pick_kavrel_voice("male", "adult", "sw_havel"), pick_kavrel_voice("male", "adult", "sw_havel"));
}

TEST(VoiceChoice, VoiceCodes) {
    EXPECT_EQ(voice_code_for_number(200), "M29");
    EXPECT_EQ(voice_code_for_number(219), "F48");
    EXPECT_EQ(voice_code_for_number(261), "F50");
    EXPECT_EQ(voice_code_for_number(108), "");  // one of the game's own codes, not known here
    EXPECT_EQ(voice_code_for_number(0), "");
}

}  // namespace
}  // namespace wexhollow
