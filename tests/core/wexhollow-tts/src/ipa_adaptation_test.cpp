// The German and Russian rewrites that the converters end in.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <utility>

#include "wexhollow-tts/src/ipa_adaptation.hpp"

namespace wexhollow_tts::ipa_adaptation {
namespace {

// Composition needs well-formed text: a plus a combining acute becomes the one code point á, while
// t, tie bar and s have no composed form and stay as three.
TEST(IpaAdaptation, NormalizeUnicode) {
    EXPECT_EQ(normalize_ipa_unicode(""), "");
    EXPECT_EQ(normalize_ipa_unicode("a\u0301"), "\u00E1");
    EXPECT_EQ(normalize_ipa_unicode("t\u0361s"), "t\u0361s");
    // Not UTF-8: returned as it came, bytes and all.
    const std::string broken = "a\xC3(b\xFF";
    EXPECT_EQ(normalize_ipa_unicode(broken), broken);
    // The length 3 keeps the NUL inside the string; built from the literal alone, the string would
    // stop after "a".
    const std::string with_nul("a\0b", 3);
    EXPECT_EQ(normalize_ipa_unicode(with_nul), with_nul);
}

// Each case rewrites a copy in place. Both ".:" forms give ". ", uvular ʁ and non-syllabic ɐ̯ both
// become the tap ɾ, and tie-barred affricates lose the tie bar.
TEST(IpaAdaptation, German) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"a.:b", "a. b"},
        {"a.: b", "a. b"},
        {"\u0281a\u0250\u032F", "\u027Ea\u027E"},
        {"t\u0361\u0283 t\u0361s d\u0361\u0292 d\u0361z p\u0361f", "t\u0283 ts d\u0292 dz pf"},
        {"\u0250", "\u0250"},  // only the non-syllabic one is an r
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        adapt_german_ipa(text);
        EXPECT_EQ(text, out) << in;
    }
    // The finish composes first, so a decomposed vowel reaches the voice whole.
    EXPECT_EQ(finish_german_ipa("f\u02C8a\u0308t\u025B\u0281"), "f\u02C8\u00E4t\u025B\u027E");
    EXPECT_EQ(finish_german_ipa("t\u0361s\u02C8a\u026A\u032Ft"), "ts\u02C8a\u026A\u032Ft");
}

// A combining acute becomes a stress mark before its syllable, and ɐ becomes a. ʐ becomes ʒ except
// after d. A separate word "i" becomes ɪ at the start or after a space, comma, semicolon, bracket
// or guillemet, yet the text "i" alone is kept.
TEST(IpaAdaptation, Russian) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"\u0250\u0301", "\u02C8a"},
        {"\u02C8\u0250\u0301", "\u02C8a"},        // already marked: the accent just goes
        {"a\u0301", "\u00E1"},                     // composed first, so the accent stays
        {"\u0301a", "a"},                          // an accent with nothing before it
        {"t\u02B2\u0301a", "\u02C8t\u02B2a"},      // the mark goes before the palatal consonant
        {"d\u0290 \u0290", "d\u0290 \u0292"},
        {"\u0290ut", "\u0292ut"},
        {"i da", "\u026A da"},
        {"da i net", "da \u026A net"},
        {"da, i net", "da, \u026A net"},
        {"da; i net", "da; \u026A net"},
        {"(da)i net", "(da)\u026A net"},
        {"\u00ABi net", "\u00AB\u026A net"},
        {"i", "i"},
        {"t\u0255t\u02C8o", "\u0283to"},
        {"t\u0361\u0255as", "t\u0283\u02B2as"},
        {"t\u0255as", "t\u0283\u02B2as"},
        {"t\u0361s d\u0361z d\u0361\u0290", "ts dz d\u0290"},
        {"\u0282\u0250\u0259", "\u0283aa"},
        {"\u026B\u0268\u0289\u026A\u028A", "\u026Dyuiu"},
    };
    // Among the rest, tɕ becomes tʃʲ, and the last case maps ɫ, ɨ, ʉ, ɪ, ʊ to ɭ, y, u, i, u.
    for (const auto& [in, out] : cases) {
        std::string text = in;
        adapt_russian_ipa(text);
        EXPECT_EQ(text, out) << in;
    }
    EXPECT_EQ(finish_russian_ipa("m\u02C8ol\u0259k\u0259"), "m\u02C8olaka");
}

// The tag must match exactly: "de_de", "german" and "de" get the German rewrite, while "de-DE",
// "ko-KR" and "zh_CN" pass through unchanged. "en_us" turns ɝ into ɜː.
TEST(IpaAdaptation, ForAVoiceByItsExactTag) {
    const struct {
        const char* ipa;
        const char* language;
        const char* expected;
    } cases[] = {
        {"", "en_us", ""},
        {"h\u025Dd", "en_us", "h\u025C\u02D0d"},
        {"\u0281a\u0250\u032F", "de_de", "\u027Ea\u027E"},
        {"\u0281a", "german", "\u027Ea"},
        {"\u0281a", "de-DE", "\u0281a"},
        {"a.:b", "de", "a. b"},
        {"s\u02B0ejo", "ko", "s\u02CCejo"},
        {"has\u02B0ejo", "korean", "h\u02CC\u0250sej\u02CCo"},
        {"j\u028Cbo j\u028C", "ko_kr", "j\u02C8\u028Cbo j\u02C8\u028C"},
        {"s\u02B0ejo", "ko-KR", "s\u02B0ejo"},
        {"an\u02E5\u02E9", "zh", "\u02C8a5n"},
        {"ma\u02E5\u02E5", "zt", "m\u02C8a5"},
        {"ma\u02E5\u02E5", "zh_CN", "ma\u02E5\u02E5"},
    };
    for (const auto& c : cases) EXPECT_EQ(adapt_ipa_for_voice(c.ipa, c.language), c.expected) << c.ipa << " " << c.language;
}

// Tone letters become a digit after the vowel, and a stress mark precedes the vowel unless the
// digit is 1; the mid-level tone letter also ends as 1.
TEST(IpaAdaptation, MandarinNotation) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"t\u0361\u0255i\u02E5", "t\u0255\u02C8i5"},
        {"\u0288\u0282\u02B0a\u02E5", "ts.h\u02C8a5"},
        {"ma\u02E9", "ma1"},  // tone 1 only: no stress
        {"ma\u02E7", "ma1"},  // "3" never survives
        {"an\u02E5\u0261", "\u02C8an5\u0261"},  // n + tone + g keeps its order
        {"a\u014B\u02E7\u02E5 ta\u02E9", "\u02C8a\u025C\u014B ta1"},
        {"\u026F\u02E6", "\u02C8i\u032A4"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(adapt_mandarin_ipa(in), out) << in;
}

// A code point stays if it is whitespace or a one-code-point member. Otherwise it becomes some
// member when nearest is set and is dropped when it is not. The combining acute and "+" vanish
// even with nearest, and an empty set drops everything.
TEST(IpaAdaptation, FitToAPhonemeSet) {
    const struct {
        const char* ipa;
        std::unordered_set<std::string> set;
        bool nearest;
        const char* expected;
    } cases[] = {
        {"", {"a"}, true, ""},
        {"   ", {"a"}, true, "   "},
        {"\u0251", {"a", "e"}, true, "e"},
        {"b", {"a", "c"}, true, "a"},
        {"b", {"a", "c"}, false, ""},
        {"a!b\u0301+c", {"a", "c", "!"}, true, "a!ac"},
        {"t\u0283", {"t\u0283", "t"}, true, "tt"},  // several code points never match whole
        {"x", {"!", "?"}, true, "?"},  // no letters: every one-code-point member counts
        {"x", {}, true, ""},
        {"a\u00A0b", {"a", "b"}, true, "a\u00A0b"},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_ipa_to_phoneme_set(c.ipa, c.set, c.nearest), c.expected) << c.ipa;
}

}  // namespace
}  // namespace wexhollow_tts::ipa_adaptation
