/*
 * Tests the phoneme preparation for Kokoro. This covers the affricate, diphthong and rhotic
 * rewrites per language letter, Mandarin tone letters becoming arrows, and in-place replacement.
 * It also covers collapsing Unicode white space, splitting long phoneme text into chunks by code
 * point, normalizing IPA against a symbol set, and turning symbols into token ids padded with 0.
 */
#include "wexhollow-tts/src/wexhollow-tts/kokoro_phonemes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wexhollow_tts {
namespace {

// The adapt functions change their argument in place, so these helpers work on a copy and return
// it.
std::string affricates(std::string text, char letter) {
    kokoro::adapt_ipa_affricates(text, letter);
    return text;
}

std::string mandarin(std::string text) {
    kokoro::adapt_mandarin_ipa(text);
    return text;
}

size_t code_points(const std::string& text) {
    size_t n = 0;
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "ə" is two
    // bytes and counts as 1.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(KokoroPhonemes, AffricatesAndDiphthongsForEveryLetterRhoticVowelsForEnglishOnly) {
    // The affricate and diphthong rewrites apply to every language letter listed.
    for (char letter : std::string("abefhijpz")) {
        EXPECT_EQ(affricates("tʃeɪn", letter), "ʧAn") << letter;
        EXPECT_EQ(affricates("t͡ʃ", letter), "ʧ") << letter;  // the tie-bar form before "tʃ"
        EXPECT_EQ(affricates("dʒaɪ aʊ oʊ əʊ ɔɪ", letter), "ʤI W O Q Y") << letter;
    }
    // The rhotic vowels are rewritten only for the English letters. 'f' leaves ɝ as it is, 'a'
    // gives ɜɹ, and 'b' turns ɚ into əɹ.
    EXPECT_EQ(affricates("bɝd", 'f'), "bɝd");
    EXPECT_EQ(affricates("bɝd", 'a'), "bɜɹd");
    EXPECT_EQ(affricates("bɚd", 'b'), "bəɹd");
}

TEST(KokoroPhonemes, MandarinToneLettersBecomeArrowsBeforeTheNasalCoda) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"ʈʂʰ˥˥", "ꭧʰ→"}, {"tsʰa˧", "ʦʰa"}, {"ma˨˩˦", "ma↓"}, {"an˥", "a→n"},
        {"aŋ˧˥", "a↗ŋ"},  {"tɕi˥˩", "ʨi↘"}, {"t͡sɯ", "ʦɨ"},  {"ann˥", "an→n"},  // one place only
    };
    for (const auto& c : cases) EXPECT_EQ(mandarin(c.in), c.out) << c.in;
}

TEST(KokoroPhonemes, ReplaceAllGoesOnAfterTheInsertedText) {
    // After "ab" in "aab" becomes "b", the search resumes past the inserted text. The new "ab" is
    // therefore left as it is.
    std::string text = "aab";
    replace_all_in_place(text, "ab", "b");
    EXPECT_EQ(text, "ab");
    replace_all_in_place(text, "", "x");  // an empty pattern changes nothing
    EXPECT_EQ(text, "ab");
}

TEST(KokoroPhonemes, CollapseWhitespace) {
    // Runs of white space become one space, with the ends trimmed.
    EXPECT_EQ(kokoro::collapse_whitespace("  a \t b  "), "a b");
    // The no-break space, the ideographic space and the line separator count as white.
    EXPECT_EQ(kokoro::collapse_whitespace("a\u00A0b"), "a b");
    EXPECT_EQ(kokoro::collapse_whitespace("a\u3000\u2028b"), "a b");
    EXPECT_EQ(kokoro::collapse_whitespace("a\u0085b"), "a\u0085b");  // a control, not white
    EXPECT_EQ(kokoro::collapse_whitespace(" \t "), "");
}

TEST(KokoroPhonemes, SplitPhonemeChunks) {
    using kokoro::split_phoneme_chunks;
    // The limit is in code points. Text that fits, 510 'a's, stays whole, and spaces at the ends
    // are dropped before counting.
    EXPECT_TRUE(split_phoneme_chunks("", 510).empty());
    EXPECT_EQ(split_phoneme_chunks(" " + std::string(508, 'a') + " ", 510),
              std::vector<std::string>{std::string(508, 'a')});
    EXPECT_EQ(split_phoneme_chunks(std::string(510, 'a'), 510), std::vector<std::string>{std::string(510, 'a')});
    // With no space at all, the cut is made exactly at the limit.
    EXPECT_EQ(split_phoneme_chunks(std::string(511, 'a'), 510),
              (std::vector<std::string>{std::string(510, 'a'), "a"}));
    // The only space is the first code point: cut at 510, not at 0.
    EXPECT_EQ(split_phoneme_chunks(" " + std::string(510, 'a'), 510),
              (std::vector<std::string>{std::string(509, 'a'), "a"}));
    // A space right after the 510th code point: cut before it.
    EXPECT_EQ(split_phoneme_chunks(std::string(510, 'a') + " bb", 510),
              (std::vector<std::string>{std::string(510, 'a'), "bb"}));
    // A long run of spaces gives no empty piece.
    const std::vector<std::string> spaced = split_phoneme_chunks("a" + std::string(1200, ' ') + "b", 510);
    EXPECT_EQ(spaced, (std::vector<std::string>{"a", "b"}));
    // Multi-byte code points count once.
    std::string wide;
    for (int i = 0; i < 600; ++i) wide += "ə";
    const auto pieces = split_phoneme_chunks(wide, 510);
    ASSERT_EQ(pieces.size(), 2u);
    // The 600 two-byte "ə" are cut into 510 and 90 code points, not by bytes.
    EXPECT_EQ(code_points(pieces[0]), 510u);
    EXPECT_EQ(code_points(pieces[1]), 90u);
}

TEST(KokoroPhonemes, NormaliseKeepsVocabularySymbolsAndWhiteOnly) {
    // Only these symbols survive normalization. The tie-bar and dental marks, ".", digits and the
    // unlisted "ˌ" are therefore dropped.
    const KokoroSymbols symbols{"ʧ", "A", "n", "t", "a", "ɝ", "ɜ", "ɹ", "b", "d", "ˈ"};
    EXPECT_EQ(kokoro_normalize_ipa(" tʃeɪn ", 'a', symbols), "ʧAn");
    EXPECT_EQ(kokoro_normalize_ipa("bɝd", 'f', symbols), "bɝd");
    EXPECT_EQ(kokoro_normalize_ipa("bɝd", 'a', symbols), "bɜɹd");
    EXPECT_EQ(kokoro_normalize_ipa("t̪a.na", 'h', symbols), "tana");
    EXPECT_EQ(kokoro_normalize_ipa("a1ˌn \t b", 'a', symbols), "an b");  // a digit and an unknown stress dropped
    // Text with no symbol of the set gives an empty string.
    EXPECT_EQ(kokoro_normalize_ipa("123", 'a', symbols), "");
}

TEST(KokoroPhonemes, TokenIdsArePaddedAndSkipUnknownCharacters) {
    const KokoroVocab vocab{{"h", 50}, {"ə", 83}, {" ", 16}};
    // Each id list starts and ends with 0. The unknown 'x' is skipped, so empty text still gives
    // {0, 0}.
    EXPECT_EQ(kokoro_token_ids("hə xh", vocab), (std::vector<int64_t>{0, 50, 83, 16, 50, 0}));
    EXPECT_EQ(kokoro_token_ids("", vocab), (std::vector<int64_t>{0, 0}));
}

}  // namespace
}  // namespace wexhollow_tts
