// The German and Russian rewrites that the converters end in.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "wexhollow-tts/src/ipa_adaptation.hpp"

namespace wexhollow_tts::ipa_adaptation {
namespace {

TEST(IpaAdaptation, NormalizeUnicode) {
    EXPECT_EQ(normalize_ipa_unicode(""), "");
    EXPECT_EQ(normalize_ipa_unicode("a\u0301"), "\u00E1");
    EXPECT_EQ(normalize_ipa_unicode("t\u0361s"), "t\u0361s");
    // Not UTF-8: returned as it came, bytes and all.
    const std::string broken = "a\xC3(b\xFF";
    EXPECT_EQ(normalize_ipa_unicode(broken), broken);
    const std::string with_nul("a\0b", 3);
    EXPECT_EQ(normalize_ipa_unicode(with_nul), with_nul);
}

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
    for (const auto& [in, out] : cases) {
        std::string text = in;
        adapt_russian_ipa(text);
        EXPECT_EQ(text, out) << in;
    }
    EXPECT_EQ(finish_russian_ipa("m\u02C8ol\u0259k\u0259"), "m\u02C8olaka");
}

}  // namespace
}  // namespace wexhollow_tts::ipa_adaptation
