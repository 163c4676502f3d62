#pragma once
// Korean words in Hangul syllables read by rule: each syllable cut into
// onset, vowel and coda, the sound changes at syllable boundaries, and each
// syllable written with its stress mark between onset and vowel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexhollow_tts {

struct KoreanSyllable {
    int32_t onset = 0;  // 0 to 18
    int32_t vowel = 0;  // 0 to 20
    int32_t coda = 0;   // 0 to 27, 0 for none
};

// Trimmed, NFC, one syllable per code point of U+AC00 to U+D7A3.
std::vector<KoreanSyllable> decompose_hangul_syllables(std::string_view word);
std::string render_korean_syllables(const std::vector<KoreanSyllable>& syllables, std::string_view separator);
// Empty when the word holds no Hangul syllable.
std::string korean_hangul_to_ipa(std::string_view word, std::string_view separator);

std::string korean_onset_ipa(int32_t onset, bool tense, bool aspirated);
std::string korean_vowel_ipa(int32_t vowel);
std::string korean_coda_ipa(int32_t coda);
// (coda left behind, onset moved on); none for no coda, ㅇ and bad indices.
std::optional<std::pair<int32_t, int32_t>> korean_coda_liaison(int32_t coda);

}  // namespace wexhollow_tts
