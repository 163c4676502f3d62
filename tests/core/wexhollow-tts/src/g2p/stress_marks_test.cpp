// Moving stress marks onto their vowels, and removing them.
#include <gtest/gtest.h>

#include "wexhollow-tts/src/g2p/stress_marks.hpp"

namespace wexhollow_tts {
namespace {

TEST(StressMarks, MoveToVowel) {
    const std::pair<const char*, const char*> cases[] = {
        {"ˈʃtʁaːsə", "ʃtʁˈaːsə"},
        {"ˈaːbɛnt", "ˈaːbɛnt"},
        {"ˈʔapfl̩", "ʔˈapfl̩"},
        {"ˌʊnt͡səˈʃaɪ̯dn̩", "ˌʊnt͡səʃˈaɪ̯dn̩"},
        {"ˈpfl̩ʃ", "pfˈl̩ʃ"},
        {"aˈst", "astˈ"},
        {"ˈkˌa", "kˈˌa"},
        {"a.ˈbeː", "a.bˈeː"},
        {"ˈ.ba", ".bˈa"},
        {"ˈst aː", "st ˈaː"},
        {"ˈt͡sa", "t͡sˈa"},  // an affricate is stepped over whole
        {"", ""},
        {"kasa", "kasa"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(move_stress_to_vowel(in), out) << in;
}

TEST(StressMarks, Steps) {
    EXPECT_TRUE(starts_with_ipa_vowel("aɪ̯x"));
    EXPECT_TRUE(starts_with_ipa_vowel("l̩"));
    EXPECT_FALSE(starts_with_ipa_vowel("l"));
    EXPECT_FALSE(starts_with_ipa_vowel("ẽ"));  // precomposed, not in the list
    EXPECT_EQ(step_over_ipa_unit("t͡ʃa", 0), std::string("t͡ʃ").size());
    EXPECT_EQ(step_over_ipa_unit("ʃa", 0), 2u);
    EXPECT_EQ(step_over_ipa_unit("\xC3", 0), 1u);  // a truncated sequence is one byte
}

TEST(StressMarks, EraseAllOccurrences) {
    std::string text = "aabb";
    erase_all_occurrences(text, "ab");
    EXPECT_EQ(text, "");
    text = "ˈkˌaˈ";
    erase_stress_marks(text);
    EXPECT_EQ(text, "ka");
    text = "abc";
    erase_all_occurrences(text, "");
    EXPECT_EQ(text, "abc");
}

}  // namespace
}  // namespace wexhollow_tts
